// Levels with several pieces: fase23 (slots), fase30 (the hidden button), fase48 (the ring),
// fase51 (the lives on their spots) and fase63 (the covers).
#include <cmath>

#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

class Arrangement : public TrackTest {
 protected:
  // Puts a piece's origin at `p`, as a drag would by the next frame.
  void place(const std::string& piece, vx::Point p) { s.stage.find(piece).setPosition(p.x, p.y); }
  vx::Point at(const std::string& name) { return s.stage.find(name).position(); }
  bool shown(const std::string& name) { return s.stage.find(name).visible(); }
  // A point inside `name`'s slot or spot, a little off its snap position.
  vx::Point near(const std::string& name) {
    vx::Rect r = s.stage.find(name).bounds();
    return {r.x + 10, r.y + 12};
  }
};

VEXALO_EVERY_TRACK(Arrangement);

TEST_P(Arrangement, SlotsPullLonePiecesAndTheRightOrderShowsTheWayOn) {
  enter("fase23");
  // Two pieces on one slot: neither is pulled.
  place("wrong", near("wrongparent"));
  place("wrong2", near("wrongparent"));
  s.frames(1);
  EXPECT_EQ(at("wrong"), near("wrongparent"));
  EXPECT_EQ(at("wrong2"), near("wrongparent"));
  // Moving one away lets the slot pull the other.
  place("wrong2", {20, 700});
  s.frames(1);
  EXPECT_EQ(at("wrong"), (vx::Point{327, 321}));
  // A piece alone on another piece's slot is pulled in like the right one, and shows nothing.
  place("wrong3", near("wrong4parent"));
  place("wrong4", near("wrong3parent"));
  place("wrong2", near("wrong2parent"));
  s.frames(2);
  EXPECT_EQ(at("wrong3"), (vx::Point{89, 321}));
  EXPECT_EQ(at("wrong4"), (vx::Point{247, 321}));
  EXPECT_FALSE(shown("correct"));
  // Three in their own slots, the fourth elsewhere: nothing.
  place("wrong3", {20, 700});
  place("wrong4", near("wrong4parent"));
  s.frames(2);
  EXPECT_FALSE(shown("correct"));
  // The frame in which the fourth lands shows the way on, before any pull.
  place("wrong3", near("wrong3parent"));
  s.frames(1);
  EXPECT_TRUE(shown("correct"));
  EXPECT_EQ(levelTicks(), 1u);  // the pull goes on
  place("wrong", {20, 700});    // afterwards, nothing hides it again
  s.frames(1);
  EXPECT_TRUE(shown("correct"));
  tap("wrong2");  // a piece is no answer
  EXPECT_EQ(s.game.Vidas, kLives);
  tap("correct");
  EXPECT_EQ(levelTicks(), 0u);
  EXPECT_NE(scene(), in("fase23"));
}

TEST_P(Arrangement, AHeldPieceIsPulledInAndTheNextMovePutsItBackUnderTheFinger) {
  enter("fase23");
  vx::Rect piece = s.stage.find("wrong").bounds();
  vx::Point p{piece.x + 20, piece.y + 20};
  const vx::Point origin = at("wrong");
  s.stage.fingerDown(1, p);
  vx::Point over = near("wrongparent");
  s.stage.fingerMove(1, {over.x + 20, over.y + 20});
  s.frames(1);
  EXPECT_EQ(at("wrong"), (vx::Point{327, 321}));
  s.stage.fingerMove(1, {over.x + 21, over.y + 20});
  EXPECT_EQ(at("wrong"),
            (vx::Point{over.x + 21 + (origin.x - p.x), over.y + 20 + (origin.y - p.y)}));
  s.stage.fingerUp(1, {over.x + 21, over.y + 20});
}

TEST_P(Arrangement, TheHiddenButtonTakesThreeTapsEveryVisit) {
  for (int visit = 0; visit < 2; ++visit) {
    enter("fase30");
    std::string error;
    EXPECT_FALSE(s.tap("btfase30", error)) << "the pieces should hide it";
    for (const char* p : {"wrong", "wrong2", "wrong3", "wrong4"})
      ASSERT_TRUE(s.drag(p, {20, 680}, 3, error)) << error;
    tap("btfase30");
    tap("btfase30");
    s.frames(2);
    EXPECT_FALSE(shown("correct"));
    tap("btfase30");
    EXPECT_FALSE(shown("correct"));
    s.frames(1);
    EXPECT_TRUE(shown("correct"));
    tap("btfase30");
    EXPECT_EQ(s.game.Vidas, kLives);
    if (visit == 0) go(in("Inicio"));  // a later game starts the count from 0
  }
  tap("correct");
  EXPECT_EQ(scene(), in("fase31"));
}

