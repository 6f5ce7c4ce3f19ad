// What the ranking server answers a submit whose play it holds already, which the game reads as
// "ranked": a submit sent again after its answer was lost finds its own entry.
#pragma once

namespace vexalo {

inline constexpr const char* kAlreadyRanked = "this play is in the ranking already";

// The reasons for a refusal that a player's own game may meet (a build the server keeps no
// verifier of, a verifier that broke on the run), and what the Portuguese track says for each:
// a reason that starts so is told in the track's words; any other is shown as the server wrote it.
inline constexpr const char* kAnotherBuild = "the record is of another build of the game";
inline constexpr const char* kNotReplayable = "the run could not be replayed";
struct ToldReason {
  const char* server;
  const char* pt;
};
inline constexpr ToldReason kToldReasons[] = {
    {kAnotherBuild, "o registro \u00e9 de outra vers\u00e3o do jogo"},
    {kNotReplayable, "a partida n\u00e3o p\u00f4de ser conferida"},
};

}  // namespace vexalo
