// Test harness: the real vexalo-server binary on loopback with a throw-away data folder, and a
// small raw-socket HTTP client so tests can send exactly the bytes they mean.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexalo::test {

// A fresh folder under the system temp dir, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One running server. The child dies with the test process (PR_SET_PDEATHSIG), and the
// destructor stops it, so no test leaves a server behind.
// Most tests send the plain two-variable submit: their server ranks unproven entries
// (--accept-unproven) unless the first argument is kProofRequired.
inline const std::string kProofRequired = "(proof required)";

class ServerProcess {
 public:
  // env: variables to set (VEXALO_* and the like); the parent's own VEXALO_* are never passed
  // on. With ownDb the database is <data>/ranking.sqlite3 unless args or env name one.
  // fileLimit: the server's descriptor limit (soft and hard), when not 0. binary: another
  // build's server program instead of the tree's.
  ServerProcess(const std::filesystem::path& data, std::vector<std::string> args = {},
                std::vector<std::pair<std::string, std::string>> env = {}, bool ownDb = true,
                unsigned fileLimit = 0, const std::string& binary = VEXALO_SERVER_BINARY);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& address() const { return address_; }  // as the server printed it
  const std::filesystem::path& logFile() const { return log_; }
  std::string log() const;
  void kill9();                         // SIGKILL and reap, like a crash or power cut
  int terminate(int signal = SIGTERM);  // SIGTERM (or another), wait, return the exit status
  // Waits for the server to end by itself; its exit status, -1 on time-out (then killed).
  int waitExit(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string address_;
  std::filesystem::path log_;
};

struct Response {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has(const std::string& name) const { return headers.count(name) > 0; }
};

class Connection {
 public:
  // from: the local address to connect from, any of 127.0.0.0/8, so tests can play several
  // clients.
  explicit Connection(int port, const char* from = "127.0.0.1");
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool send(const std::string& bytes);  // false once the peer has gone
  // The next response; nullopt on time-out or when the server closed the connection.
  std::optional<Response> read(bool headRequest = false,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Like read(), but also hands back an interim 1xx answer.
  std::optional<Response> readInterim(std::chrono::milliseconds timeout);
  std::optional<Response> request(const std::string& bytes, bool headRequest = false);
  // True when the server closes the connection within the timeout.
  bool closedWithin(std::chrono::milliseconds timeout);
  int fd() const { return fd_; }

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);
  std::optional<Response> next(bool headRequest, std::chrono::milliseconds timeout,
                               bool skipInterim);
  int fd_ = -1;
  std::string in_;
  bool eof_ = false;
};

// Form encoding the way a browser does it (blank as "+").
std::string formEncode(const std::string& text);
// Decodes "a=b&c=d" answers; nullopt when malformed.
std::optional<std::map<std::string, std::string>> decodeAnswer(const std::string& body);

std::string post(const std::string& path, const std::string& body,
                 const std::string& extraHeaders = "");
std::string submitBody(const std::string& name, const std::string& score);

// One submit / one fetch on a connection; the fetch fails the test when the answer is bad.
int submit(Connection& c, const std::string& name, const std::string& score,
           const std::string& extraHeaders = "");
std::map<std::string, std::string> fetch(Connection& c);

// Rows of a fetch answer, in order, as (name, time).
std::vector<std::pair<std::string, std::string>> rows(const std::map<std::string, std::string>&);

// Entries in the SQLite file, read directly (the server may be running or dead).
std::vector<std::string> storedNames(const std::filesystem::path& db);

}  // namespace vexalo::test
