// Levels whose answers hang on clip animations: bombs (fase24), boxes (fase28, fase50), bees
// (fase35), animated right answers (fase36, fase88) and the light switch (fase89). Every delay is
// counted in frames, so the tests step frames, never time.
#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

class Animated : public TrackTest {
 protected:
  void enter(const std::string& base, int lives = 3) {
    TrackTest::enter(base, lives);
    s.frames(1);  // the lives tick
  }
  bool tappable(const std::string& path) {
    std::string error;
    vx::ElementRef el = s.find(path, error);
    return el && s.touchPoint(el).has_value() && el.visible();
  }
  int frameOf(const std::string& path) const { return s.stage.find(path).frame(); }
};

VEXALO_EVERY_TRACK(Animated);

TEST_P(Animated, WrongBombsCostLivesAndOnlyExplodeWithNoneLeft) {
  enter("fase24", 2);
  tap("wrong");
  tap("wrong2");
  EXPECT_EQ(s.game.Vidas, 0);
  EXPECT_EQ(frameOf("wrong"), 1);
  EXPECT_EQ(frameOf("wrong2"), 1);
  tap("wrong3");
  EXPECT_EQ(frameOf("wrong3"), 2);
  s.frames(5);  // frame 7: still exploding
  EXPECT_EQ(scene(), in("fase24"));
  s.frames(1);  // frame 8
  EXPECT_EQ(scene(), in("Perdeu"));
  EXPECT_EQ(s.game.Vidas, 0);
}

TEST_P(Animated, TheHarmlessBombOpensAndItsNoteAnswersOnlyOnceOpen) {
  enter("fase24", 1);
  EXPECT_FALSE(tappable("correct.correct"));
  tap("correct");
  EXPECT_EQ(s.game.Vidas, 1);
  s.frames(10);  // frame 12
  EXPECT_FALSE(tappable("correct.correct"));
  s.frames(1);  // frame 13: open, and it stays open
  s.frames(5);
  EXPECT_EQ(frameOf("correct"), 13);
  EXPECT_TRUE(tappable("correct.correct"));
  // A tap on the shell closes it over the note and opens it again from frame 2.
  s.tapAt({70, 580});
  EXPECT_EQ(frameOf("correct"), 2);
  EXPECT_FALSE(tappable("correct.correct"));
  s.frames(11);
  tap("correct.correct");
  EXPECT_EQ(scene(), in("fase25"));
  EXPECT_EQ(s.game.Vidas, 1);
}

TEST_P(Animated, TheFragileBoxCostsALifeEveryTimeAndNeverBreaksUnderTheFinger) {
  enter("fase28");
  for (int lives : {2, 1, 0}) {
    tap("caixa7");
    EXPECT_EQ(s.game.Vidas, lives);
    EXPECT_EQ(frameOf("caixa7"), 1);
  }
  tap("caixa7");
  EXPECT_EQ(scene(), in("Perdeu"));
}

TEST_P(Animated, BoxesBreakForFreeAndHideOnTheirOwnFrames) {
  enter("fase28", 2);
  // caixa1 is a short box, caixa7 a long one that falls when caixa6 under it breaks.
  tap("caixa1");
  tap("caixa6");
  EXPECT_EQ(frameOf("caixa7"), 2);
  EXPECT_EQ(s.game.Vidas, 2);
  s.frames(3);  // caixa1 on frame 5, a tap plays it from frame 2 again
  tap("caixa1");
  s.frames(3);
  EXPECT_TRUE(s.stage.find("caixa1").visible());
  s.frames(1);
  EXPECT_FALSE(s.stage.find("caixa1").visible());
  EXPECT_EQ(frameOf("caixa1"), 7);
  s.frames(60);
  EXPECT_EQ(frameOf("caixa1"), 7);
  EXPECT_FALSE(s.stage.find("caixa7").visible());
  EXPECT_FALSE(s.stage.find("caixa7").playing());
  EXPECT_FALSE(tappable("caixa7"));
  EXPECT_EQ(s.game.Vidas, 2);
  EXPECT_FALSE(s.stage.find("correct").visible());
  // The free taps played no loss animation.
  EXPECT_FALSE(present("life3"));
  EXPECT_EQ(frameOf("life2"), 1);
}

TEST_P(Animated, TheMouseBoxShowsTheWayOn) {
  enter("fase28");
  EXPECT_FALSE(tappable("correct"));
  tap("caixa9");
  EXPECT_TRUE(s.stage.find("correct").visible());
  EXPECT_EQ(frameOf("rato28"), 2);
  EXPECT_TRUE(s.stage.find("rato28").playing());
  tap("correct");
  EXPECT_EQ(scene(), in("fase29"));
  EXPECT_EQ(s.game.Vidas, 3);
}