TEST_P(Arrangement, TheClosedRingShowsTheWayOnBesideTheThirdPiece) {
  enter("fase48");
  // A touches B, B touches C (wrong4), C touches D (wrong3): not closed yet.
  place("wrong", {100, 300});
  place("wrong2", {180, 300});
  place("wrong4", {180, 380});
  place("wrong3", {100, 460});
  s.frames(2);
  EXPECT_FALSE(shown("correct"));
  place("wrong3", {100, 380});
  s.frames(1);
  ASSERT_TRUE(shown("correct"));
  // 115 to the left of and 50 above the third piece, partly off the stage: it stays there, and
  // shows over the pieces where it can be touched.
  EXPECT_EQ(at("correct"), (vx::Point{100 - 115, 380 - 50}));
  const vx::Rect b = s.stage.find("correct").bounds();
  EXPECT_EQ(s.stage.hitTest({b.x + b.w / 2, b.bottom() - 5}).name(), "correct");
  EXPECT_EQ(levelTicks(), 0u);
  place("wrong3", {300, 700});
  s.frames(1);
  EXPECT_EQ(at("correct"), (vx::Point{-15, 330}));  // it stays where it showed
  tap("correct");
  EXPECT_EQ(scene(), in("fase49"));
}

// Wherever any of it shows, the way on is where the ring puts it; only where none of it would
// show does it come in, just onto the stage, past the edge it was beyond.
TEST_P(Arrangement, TheWayOnComesOntoTheStageOnlyFromWhollyOff) {
  struct Case {
    vx::Point third;  // where the ring's third piece closes it
    vx::Point wayOn;
  };
  const Case cases[] = {
      {{-84, 380}, {-199, 330}},  // one unit of it shows
      {{-85, 380}, {0, 330}},     // it would end at the stage's left edge
      {{594, 380}, {479, 330}},  {{595, 380}, {280, 330}}, {{300, -29}, {185, -79}},
      {{300, -30}, {185, 0}},    {{300, 849}, {185, 799}}, {{300, 850}, {185, 720}},
      {{700, 900}, {280, 720}},  // past a corner: in from both edges
  };
  for (const Case& c : cases) {
    enter("fase48");
    place("wrong", {c.third.x, c.third.y - 80});
    place("wrong2", {c.third.x + 80, c.third.y - 80});
    place("wrong4", {c.third.x + 80, c.third.y});
    place("wrong3", c.third);
    s.frames(1);
    ASSERT_TRUE(shown("correct"));
    EXPECT_EQ(at("correct"), c.wayOn) << c.third.x << "," << c.third.y;
    // What shows of it takes the touch.
    const vx::Rect b = s.stage.find("correct").bounds();
    const float x0 = std::max(b.x, 0.0f), x1 = std::min(b.right(), vx::Stage::kWidth),
                y0 = std::max(b.y, 0.0f), y1 = std::min(b.bottom(), vx::Stage::kHeight);
    EXPECT_EQ(s.stage.hitTest({(x0 + x1) / 2, (y0 + y1) / 2}).name(), "correct");
  }
}

TEST_P(Arrangement, ARingClosedAwayFromTheEdgesShowsTheWayOnAboveAndLeftOfTheThirdPiece) {
  enter("fase48");
  place("wrong", {250, 300});
  place("wrong2", {330, 300});
  place("wrong4", {330, 380});
  place("wrong3", {250, 380});
  s.frames(1);
  ASSERT_TRUE(shown("correct"));
  EXPECT_EQ(at("correct"), (vx::Point{250 - 115, 380 - 50}));
}

TEST_P(Arrangement, AllThreeLivesOnTheirSpotsLetThePlayerOn) {
  chooseLanguage();
  s.game.Transform[1] = 1;  // track 2 playing, as it does from level 15 on
  enter("fase51");
  s.frames(1);
  std::string error;
  for (const char* life : {"life3", "life1", "life2"}) {
    const std::string spot = std::string("lifeSpot") + life[4];
    vx::Rect r = s.stage.find(spot).bounds();
    ASSERT_TRUE(s.drag(life, {r.x + 4, r.y + 4}, 4, error)) << error;
    s.frames(1);
    EXPECT_EQ(s.stage.find(spot).frame(), 2);
  }
  EXPECT_EQ(at("life1"), (vx::Point{82.3f, 665.7f}));
  EXPECT_EQ(at("life2"), (vx::Point{225.55f, 665.7f}));
  EXPECT_EQ(at("life3"), (vx::Point{377.65f, 665.7f}));
  EXPECT_TRUE(shown("btcontinuar"));
  EXPECT_EQ(levelTicks(), 0u);
  tap("gobuy3");
  ASSERT_EQ(s.links.opened.size(), 1u);
  EXPECT_EQ(s.links.opened[0].url, s.game.settings().premiumPageAndroid);
  EXPECT_EQ(scene(), in("fase51"));
  tap("btcontinuar");
  EXPECT_EQ(scene(), in("fase52"));
  EXPECT_EQ(s.game.Vidas, kLives);
  s.wait(7100);  // the entry's cue faded track 2 out
  EXPECT_EQ(s.game.Transform[1], 0);
}

