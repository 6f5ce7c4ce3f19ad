#include "harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/text/encoding.h"

extern char** environ;

namespace vexalo::test {

TempDir::TempDir() {
  // mkdtemp overwrites the six X's in this buffer, so afterwards pattern holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "vexalo-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ServerProcess::ServerProcess(const std::filesystem::path& data, std::vector<std::string> args,
                             std::vector<std::pair<std::string, std::string>> env, bool ownDb,
                             unsigned fileLimit, const std::string& binary) {
  std::filesystem::create_directories(data);
  log_ = data / "server.log";
  bool hasDb = false, hasPort = false;
  if (!args.empty() && args.front() == kProofRequired)
    args.erase(args.begin());
  else
    args.insert(args.begin(), "--accept-unproven");
  for (const auto& a : args) {
    hasDb |= a == "--db";
    hasPort |= a == "--port";
  }
  for (const auto& [k, v] : env) {
    hasPort |= k == "VEXALO_PORT";
    hasDb |= k == "VEXALO_DB";
  }
  if (!hasDb && ownDb) args.insert(args.end(), {"--db", (data / "ranking.sqlite3").string()});
  if (!hasPort) args.insert(args.end(), {"--port", "0"});

  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string_view entry = *e;
    bool replaced = entry.starts_with("VEXALO_");
    for (const auto& [k, v] : env) replaced |= entry.starts_with(k + "=");
    if (!replaced) envs.emplace_back(entry);
  }
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Build every string before fork: the child may only call async-signal-safe functions.
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  int logFd = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (fileLimit) {
      rlimit limit{fileLimit, fileLimit};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    dup2(out[1], 1);
    dup2(logFd, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(logFd);
  // The first line says where the server listens.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    auto n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  auto colon = line.rfind(':');
  if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
    kill9();
    throw std::runtime_error("server did not start: " + line + "\n" + log());
  }
  port_ = std::atoi(line.c_str() + colon + 1);
  address_ = line.substr(13, colon - 13);
}

// A server the test has already stopped with kill9() or terminate() has pid_ -1 and is not judged
// again.
ServerProcess::~ServerProcess() {
  if (pid_ <= 0) return;
  // A clean stop exits 0; anything else (a crash, a sanitizer report) fails the test.
  if (int code = terminate(); code != 0)
    ADD_FAILURE() << "server exited with " << code << ", its log:\n" << log();
}

std::string ServerProcess::log() const {
  std::ifstream in(log_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Clearing pid_ after the reap makes later calls do nothing, so a pid the system has reused is
// never signalled.
void ServerProcess::kill9() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

int ServerProcess::terminate(int signal) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  return waitExit(std::chrono::seconds(15));
}

int ServerProcess::waitExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  int status = 0;
  for (auto i = timeout / std::chrono::milliseconds(25); i >= 0; --i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  kill9();
  return -1;
}

// Binding before connect fixes the source address the server sees; the local port stays 0, so the
// kernel chooses it. The error paths close fd_ themselves because the destructor will not run.
Connection::Connection(int port, const char* from) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
      bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close(fd_);
    throw std::runtime_error(std::string("cannot bind to ") + from);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd_);
    throw std::runtime_error("connect failed");
  }
  int one = 1;
  // Without this, small writes could be held back until earlier ones are acknowledged.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

Connection::~Connection() {
  if (fd_ >= 0) close(fd_);
}

bool Connection::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error instead of a SIGPIPE that would end the test process.
    auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Does at most one recv and returns true only when in_ has grown. False means time-out or closed;
// eof_ tells which.
bool Connection::fill(std::chrono::steady_clock::time_point deadline) {
  if (eof_) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buf[65536];
  auto n = ::recv(fd_, buf, sizeof buf, 0);
  // A reset counts as closed, just like an orderly end.
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  in_.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::optional<Response> Connection::read(bool headRequest, std::chrono::milliseconds timeout) {
  return next(headRequest, timeout, true);
}

std::optional<Response> Connection::readInterim(std::chrono::milliseconds timeout) {
  return next(false, timeout, false);
}

// One deadline covers the whole call, including any interim answers skipped on the way.
std::optional<Response> Connection::next(bool headRequest, std::chrono::milliseconds timeout,
                                         bool skipInterim) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::size_t end;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos)
      if (!fill(deadline)) return std::nullopt;
    Response r;
    std::istringstream head(in_.substr(0, end));
    std::string line;
    std::getline(head, line);
    // "HTTP/1.1 200" is 12 characters, with the status starting at offset 9.
    if (line.rfind("HTTP/1.", 0) != 0 || line.size() < 12) return std::nullopt;
    r.status = std::atoi(line.c_str() + 9);
    while (std::getline(head, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      auto value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      // When a header is repeated, the last value wins.
      r.headers[name] = value;
    }
    in_.erase(0, end + 4);
    if (r.status >= 100 && r.status < 200) {
      if (!skipInterim) return r;
      continue;  // interim answer, the real one follows
    }
    std::size_t length = r.has("content-length") ? std::stoul(r.header("content-length")) : 0;
    // These answers have no body even if they carry a Content-Length; waiting for one would run
    // into the time-out.
    if (headRequest || r.status == 204 || r.status == 304) length = 0;
    while (in_.size() < length)
      if (!fill(deadline)) return std::nullopt;
    // Bytes past length belong to the next pipelined answer and stay in in_.
    r.body = in_.substr(0, length);
    in_.erase(0, length);
    return r;
  }
}

