// Levels that redraw a clip at random (fase9, fase13, fase20, fase45, fase66) and the levels
// whose wrong-answer clip holds the lives (fase13, fase45, fase16).
#include "levels/timed/random_display.h"

#include <set>

#include "platform/runtime/content.h"
#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

// Inside this namespace the name RandomDisplay means this fixture and hides the level class, so a
// test that needs the level has to write vexalo::RandomDisplay.
class RandomDisplay : public TrackTest {
 protected:
  bool running(int handle) const {
    // The trailing space ends the number, so handle 1 does not match a line that begins "timer 12
    // ".
    const std::string mark = "timer " + std::to_string(handle) + " ";
    for (const std::string& t : s.stage.describeTimers())
      if (t.starts_with(mark)) return true;
    return false;
  }
  // Valid only while the current level is a ClipLives: for any other level the cast gives null.
  // Tests copy the handle out before a press that may leave the level.
  const ClipLives& clipLives() const { return *dynamic_cast<const ClipLives*>(s.game.level()); }
};

VEXALO_EVERY_TRACK(RandomDisplay);

TEST_F(GameTest, DrawsStayWithinTheirBoundsAndReachEveryValue) {
  // These are the two upper bounds the levels below draw with. With even draws, the chance that
  // one given value out of 20 is missed 2000 times is 0.95 to the power 2000, far below anything a
  // test run could meet.
  for (int max : {8, 20}) {
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
      int n = s.game.randomNumber(1, max);
      ASSERT_GE(n, 1);
      ASSERT_LE(n, max);
      seen.insert(n);
    }
    // Every draw was already checked to lie in 1 to max, so max distinct values means that none
    // was skipped.
    EXPECT_EQ(int(seen.size()), max);
  }
}

struct Redraw {
  const char* level;
  const char* clip;
  int periodMs;
  int max;
  const char* firstLabel;  // what draw 1 shows
  const char* lastLabel;   // what draw `max` shows
};

TEST_P(RandomDisplay, EachLevelRedrawsItsClipOnItsOwnPeriod) {
  const Redraw table[] = {
      {"fase9", "correct", 480, 8, "2", "9"},
      {"fase13", "Cores13", 1200, 20, "Cor1", "Cor20"},
      {"fase20", "Bolas20", 500, 20, "Cor1", "Cor20"},
      {"fase45", "Cores13", 630, 20, "Cor1", "Cor20"},
      {"fase66", "correct", 400, 8, "2", "9"},
  };
  for (const Redraw& r : table) {
    SCOPED_TRACE(r.level);
    Session t;
    std::string e;
    ASSERT_TRUE(t.tap(std::string(language().startControl), e));
    ASSERT_TRUE(t.gotoScene(in(r.level), e)) << e;
    vx::ElementRef clip = t.stage.find(r.clip);
    ASSERT_TRUE(clip);
    const vx::ClipDef& def = *clip.get()->clip;
    t.wait(r.periodMs - 1);
    EXPECT_EQ(clip.frame(), 1);  // the first frame shows until the first tick
    t.random.force(1);
    t.wait(1);
    EXPECT_EQ(clip.frame(), def.frameOfLabel(r.firstLabel));
    t.random.force(r.max);
    t.wait(r.periodMs);
    EXPECT_EQ(clip.frame(), def.frameOfLabel(r.lastLabel));
    t.random.force(r.max);  // the same draw again: the display stays as it is
    t.wait(r.periodMs);
    EXPECT_EQ(clip.frame(), def.frameOfLabel(r.lastLabel));
    const auto* level = dynamic_cast<const vexalo::RandomDisplay*>(t.game.level());
    ASSERT_TRUE(level);
    EXPECT_NE(level->redraw, 0);
  }
}

TEST_P(RandomDisplay, TheMovingAnswerCountsOnThePressWhateverItShows) {
  for (const char* level : {"fase9", "fase66"}) {
    SCOPED_TRACE(level);
    enter(level);
    press("correct");
    s.random.force(5);
    s.wait(500);  // it changes frame under the finger
    // Checked before the release, so the press alone must have left the level. The 500 ms wait is
    // longer than both periods, 480 and 400.
    EXPECT_NE(scene(), in(level));
    s.release();
  }
  // fase66 leads to fase67, and its redraw stops with it.
  EXPECT_EQ(scene(), in("fase67"));
  EXPECT_EQ(s.stage.timerCount(), 0u);
}

