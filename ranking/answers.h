// What the ranking server answers a submit whose play it holds already, which the game reads as
// "ranked": a submit sent again after its answer was lost finds its own entry.
#pragma once

namespace vexalo {

inline constexpr const char* kAlreadyRanked = "this play is in the ranking already";

// The reasons for a refusal that a player's own game may meet (a build the server keeps no
// verifier of, a verifier that broke on the run), and the key of each in texts.json: a reason
// that starts so is told in the track's words, where they are not the server's own; any other is
// shown as the server wrote it.
inline constexpr const char* kAnotherBuild = "the record is of another build of the game";
inline constexpr const char* kNotReplayable = "the run could not be replayed";
struct ToldReason {
  const char* server;
  const char* text;  // its key in texts.json
};
inline constexpr ToldReason kToldReasons[] = {
    {kAnotherBuild, "reasonAnotherBuild"},
    {kNotReplayable, "reasonNotReplayable"},
};

}  // namespace vexalo
