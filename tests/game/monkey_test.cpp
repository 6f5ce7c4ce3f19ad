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

// One level of one track: (index in the level table, English or not).
class Monkey : public GameTest, public ::testing::WithParamInterface<std::tuple<size_t, bool>> {
 protected:
  const LevelRow& row() const { return catalogue()[std::get<0>(GetParam())]; }
  bool en() const { return std::get<1>(GetParam()); }
  std::string level() const { return SceneDirector::sceneIn(row().scene, en()); }
};

TEST_P(Monkey, RandomPlayCannotBreakTheLevel) {
  tap(en() ? "btEnglish" : "btPortugues");
  go(level());
  // VEXALO_MONKEY_ACTIONS sets a longer walk for a night's run.
  const char* actions = std::getenv("VEXALO_MONKEY_ACTIONS");
  const int n = actions ? std::atoi(actions) : 200;
  RandomPlayer player(std::get<0>(GetParam()) * 2 + std::get<1>(GetParam()), /*jumps=*/false);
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
                                            ::testing::Bool()),
                         [](const auto& info) {
                           const LevelRow& row = catalogue()[std::get<0>(info.param)];
                           return row.scene + (std::get<1>(info.param) ? "English" : "Portuguese");
                         });

}  // namespace
}  // namespace vexalo::testing