TEST_P(RandomDisplay, TheChameleonLevelFadesTheLeadOut) {
  enter("fase66");
  // A fade lasts seven seconds; the extra 100 ms lets it finish.
  s.wait(7100);
  EXPECT_EQ(s.game.Transform[0], 0);
}

TEST_P(RandomDisplay, WrongPressesFollowTheAnswerRuleAndLosingStopsTheRedraw) {
  for (const char* level : {"fase9", "fase66"}) {
    SCOPED_TRACE(level);
    // One life allows one mistake: the first wrong press takes the count from 1 to 0 and the level
    // stays, and the next one loses.
    enter(level, 1);
    press(std::string(level) == "fase9" ? "wrong4" : "wrong8");
    EXPECT_EQ(s.game.Vidas, 0);  // before the finger is lifted
    s.release();
    EXPECT_EQ(scene(), in(level));
    tap("wrong");
    EXPECT_EQ(scene(), in("Perdeu"));
    EXPECT_EQ(s.stage.timerCount(), 0u);
  }
}

TEST_P(RandomDisplay, TheWrongPressTakesTheLifeAtOnceAndTheCountIsPublishedBack) {
  chooseLanguage();
  // Track 1 starts silent and track 4 at full volume, so both halves of the level's music change
  // can be seen at the end.
  s.game.Transform = {0, 0, 0, 1};
  enter("fase45", 2);
  s.frames(1);
  EXPECT_EQ(s.game.Vidas, 2);
  press("BtErrou13");
  EXPECT_EQ(s.game.Vidas, 1);  // at once, before the release
  s.release();
  EXPECT_EQ(s.stage.find("life2").frame(), 2);  // and the icon of that life goes
  // Time for the copy-back to run: if the clip still held 2, it would put the old count back over
  // the 1.
  s.wait(2);
  EXPECT_EQ(s.game.Vidas, 1);
  s.wait(7100);
  EXPECT_EQ(s.game.Transform[0], 1);
  EXPECT_EQ(s.game.Transform[3], 0);
}

TEST_P(RandomDisplay, ClipHeldLivesLoseOnTheWrongPressAfterTheLast) {
  for (const char* level : {"fase13", "fase45"}) {
    SCOPED_TRACE(level);
    enter(level, 2);
    s.frames(1);
    for (int lives : {1, 0}) {
      tap("BtErrou13");
      EXPECT_EQ(s.game.Vidas, lives);
      s.random.force(7);
      // Longer than either period, so fase13 (1200 ms) redraws at least once and fase45 (630 ms)
      // at least twice between two mistakes.
      s.wait(1300);  // whatever frame shows, the wrong control still answers
      EXPECT_EQ(s.game.Vidas, lives);
      EXPECT_EQ(scene(), in(level));
    }
    // Read before the losing tap, because that tap replaces the level that holds the handle.
    const int copyBack = clipLives().copyBack;
    tap("BtErrou13");
    EXPECT_EQ(scene(), in("Perdeu"));
    EXPECT_FALSE(running(copyBack));
    EXPECT_EQ(s.stage.timerCount(), 0u);
  }
}

TEST_P(RandomDisplay, ClipHeldLivesAtZeroLoseOnTheFirstWrongPress) {
  enter("fase13", 0);
  tap("BtErrou13");
  EXPECT_EQ(scene(), in("Perdeu"));
  EXPECT_EQ(s.stage.timerCount(), 0u);
}

TEST_P(RandomDisplay, TheClipTakesTheCountOfThisEntryNotAnOldOne) {
  enter("fase45", 3);  // an earlier visit with more lives
  chooseLanguage();
  s.game.Vidas = 1;
  go(in("fase45"));
  // Several copy-backs fit in 5 ms; a clip still holding the 3 of the first visit would overwrite
  // the 1.
  s.wait(5);
  EXPECT_EQ(s.game.Vidas, 1);
  tap("BtErrou13");
  EXPECT_EQ(s.game.Vidas, 0);
  tap("BtErrou13");
  EXPECT_EQ(scene(), in("Perdeu"));
}

TEST_P(RandomDisplay, TheRightAnswerStopsTheCopyBackAndTheNextLevelTheRedraw) {
  enter("fase45", 1);
  const int copyBack = clipLives().copyBack;
  press("BtAcertou13");
  EXPECT_FALSE(running(copyBack));
  EXPECT_EQ(scene(), in("fase46"));
  EXPECT_EQ(s.stage.timerCount(), 0u);
  EXPECT_EQ(s.game.Vidas, 1);
  s.release();

  enter("fase13", 1);
  const int copyBack13 = clipLives().copyBack;
  press("BtAcertou13");
  EXPECT_FALSE(running(copyBack13));
  EXPECT_NE(scene(), in("fase13"));
}

