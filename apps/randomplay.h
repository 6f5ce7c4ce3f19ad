// A restless player for long random runs, and what must hold after everything it does.
//
// The player looks at the frame shown and writes its next action as vexalo-sim script lines:
// taps, presses held for a while, drags, a second finger, pointer moves, waits, trips to the
// background, ranking and ad answers, and (when it may) jumps to any scene of the track in play.
// Lines are concrete (points, times, scene names), so a list of them replays exactly.
#pragma once
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "apps/session.h"

namespace vexalo {

class RandomPlayer {
 public:
  explicit RandomPlayer(uint64_t seed, bool jumps = true) : rng_(seed), jumps_(jumps) {}
  // The lines of the next action, for the session as it stands.
  std::vector<std::string> next(const Session& s);

 private:
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  vx::Point anywhere();
  vx::Point somewhere(const Session& s);  // mostly on a control or clip a finger can reach
  const std::vector<std::string>& scenesOf(const Session& s, vx::TrackId track);

  std::mt19937_64 rng_;
  bool jumps_;
  std::array<std::vector<std::string>, vx::kTracks.size()>
      scenes_;  // the scenes of each track, for jumps
};

// What is wrong with the session now, or "" when nothing is: a scene the game does not have,
// lives outside 0 to kLives, a timer of a scene that is not shown still running (the stopwatch runs
// from level to level), a handler registered twice, a volume outside 0 to 1, ticks piling up.
// The text starts with the name of the check.
std::string soakProblem(const Session& s);

}  // namespace vexalo
