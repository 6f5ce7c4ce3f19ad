// The two mazes: drag the piece to the maze's end without touching a wall. A per-frame check
// looks at the piece where it is in that frame; the path between two frames is never tested.
#include "director/director.h"

namespace vexalo {

using vx::EventType;

namespace {

bool touchesAny(const vx::Stage& stage, const vx::Rect& piece,
                std::initializer_list<const char*> walls) {
  for (const char* w : walls)
    if (vx::overlaps(piece, stage.find(w).bounds())) return true;
  return false;
}

}  // namespace

void SceneDirector::fase10() {
  stage_.removeTick(vx::keyOf(this, &SceneDirector::PerdeVida));
  stage_.removeStageTap(vx::keyOf(this, &SceneDirector::PerdeVidaCeta));
  stage_.clearTimer(track().levelTimer9);
  makeDraggable("esfera");
  stage_.addTick(vx::callback(this, &SceneDirector::ChegouLab));
  stage_.find("correct").bind(EventType::Tap, vx::on(this, &SceneDirector::opcoes));
  stage_.find("PerdeuBt2").bind(EventType::Tap, vx::on(this, &SceneDirector::PerdeuBt2));
}

void SceneDirector::fase37() {
  stage_.removeTick(vx::keyOf(this, &SceneDirector::PerdeVida));
  stage_.removeStageTap(vx::keyOf(this, &SceneDirector::PerdeVidaCeta));
  makeDraggable("esferab");
  stage_.addTick(vx::callback(this, &SceneDirector::ChegouLab2));
  stage_.find("correct").bind(EventType::Tap, vx::on(this, &SceneDirector::opcoes));
  stage_.find("PerdeuBt2").bind(EventType::Tap, vx::on(this, &SceneDirector::PerdeuBt2));
}

// A wall wins over the maze's end when the piece touches both in the same frame.
void SceneDirector::ChegouLab() {
  ElementRef piece = stage_.find("esfera");
  const vx::Rect at = piece.bounds();
  const char* show = nullptr;
  if (touchesAny(stage_, at, {"object1", "object2", "object3", "object4", "object5"}))
    show = "PerdeuBt2";
  else if (touchesAny(stage_, at, {"chegadalabirinto"}))
    show = "correct";
  if (!show) return;
  stage_.find(show).setVisible(true);
  piece.setVisible(false);
  stage_.removeTick(vx::keyOf(this, &SceneDirector::ChegouLab));
}

// The second maze has one more wall, the sign `object6`, which also shows a notice; it is looked
// at last, so reaching the end while touching it still counts.
void SceneDirector::ChegouLab2() {
  ElementRef piece = stage_.find("esferab");
  const vx::Rect at = piece.bounds();
  bool crashed = touchesAny(stage_, at, {"object1", "object2", "object5"});
  bool reached = !crashed && touchesAny(stage_, at, {"chegadalabirinto"});
  bool sign = !crashed && !reached && touchesAny(stage_, at, {"object6"});
  if (!crashed && !reached && !sign) return;
  stage_.find(reached ? "correct" : "PerdeuBt2").setVisible(true);
  piece.setVisible(false);
  if (sign) stage_.find("destaquesemtocaremnada").setVisible(true);
  stage_.removeTick(vx::keyOf(this, &SceneDirector::ChegouLab2));
}

// fase10 loses to the lose scene, fase37 back to the menu: the row's failure target.
void SceneDirector::PerdeuBt2(const Event&) {
  if (row_) gotoScene(row_->failure);
}

}  // namespace vexalo
