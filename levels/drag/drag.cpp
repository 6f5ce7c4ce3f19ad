// Dragging with a finger, and the four levels whose mechanism is one dragged element: the ball on
// four targets (fase12), the stone (fase14), the level number (fase44) and the magnifier (fase80).
#include "director/director.h"

namespace vexalo {

using vx::EventType;

// Every finger already arrives as its own touch point, with the first one also as the pointer,
// so the scene's controls keep taking taps while a drag is under way: there is no input mode to
// switch. A drag keeps the grab offset and has no bounds: the element may leave the screen.
void SceneDirector::makeDraggable(const std::string& name) {
  ElementRef el = stage_.find(name);
  el.setTouches(true);
  el.bind(EventType::TouchBegin, vx::on(this, &SceneDirector::arrasta));
  el.bind(EventType::TouchEnd, vx::on(this, &SceneDirector::solta));
}

// The draggable elements hold no touchable children, so the element touched is the one to drag.
void SceneDirector::arrasta(const Event& e) {
  stage_.startTouchDrag(e.element, e.touchId);
}
void SceneDirector::solta(const Event& e) {
  stage_.stopTouchDrag(e.element, e.touchId);
}

void SceneDirector::fase12() {
  armLives();
  makeDraggable("ballfase12");
  stage_.addTick(vx::callback(this, &SceneDirector::ColocouBola));
  stage_.find("Continuarfase12")
      .bind(EventType::Tap, vx::on(this, &SceneDirector::Continuarfase12));
}

// Judged on the ball's place in each frame, so it counts while the finger still holds it.
void SceneDirector::ColocouBola() {
  const vx::Rect ball = stage_.find("ballfase12").bounds();
  for (const char* target : {"objt1", "objt2", "objt4", "objt3"})
    if (!vx::overlaps(ball, stage_.find(target).bounds())) return;
  stage_.find("Continuarfase12").setVisible(true);
  stage_.removeTick(vx::keyOf(this, &SceneDirector::ColocouBola));
}

void SceneDirector::Continuarfase12(const Event&) {
  gotoScene("fase13");
}

// fase14 and fase80 are choice levels of the table; the stone and the glass only change what
// the player sees.
void SceneDirector::fase14() {
  levelEntry();
  makeDraggable("Pedra");
}

void SceneDirector::fase80() {
  levelEntry();
  makeDraggable("lupa");
}

// fase44: the level number covers the answer; `correct` passes whenever it is touched.
void SceneDirector::fase44() {
  armLives();
  makeDraggable("NumeroFase44");
  ElementRef c = stage_.find("correct");
  c.setTouches(true);
  c.bind(EventType::Tap, vx::on(this, &SceneDirector::opcoes));
}

}  // namespace vexalo