std::optional<Response> Connection::request(const std::string& bytes, bool headRequest) {
  if (!send(bytes)) return std::nullopt;
  return read(headRequest);
}

// A close shows only by reading, so arriving data is drained into in_, where read() can still find
// it afterwards.
bool Connection::closedWithin(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!eof_ && std::chrono::steady_clock::now() < deadline) fill(deadline);
  return eof_;
}

std::string formEncode(const std::string& text) {
  return vx::percentEncode(text, "-._*", true);
}

// A pair without "=", a broken escape or a repeated name rejects the whole answer. An empty body
// is valid and gives an empty map.
std::optional<std::map<std::string, std::string>> decodeAnswer(const std::string& body) {
  std::map<std::string, std::string> vars;
  auto decode = [](const std::string& s) -> std::optional<std::string> {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out += ' ';
      } else if (s[i] == '%') {
        // "%4" ends too early and is refused, while "%41" gives "A". The digit checks matter
        // because stoi alone would accept "4G" as 4.
        if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
          return std::nullopt;
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  };
  std::stringstream in(body);
  std::string pair;
  while (std::getline(in, pair, '&')) {
    auto eq = pair.find('=');
    if (eq == std::string::npos) return std::nullopt;
    auto k = decode(pair.substr(0, eq)), v = decode(pair.substr(eq + 1));
    if (!k || !v || vars.count(*k)) return std::nullopt;
    vars[*k] = *v;
  }
  return vars;
}

// extraHeaders is pasted in as it is, so it must be empty or consist of full lines, each ending in
// CR LF.
std::string post(const std::string& path, const std::string& body,
                 const std::string& extraHeaders) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         "Content-Type: application/x-www-form-urlencoded\r\n" + extraHeaders +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string submitBody(const std::string& name, const std::string& score) {
  return "PlayerName=" + formEncode(name) + "&PlayerScore=" + formEncode(score);
}

int submit(Connection& c, const std::string& name, const std::string& score,
           const std::string& extraHeaders) {
  auto r = c.request(post("/phpranking/ranking.php", submitBody(name, score), extraHeaders));
  // 0 means no answer came, which no real status can be mistaken for.
  return r ? r->status : 0;
}

std::map<std::string, std::string> fetch(Connection& c) {
  auto r = c.request(post("/phpranking/mostraranking.php", ""));
  // EXPECT rather than ASSERT, since ASSERT works only in functions returning void. On failure the
  // caller gets an empty map in a test already marked failed.
  EXPECT_TRUE(r && r->status == 200);
  if (!r) return {};
  auto vars = decodeAnswer(r->body);
  EXPECT_TRUE(vars) << r->body;
  return vars ? *vars : std::map<std::string, std::string>{};
}

// Counts up from 1 because the map sorts "player10" before "player2". The first missing number
// ends the list, so with player1 and player3 only the first is returned.
std::vector<std::pair<std::string, std::string>> rows(
    const std::map<std::string, std::string>& vars) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 1;; ++i) {
    auto p = vars.find("player" + std::to_string(i));
    auto t = vars.find("time" + std::to_string(i));
    if (p == vars.end() || t == vars.end()) break;
    out.emplace_back(p->second, t->second);
  }
  return out;
}

std::vector<std::string> storedNames(const std::filesystem::path& db) {
  std::vector<std::string> names;
  sqlite3* h = nullptr;
  // Without the create flag a missing file is a failure, not an empty database. Write access lets
  // SQLite recover a journal left by a killed server.
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << db;
    // SQLite can hand back a handle even when opening fails, and it must be closed too.
    sqlite3_close(h);
    return names;
  }
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(h, "SELECT name FROM entries ORDER BY id", -1, &s, nullptr) == SQLITE_OK) {
    while (sqlite3_step(s) == SQLITE_ROW)
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                         static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
  } else {
    ADD_FAILURE() << sqlite3_errmsg(h);
  }
  // The statement goes first, since sqlite3_close refuses while one is open.
  sqlite3_finalize(s);
  sqlite3_close(h);
  return names;
}

}  // namespace vexalo::test