TEST_P(RandomDisplay, ACopyBackThatFindsNoClipLeavesTheLives) {
  enter("fase13", 2);
  s.stage.find("Cores13.bterro13").remove();
  // Differs from the 2 the level was entered with, so a copy-back that still published the old
  // count would show.
  s.game.Vidas = 1;
  s.wait(3);
  EXPECT_EQ(s.game.Vidas, 1);
}

TEST_P(RandomDisplay, SixteenthLevelKeepsItsPublishedCountAndFollowsTheClip) {
  enter("fase16", 2);
  s.frames(1);
  tap("NaoClique");
  EXPECT_EQ(s.game.Vidas, 1);
  EXPECT_EQ(s.stage.find("life3").exists(), false);
  EXPECT_EQ(s.stage.find("life2").frame(), 2);
  s.game.Vidas = kLives;  // a stray change is overwritten within a millisecond
  s.wait(1);
  EXPECT_EQ(s.game.Vidas, 1);
  tap("NaoClique");
  tap("NaoClique");
  EXPECT_EQ(scene(), in("Perdeu"));
  EXPECT_EQ(s.stage.timerCount(), 0u);

  enter("fase16", 0);
  tap("Clique");
  EXPECT_EQ(scene(), in("fase17"));
  EXPECT_EQ(s.stage.timerCount(), 0u);
  EXPECT_EQ(s.game.Vidas, 0);
}

TEST_P(RandomDisplay, TheBallIsCaughtOnlyWhileItIsYellowAndNothingCostsALife) {
  enter("fase20", 2);
  s.frames(1);
  EXPECT_FALSE(s.stage.find("Bolas20.Cor3").visible());
  // A sweep of 19 rows by 12 columns, 228 taps 40 apart, made before any draw is forced; none may
  // win or cost a life.
  for (float y = 60; y < 800; y += 40)
    for (float x = 20; x < 480; x += 40) s.tapAt({x, y});
  EXPECT_EQ(scene(), in("fase20"));
  EXPECT_EQ(s.game.Vidas, 2);
  s.random.force(3);
  // Exactly one period of fase20, so each forced draw is used by one redraw.
  s.wait(500);
  EXPECT_TRUE(s.stage.find("Bolas20.Cor3").visible());
  s.random.force(4);
  s.wait(500);
  EXPECT_FALSE(s.stage.find("Bolas20.Cor3").visible());  // gone with its frame
  s.random.force(11);
  s.wait(500);
  tap("Bolas20.Cor11.BtAcertou20");
  EXPECT_EQ(scene(), in("fase21"));
  EXPECT_EQ(s.stage.timerCount(), 0u);
  EXPECT_EQ(s.game.Vidas, 2);
}

}  // namespace
}  // namespace vexalo::testing

namespace vexalo::testing {
namespace {

// fase13: "everything changes colour except one circle". No frame may show a second circle in the
// colour of the one that stays, or the answer is ambiguous for as long as that frame shows.
TEST(ColourDraw, NoFrameRepeatsTheColourOfTheCircleThatStays) {
  const vx::Content all = vx::Content::parseBuiltIn();
  for (const char* scene : {"fase13ENGLISH", "fase13"}) {
    const vx::ElementDef* clip = nullptr;
    for (const vx::ElementDef& e : all.scene(scene)->frames[0].elements)
      if (e.name == "Cores13") clip = &e;
    ASSERT_TRUE(clip && clip->clip) << scene;
    vx::Color stays;
    for (const vx::ElementDef& c : clip->clip->children)
      if (c.name == "acertou13" && c.clip)
        for (const vx::ElementDef& b : c.clip->children)
          for (const vx::Shape& s : b.art)
            if (s.type == vx::ShapeType::Ellipse && !stays.visible()) stays = s.fill;
    ASSERT_TRUE(stays.visible()) << scene;
    for (size_t f = 0; f < clip->clip->frames.size(); ++f)
      for (const vx::Shape& s : clip->clip->frames[f].art)
        EXPECT_FALSE(s.type == vx::ShapeType::Ellipse && s.fill == stays)
            << scene << " frame " << f + 1;
  }
}

}  // namespace
}  // namespace vexalo::testing
