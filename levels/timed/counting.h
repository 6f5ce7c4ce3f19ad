// Levels won by doing something a number of times or in an order: stop the car with twenty
// presses (fase42), pop the bubbles in their order (fase78), rub the brain clean (fase94) and the
// last question, a counter tapped down from 100 past a trap at 45 (fase100).
#pragma once
#include "levels/level.h"

namespace vexalo {

// fase100: tap from 100 down to 0; the trap at 45 must be left alone until it goes.
class Countdown final : public Level {
 public:
  using Level::Level;
  void shown(int frame) override;
  int counter = 100;
  int trapTimer = 0;  // the 2-second trap timer, 0 while none runs

 private:
  void down(const vx::Event& e);
  void update();
  void trapGone();
  void lost(const vx::Event& e);
  void won(const vx::Event& e);
};

}  // namespace vexalo
