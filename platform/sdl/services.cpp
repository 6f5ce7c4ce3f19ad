/*
 * Finds the per-user data directory, posts HTTP requests through libcurl, starts a program on
 * links and prints log lines. Requests circle between two threads: post() queues a job and wakes
 * the worker, run() drives the transfers and queues their results, and deliver() runs the
 * callbacks on its caller's thread. One mutex guards both queues. Teardown has an order: stop the
 * worker, join it, then free the multi handle.
 */
#include "platform/sdl/services.h"

#include <curl/curl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

extern char** environ;

namespace vx::sdl {

std::filesystem::path dataDirectory() {
  // A relative XDG_DATA_HOME is to be ignored, as the XDG base directory rules say.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An empty value fails the slash test as well and falls through to HOME.
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / "vexalo";
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = getpwuid(getuid());
    home = pw && pw->pw_dir ? pw->pw_dir : ".";
  }
  return std::filesystem::path(home) / ".local" / "share" / "vexalo";
}

// ---------------------------------------------------------------------------------------------

namespace {

struct Transfer {
  CURL* easy = nullptr;
  std::string response;
  std::function<void(const HttpResponse&)> done;
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
  }
};

size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * n;
  // Returning a count other than the one offered makes libcurl fail the transfer. A total of
  // exactly 1,048,576 bytes still passes; one more does not.
  if (t->response.size() + bytes > CurlHttp::kMaxBody) return 0;  // aborts the transfer
  t->response.append(data, bytes);
  return bytes;
}

}  // namespace

CurlHttp::CurlHttp(std::function<void()> wake) : wake_(std::move(wake)) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)global;
  multi_ = curl_multi_init();
  worker_ = std::thread([this] { run(); });
}

CurlHttp::~CurlHttp() {
  // The flag goes first, so that the woken worker sees it; without the wake-up it could sleep out
  // its poll of up to a second.
  stop_ = true;
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  worker_.join();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void CurlHttp::post(const std::string& url, const std::string& body,
                    std::function<void(const HttpResponse&)> done) {
  {
    std::lock_guard lock(mutex_);
    queued_.push_back({url, body, std::move(done)});
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

size_t CurlHttp::deliver() {
  decltype(finished_) ready;
  {
    std::lock_guard lock(mutex_);
    // Swapping the queue out lets the callbacks run unlocked, so one may call post(), which takes
    // the same mutex. Results that arrive meanwhile wait for the next call.
    ready.swap(finished_);
  }
  for (auto& [done, response] : ready) done(response);
  return ready.size();
}

void CurlHttp::run() {
  CURLM* multi = static_cast<CURLM*>(multi_);
  std::map<CURL*, std::unique_ptr<Transfer>> active;
  while (!stop_) {
    std::deque<Job> jobs;
    {
      std::lock_guard lock(mutex_);
      jobs.swap(queued_);
    }
    for (Job& job : jobs) {
      auto t = std::make_unique<Transfer>();
      t->done = std::move(job.done);
      t->easy = curl_easy_init();
      CURL* e = t->easy;
      if (!e) continue;
      curl_easy_setopt(e, CURLOPT_URL, job.url.c_str());
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      // The size has to be set before COPYPOSTFIELDS, which copies that many bytes; the job and
      // its body are gone after this loop.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, long(job.body.size()));
      curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, job.body.c_str());
      curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(e, CURLOPT_MAXREDIRS, 3L);
      curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
      curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
      curl_easy_setopt(e, CURLOPT_USERAGENT, "vexalo-desktop");
      curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
      // The pointer stays good when the unique_ptr moves into the map: the Transfer itself stays
      // put.
      curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
      curl_multi_add_handle(multi, e);
      active.emplace(e, std::move(t));
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = active.find(msg->easy_handle);
      if (it == active.end()) continue;
      std::unique_ptr<Transfer> t = std::move(it->second);
      active.erase(it);
      curl_multi_remove_handle(multi, t->easy);
      HttpResponse response;
      if (msg->data.result == CURLE_OK) {
        long code = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
        response.status = int(code);
        response.body = std::move(t->response);
      }
      if (t->done) {
        {
          std::lock_guard lock(mutex_);
          finished_.emplace_back(std::move(t->done), std::move(response));
        }
        if (wake_) wake_();
      }
    }
    // post() and the destructor cut this wait short; a wake-up sent before the poll starts is kept
    // and ends it at once.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  // Detaches what is still running before the map frees the easy handles; the callbacks of these
  // transfers never run.
  for (auto& [easy, t] : active) curl_multi_remove_handle(multi, easy);
}

// ---------------------------------------------------------------------------------------------

bool XdgLinks::acceptable(const std::string& url) {
  // scheme ":" ... with the scheme's own characters only (RFC 3986).
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  // Only a colon with something after it passes: "https:" alone fails, "market:x" passes, and
  // "a/b:c" fails at the slash.
  for (size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return i + 1 < url.size();
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
  }
  return false;
}

void XdgLinks::open(const std::string& url, bool) {
  reap();
  if (!acceptable(url)) return;
  std::vector<char*> argv{program_.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv.data(), environ) == 0) {
    children_.push_back(pid);
    opened.push_back(url);
  }
}

void XdgLinks::reap() {
  std::erase_if(children_, [](pid_t pid) {
    int status = 0;
    // Zero means still running, so the pid stays. A finished child is collected here, and an error
    // drops the pid too.
    return waitpid(pid, &status, WNOHANG) != 0;
  });
}

void StderrLog::write(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace vx::sdl
