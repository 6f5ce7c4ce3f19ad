// A replay asked of another process: the ranking server keeps, for each earlier build of the
// game it has served, that build's verifier program (vexalo-verifier), and sends it the run
// records of that build on its standard input; the verifier plays each with its own game code
// and writes back what the replay showed. Each message is a frame: its length in decimal, a
// newline, then that many bytes of form-encoded fields. The verifier's first frame names its
// build ("build=<identity>"), so a program filed under the wrong identity is found out.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "replay/replay.h"

namespace vexalo {

std::string frame(std::string_view payload);
// The payload of the frame at the start of `buffer`, removed from it; nullopt while the frame is
// incomplete. `broken` is set for bytes that are no frame at all.
std::optional<std::string> takeFrame(std::string& buffer, bool& broken);

std::string replayRequest(std::string_view run, const ReplayOptions& options);
// The run and the options of a request; nullopt for a payload that is not one.
std::optional<std::pair<std::string, ReplayOptions>> readReplayRequest(std::string_view payload);

std::string replayAnswer(const ReplayResult& result);
std::optional<ReplayResult> readReplayAnswer(std::string_view payload);

std::string buildGreeting();  // "build=<this build's identity>"
// The identity a greeting names, or empty.
std::string greetedBuild(std::string_view payload);

// The verifier's whole life: the greeting, then one answer per request read from `in`, until
// `in` closes (0) or brings what is no request (2).
int serveReplays(int in, int out);

}  // namespace vexalo
