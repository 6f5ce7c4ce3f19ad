// Lives, their icons, choice levels and the lose scenes.
#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

class Lives : public TrackTest {};

TEST_P(Lives, TheWrongAnswerPastTheLastLifeLosesAndTheMenuRestoresTheLives) {
  const bool en = GetParam();
  startGame(en);
  s.frames(1);
  EXPECT_TRUE(s.stage.find(lifeIcon(kLives)).visible());
  for (int lives = kLives - 1; lives >= 0; --lives) {
    tap("wrong2");  // the same control costs a life every time
    EXPECT_EQ(s.game.Vidas, lives);
    EXPECT_EQ(scene(), en ? "fase1ENGLISH" : "fase1");
  }
  tap("wrong");
  EXPECT_EQ(scene(), en ? "PerdeuENGLISH" : "Perdeu");
  tap("OkPerdedor");
  EXPECT_EQ(scene(), en ? "Start" : "Inicio");
  EXPECT_EQ(s.game.Vidas, kLives);
}

VEXALO_BOTH_TRACKS(Lives);

TEST_F(GameTest, AWrongTapAnimatesTheIconOfTheLifeJustLost) {
  startGame(true);
  s.frames(1);
  tap("wrong");
  EXPECT_EQ(s.stage.find(lifeIcon(kLives)).frame(), 2);
  s.frames(3);
  EXPECT_EQ(s.stage.find(lifeIcon(kLives)).frame(), 5);
  s.tapAt({5, 790});  // a tap on the background replays the animation still running
  EXPECT_EQ(s.stage.find(lifeIcon(kLives)).frame(), 2);
  EXPECT_EQ(s.game.Vidas, kLives - 1);
  s.frames(7);
  EXPECT_FALSE(present(lifeIcon(kLives)));  // frame 9: the icon leaves the scene
  s.tapAt({5, 790});
  EXPECT_EQ(s.game.Vidas, kLives - 1);
  EXPECT_TRUE(present(lifeIcon(kLives - 1)) && s.stage.find(lifeIcon(kLives - 1)).frame() == 1);
}

TEST_F(GameTest, TheNextLevelShowsOneIconPerLifeLeft) {
  startGame(true);
  tap("wrong");
  tap("correct");  // at once, while the icon still animates: it goes with the old scene
  EXPECT_EQ(scene(), "fase2ENGLISH");
  s.frames(1);
  for (int i = 1; i <= kLives; ++i) EXPECT_EQ(present(lifeIcon(i)), i < kLives) << i;
  s.game.Vidas = 0;
  go("fase4ENGLISH");
  s.frames(1);
  for (int i = 1; i <= kLives; ++i) EXPECT_FALSE(present(lifeIcon(i))) << i;
  tap("correct");  // the right answer goes on at 0 lives
  EXPECT_EQ(scene(), "fase5ENGLISH");
  EXPECT_EQ(s.game.Vidas, 0);
}

TEST_F(GameTest, AtZeroLivesTheStageHandlerLeavesAfterItsFirstTap) {
  startGame(false);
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
  startGame(true);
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
  startGame(true);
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
