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
  // The live balls in the order they were made, one row per ball in each column: the per-frame
  // step runs down each column over every ball at once. A ball's element holds its position.
  struct Balls {
    std::vector<vx::ElementRef> el;
    std::vector<float> velX, velY;
    std::vector<uint32_t> reverseX, reverseY;  // 1 while moving towards the near edge
    size_t size() const { return el.size(); }
    bool empty() const { return el.empty(); }
    void add(vx::ElementRef e, float speedX, float speedY, bool reverse);
    void erase(size_t i);
  };
  using Level::Level;
  ~BouncingBalls() override;  // the pointer stops reaching the level
  void shown(int frame) override;
  void newBall();  // the ball-making timer
  void loop();     // the per-frame step of every ball

  vx::ElementRef hit;
  vx::ElementRef outline;  // the play area's frame, drawn on the scene's drawing surface
  Balls balls;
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
  // A frame's work rows: the positions before and after the step, and which axes bounced off
  // the near edge.
  std::vector<float> atX_, atY_, nextX_, nextY_;
  std::vector<uint32_t> drawX_, drawY_;
  void step();
  bool strike(const vx::Rect& kill);
  void moveHit(const vx::Event& e);
  void goOn(const vx::Event& e);
};

}  // namespace vexalo
