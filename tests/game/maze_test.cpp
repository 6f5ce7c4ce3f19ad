// The two mazes, fase10 and fase37.
#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

class Maze : public TrackTest {
 protected:
  // Puts the piece with its top-left corner at `p`, as a drag would by the next frame.
  void place(const std::string& piece, vx::Point p) { s.stage.find(piece).setPosition(p.x, p.y); }
  vx::Rect at(const std::string& name) { return s.stage.find(name).bounds(); }
  bool shown(const std::string& name) { return s.stage.find(name).visible(); }
};

VEXALO_BOTH_TRACKS(Maze);

TEST_P(Maze, TheFirstMazeStopsTheRedrawBeforeAndShowsNoLives) {
  enter("fase9");
  press("correct");
  s.release();
  EXPECT_EQ(scene(), in("fase10"));
  EXPECT_EQ(s.stage.timerCount(), 0u);
  EXPECT_FALSE(s.stage.hasTick(vx::keyOf(&s.game, &SceneDirector::PerdeVida)));
  EXPECT_FALSE(s.stage.hasStageTap(vx::keyOf(&s.game, &SceneDirector::PerdeVidaCeta)));
  EXPECT_FALSE(shown("correct") || shown("PerdeuBt2"));
}

TEST_P(Maze, ReachingTheEndWhileHoldingThePieceShowsTheWayOn) {
  enter("fase10");
  vx::Rect piece = at("esfera"), end = at("chegadalabirinto");
  vx::Point p{piece.x + 15, piece.y + 15};
  s.stage.fingerDown(1, p);
  // Through the corridor: right, up, left, up, right, up, left to the flag, one frame a step.
  for (vx::Point step :
       {vx::Point{440, p.y}, vx::Point{440, 550}, vx::Point{50, 550}, vx::Point{50, 420},
        vx::Point{440, 420}, vx::Point{440, 285}, vx::Point{end.x + 30, end.y + 30}}) {
    for (int i = 1; i <= 10; ++i) {
      s.stage.fingerMove(1, {p.x + (step.x - p.x) * i / 10, p.y + (step.y - p.y) * i / 10});
      s.frames(1);
      ASSERT_FALSE(shown("PerdeuBt2")) << step.x << "," << step.y << " " << i;
    }
    p = step;
  }
  EXPECT_TRUE(shown("correct"));
  EXPECT_FALSE(shown("esfera"));
  EXPECT_EQ(levelTicks(), 0u);
  s.stage.fingerMove(1, {200, 355});  // over a wall now: nothing is looked at any more
  s.frames(1);
  EXPECT_FALSE(shown("PerdeuBt2"));
  s.stage.fingerUp(1, {200, 355});
  tap("correct");
  EXPECT_EQ(scene(), in("fase11"));
}

TEST_P(Maze, AWallLosesWithAllLivesLeft) {
  enter("fase10");
  std::string error;
  ASSERT_TRUE(s.drag("esfera", {200, 590}, 10, error)) << error;  // up into object1
  EXPECT_TRUE(shown("PerdeuBt2"));
  EXPECT_FALSE(shown("esfera"));
  EXPECT_FALSE(shown("correct"));
  tap("PerdeuBt2");
  EXPECT_EQ(scene(), in("Perdeu"));
  EXPECT_EQ(s.game.Vidas, 3);
}

TEST_P(Maze, OnlyThePlaceInEachFrameIsTested) {
  enter("fase10");
  place("esfera", {200, 540});  // across object1 within one frame
  s.frames(1);
  EXPECT_FALSE(shown("PerdeuBt2"));
  EXPECT_TRUE(shown("esfera"));
}

struct Case {
  const char* what;
  const char* level;
  const char* sign;      // where object6 is moved to touch the piece too ("" to leave it)
  const char* touching;  // what the piece is put on
  const char* shows;
  bool notice;
};

TEST_P(Maze, WhichOutcomeAFrameTouchingTwoThingsCounts) {
  const Case cases[] = {
      {"wall and end: the wall", "fase10", "", "object3+end", "PerdeuBt2", false},
      {"sign alone: the notice too", "fase37", "", "object6", "PerdeuBt2", true},
      {"end and sign: the end", "fase37", "chegadalabirinto", "chegadalabirinto", "correct", false},
      {"sign and a wall: no notice", "fase37", "object1", "object1", "PerdeuBt2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    enter(c.level);
    const std::string piece = std::string(c.level) == "fase10" ? "esfera" : "esferab";
    vx::Point put;
    if (std::string(c.touching) == "object3+end") {
      // The flag ends 25 px above object3: a 30 px piece just below its edge touches both.
      put = {at("chegadalabirinto").x + 5, at("chegadalabirinto").bottom() - 3};
    } else {
      put = {at(c.touching).x + 5, at(c.touching).y + 5};
    }
    if (*c.sign) {
      vx::Rect r = at(c.sign);
      s.stage.find("object6").setPosition(r.x + 10, r.y - 40);  // its art starts 10 px down
    }
    place(piece, put);
    s.frames(1);
    EXPECT_TRUE(shown(c.shows));
    EXPECT_FALSE(shown(piece));
    if (std::string(c.level) == "fase37") {
      EXPECT_EQ(shown("destaquesemtocaremnada"), c.notice);
    }
  }
}

// Off the stage there are no walls to see: a piece taken there has left the maze, in both mazes,
// past any edge, and the second maze shows no notice for it.
TEST_P(Maze, APieceOffTheStageCountsAsTouchingAWall) {
  for (const auto& [maze, piece] :
       {std::pair{"fase10", "esfera"}, std::pair{"fase37", "esferab"}}) {
    for (vx::Point p :
         {vx::Point{-20, 650}, vx::Point{470, 650}, vx::Point{200, -10}, vx::Point{200, 790}}) {
      enter(maze);
      s.frames(1);
      ASSERT_FALSE(shown("PerdeuBt2"));
      place(piece, p);
      s.frames(1);
      EXPECT_TRUE(shown("PerdeuBt2")) << maze << " " << p.x << "," << p.y;
      EXPECT_FALSE(shown(piece));
      EXPECT_FALSE(present("destaquesemtocaremnada") && shown("destaquesemtocaremnada"));
    }
  }
}

TEST_P(Maze, TheSecondMazeLosesToTheMenuAndGoesOnToItsNextLevel) {
  enter("fase37");
  s.game.Vidas = 1;
  std::string error;
  ASSERT_TRUE(s.drag("esferab", {200, 360}, 5, error)) << error;  // into object1
  s.frames(1);  // the check looks at where the drag left it
  EXPECT_TRUE(shown("PerdeuBt2"));
  tap("PerdeuBt2");
  EXPECT_EQ(scene(), in("Inicio"));
  EXPECT_EQ(s.game.Vidas, 3);

  go(in("fase37"));
  place("esferab", {at("chegadalabirinto").x + 10, at("chegadalabirinto").y + 10});
  s.frames(1);
  tap("correct");
  EXPECT_NE(scene(), in("fase37"));
  EXPECT_NE(scene(), in("Inicio"));
}

}  // namespace
}  // namespace vexalo::testing
