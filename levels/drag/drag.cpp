// Levels whose mechanism is one dragged element: the ball on four targets (fase12) and the level
// number over the answer (fase44). The stone (fase14) and the magnifier (fase80) are choice levels
// whose rows name a draggable element.
#include "director/director.h"
#include "levels/entries.h"
#include "levels/level.h"

namespace vexalo {

using vx::Event;
using vx::EventType;

namespace {

class BallOnTargets final : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    makeDraggable("ballfase12");
    tick(&BallOnTargets::check);
    stage.find("Continuarfase12").bind(EventType::Tap, on(&BallOnTargets::goOn));
  }

 private:
  // Judged on the ball's place in each frame, so it counts while the finger still holds it.
  void check() {
    const vx::Rect ball = stage.find("ballfase12").bounds();
    for (const char* target : {"objt1", "objt2", "objt4", "objt3"})
      if (!vx::overlaps(ball, stage.find(target).bounds())) return;
    stage.find("Continuarfase12").setVisible(true);
    untick(&BallOnTargets::check);
  }
  void goOn(const Event&) { next(); }
};

// fase44: the level number covers the answer; `correct` passes whenever it is touched.
class DraggedNumber final : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    makeDraggable("NumeroFase44");
    bindAnswers(row().right);
  }
};

}  // namespace

namespace entries {
const LevelEntry ballOnTargets = levelEntry<BallOnTargets>(0);
const LevelEntry draggedNumber = levelEntry<DraggedNumber>(kAnswers);
}  // namespace entries

}  // namespace vexalo
