// The desktop host's services besides window and sound: where the store lives, HTTP through
// libcurl, outbound links through xdg-open, and the debug log.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/backend.h"

namespace vx::sdl {

// $XDG_DATA_HOME/vexalo, or ~/.local/share/vexalo when it is unset or not absolute.
std::filesystem::path dataDirectory();

// HTTP POST on a worker thread that runs every request at once (libcurl's multi interface),
// with a 5-second connect and a 15-second total time-out. Completions wait in a queue until the
// game thread calls deliver() between frames.
class CurlHttp final : public Http {
 public:
  // `wake` runs on the worker when a completion is queued (the desktop loop posts an SDL event
  // so that it wakes from waiting).
  explicit CurlHttp(std::function<void()> wake = {});
  ~CurlHttp() override;  // abandons requests still running, without waiting for their time-outs
  CurlHttp(const CurlHttp&) = delete;

  void post(const std::string& url, const std::string& body,
            std::function<void(const HttpResponse&)> done) override;
  // Runs the completions that have come in, on the calling thread. Returns how many ran.
  size_t deliver();

  static constexpr long kConnectTimeoutMs = 5000, kTotalTimeoutMs = 15000;
  static constexpr size_t kMaxBody = 1 << 20;  // answers larger than this count as failed

 private:
  struct Job {
    std::string url, body;
    std::function<void(const HttpResponse&)> done;
  };
  void run();

  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<Job> queued_;
  std::deque<std::pair<std::function<void(const HttpResponse&)>, HttpResponse>> finished_;
  std::atomic<bool> stop_{false};
  void* multi_ = nullptr;  // CURLM*
  std::thread worker_;
};

// Opens addresses with xdg-open, started from an argument vector (never through a shell). Only
// addresses with a scheme ("https:", "market:") are passed on, so nothing can read as an option
// or a local path. Children are reaped as they end.
class XdgLinks final : public LinkOpener {
 public:
  explicit XdgLinks(std::string program = "xdg-open") : program_(std::move(program)) {}
  ~XdgLinks() override { reap(); }
  void open(const std::string& url, bool newWindow) override;  // a browser decides on windows
  void reap();
  static bool acceptable(const std::string& url);
  std::vector<std::string> opened;  // what was handed over, for the debug log and tests

 private:
  std::string program_;
  std::vector<pid_t> children_;
};

class StderrLog final : public Log {
 public:
  void write(const std::string& line) override;
};

}  // namespace vx::sdl