TEST_P(Animated, TheBeeAnswersComeOnlyWithTheHundredthFrame) {
  enter("fase35", 1);
  const vx::Point seven{130, 735};  // where `correct` stands
  s.frames(97);                     // the bee clip on frame 99
  for (const char* c : {"correct", "wrong", "wrong2", "wrong3"})
    EXPECT_FALSE(s.stage.find(c).visible()) << c;
  s.tapAt(seven);
  EXPECT_EQ(scene(), in("fase35"));
  EXPECT_EQ(s.game.Vidas, 1);
  s.frames(1);
  for (const char* c : {"correct", "wrong", "wrong2", "wrong3"})
    EXPECT_TRUE(s.stage.find(c).visible()) << c;
  s.frames(30);  // the bees stay home
  EXPECT_TRUE(s.stage.find("correct").visible());
  tap("wrong3");
  EXPECT_EQ(s.game.Vidas, 0);
  s.tapAt(seven);
  EXPECT_EQ(scene(), in("fase36"));
}

TEST_P(Animated, TheBeesBringTheFourthTrackIn) {
  chooseLanguage();
  s.game.Transform = {1, 0, 0, 0};
  go(in("fase35"));
  s.wait(7100);
  EXPECT_EQ(s.game.Transform[0], 0);
  EXPECT_EQ(s.game.Transform[3], 1);
}

TEST_P(Animated, ARightAnswerThatPlaysGoesOnWhenTheLastTapsAnimationEnds) {
  struct Case {
    const char* level;
    int lastFrame;
    const char* next;
  };
  for (const Case& c : {Case{"fase36", 10, "fase37"}, Case{"fase88", 28, "fase89"}}) {
    SCOPED_TRACE(c.level);
    enter(c.level, 2);
    tap("correct");
    s.frames(c.lastFrame - 4);
    tap("correct");  // starts again from frame 2
    tap("wrong");    // and wrong answers still cost lives meanwhile
    EXPECT_EQ(s.game.Vidas, 1);
    s.frames(c.lastFrame - 3);
    EXPECT_EQ(scene(), in(c.level));
    EXPECT_EQ(frameOf("correct"), c.lastFrame - 1);
    s.frames(1);
    EXPECT_EQ(scene(), in(c.next));
    EXPECT_EQ(s.game.Vidas, 1);
  }
}

TEST_P(Animated, TheGreenButtonIsUnderTheBox) {
  enter("fase50", 2);
  EXPECT_FALSE(tappable("correct"));
  tap("btperdeufase50");
  tap("btperdeufase50b");
  EXPECT_EQ(s.game.Vidas, 0);
  tap("caixa2");
  s.frames(3);
  EXPECT_FALSE(tappable("correct"));
  s.frames(1);  // frame 6: the box is gone for good
  s.frames(40);
  EXPECT_TRUE(tappable("correct"));
  EXPECT_EQ(s.game.Vidas, 0);
  tap("correct");
  EXPECT_EQ(scene(), in("fase51"));
}

TEST_P(Animated, TheLifeRuleLosesAtZeroLives) {
  struct Case {
    const char* level;
    const char* wrong;
    int framesFirst;
  };
  for (const Case& c : {Case{"fase28", "caixa7", 0}, Case{"fase35", "wrong2", 100},
                        Case{"fase36", "wrong4", 0}, Case{"fase50", "btperdeufase50b", 0},
                        Case{"fase88", "wrong3", 0}, Case{"fase89", "wrong", 0}}) {
    SCOPED_TRACE(c.level);
    enter(c.level, 1);
    s.frames(c.framesFirst);
    tap(c.wrong);
    EXPECT_EQ(s.game.Vidas, 0);
    EXPECT_EQ(scene(), in(c.level));
    tap(c.wrong);
    EXPECT_EQ(scene(), in("Perdeu"));
  }
}

TEST_P(Animated, TheLightSwitchTogglesForFree) {
  enter("fase89", 2);
  const bool placed = s.stage.find("luz").visible();
  for (int i = 1; i <= 4; ++i) {
    tap("acendeluz");
    EXPECT_EQ(s.stage.find("luz").visible(), i % 2 ? !placed : placed);
  }
  EXPECT_EQ(s.game.Vidas, 2);
  tap("correct");
  EXPECT_EQ(scene(), in("fase90"));
}

}  // namespace
}  // namespace vexalo::testing
