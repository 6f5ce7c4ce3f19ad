// A restless player in every level of both tracks: random taps, presses, drags, second fingers,
// waits, trips to the background and ranking and ad answers, from a fixed seed. Whatever happens,
// the game stays in a scene it has, the lives stay between 0 and 3, no timer outlives its scene,
// nothing is registered twice and the volumes stay in range. Run under the sanitizers, this is
// also where a handler that reads past a list or a freed element shows. `vexalo-soak` is the same
// player over whole games, for as long as wanted.
#include <cstdlib>

#include "apps/randomplay.h"
#include "apps/simscript.h"
#include "levels/catalogue/catalogue.h"
#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

// One level of one track: (index in the level table, track).
class Monkey : public GameTest,
               public ::testing::WithParamInterface<std::tuple<size_t, vx::TrackId>> {
 protected:
  const LevelRow& row() const { return catalogue()[std::get<0>(GetParam())]; }
  vx::TrackId track() const { return std::get<1>(GetParam()); }
  std::string level() const { return SceneDirector::sceneIn(row().scene, track()); }
  // The walk's seed: English and Portuguese keep the seeds their walks have always had.
  uint64_t seed() const {
    const size_t i = std::get<0>(GetParam());
    return track() == kEn ? i * 2 + 1 : track() == kPt ? i * 2 : 1'000'000 * track() + i;
  }
};

TEST_P(Monkey, RandomPlayCannotBreakTheLevel) {
  tap(std::string(vx::kTracks[track()].startControl));
  go(level());
  // VEXALO_MONKEY_ACTIONS sets a longer walk for a night's run.
  const char* actions = std::getenv("VEXALO_MONKEY_ACTIONS");
  const int n = actions ? std::atoi(actions) : 200;
  RandomPlayer player(seed(), /*jumps=*/false);
  std::ostringstream out;
  ScriptRunner runner(s, out);
  std::vector<std::string> played;
  for (int i = 1; i <= n; ++i) {
    for (const std::string& line : player.next(s)) {
      played.push_back(line);
      std::string message;
      ASSERT_EQ(runner.line(line, int(played.size()), message), 0) << message;
      std::string problem = soakProblem(s);
      ASSERT_EQ(problem, "") << level() << " after action " << i << ", line " << played.size()
                             << " (" << line << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, Monkey,
                         ::testing::Combine(::testing::Range(size_t(0), catalogue().size()),
                                            ::testing::Range<vx::TrackId>(0, vx::kTracks.size())),
                         [](const auto& info) {
                           const LevelRow& row = catalogue()[std::get<0>(info.param)];
                           return row.scene + "_" +
                                  std::string(vx::kTracks[std::get<1>(info.param)].code);
                         });

}  // namespace
}  // namespace vexalo::testing
