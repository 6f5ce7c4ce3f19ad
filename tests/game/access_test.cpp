// The game as a player who does not see it meets it: every control that answers a touch is
// named in the track, and the level, the lives and a lost life are said aloud.
#include "platform/runtime/access.h"

#include <set>

#include "harness.h"
#include "levels/catalogue/catalogue.h"
#include "shell/announce.h"

namespace vexalo::testing {
namespace {

// The elements bound to taps or presses that a finger can reach now.
void reachable(const vx::Stage& stage, const vx::Element& e, std::vector<uint64_t>& out) {
  if (!e.visible || e.alpha <= 0 || !e.touches) return;
  for (const auto& [type, handler] : e.handlers)
    if ((type == vx::EventType::Tap || type == vx::EventType::Press) &&
        stage.touchPoint(vx::ElementRef(const_cast<vx::Stage*>(&stage), e.id))) {
      out.push_back(e.id);
      break;
    }
  for (const auto& c : e.children) reachable(stage, *c, out);
}

class AccessLevels : public TrackTest {};

TEST_P(AccessLevels, EveryControlThatAnswersATouchHasANameInTheTrack) {
  chooseLanguage();
  for (const LevelRow& row : catalogue()) {
    s.game.Vidas = kLives;
    go(in(row.scene));
    std::map<uint64_t, std::string> named;
    for (const vx::AccessNode& n : vx::accessNodes(s.stage))
      if (n.control) named[n.id] = n.name;
    std::vector<uint64_t> bound;
    for (const vx::ElementRef& r : s.stage.topLevel()) reachable(s.stage, *r.get(), bound);
    for (uint64_t id : bound) {
      // A control inside a clip bound as a whole is reached as itself, or as the clip.
      const vx::Element* e = s.stage.lookup(id);
      bool found = false;
      for (const vx::Element* p = e; p && !found; p = p->parent) found = named.count(p->id) > 0;
      for (const auto& [nid, name] : named) {
        const vx::Element* n = s.stage.lookup(nid);
        for (; n && !found; n = n->parent) found = n == e;
      }
      EXPECT_TRUE(found) << scene() << ": " << vx::ElementRef(&s.stage, id).path();
    }
  }
}

TEST_P(AccessLevels, TheLevelTheLivesAndALostLifeAreSaid) {
  Announcer say;
  EXPECT_EQ(say.next(s.game), "");  // the start-up scene
  chooseLanguage();
  tap("BtComecar");
  s.wait(3000);
  const std::string full = std::to_string(kLives), less = std::to_string(kLives - 1);
  EXPECT_EQ(
      say.next(s.game),
      said({{"en", "Level 1. Lives: "}, {"pt", "Fase 1. Vidas: "}, {"es", "Nivel 1. Vidas: "}}) +
          full);
  EXPECT_EQ(say.next(s.game), "");  // said once
  tap("wrong");
  EXPECT_EQ(say.next(s.game), said({{"en", "A life lost. Lives: "},
                                    {"pt", "Você perdeu uma vida. Vidas: "},
                                    {"es", "Perdiste una vida. Vidas: "}}) +
                                  less);
  tap("correct");
  EXPECT_EQ(
      say.next(s.game),
      said({{"en", "Level 2. Lives: "}, {"pt", "Fase 2. Vidas: "}, {"es", "Nivel 2. Vidas: "}}) +
          less);
  // Past the notice, the levels play without lives: none are told.
  go(in("fase95"));
  EXPECT_EQ(say.next(s.game), said({{"en", "Level "}, {"pt", "Fase "}, {"es", "Nivel "}}) +
                                  std::to_string(levelNumber(*rowOf("fase95"))));
}

VEXALO_EVERY_TRACK(AccessLevels);

}  // namespace
}  // namespace vexalo::testing
