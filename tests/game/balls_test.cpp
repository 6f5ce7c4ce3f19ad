// fase85: the bouncing balls.
#include "levels/drag/balls.h"

#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

constexpr int kSteps = 1'000'000;  // a forced draw of k gives the fraction k / kSteps

class Balls : public TrackTest {
 protected:
  void enter() { TrackTest::enter("fase85"); }
  BouncingBalls& level() { return *dynamic_cast<BouncingBalls*>(s.game.level()); }
  bool making() const { return s.stage.timerCount() > 0; }
  bool looping() { return s.stage.hasTick(vx::keyOf(&level(), &BouncingBalls::loop)); }
  void hitterTo(float x, float y) { level().hit.setPosition(x, y); }
  // Ball i's row in the level's columns.
  struct Row {
    vx::ElementRef& el;
    float &velX, &velY;
    uint32_t &reverseX, &reverseY;
  };
  Row ball(size_t i) {
    BouncingBalls::Balls& b = level().balls;
    return {b.el.at(i), b.velX.at(i), b.velY.at(i), b.reverseX.at(i), b.reverseY.at(i)};
  }
  // Fills the level up to fifty live balls with the hitter out of the way.
  void fill() {
    hitterTo(-500, -500);
    while (making()) s.frames(1);
    ASSERT_EQ(level().balls.size(), 50u);
  }
  // Every live ball but the last `spare` under the hitter in the middle of the screen: the next
  // pass takes them.
  void gather(size_t spare = 0) {
    hitterTo(240, 400);
    auto& balls = level().balls;
    for (size_t i = 0; i + spare < balls.size(); ++i) balls.el[i].setPosition(228, 388);
  }
};

VEXALO_EVERY_TRACK(Balls);

TEST_P(Balls, EntryMakesTheHitterTheFrameAndStartsMakingBalls) {
  enter();
  BouncingBalls& b = level();
  ASSERT_TRUE(b.hit);
  EXPECT_EQ(b.hit.position(), (vx::Point{0, 0}));
  EXPECT_TRUE(b.hit.child("kill"));
  EXPECT_EQ(s.stage.topLevel().back(), b.hit);  // above everything placed
  EXPECT_EQ(b.rect, (vx::Rect{20, 20, 440, 760}));
  ASSERT_TRUE(b.outline);
  EXPECT_EQ(b.outline.parent(), s.stage.find("desenho"));
  EXPECT_EQ(s.stage.describeTimers(),
            (std::vector<std::string>{"timer " + std::to_string(b.t) + " every 1 ms"}));
  EXPECT_TRUE(looping());
  EXPECT_FALSE(s.stage.find("continuarBt").visible());
  // Before the first ball a frame declares nothing.
  s.stage.clearTimer(b.t);
  s.frames(1);
  EXPECT_TRUE(b.balls.empty());
  EXPECT_TRUE(looping());
  EXPECT_FALSE(s.stage.find("continuarBt").visible());
}

TEST_P(Balls, BallsAlternateDirectionsAndStartAnywhereInTheAreasSize) {
  enter();
  BouncingBalls& b = level();
  hitterTo(-500, -500);
  // Ball 1: the far corner of the draw (just under 440, 760), slowest; ball 2: middle, fastest.
  for (int v : {kSteps - 1, kSteps - 1, 0, 0, kSteps / 2, kSteps / 2, kSteps - 1, kSteps - 1})
    s.random.force(v);
  level().newBall();
  level().newBall();
  ASSERT_EQ(b.balls.size(), 2u);
  const auto& balls = b.balls;
  EXPECT_TRUE(balls.reverseX[0] && balls.reverseY[0]);
  EXPECT_FALSE(balls.reverseX[1] || balls.reverseY[1]);
  EXPECT_NEAR(balls.el[0].position().x, 440, 0.01);
  EXPECT_NEAR(balls.el[0].position().y, 760, 0.01);
  EXPECT_FLOAT_EQ(balls.velX[0], 1);
  EXPECT_EQ(balls.el[1].position(), (vx::Point{220, 380}));
  EXPECT_NEAR(balls.velY[1], 4, 0.01);
  EXPECT_EQ(s.stage.topLevel().back(), balls.el[1]);  // above everything, the hitter included
}

