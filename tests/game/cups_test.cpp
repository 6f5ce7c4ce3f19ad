// The shell game (fase38): a shuffle drawn per visit, cups that answer only once it has stopped,
// and a wrong cup that loses whatever lives are left.
#include <map>

#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

// Drives the shell-game level through its draw, its shuffle and the tap that settles it. While the
// draw runs, `jogoCopos` sits on frame 1 and a per-frame tick is live; a draw of n from 1 to 8
// moves it to frame n + 1 and ends the tick. The tests force the draw before advancing frames,
// since the result is taken on the next frame.
class Cups : public TrackTest {
 protected:
  void enter(int lives = 3) { TrackTest::enter("fase38", lives); }
  int gameFrame() const { return s.stage.find("jogoCopos").frame(); }
  bool drawing() const { return levelTicks() > 0; }
  // Being visible is not enough: a cup counts only if the stage also finds a point where a finger
  // would reach it.
  bool cupTappable(const std::string& shuffle, const std::string& cup) {
    vx::ElementRef el = s.stage.find("jogoCopos." + shuffle + "." + cup);
    return el.visible() && s.touchPoint(el).has_value();
  }
};

VEXALO_EVERY_TRACK(Cups);

TEST_P(Cups, ADrawOfZeroWaitsAndOneToEightPicksThatShuffle) {
  enter();
  // One zero for each of the two frames below, so both draws leave the game waiting.
  s.random.force(0);
  s.random.force(0);
  s.frames(2);
  EXPECT_EQ(gameFrame(), 1);
  EXPECT_TRUE(drawing());
  s.random.force(5);
  s.frames(1);
  EXPECT_EQ(gameFrame(), 6);  // the frame labelled "5"
  EXPECT_FALSE(drawing());
  EXPECT_TRUE(s.stage.find("jogoCopos.embaralha5").visible());
  EXPECT_TRUE(s.stage.find("jogoCopos.embaralha5").playing());
  for (int n : {1, 2, 3, 4, 6, 7, 8})
    EXPECT_FALSE(s.stage.find("jogoCopos.embaralha" + std::to_string(n)).visible()) << n;
}

TEST_P(Cups, EveryShuffleEndsStoppedOnItsLastFrameWithItsCupsTouchable) {
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    // Shuffles 2 and 6 end on frame 46, the other six on frame 51.
    const int last = n % 4 == 2 ? 46 : 51;  // the second kind of shuffle is shorter
    const std::string shuffle = "embaralha" + std::to_string(n);
    enter();
    s.random.force(n);
    s.frames(1);  // the draw; the shuffle shows its frame 1
    // Stops one frame short of the end: for shuffle 1, frame 1 plus 49 is frame 50 of 51, where no
    // cup may answer yet.
    s.frames(last - 2);
    for (const char* cup : {"correct", "wrong", "wrong2"}) EXPECT_FALSE(cupTappable(shuffle, cup));
    s.frames(1);
    EXPECT_EQ(s.stage.find("jogoCopos." + shuffle).frame(), last);
    // Extra frames show that the shuffle stays stopped instead of looping.
    s.frames(10);
    EXPECT_EQ(s.stage.find("jogoCopos." + shuffle).frame(), last);
    for (const char* cup : {"correct", "wrong", "wrong2"}) EXPECT_TRUE(cupTappable(shuffle, cup));
    tap("jogoCopos." + shuffle + ".correct");
    EXPECT_EQ(scene(), in("fase39"));
  }
}

TEST_P(Cups, TapsDuringTheShuffleDoNothingAndAWrongCupLosesWithLivesLeft) {
  enter(3);
  s.random.force(3);
  // The first frame is the draw, so this leaves shuffle 3 on frame 30 of 51.
  s.frames(30);
  const vx::Point wrongCup = s.stage.find("jogoCopos.embaralha3.wrong").position();
  for (const char* cup : {"correct", "wrong", "wrong2"}) {
    vx::Point p = s.stage.find(std::string("jogoCopos.embaralha3.") + cup).position();
    s.tapAt({p.x, p.y - 40});
  }
  EXPECT_EQ(scene(), in("fase38"));
  s.frames(30);
  s.tapAt({wrongCup.x, wrongCup.y - 40});
  EXPECT_EQ(scene(), in("Perdeu"));
  // The wrong cup goes straight to the lose scene without spending a life.
  EXPECT_EQ(s.game.Vidas, 3);
}

TEST_P(Cups, TheLevelHasNoLivesAndEachVisitDrawsAnew) {
  chooseLanguage();
  // Without this visit the two checks below would pass even if the level never removed the
  // handlers.
  go(in("fase36"));  // a level that registers the lives handlers
  enter(2);
  EXPECT_FALSE(s.stage.hasStageTap(vx::keyOf(&s.game, &SceneDirector::PerdeVidaCeta)));
  EXPECT_FALSE(s.stage.hasTick(vx::keyOf(&s.game, &SceneDirector::PerdeVida)));
  s.random.force(2);
  s.frames(1);
  EXPECT_EQ(gameFrame(), 3);
  enter(2);
  EXPECT_EQ(gameFrame(), 1);
  s.random.force(7);
  s.frames(1);
  EXPECT_EQ(gameFrame(), 8);
  // Left while still drawing, the draw ends itself.
  enter(2);
  s.random.force(0);
  go(in("fase39"));
  s.frames(2);
  EXPECT_FALSE(drawing());
}

TEST_F(GameTest, EachShuffleComesUpAboutOneVisitInEight) {
  tap("btEnglish");
  std::map<int, int> seen;
  const int visits = 800;
  for (int i = 0; i < visits; ++i) {
    go("fase38ENGLISH");
    // The limit of 100 frames keeps a draw that never ends from hanging the test; it would be
    // counted as label 0 and fail below.
    for (int f = 0; f < 100 && s.stage.find("jogoCopos").frame() == 1; ++f) s.frames(1);
    ++seen[s.stage.find("jogoCopos").frame() - 1];
  }
  ASSERT_EQ(seen.size(), 8u);
  for (auto [label, count] : seen) {
    EXPECT_GE(label, 1);
    // The expected count is 100 per shuffle, so 60 to 140 passes, about four standard deviations
    // either way.
    EXPECT_NEAR(count, visits / 8, 40) << "shuffle " << label;
  }
}

}  // namespace
}  // namespace vexalo::testing
