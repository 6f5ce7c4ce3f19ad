// fase69: park the car in the one right place.
#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

class Car : public TrackTest {
 protected:
  void enter() { TrackTest::enter("fase69"); }
  vx::ElementRef car() { return s.stage.find("carro"); }
  bool shown(const std::string& name) { return s.stage.find(name).visible(); }
  // A finger down in the middle of the car.
  vx::Point grab() {
    vx::Rect r = car().bounds();
    vx::Point p{r.x + r.w / 2, r.y + r.h / 2};
    s.stage.fingerDown(1, p);
    return p;
  }
  // The finger point that puts the car's origin at `to`, for a car grabbed at `p`.
  vx::Point fingerFor(vx::Point grabbedAt, vx::Point origin, vx::Point to) {
    return {to.x + grabbedAt.x - origin.x, to.y + grabbedAt.y - origin.y};
  }
  vx::Point cornerOf(const std::string& place) {
    vx::Rect r = s.stage.find(place).bounds();
    return {r.x + 4, r.y + 4};
  }
};

VEXALO_EVERY_TRACK(Car);

TEST_P(Car, TheRightPlaceStopsTheCarUnderTheFingerAndLocksItIn) {
  enter();
  EXPECT_FALSE(s.stage.hasTick(vx::keyOf(&s.game, &SceneDirector::PerdeVida)));
  EXPECT_FALSE(s.stage.hasStageTap(vx::keyOf(&s.game, &SceneDirector::PerdeVidaCeta)));
  const vx::Point origin = car().position();
  vx::Point p = grab();
  const vx::Point onPlace = cornerOf("place1");
  s.stage.fingerMove(1, fingerFor(p, origin, onPlace));
  EXPECT_EQ(car().position(), onPlace);
  // The car no longer follows the finger, which is still down.
  s.stage.fingerMove(1, {p.x, p.y});
  EXPECT_EQ(car().position(), onPlace);
  s.frames(1);
  EXPECT_EQ(car().position(), (vx::Point{288.35f, 284.4f}));
  EXPECT_TRUE(shown("correct"));
  EXPECT_FALSE(shown("perdeubt"));
  EXPECT_EQ(levelTicks(), 0u);
  s.stage.fingerUp(1, {p.x, p.y});
  // Parked: touching or dragging it does nothing.
  std::string error;
  ASSERT_TRUE(s.drag("carro", {100, 600}, 4, error)) << error;
  EXPECT_EQ(car().position(), (vx::Point{288.35f, 284.4f}));
  tap("correct");
  EXPECT_EQ(scene(), in("fase70"));
}

TEST_P(Car, TheRightPlaceWinsOverAWrongOneTouchedInTheSameFrame) {
  enter();
  // Straddling place1 and place4, put there without a finger move on the car.
  vx::Rect one = s.stage.find("place1").bounds(), four = s.stage.find("place4").bounds();
  ASSERT_LT(one.right(), four.right());
  car().setPosition(four.x - 30, four.y + 10);
  s.frames(1);
  EXPECT_TRUE(shown("correct"));
  EXPECT_TRUE(car().visible());
  EXPECT_EQ(car().position(), (vx::Point{288.35f, 284.4f}));
}

// A parked car must stay parked even if the finger that held it moves on: the lock also ends a
// drag that no move over the place had stopped yet.
TEST_P(Car, AFingerStillHoldingTheParkedCarCannotCarryItOff) {
  enter();
  vx::Point p = grab();
  car().setPosition(cornerOf("place1").x, cornerOf("place1").y);
  s.frames(1);
  s.stage.fingerMove(1, {p.x + 50, p.y + 200});
  EXPECT_EQ(car().position(), (vx::Point{288.35f, 284.4f}));
}

TEST_P(Car, AWrongPlaceEndsTheGameWhateverTheLives) {
  enter();
  for (const char* place : {"place2", "place3", "place4"}) {
    SCOPED_TRACE(place);
    go(in("fase69"));  // every visit starts from the placed scene
    ASSERT_EQ(s.game.Vidas, kLives);
    // Put there as a drag would by the next frame (a real drag to place4 would cross place1).
    car().setPosition(cornerOf(place).x, cornerOf(place).y);
    s.frames(1);
    EXPECT_FALSE(car().visible());
    EXPECT_TRUE(shown("perdeubt"));
    EXPECT_FALSE(shown("correct"));
    // The hidden car is no longer looked at, even over the right place.
    car().setPosition(cornerOf("place1").x, cornerOf("place1").y);
    s.frames(2);
    EXPECT_FALSE(shown("correct"));
    tap("perdeubt");
    EXPECT_EQ(scene(), in("Perdeu"));
    EXPECT_EQ(s.game.Vidas, kLives);
  }
}

}  // namespace
}  // namespace vexalo::testing