// The edges are tested with the position before the step; the far edges keep the speed, the
// near ones draw a new one (a left bounce moves by the base speed, a top bounce by the new one).
TEST_P(Balls, BallsTurnAtTheEdgesOfTheArea) {
  enter();
  fill();
  Row ball = this->ball(0);
  struct Case {
    vx::Point at;
    bool reverseX, reverseY;
    vx::Point next;
    bool reverseXAfter, reverseYAfter;
  };
  // velX 2 and velY 1.5 before; a forced draw of a half gives a new speed of 0.5 * 9 + 0.5 = 5.
  const Case cases[] = {
      {{460, 100}, false, false, {458, 101.5}, true, false},  // exactly at the right edge
      {{20, 100}, true, false, {23, 101.5}, false, false},    // exactly at the left edge
      {{5, 100}, true, false, {8, 101.5}, false, false},      // started left of the frame
      {{100, 780}, false, false, {102, 778.5}, false, true},  // the bottom edge
      {{100, 20}, false, true, {102, 25}, false, false},      // the top edge: the new speed
      {{200, 300}, true, true, {198, 298.5}, true, true},     // inside: straight on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.at.x << "," << c.at.y);
    ball.velX = 2, ball.velY = 1.5f;
    ball.reverseX = c.reverseX, ball.reverseY = c.reverseY;
    ball.el.setPosition(c.at.x, c.at.y);
    s.random.force(kSteps / 2);
    s.stage.advanceFrames(1);
    EXPECT_EQ(ball.el.position(), c.next);
    EXPECT_EQ(bool(ball.reverseX), c.reverseXAfter);
    EXPECT_EQ(bool(ball.reverseY), c.reverseYAfter);
  }
}

TEST_P(Balls, TheHitterFollowsTheFingerAndDestroysWhatItsKillPartTouches) {
  enter();
  // A ball that starts under the hitter at the origin, before the finger has moved.
  for (int i = 0; i < 4; ++i) s.random.force(0);
  level().newBall();
  vx::ElementRef first = level().balls.el.at(0);
  s.random.force(kSteps / 2);  // a second one in the middle keeps the level going
  s.random.force(kSteps / 2);
  level().newBall();
  level().loop();
  EXPECT_FALSE(first.exists());
  EXPECT_EQ(level().balls.size(), 1u);
  press("areaBolas");
  s.move({300, 500});
  EXPECT_EQ(level().hit.position(), (vx::Point{300, 500}));
  s.release();
  // Only the kill part counts, not the rest of the hitter.
  fill();
  Row ball = this->ball(0);
  hitterTo(240, 400);
  const vx::Rect kill = level().hit.child("kill").bounds();
  ball.velX = ball.velY = 1;
  ball.reverseX = ball.reverseY = false;
  ball.el.setPosition(kill.right() + 2, 390);  // on the ring, off the kill part
  s.stage.advanceFrames(1);
  EXPECT_TRUE(ball.el.exists());
  ball.el.setPosition(kill.right() - 5, 390);
  vx::ElementRef gone = ball.el;
  s.stage.advanceFrames(1);
  EXPECT_FALSE(gone.exists());
  EXPECT_LT(level().balls.size(), 50u);
  for (const vx::ElementRef& b : level().balls.el) EXPECT_NE(b, gone);
  hitterTo(-500, -500);
  const size_t hunted = level().balls.size();
  s.frames(5);  // hunting: nothing is made any more
  EXPECT_EQ(level().balls.size(), hunted);
}