// English: a piece that has reached its spot cannot be picked up again, so one carried off by the
// finger that held it goes back to its spot when let go; Portuguese: it stays and can be taken.
TEST_P(Arrangement, APlacedLifeIsHeldByItsSpotInTheEnglishGameOnly) {
  enter("fase51");
  s.frames(1);
  vx::Rect r = s.stage.find("life1").bounds();
  vx::Point p{std::floor(r.x) + 22, std::floor(r.y) + 10};  // the stage takes half pixels
  const vx::Point origin = at("life1");
  s.stage.fingerDown(1, p);
  vx::Rect spot = s.stage.find("lifeSpot1").bounds();
  const vx::Point onSpot{spot.x + 30, spot.y + 20};
  s.stage.fingerMove(1, onSpot);
  s.frames(1);
  EXPECT_EQ(at("life1"), (vx::Point{82.3f, 665.7f}));
  // The finger still holds it: it carries the piece off its spot.
  s.stage.fingerMove(1, {240, 300});
  s.frames(1);
  const vx::Point off{240 + (origin.x - p.x), 300 + (origin.y - p.y)};
  EXPECT_EQ(at("life1"), off);
  s.stage.fingerUp(1, {240, 300});
  s.frames(1);
  if (laidOutAs("en")) {
    EXPECT_EQ(at("life1"), (vx::Point{82.3f, 665.7f}));
    s.stage.fingerDown(2, onSpot);  // held by its spot: no finger moves it again
    s.stage.fingerMove(2, {240, 300});
    s.stage.fingerUp(2, {240, 300});
    s.frames(1);
    EXPECT_EQ(at("life1"), (vx::Point{82.3f, 665.7f}));
  } else {
    EXPECT_EQ(at("life1"), off);
    s.stage.fingerDown(2, {240, 300});
    s.stage.fingerMove(2, onSpot);
    s.stage.fingerUp(2, onSpot);
    s.frames(1);
    EXPECT_EQ(at("life1"), (vx::Point{82.3f, 665.7f}));
  }
}

TEST_P(Arrangement, WithALifeLostTheSpotsNeverFillAndGivingUpLosesAtOnce) {
  enter("fase51", 2);  // a life fewer than the safe has spots
  s.frames(1);
  EXPECT_FALSE(present("life3"));
  std::string error;
  for (const char* life : {"life1", "life2"}) {
    vx::Rect r = s.stage.find(std::string("lifeSpot") + life[4]).bounds();
    ASSERT_TRUE(s.drag(life, {r.x + 4, r.y + 4}, 4, error)) << error;
  }
  s.frames(3);
  EXPECT_EQ(s.stage.find("lifeSpot2").frame(), 2);
  EXPECT_EQ(s.stage.find("lifeSpot3").frame(), 1);
  EXPECT_FALSE(shown("btcontinuar"));
  tap("btperdeufase51");
  EXPECT_EQ(scene(), in("Perdeu"));
  EXPECT_EQ(s.game.Vidas, 0);
  EXPECT_EQ(levelTicks(), 0u);
}

TEST_P(Arrangement, TheCoversHideTheAnswersOfAChoiceLevel) {
  enter("fase63");
  std::string error;
  EXPECT_FALSE(s.tap("correct", error)) << "covered";
  tap("obj3");  // a cover is no answer
  EXPECT_EQ(s.game.Vidas, kLives);
  ASSERT_TRUE(s.drag("obj2", {260, 720}, 4, error)) << error;
  tap("wrong2");
  EXPECT_EQ(s.game.Vidas, kLives - 1);
  ASSERT_TRUE(s.drag("obj3", {-300, 900}, 4, error)) << error;  // off the screen
  tap("correct");
  EXPECT_EQ(scene(), in("fase64"));
}

}  // namespace
}  // namespace vexalo::testing
