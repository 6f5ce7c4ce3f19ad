// fase69: park the car. One of the four places is right and locks the car in; the other three
// make it vanish, and the only way on is the lose scene.
#include "director/director.h"

namespace vexalo {

using vx::EventType;

namespace {

constexpr vx::Point kLock69{288.35f, 284.4f};  // where the parked car stands

}  // namespace

void SceneDirector::fase69() {
  stage_.removeTick(vx::keyOf(this, &SceneDirector::PerdeVida));
  stage_.removeStageTap(vx::keyOf(this, &SceneDirector::PerdeVidaCeta));
  stage_.addTick(vx::callback(this, &SceneDirector::confereCarro69));
  for (const char* c : {"correct", "perdeubt"})
    stage_.find(c).bind(EventType::Tap, vx::on(this, &SceneDirector::opcoes69));
  carroToque69 = -1;
  ElementRef car = stage_.find("carro");
  car.bind(EventType::TouchBegin, vx::on(this, &SceneDirector::arrastaCarro69));
  car.bind(EventType::TouchEnd, vx::on(this, &SceneDirector::solta));
  car.bind(EventType::TouchMove, vx::on(this, &SceneDirector::moveTouch69));
}

void SceneDirector::arrastaCarro69(const Event& e) {
  carroToque69 = e.touchId;
  arrasta(e);
}

// The car stops under the finger the moment it reaches the right place, not at the next frame.
void SceneDirector::moveTouch69(const Event& e) {
  ElementRef car = stage_.find("carro");
  if (vx::overlaps(car.bounds(), stage_.find("place1").bounds()))
    stage_.stopTouchDrag(car, e.touchId);
}

// The right place wins over a wrong one that the car touches in the same frame.
void SceneDirector::confereCarro69() {
  ElementRef car = stage_.find("carro");
  const vx::Rect at = car.bounds();
  if (vx::overlaps(at, stage_.find("place1").bounds())) {
    car.unbind(EventType::TouchBegin, vx::keyOf(this, &SceneDirector::arrastaCarro69));
    car.unbind(EventType::TouchEnd, vx::keyOf(this, &SceneDirector::solta));
    car.unbind(EventType::TouchMove, vx::keyOf(this, &SceneDirector::moveTouch69));
    // A finger still holding it must not carry the parked car off again.
    stage_.stopTouchDrag(car, carroToque69);
    car.setPosition(kLock69.x, kLock69.y);
    stage_.find("correct").setVisible(true);
    stage_.removeTick(vx::keyOf(this, &SceneDirector::confereCarro69));
    return;
  }
  for (const char* wrong : {"place2", "place3", "place4"}) {
    if (!vx::overlaps(at, stage_.find(wrong).bounds())) continue;
    stage_.removeTick(vx::keyOf(this, &SceneDirector::confereCarro69));
    car.setVisible(false);
    stage_.find("perdeubt").setVisible(true);
    return;
  }
}

// A wrong place ends the game however many lives are left.
void SceneDirector::opcoes69(const Event& e) {
  gotoScene(e.target == "correct" ? "fase70" : "Perdeu");
}

}  // namespace vexalo
