// Dragging, and the levels with one dragged element: fase12, fase14, fase44, fase80.
#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

class Drag : public TrackTest {
 protected:
  // A finger goes down on `path`, `dx`/`dy` from its origin, and stays down.
  vx::Point grab(const std::string& path, float dx, float dy) {
    vx::Rect r = s.stage.find(path).bounds();
    vx::Point p{r.x + dx, r.y + dy};
    s.stage.fingerDown(1, p);
    return p;
  }
  void moveTo(vx::Point p) { s.stage.fingerMove(1, p); }
  void lift(vx::Point p) { s.stage.fingerUp(1, p); }
};

VEXALO_EVERY_TRACK(Drag);

TEST_P(Drag, TheElementKeepsItsGrabOffsetAndStaysWhereItIsLetGo) {
  enter("fase12");
  vx::ElementRef ball = s.stage.find("ballfase12");
  const vx::Point start = ball.position();
  vx::Point p = grab("ballfase12", 8, 40);  // near its left edge
  moveTo({p.x + 100, p.y - 50});
  EXPECT_EQ(ball.position(), (vx::Point{start.x + 100, start.y - 50}));
  s.stage.fingerDown(2, {460, 780});  // a second finger comes and goes: the drag is not its own
  s.stage.fingerUp(2, {460, 780});
  moveTo({p.x + 120, p.y - 50});
  EXPECT_EQ(ball.position(), (vx::Point{start.x + 120, start.y - 50}));
  moveTo({p.x + 900, p.y + 900});  // off the screen: no bounds
  lift({p.x + 900, p.y + 900});
  EXPECT_EQ(ball.position(), (vx::Point{start.x + 900, start.y + 900}));
  s.stage.fingerMove(1, {10, 10});  // the finger is gone: nothing follows it any more
  EXPECT_EQ(ball.position(), (vx::Point{start.x + 900, start.y + 900}));
}

TEST_P(Drag, TheBallCountsOnAllFourTargetsWhileStillHeld) {
  enter("fase12");
  vx::ElementRef cont = s.stage.find("Continuarfase12");
  ASSERT_FALSE(cont.visible());
  vx::Rect one = s.stage.find("objt1").bounds(), four = s.stage.find("objt4").bounds();
  vx::Rect ball = s.stage.find("ballfase12").bounds();
  vx::Point p = grab("ballfase12", ball.w / 2, ball.h / 2);
  // The middle, where the four corners meet; with one square moved aside it is over three only.
  const vx::Point middle{(one.right() + four.x) / 2, (one.bottom() + four.y) / 2};
  vx::ElementRef two = s.stage.find("objt2");
  const vx::Point twoAt = two.position();
  two.setPosition(twoAt.x, twoAt.y + 300);
  moveTo(middle);
  s.frames(2);
  EXPECT_FALSE(cont.visible());
  two.setPosition(twoAt.x, twoAt.y);
  s.frames(1);
  EXPECT_TRUE(cont.visible());
  EXPECT_EQ(levelTicks(), 0u);
  moveTo({p.x, p.y});  // away again: the way on stays open
  lift({p.x, p.y});
  s.frames(1);
  EXPECT_TRUE(cont.visible());
  EXPECT_EQ(s.game.Vidas, kLives);
  tap("Continuarfase12");
  EXPECT_EQ(scene(), in("fase13"));
}

TEST_P(Drag, TheStoneHidesTheFifthLadybugAndTheNextLevelStopsTheRedrawBefore) {
  enter("fase13");
  press("BtAcertou13");
  s.release();
  EXPECT_EQ(scene(), in("fase14"));
  EXPECT_EQ(s.stage.timerCount(), 0u);  // fase13's copy-back and redraw are both stopped
  tap("Pedra");                         // neither right nor wrong
  EXPECT_EQ(s.game.Vidas, kLives);
  std::string error;
  ASSERT_TRUE(s.drag("Pedra", {600, 900}, 5, error)) << error;
  EXPECT_EQ(s.stage.find("Pedra").position(), (vx::Point{600, 900}));
  tap("wrong");
  EXPECT_EQ(s.game.Vidas, kLives - 1);
  tap("correct");
  EXPECT_EQ(scene(), in("fase15"));
}

TEST_P(Drag, TheKeyLiesUnderTheLevelNumber) {
  enter("fase44");
  std::string error;
  EXPECT_FALSE(s.tap("correct", error));  // covered
  tap("NumeroFase44");
  EXPECT_EQ(scene(), in("fase44"));
  EXPECT_EQ(s.game.Vidas, kLives);
  ASSERT_TRUE(s.drag("NumeroFase44", {200, 500}, 10, error)) << error;
  tap("correct");
  EXPECT_EQ(scene(), in("fase45"));
}

// The labels are scribbles too small to read; the glass shows the word of the bottle under it.
TEST_P(Drag, TheMagnifierReadsTheLabelUnderIt) {
  enter("fase80");
  std::string error;
  const vx::ElementRef lens = s.stage.find("lupa.lente");
  for (const auto& [bottle, word] :
       {std::pair{"correct", said({{"en", "medicine"}, {"pt", "remédio"}, {"es", "medicina"}})},
        std::pair{"wrong3", said({{"en", "juice"}, {"pt", "suco"}, {"es", "jugo"}})}}) {
    const vx::Rect b = s.stage.find(bottle).bounds();
    ASSERT_TRUE(s.drag("lupa", {b.x + b.w / 2 - 60, b.y + 100 - 60}, 5, error)) << error;
    s.frames(1);
    EXPECT_EQ(lens.text(), word);
  }
  ASSERT_TRUE(s.drag("lupa", {300, 560}, 5, error)) << error;  // back where it lay: no bottle
  s.frames(1);
  EXPECT_EQ(lens.text(), "");
}

TEST_P(Drag, TheMagnifierIsNoAnswerAndTheBottlesFollowTheAnswerRule) {
  enter("fase80");
  std::string error;
  ASSERT_TRUE(s.drag("lupa", {60, 260}, 10, error)) << error;
  tap("lupa");
  EXPECT_EQ(s.game.Vidas, kLives);
  ASSERT_TRUE(s.drag("lupa", {-400, 300}, 3, error)) << error;  // off the screen
  tap("wrong3");
  EXPECT_EQ(s.game.Vidas, kLives - 1);
  tap("correct");
  EXPECT_EQ(scene(), in("fase81"));
}

}  // namespace
}  // namespace vexalo::testing
