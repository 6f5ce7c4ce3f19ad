// fase85: a small action game. Fifty balls appear one after another and bounce about inside a
// frame; the hitter follows the finger and destroys every ball its `kill` part touches. When the
// last ball is gone the frame and the hitter go, and the way on shows.
#include "director/director.h"

namespace vexalo {

using vx::EventType;

namespace {

// A uniform fraction in [0, 1) from the game's one random source, fine enough for positions and
// speeds; tests force it with draws from 0 to kSteps - 1.
constexpr int kSteps = 1'000'000;
float fraction(SceneDirector& d) {
  return float(d.randomNumber(0, kSteps - 1)) / kSteps;
}

vx::ElementDef clipDef(const vx::Content& content, const char* name, const char* clip, bool en) {
  vx::ElementDef def;
  def.name = name;
  def.kind = vx::ElementKind::Clip;
  def.clip = content.clip(clip, en);
  def.touches = false;  // the finger is always over the hitter: let its moves reach the area
  return def;
}

}  // namespace

void SceneDirector::fase85() {
  BallsLevel& b = bolas();
  b.hit = stage_.addElement(clipDef(stage_.content(), "hit", "Hit", english_));
  armLives();
  b.balls.clear();
  b.vel = 3;
  b.numBalls = 50;
  b.reversed = false;
  // Every finger move over the scene reaches `areaBolas`, the top touch target of the scene:
  // the hitter and the balls take no touches.
  ElementRef area = stage_.find("areaBolas");
  area.bind(EventType::TouchBegin, vx::on(this, &SceneDirector::moveHit));
  area.bind(EventType::TouchMove, vx::on(this, &SceneDirector::moveHit));
  b.rect = {20, 20, vx::Stage::kWidth - 40, vx::Stage::kHeight - 40};
  vx::ElementDef frame;
  frame.name = "moldura";
  vx::Shape outline;
  outline.box = b.rect;
  outline.stroke = {238, 238, 238, 255};
  outline.strokeWidth = 1;  // a hairline: one stage pixel
  frame.art.push_back(outline);
  frame.touches = false;
  b.outline = stage_.addElement(frame, stage_.find("desenho"));
  b.delay = 1;
  b.t = stage_.setInterval(b.delay, vx::callback(this, &SceneDirector::newBall));
  stage_.addTick(vx::callback(this, &SceneDirector::loop));
  stage_.find("continuarBt").bind(EventType::Tap, vx::on(this, &SceneDirector::goto86));
}

// Making stops at the first tick that finds fifty live balls, so balls hit while making goes on
// are replaced.
void SceneDirector::newBall() {
  BallsLevel& b = bolas();
  if (b.balls.size() >= b.numBalls) {
    stage_.clearTimer(b.t);
    return;
  }
  b.reversed = !b.reversed;
  Ball ball;
  // Drawn over the area's size without its offset: a ball may start left of or above the frame.
  ball.posX = fraction(*this) * b.rect.w;
  ball.posY = fraction(*this) * b.rect.h;
  ball.velX = fraction(*this) * b.vel + 1;
  ball.velY = fraction(*this) * b.vel + 1;
  ball.reverseX = ball.reverseY = b.reversed;
  ball.el = stage_.addElement(clipDef(stage_.content(), "ball", "Ball", english_));
  ball.el.setPosition(ball.posX, ball.posY);
  b.balls.push_back(ball);
}

namespace {

// One axis of a ball's step. The edges are tested with the position before the step, so a ball
// passes an edge by up to one step before it turns. A bounce off the far edge keeps the speed; one
// off the near edge draws a new one, and on that frame moves by `nearStep(new speed)`.
template <class NearStep>
float stepAxis(float at, float nearEdge, float farEdge, float& v, bool& reverse, float vel,
               SceneDirector& d, NearStep nearStep) {
  float next;
  if (at < farEdge && !reverse) {
    next = at + v;
  } else {
    reverse = true;
    next = at - v;
  }
  if (at <= nearEdge && reverse) {
    reverse = false;
    v = fraction(d) * vel * vel + 0.5f;
    next = at + nearStep(v);
  }
  return next;
}

}  // namespace

void SceneDirector::loop() {
  BallsLevel& b = bolas();
  const vx::Rect kill = b.hit.child("kill").bounds();
  for (size_t i = 0; i < b.balls.size();) {
    Ball& ball = b.balls[i];
    const vx::Point at = ball.el.position();
    // A left-edge bounce moves by the base speed; a top-edge one by the new speed.
    ball.posX = stepAxis(at.x, b.rect.x, b.rect.right(), ball.velX, ball.reverseX, b.vel, *this,
                         [&](float) { return b.vel; });
    ball.posY = stepAxis(at.y, b.rect.y, b.rect.bottom(), ball.velY, ball.reverseY, b.vel, *this,
                         [](float v) { return v; });
    ball.el.setPosition(ball.posX, ball.posY);
    if (!b.hit || !vx::overlaps(kill, ball.el.bounds())) {
      ++i;
      continue;
    }
    ball.el.remove();
    b.balls.erase(b.balls.begin() + i);
    if (!b.balls.empty()) continue;
    // Cleared. Making stops too, even if fifty balls were never alive at once: a ball made now
    // would stand still in a level that is over.
    stage_.removeTick(vx::keyOf(this, &SceneDirector::loop));
    stage_.clearTimer(b.t);
    b.outline.remove();
    b.hit.remove();
    stage_.find("continuarBt").setVisible(true);
    return;
  }
}

void SceneDirector::moveHit(const Event& e) {
  bolas().hit.setPosition(e.point.x, e.point.y);
}

void SceneDirector::goto86(const Event&) {
  BallsLevel& b = bolas();
  ElementRef area = stage_.find("areaBolas");
  area.unbind(EventType::TouchBegin, vx::keyOf(this, &SceneDirector::moveHit));
  area.unbind(EventType::TouchMove, vx::keyOf(this, &SceneDirector::moveHit));
  stage_.clearTimer(b.t);
  gotoScene("fase86");
}

}  // namespace vexalo
