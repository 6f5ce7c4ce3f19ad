// The two mazes: drag the piece to the maze's end without touching a wall. A per-frame check
// looks at the piece where it is in that frame; the path between two frames is never tested.
// Neither keeps life icons (their rows turn them off).
#include "director/director.h"
#include "levels/entries.h"
#include "levels/level.h"

namespace vexalo {

using vx::ElementRef;
using vx::Event;
using vx::EventType;

namespace {

bool touchesAny(const vx::Stage& stage, const vx::Rect& piece,
                std::initializer_list<const char*> walls) {
  for (const char* w : walls)
    if (vx::overlaps(piece, stage.find(w).bounds())) return true;
  return false;
}

// No wall is drawn off the stage, so a piece that leaves it (on a screen wider or taller than the
// stage, where the background goes on) has gone round the walls: it counts as touching one.
bool offStage(const vx::Rect& piece) {
  return piece.x < 0 || piece.y < 0 || piece.right() > vx::Stage::kWidth ||
         piece.bottom() > vx::Stage::kHeight;
}

class Maze : public Level {
 public:
  Maze(SceneDirector& game, const LevelRow& row, bool second) : Level(game, row), second_(second) {}
  void shown(int) override {
    makeDraggable(piece());
    tick(&Maze::check);
    stage.find("correct").bind(EventType::Tap, on(&Level::answer));
    stage.find("PerdeuBt2").bind(EventType::Tap, on(&Maze::crashed));
  }

 private:
  const char* piece() const { return second_ ? "esferab" : "esfera"; }
  void check() { second_ ? checkSecond() : checkFirst(); }

  // A wall wins over the maze's end when the piece touches both in the same frame.
  void checkFirst() {
    ElementRef p = stage.find(piece());
    const vx::Rect at = p.bounds();
    const char* show = nullptr;
    if (offStage(at) ||
        touchesAny(stage, at, {"object1", "object2", "object3", "object4", "object5"}))
      show = "PerdeuBt2";
    else if (touchesAny(stage, at, {"chegadalabirinto"}))
      show = "correct";
    if (!show) return;
    stage.find(show).setVisible(true);
    p.setVisible(false);
    untick(&Maze::check);
  }

  // The second maze has one more wall, the sign `object6`, which also shows a notice; it is
  // looked at last, so reaching the end while touching it still counts.
  void checkSecond() {
    ElementRef p = stage.find(piece());
    const vx::Rect at = p.bounds();
    bool crashed = offStage(at) || touchesAny(stage, at, {"object1", "object2", "object5"});
    bool reached = !crashed && touchesAny(stage, at, {"chegadalabirinto"});
    bool sign = !crashed && !reached && touchesAny(stage, at, {"object6"});
    if (!crashed && !reached && !sign) return;
    stage.find(reached ? "correct" : "PerdeuBt2").setVisible(true);
    p.setVisible(false);
    if (sign) stage.find("destaquesemtocaremnada").setVisible(true);
    untick(&Maze::check);
  }

  // fase10 loses to the lose scene, fase37 back to the menu: the row's failure target.
  void crashed(const Event&) { game.gotoScene(row().failure); }
  const bool second_;  // the first maze's piece is `esfera`, the second's `esferab`
};

template <bool kSecond>
class MazeOf final : public Maze {
 public:
  MazeOf(SceneDirector& game, const LevelRow& row) : Maze(game, row, kSecond) {}
};

}  // namespace

namespace entries {
const LevelEntry maze = levelEntry<MazeOf<false>>(kRight | kFailure);
const LevelEntry signedMaze = levelEntry<MazeOf<true>>(kRight | kFailure);
}  // namespace entries

}  // namespace vexalo
