// Lives, their icons, choice levels and the lose scenes.
#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

class Lives : public TrackTest {};

TEST_P(Lives, TheWrongAnswerPastTheLastLifeLosesAndTheMenuRestoresEveryLife) {
  startGame(track());
  s.frames(1);
  for (int n = 1; n <= kLives; ++n) EXPECT_TRUE(s.stage.find(lifeIcon(n)).visible()) << n;
  for (int lives = kLives - 1; lives >= 0; --lives) {
    tap("wrong2");  // the same control costs a life every time
    EXPECT_EQ(s.game.Vidas, lives);
    EXPECT_EQ(scene(), in("fase1"));
  }
  tap("wrong");
  EXPECT_EQ(scene(), in("Perdeu"));
  tap("OkPerdedor");
  EXPECT_EQ(scene(), in("Inicio"));
  EXPECT_EQ(s.game.Vidas, kLives);
}

// The lives group holds one icon per life, named in order.
TEST(LifeIcons, OnePerLife) {
  Session s;
  std::string e;
  ASSERT_TRUE(s.tap("btEnglish", e)) << e;
  ASSERT_TRUE(s.gotoScene("fase1ENGLISH", e)) << e;
  for (int n = 1; n <= kLives; ++n) EXPECT_TRUE(s.stage.find(lifeIcon(n))) << lifeIcon(n);
  EXPECT_FALSE(s.stage.find(lifeIcon(kLives + 1)));
}

VEXALO_EVERY_TRACK(Lives);

TEST_F(GameTest, AWrongTapAnimatesTheIconOfTheLifeJustLost) {
  startGame(kEn);
  s.frames(1);
  tap("wrong");
  const std::string last = lifeIcon(kLives), before = lifeIcon(kLives - 1);
  EXPECT_EQ(s.stage.find(last).frame(), 2);
  s.frames(3);
  EXPECT_EQ(s.stage.find(last).frame(), 5);
  s.tapAt({5, 790});  // a tap on the background replays the animation still running
  EXPECT_EQ(s.stage.find(last).frame(), 2);
  EXPECT_EQ(s.game.Vidas, kLives - 1);
  s.frames(7);
  EXPECT_FALSE(present(last));  // frame 9: the icon leaves the scene
  s.tapAt({5, 790});
  EXPECT_EQ(s.game.Vidas, kLives - 1);
  EXPECT_TRUE(present(before) && s.stage.find(before).frame() == 1);
}

TEST_F(GameTest, TheNextLevelShowsOneIconPerLifeLeft) {
  startGame(kEn);
  tap("wrong");
  tap("correct");  // at once, while the icon still animates: it goes with the old scene
  EXPECT_EQ(scene(), "fase2ENGLISH");
  s.frames(1);
  for (int n = 1; n < kLives; ++n) EXPECT_TRUE(present(lifeIcon(n))) << n;
  EXPECT_FALSE(present(lifeIcon(kLives)));
  s.game.Vidas = 0;
  go("fase4ENGLISH");
  s.frames(1);
  for (int n = 1; n <= kLives; ++n) EXPECT_FALSE(present(lifeIcon(n))) << n;
  tap("correct");  // the right answer goes on at 0 lives
  EXPECT_EQ(scene(), "fase5ENGLISH");
  EXPECT_EQ(s.game.Vidas, 0);
}

TEST_F(GameTest, AtZeroLivesTheStageHandlerLeavesAfterItsFirstTap) {
  startGame(kPt);
  s.game.Vidas = 1;
  go("fase2");
  s.frames(1);
  tap("wrong");
  EXPECT_EQ(s.stage.find("life1").frame(), 2);
  EXPECT_FALSE(s.stage.hasStageTap(vx::keyOf(&s.game, &SceneDirector::PerdeVidaCeta)));
  s.tapAt({5, 790});
  EXPECT_EQ(s.stage.find("life1").frame(), 2);  // nothing replays it any more
}

TEST_F(GameTest, ListedControlsNeverReplayAnAnimation) {
  startGame(kEn);
  tap("wrong");
  s.frames(2);
  vx::Event e{vx::EventType::Tap, "correct", {}, {}, 0};
  s.game.PerdeVidaCeta(e);
  EXPECT_EQ(s.stage.find(lifeIcon(kLives)).frame(), 4);
}

TEST_F(GameTest, DesignatedWrongControlLosesElsewhereAtZeroLives) {
  tap("btEnglish");
  s.game.Vidas = 1;
  go("fase27ENGLISH");
  tap("wrong6");  // with a life left it costs one like any other
  EXPECT_EQ(s.game.Vidas, 0);
  tap("wrong6");
  EXPECT_EQ(scene(), "PerdeuEspecial2ENGLISH");
  s.game.Vidas = 0;
  go("fase27ENGLISH");
  tap("wrong3");
  EXPECT_EQ(scene(), "PerdeuENGLISH");
}

TEST_F(GameTest, LoseScenesLeadBackToTheMenuOfTheirTrack) {
  const std::pair<const char*, const char*> cases[] = {
      {"PerdeuENGLISH", "Start"},          {"Perdeu", "Inicio"},
      {"PerdeuEspecialENGLISH", "Start"},  {"PerdeuEspecial2", "Inicio"},
      {"PerdeuEspecial3ENGLISH", "Start"}, {"PerdeuEspecial3", "Inicio"}};
  for (auto [lose, menu] : cases) {
    go(lose);
    std::string error;
    vx::ElementRef ok = s.find("OkPerdedor", error);
    if (!ok) ok = s.find("OkPerdedor2", error);
    ASSERT_TRUE(ok) << lose << ": " << error;
    tap(ok.path());
    EXPECT_EQ(scene(), menu) << lose;
  }
}

TEST_F(GameTest, TheGeneralLoseSceneStopsTheLevelTimersAndOffersPremium) {
  startGame(kEn);
  go("fase9ENGLISH");
  ASSERT_EQ(s.stage.timerCount(), 2u);
  go("PerdeuENGLISH");
  EXPECT_EQ(s.stage.timerCount(), 0u);  // stopwatch and the fase9 timer
  tap("buyBt");
  ASSERT_EQ(s.links.opened.size(), 1u);
  EXPECT_EQ(s.links.opened[0].url, s.game.settings().premiumPageAndroid);
  EXPECT_EQ(scene(), "PerdeuENGLISH");
}

}  // namespace
}  // namespace vexalo::testing
