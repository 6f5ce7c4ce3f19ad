#include "server/verifier_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/runtime/run_record.h"
#include "replay/worker.h"

namespace vexalo::server {

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  return left.count() <= 0 ? 0 : int(std::min<int64_t>(left.count(), 1 << 30));
}

}  // namespace

bool isBuildIdentity(const std::string& text) {
  if (text.size() != 16) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string recordBuild(const std::string& run) {
  // The header's first 9 bytes (the format's version, then the build) are its first 12
  // base64url characters.
  if (run.size() < 12) return {};
  auto bytes = vx::unbase64url(std::string_view(run).substr(0, 12));
  if (!bytes || bytes->size() != 9) return {};
  vx::BuildId id;
  for (size_t i = 0; i < id.size(); ++i) id[i] = uint8_t((*bytes)[i + 1]);
  return vx::buildIdText(id);
}

std::string keptVerifiers(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec))
    throw std::runtime_error("verifiers folder " + dir.native() + " is not a folder");
  std::vector<std::string> builds;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().native();
    if (isBuildIdentity(name) && access(entry.path().c_str(), X_OK) == 0) builds.push_back(name);
  }
  if (ec) return "verifiers of earlier builds: cannot read " + dir.native() + ": " + ec.message();
  std::sort(builds.begin(), builds.end());
  std::string line = "verifiers of earlier builds in " + dir.native() + ":", watched;
  for (const auto& b : builds) {
    line += " " + b;
    if (std::filesystem::is_directory(dir / (b + ".watch"), ec)) watched += " " + b;
  }
  if (builds.empty()) return line + " none";
  return line + "; watch files of" + (watched.empty() ? " none" : watched);
}

VerifierProcess::VerifierProcess(std::filesystem::path program, std::string build)
    : program_(std::move(program)), build_(std::move(build)) {}

VerifierProcess::~VerifierProcess() {
  if (!running()) return;
  // Its input closed, a verifier exits at once; one that does not within a second is stopped,
  // so that it never holds up the server's own stop.
  close(in_), close(out_);
  in_ = out_ = -1;
  pid_t reaped = 0;
  for (int i = 0; i < 100 && (reaped = waitpid(pid_, nullptr, WNOHANG)) == 0; ++i) usleep(10'000);
  if (reaped == 0) stop();
}

std::string VerifierProcess::start(Clock::time_point until) {
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) return std::string("no pipe: ") + std::strerror(errno);
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]), close(toChild[1]);
    return std::string("no pipe: ") + std::strerror(errno);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  // Nothing of the server (sockets, the database) is left open in the verifier.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const std::string path = program_.native();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  char* envp[] = {nullptr};  // nor its environment (the ticket secret may be in it)
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]), close(fromChild[1]);
  if (spawned != 0) {
    close(toChild[1]), close(fromChild[0]);
    return "cannot start " + path + ": " + std::strerror(spawned);
  }
  pid_ = pid, in_ = toChild[1], out_ = fromChild[0];
  fcntl(in_, F_SETFL, O_NONBLOCK);
  fcntl(out_, F_SETFL, O_NONBLOCK);
  buffer_.clear();
  std::string why;
  auto greeting = read(until, why);
  if (!greeting) return path + " did not start as a verifier: " + why;
  const std::string build = greetedBuild(*greeting);
  if (build != build_) {
    stop();
    return path + " is the verifier of build " + (build.empty() ? "(none)" : build) + ", not " +
           build_;
  }
  return {};
}

std::optional<std::string> VerifierProcess::read(Clock::time_point until, std::string& why) {
  char chunk[16384];
  for (;;) {
    bool broken = false;
    if (auto payload = takeFrame(buffer_, broken)) return payload;
    if (broken) {
      why = "sent a garbled answer (" + stop() + ")";
      return std::nullopt;
    }
    pollfd p{out_, POLLIN, 0};
    const int ready = poll(&p, 1, msLeft(until));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      why = "did not answer in time (" + stop() + ")";
      return std::nullopt;
    }
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      why = "stopped (" + stop() + ")";
      return std::nullopt;
    }
    buffer_.append(chunk, size_t(n));
  }
}

std::string VerifierProcess::stop() {
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  in_ = out_ = -1;
  // One that closed its output is on its way out: its own end is what to tell.
  int status = 0;
  pid_t reaped = 0;
  for (int i = 0; i < 20 && (reaped = waitpid(pid_, &status, WNOHANG)) == 0; ++i) usleep(1000);
  const bool killed = reaped == 0;
  if (killed) {
    ::kill(pid_, SIGKILL);
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  if (killed) return "stopped by the server";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

VerifierProcess::Outcome VerifierProcess::replay(const std::string& run,
                                                 const ReplayOptions& options,
                                                 std::chrono::milliseconds deadline) {
  lastUsed_ = Clock::now();
  const auto until = lastUsed_ + deadline;
  if (!running()) {
    if (std::string why = start(until); !why.empty()) return {std::nullopt, true, why};
  }
  const std::string request = frame(replayRequest(run, options));
  for (size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::write(in_, request.data() + sent, request.size() - sent);
    if (n > 0) {
      sent += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{in_, POLLOUT, 0};
      if (poll(&p, 1, msLeft(until)) > 0) continue;
      return {std::nullopt, false, "did not take the record in time (" + stop() + ")"};
    }
    return {std::nullopt, false, "stopped (" + stop() + ")"};
  }
  std::string why;
  auto answer = read(until, why);
  if (!answer) return {std::nullopt, false, why};
  auto result = readReplayAnswer(*answer);
  if (!result) return {std::nullopt, false, "sent a garbled answer (" + stop() + ")"};
  return {std::move(result), false, {}};
}

BuildVerifiers::Answer BuildVerifiers::replay(const std::string& build, const std::string& run,
                                              const ReplayOptions& options) {
  // The path comes from the server's folder and an identity of the strict form only.
  if (dir_.empty() || !isBuildIdentity(build)) return {};
  const std::filesystem::path program = dir_ / build;
  // A verifier the operator removed retires its build at once.
  if (access(program.c_str(), X_OK) != 0) {
    processes_.erase(build);
    return {};
  }
  std::erase_if(processes_, [&](const auto& entry) {
    return entry.first != build && Clock::now() - entry.second->lastUsed() > kIdle;
  });
  auto& process = processes_[build];
  if (!process) process = std::make_unique<VerifierProcess>(program, build);
  VerifierProcess::Outcome o = process->replay(run, options, deadline_);
  if (o.result) return {Kind::kReplayed, std::move(*o.result), {}};
  return {o.unavailable ? Kind::kUnavailable : Kind::kFailed, {}, std::move(o.why)};
}

}  // namespace vexalo::server
