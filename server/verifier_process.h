// The verifiers of the earlier builds of the game: a folder holds one program per build the
// server has served (vexalo-verifier, filed under its build identity), and a run of one of those
// builds is replayed by that build's own code in a process of its own, so that a crash, a loop or
// a runaway allocation of an old build's replay stops that process, never the server. Each
// replay worker thread keeps its own processes (one per build it has met), fed one record at a
// time on a pipe, so a submit costs no process start.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "replay/replay.h"

namespace vexalo::server {

// Whether `text` has the strict form of a build identity: 16 lower-case hex digits.
bool isBuildIdentity(const std::string& text);

// The build identity named by a run record's header, or empty when it names none.
std::string recordBuild(const std::string& run);

// A line for the log: the builds whose verifiers `dir` holds, and which of them have their watch
// files beside them. Throws when `dir` is no folder.
std::string keptVerifiers(const std::filesystem::path& dir);

class VerifierProcess {
 public:
  VerifierProcess(std::filesystem::path program, std::string build);
  ~VerifierProcess();  // closes its input (it then exits) and reaps it
  VerifierProcess(const VerifierProcess&) = delete;
  VerifierProcess& operator=(const VerifierProcess&) = delete;

  struct Outcome {
    std::optional<ReplayResult> result;
    // Without a result: whether the program could not be started or is not of its build (the
    // server's fault, try later), else the replay broke it (died or overran the deadline).
    bool unavailable = false;
    std::string why;
  };
  // Starts the process first if it is not running. After a failure it is gone; the next call
  // starts it anew.
  Outcome replay(const std::string& run, const ReplayOptions& options,
                 std::chrono::milliseconds deadline);
  bool running() const { return pid_ > 0; }
  std::chrono::steady_clock::time_point lastUsed() const { return lastUsed_; }

 private:
  std::string start(std::chrono::steady_clock::time_point until);  // empty when started
  // Reads one frame; empty and `why` set on failure.
  std::optional<std::string> read(std::chrono::steady_clock::time_point until, std::string& why);
  std::string stop();  // kills and reaps the process; how it ended

  std::filesystem::path program_;
  std::string build_;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;  // its standard input (we write), its standard output (we read)
  std::string buffer_;
  std::chrono::steady_clock::time_point lastUsed_ = std::chrono::steady_clock::now();
};

class BuildVerifiers {
 public:
  BuildVerifiers(std::filesystem::path dir, std::chrono::milliseconds deadline)
      : dir_(std::move(dir)), deadline_(deadline) {}

  enum class Kind { kReplayed, kUnknownBuild, kUnavailable, kFailed };
  struct Answer {
    Kind kind = Kind::kUnknownBuild;
    ReplayResult result;  // when replayed
    std::string why;      // when unavailable or failed
  };
  // The replay of a run of `build` by that build's verifier in the folder. The processes of
  // other builds that have had nothing to do for kIdle are let go first (a build that has gone
  // out of use costs no memory: each verifier holds the game's content, some 17 MB).
  Answer replay(const std::string& build, const std::string& run, const ReplayOptions& options);

 private:
  static constexpr std::chrono::minutes kIdle{10};
  std::filesystem::path dir_;
  std::chrono::milliseconds deadline_;
  std::map<std::string, std::unique_ptr<VerifierProcess>> processes_;
};

}  // namespace vexalo::server
