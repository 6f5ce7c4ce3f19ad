// fase69: park the car. One of the four places is right and locks the car in; the other three
// make it vanish, and the only way on is the lose scene. No life icons (its row turns them off).
#include "director/director.h"
#include "levels/entries.h"
#include "levels/level.h"

namespace vexalo {

using vx::ElementRef;
using vx::Event;
using vx::EventType;

namespace {

constexpr vx::Point kLock69{288.35f, 284.4f};  // where the parked car stands

class Car final : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    tick(&Car::check);
    for (const char* c : {"correct", "perdeubt"})
      stage.find(c).bind(EventType::Tap, on(&Car::answered));
    ElementRef car = stage.find("carro");
    car.bind(EventType::TouchBegin, on(&Car::grab));
    car.bind(EventType::TouchEnd, on(&Car::release));
    car.bind(EventType::TouchMove, on(&Car::moved));
  }

 private:
  void grab(const Event& e) {
    finger_ = e.touchId;
    drag(e);
  }

  // The car stops under the finger the moment it reaches the right place, not at the next frame.
  void moved(const Event& e) {
    ElementRef car = stage.find("carro");
    if (vx::overlaps(car.bounds(), stage.find("place1").bounds()))
      stage.stopTouchDrag(car, e.touchId);
  }

  // The right place wins over a wrong one that the car touches in the same frame.
  void check() {
    ElementRef car = stage.find("carro");
    const vx::Rect at = car.bounds();
    if (vx::overlaps(at, stage.find("place1").bounds())) {
      car.unbind(EventType::TouchBegin, key(&Car::grab));
      car.unbind(EventType::TouchEnd, key(&Car::release));
      car.unbind(EventType::TouchMove, key(&Car::moved));
      // A finger still holding it must not carry the parked car off again.
      stage.stopTouchDrag(car, finger_);
      car.setPosition(kLock69.x, kLock69.y);
      stage.find("correct").setVisible(true);
      untick(&Car::check);
      return;
    }
    for (const char* wrong : {"place2", "place3", "place4"}) {
      if (!vx::overlaps(at, stage.find(wrong).bounds())) continue;
      untick(&Car::check);
      car.setVisible(false);
      stage.find("perdeubt").setVisible(true);
      return;
    }
  }

  // A wrong place ends the game however many lives are left.
  void answered(const Event& e) {
    if (e.target == "correct")
      next();
    else
      lose();
  }

  int finger_ = -1;  // the finger that holds the car, -1 for none
};

}  // namespace

namespace entries {
const LevelEntry car = levelEntry<Car>(kFailure);
}  // namespace entries

}  // namespace vexalo
