// The two mazes, fase10 and fase37.
#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

class Maze : public TrackTest {
 protected:
  // Puts the piece with its top-left corner at `p`, as a drag would by the next frame.
  void place(const std::string& piece, vx::Point p) { s.stage.find(piece).setPosition(p.x, p.y); }
  // Moves `thing` so that its bounds start 5 inside those of `piece`: the piece touches it where
  // it stands, with no way travelled.
  void putOn(const std::string& piece, const std::string& thing) {
    const vx::ElementRef t = s.stage.find(thing);
    const vx::Rect p = at(piece), b = t.bounds();
    t.setPosition(t.position().x + p.x + 5 - b.x, t.position().y + p.y + 5 - b.y);
  }
  vx::Rect at(const std::string& name) { return s.stage.find(name).bounds(); }
  bool shown(const std::string& name) { return s.stage.find(name).visible(); }
};

VEXALO_EVERY_TRACK(Maze);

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
  EXPECT_EQ(s.game.Vidas, kLives);
}

// The way since the frame before counts: every place a move put the piece in, and the straight
// way between them, while the frame's own place decides nothing alone.
TEST_P(Maze, TheWaySinceTheFrameBeforeIsTested) {
  struct Case {
    const char* what;
    std::vector<vx::Point> moves;  // of the finger, from the middle of the piece at its start
    bool crash;
  };
  const Case cases[] = {
      {"one move straight across object1", {{55, 575}}, true},
      {"a flick across it in three moves", {{55, 660}, {55, 650}, {55, 575}}, true},
      {"into it and back out", {{55, 620}, {55, 680}}, true},
      {"round its end in two moves (the straight way would cross it)",
       {{435, 680}, {435, 545}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    enter("fase10");
    ASSERT_EQ((vx::Point{at("esfera").x + 16, at("esfera").y + 16}), (vx::Point{55, 680}));
    s.stage.fingerDown(1, {55, 680});
    for (vx::Point p : c.moves) s.stage.fingerMove(1, p);
    s.frames(1);
    EXPECT_EQ(shown("PerdeuBt2"), c.crash);
    EXPECT_EQ(shown("esfera"), !c.crash);
    s.stage.fingerUp(1, c.moves.back());
  }
  enter("fase10");
  place("esfera", {40, 560});  // a host that moves it without a touch: the way is still seen
  s.frames(1);
  EXPECT_TRUE(shown("PerdeuBt2"));
}

struct Case {
  const char* what;
  const char* level;
  std::vector<const char*> on;  // what is put on the piece
  const char* shows;
  bool notice;
};

TEST_P(Maze, WhichOutcomeAFrameTouchingTwoThingsCounts) {
  const Case cases[] = {
      {"wall and end: the wall", "fase10", {"object3", "chegadalabirinto"}, "PerdeuBt2", false},
      {"sign alone: the notice too", "fase37", {"object6"}, "PerdeuBt2", true},
      {"end and sign: the end", "fase37", {"chegadalabirinto", "object6"}, "correct", false},
      {"sign and a wall: no notice", "fase37", {"object6", "object1"}, "PerdeuBt2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    enter(c.level);
    const std::string piece = std::string(c.level) == "fase10" ? "esfera" : "esferab";
    for (const char* thing : c.on) putOn(piece, thing);
    s.frames(1);
    EXPECT_TRUE(shown(c.shows));
    EXPECT_FALSE(shown(piece));
    if (std::string(c.level) == "fase37") {
      EXPECT_EQ(shown("destaquesemtocaremnada"), c.notice);
    }
  }
}

// The walls reach the stage's sides: a piece partly past one is still in the maze, and one wholly
// past it has gone round the walls, which counts as touching one (and shows no notice).
TEST_P(Maze, OnlyAPieceWhollyOffTheStageCountsAsTouchingAWall) {
  struct Case {
    const char* maze;
    const char* piece;
    float y;  // of its corridor, where it starts
    float x;
    bool crash;
  };
  const Case cases[] = {
      {"fase10", "esfera", 665, -5, false},   {"fase10", "esfera", 665, -30, false},
      {"fase10", "esfera", 665, -32, true},   {"fase10", "esfera", 665, 455, false},
      {"fase10", "esfera", 665, 480, false},  {"fase10", "esfera", 665, 481, true},
      {"fase37", "esferab", 290, -5, false},  {"fase37", "esferab", 290, -40, true},
      {"fase37", "esferab", 290, 455, false}, {"fase37", "esferab", 290, 490, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.maze) + " x " + std::to_string(c.x));
    enter(c.maze);
    s.frames(1);
    ASSERT_EQ(at(c.piece).y + 1, c.y);
    place(c.piece, {c.x, c.y});  // along its corridor
    s.frames(1);
    EXPECT_EQ(shown("PerdeuBt2"), c.crash);
    EXPECT_EQ(shown(c.piece), !c.crash);
    EXPECT_FALSE(present("destaquesemtocaremnada") && shown("destaquesemtocaremnada"));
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
  EXPECT_EQ(s.game.Vidas, kLives);

  go(in("fase37"));
  putOn("esferab", "chegadalabirinto");
  s.frames(1);
  tap("correct");
  EXPECT_NE(scene(), in("fase37"));
  EXPECT_NE(scene(), in("Inicio"));
}

}  // namespace
}  // namespace vexalo::testing
