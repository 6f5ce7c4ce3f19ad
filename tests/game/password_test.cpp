// The code shown in faseSenha and the grid of fase77 that takes only the coded cell.
#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

class Password : public TrackTest {
 protected:
  // The code scene with draw `n`, then on to the grid.
  void codeThenGrid(int n, int lives = 3) {
    chooseLanguage();
    s.random.force(n);
    go(in("faseSenha"));
    s.game.Vidas = lives;
    go(in("fase77"));
    s.frames(1);
  }
  vx::Point centre(const std::string& path) const {
    vx::Rect r = s.stage.find(path).bounds();
    return {r.x + r.w / 2, r.y + r.h / 2};
  }
};

VEXALO_EVERY_TRACK(Password);

TEST_P(Password, EachDrawShowsItsCodeAndPutsTheRightAnswerOnItsCell) {
  const struct {
    int draw;
    const char* shown;
    const char* cell;
  } table[] = {{1, "A - 3", "A3"}, {2, "A - 4", "A4"}, {3, "B - 2", "B2"}, {4, "B - 5", "B5"},
               {5, "C - 3", "C3"}, {6, "C - 1", "C1"}, {7, "D - 1", "D1"}, {8, "D - 4", "D4"},
               {9, "E - 5", "E5"}, {10, "E - 2", "E2"}};
  chooseLanguage();
  for (const auto& row : table) {
    SCOPED_TRACE(row.cell);
    s.random.force(row.draw);
    go(in("faseSenha"));
    EXPECT_EQ(s.stage.find("Senha").text(), row.shown);
    go(in("fase77"));
    EXPECT_EQ(s.stage.find("correct").position(), s.stage.find(row.cell).position());
    EXPECT_TRUE(logged("senha sorteada: " + std::to_string(row.draw)));
    // A finger on the coded cell's place finds the right answer lying over it.
    s.tapAt(centre(row.cell));
    EXPECT_EQ(scene(), in("fase78"));
  }
  EXPECT_EQ(s.game.Vidas, kLives);
}

TEST_P(Password, TheCodeSceneCostsNothingAndGoesOn) {
  chooseLanguage();
  s.game.Vidas = 2;
  go(in("fase52"));  // a level with lives leaves the stage tap handler behind
  ASSERT_TRUE(s.stage.hasStageTap(vx::keyOf(&s.game, &SceneDirector::PerdeVidaCeta)));
  s.random.force(4);
  go(in("faseSenha"));
  EXPECT_FALSE(s.stage.hasStageTap(vx::keyOf(&s.game, &SceneDirector::PerdeVidaCeta)));
  EXPECT_FALSE(s.stage.hasTick(vx::keyOf(&s.game, &SceneDirector::PerdeVida)));
  s.tapAt({5, 790});
  s.tapAt(centre("Senha"));
  EXPECT_EQ(s.game.Vidas, 2);
  tap("correct");
  EXPECT_EQ(scene(), in("fase53"));
}

TEST_P(Password, AnyOtherCellFollowsTheAnswerRule) {
  codeThenGrid(6);  // "C - 1"
  tap("C3");
  EXPECT_EQ(s.game.Vidas, 2);
  EXPECT_EQ(s.stage.find("life3").frame(), 2);
  std::string error;
  EXPECT_FALSE(s.tap("C1", error));  // the coded cell lies under the right answer: out of reach
  tap("correct");
  EXPECT_EQ(scene(), in("fase78"));
  EXPECT_EQ(s.game.Vidas, 2);
}

TEST_P(Password, TheLastDrawCountsAndAWrongCellAtNoLivesLoses) {
  chooseLanguage();
  s.random.force(2);
  go(in("faseSenha"));
  s.random.force(9);  // a new game passes the code scene again
  go(in("faseSenha"));
  s.game.Vidas = 0;
  go(in("fase77"));
  EXPECT_EQ(s.stage.find("correct").position(), s.stage.find("E5").position());
  tap("A4");
  EXPECT_EQ(scene(), in("Perdeu"));
}

TEST(PasswordTracks, EachTrackKeepsItsOwnDraw) {
  Session s;
  std::string e;
  ASSERT_TRUE(s.tap("btEnglish", e));
  s.random.force(3);
  ASSERT_TRUE(s.gotoScene("faseSenhaENGLISH", e));
  s.random.force(8);
  ASSERT_TRUE(s.gotoScene("faseSenha", e));
  ASSERT_TRUE(s.gotoScene("fase77ENGLISH", e));
  EXPECT_EQ(s.stage.find("correct").position(), s.stage.find("B2").position());
  ASSERT_TRUE(s.gotoScene("fase77", e));
  EXPECT_EQ(s.stage.find("correct").position(), s.stage.find("D4").position());
}

}  // namespace
}  // namespace vexalo::testing
