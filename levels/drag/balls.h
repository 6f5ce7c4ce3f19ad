// fase85: a small action game. Fifty balls appear one after another and bounce about inside a
// frame; the hitter follows the finger and destroys every ball its `kill` part touches. When the
// last ball is gone the frame and the hitter go, and the way on shows.
#pragma once
#include <cstdint>
#include <vector>

#include "levels/level.h"

namespace vexalo {

class BouncingBalls final : public Level {
 public:
  struct Ball {
    vx::ElementRef el;
    float posX = 0, posY = 0, velX = 0, velY = 0;
    bool reverseX = false, reverseY = false;
  };
  using Level::Level;
  ~BouncingBalls() override;  // the pointer stops reaching the level
  void shown(int frame) override;
  void newBall();  // the ball-making timer
  void loop();     // the per-frame step of every ball

  vx::ElementRef hit;
  vx::ElementRef outline;  // the play area's frame, drawn on the scene's drawing surface
  std::vector<Ball> balls;
  float vel = 3;
  size_t numBalls = 50;
  bool reversed = false;
  vx::Rect rect;
  int delay = 1;
  int t = 0;  // the ball-making timer

 private:
  // The hitter's kill part as last looked up, good while no element joined or left the stage.
  vx::ElementRef killPart_;
  uint64_t killPartIn_ = UINT64_MAX;
  // The balls' elements (null for one gone), and whether every one is a plain one, as last
  // worked out (for a tree and a ball count).
  std::vector<vx::Element*> elements_;
  bool allPlain_ = false;
  uint64_t plainIn_ = UINT64_MAX;
  size_t plainOf_ = 0;
  void moveHit(const vx::Event& e);
  void goOn(const vx::Event& e);
};

}  // namespace vexalo