// The kill test is exact at every side of the kill part: a ball (26 across) in it by a quarter of
// a unit goes, one touching it stays, wherever the other balls are.
TEST_P(Balls, AKillNeedsAnOverlapOnEverySide) {
  enter();
  fill();
  hitterTo(240, 400);
  const vx::Rect k = level().hit.child("kill").bounds();
  const float midX = k.x + k.w / 2 - 13, midY = k.y + k.h / 2 - 13;
  struct Case {
    float x, y;
    bool goes;
  } cases[] = {
      {k.right() - 0.25f, midY, true}, {k.right(), midY, false},         {k.x - 25.75f, midY, true},
      {k.x - 26, midY, false},         {midX, k.bottom() - 0.25f, true}, {midX, k.bottom(), false},
      {midX, k.y - 25.75f, true},      {midX, k.y - 26, false},
  };
  for (const Case& c : cases) {
    Row ball = this->ball(level().balls.size() - 1);
    ball.velX = ball.velY = 0;  // stands still
    ball.reverseX = ball.reverseY = false;
    ball.el.setPosition(c.x, c.y);
    const vx::ElementRef el = ball.el;
    s.stage.advanceFrames(1);
    EXPECT_EQ(!el.exists(), c.goes) << c.x << ", " << c.y;
  }
}

// The hitter follows the pointer, pressed or hovering (a mouse), and never a second finger.
TEST_P(Balls, TheHitterFollowsThePrimaryPointerOnly) {
  enter();
  s.move({120, 200});  // a mouse moving with no button held
  EXPECT_EQ(level().hit.position(), (vx::Point{120, 200}));
  s.stage.fingerDown(1, {300, 300});  // the first finger down is the pointer
  EXPECT_EQ(level().hit.position(), (vx::Point{300, 300}));
  s.stage.fingerDown(2, {50, 700});  // a second finger changes nothing
  s.stage.fingerMove(2, {60, 650});
  EXPECT_EQ(level().hit.position(), (vx::Point{300, 300}));
  s.stage.fingerMove(1, {310, 320});
  EXPECT_EQ(level().hit.position(), (vx::Point{310, 320}));
  s.stage.fingerUp(1, {310, 320});
  s.stage.fingerMove(2, {70, 600});  // still not the pointer once the first finger is up
  EXPECT_EQ(level().hit.position(), (vx::Point{310, 320}));
  s.stage.fingerUp(2, {70, 600});
}

TEST_P(Balls, BallsDestroyedWhileMakingGoesOnAreReplaced) {
  enter();
  hitterTo(-500, -500);
  while (level().balls.size() < 10) s.stage.advanceBy(1000);
  gather(1);
  level().loop();
  EXPECT_EQ(level().balls.size(), 1u);
  EXPECT_TRUE(making());
  hitterTo(-500, -500);
  while (making()) s.frames(1);
  EXPECT_EQ(level().balls.size(), 50u);  // so more than fifty were made in all
}

TEST_P(Balls, ClearingTheLastBallRevealsTheWayOn) {
  enter();
  fill();
  gather();
  s.frames(1);
  EXPECT_TRUE(level().balls.empty());
  EXPECT_FALSE(looping());
  EXPECT_FALSE(present("hit"));
  EXPECT_FALSE(level().outline.exists());
  EXPECT_TRUE(s.stage.find("continuarBt").visible());
  EXPECT_EQ(s.game.Vidas, kLives);
  tap("continuarBt");
  EXPECT_EQ(scene(), in("fase86"));
  EXPECT_EQ(s.stage.timerCount(), 0u);
}

// Hitting every live ball before fifty were ever alive at once clears the level at once; the
// making stops with it, so no ball appears in a level that is over.
TEST_P(Balls, ClearedDuringFillingStopsTheMaking) {
  enter();
  hitterTo(-500, -500);
  while (level().balls.size() < 5) s.stage.advanceBy(1000);
  gather();
  level().loop();
  ASSERT_TRUE(s.stage.find("continuarBt").visible());
  EXPECT_FALSE(making());
  s.wait(500);
  EXPECT_TRUE(level().balls.empty());
  EXPECT_TRUE(s.stage.findAll("ball").empty());
}

}  // namespace
}  // namespace vexalo::testing
