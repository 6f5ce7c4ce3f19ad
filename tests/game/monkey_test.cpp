// A restless player in every level of both tracks: random taps, presses, drags, second fingers,
// waits and trips to the background, from a fixed seed. Whatever happens, the game stays in a
// scene it has, the lives stay between 0 and 3, and no tick or timer is left to pile up. Run under
// the sanitizers, this is also where a handler that reads past a list or a freed element shows.
#include <cstdlib>
#include <random>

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
  std::mt19937 rng{uint32_t(std::get<0>(GetParam()) * 2 + std::get<1>(GetParam()))};

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  vx::Point anywhere() {
    return {float(below(vx::Stage::kWidth)), float(below(vx::Stage::kHeight))};
  }
  // The named controls and clips of the shown frame that a finger can reach.
  std::vector<vx::Point> targets() {
    std::vector<vx::Point> out;
    std::function<void(const vx::ElementRef&)> walk = [&](const vx::ElementRef& r) {
      const vx::Element* e = r.get();
      if (!e || !e->visible) return;
      if (!e->name.empty() && e->kind != vx::ElementKind::Graphic)
        if (auto p = s.touchPoint(r)) out.push_back(*p);
      for (auto& c : e->children) walk(vx::ElementRef(&s.stage, c->id));
    };
    for (const vx::ElementRef& top : s.stage.topLevel()) walk(top);
    return out;
  }
  vx::Point somewhere() {
    std::vector<vx::Point> t = targets();
    if (t.empty() || below(4) == 0) return anywhere();
    return t[size_t(below(int(t.size())))];
  }

  void act() {
    switch (below(10)) {
      case 0:
      case 1:
      case 2:
        s.tapAt(somewhere());
        break;
      case 3: {  // a drag over a few frames
        vx::Point from = somewhere(), to = anywhere();
        s.stage.fingerDown(1, from);
        for (int i = 1; i <= 5; ++i) {
          s.stage.fingerMove(1, {from.x + (to.x - from.x) * float(i) / 5,
                                 from.y + (to.y - from.y) * float(i) / 5});
          s.frames(1);
        }
        s.stage.fingerUp(1, to);
        break;
      }
      case 4: {  // a second finger comes and goes while the first is down
        vx::Point a = somewhere(), b = somewhere();
        s.stage.fingerDown(1, a);
        s.stage.fingerDown(2, b);
        s.frames(1);
        s.stage.fingerUp(2, b);
        s.stage.fingerUp(1, a);
        break;
      }
      case 5:
        s.move(anywhere());
        break;
      case 6:
        s.wait(below(3000));
        break;
      case 7:
        if (below(3) == 0) {
          s.game.onDeactivate();
          s.wait(below(500));
          s.game.onActivate();
        }
        break;
      default:
        s.frames(1 + below(30));
        break;
    }
    s.frames(1);
  }

  void checkHealthy(int action) {
    const std::string where = level() + " after action " + std::to_string(action);
    const std::string scene = s.stage.scene();
    ASSERT_FALSE(scene.empty()) << where;
    ASSERT_TRUE(s.stage.content().scene(scene)) << where << ": in " << scene;
    ASSERT_GE(s.game.Vidas, 0) << where << ": in " << scene;
    ASSERT_LE(s.game.Vidas, 3) << where << ": in " << scene;
    ASSERT_LE(s.stage.tickCount(), 8u) << where << ": in " << scene;
    ASSERT_LE(s.stage.timerCount(), 4u) << where << ": in " << scene;
  }
};

TEST_P(Monkey, RandomPlayCannotBreakTheLevel) {
  tap(en() ? "btEnglish" : "btPortugues");
  go(level());
  // VEXALO_MONKEY_ACTIONS sets a longer walk for a night's run.
  const char* actions = std::getenv("VEXALO_MONKEY_ACTIONS");
  const int n = actions ? std::atoi(actions) : 200;
  for (int i = 1; i <= n && !HasFatalFailure(); ++i) {
    act();
    checkHealthy(i);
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
