#include "levels/drag/balls.h"

#include "director/director.h"
#include "levels/entries.h"

namespace vexalo {

using vx::Event;
using vx::EventType;

namespace {

// A uniform fraction in [0, 1) from the game's one random source, fine enough for positions and
// speeds; tests force it with draws from 0 to kSteps - 1.
constexpr int kSteps = 1'000'000;
float fraction(SceneDirector& d) {
  return float(d.randomNumber(0, kSteps - 1)) / kSteps;
}

vx::ElementDef clipDef(const vx::Content& content, const char* name, const char* clip,
                       vx::TrackId track) {
  vx::ElementDef def;
  def.name = name;
  def.kind = vx::ElementKind::Clip;
  def.clip = content.clip(clip, track);
  def.touches = false;  // the finger is always over the hitter: let its moves reach the area
  return def;
}

}  // namespace

void BouncingBalls::shown(int) {
  hit = stage.addElement(clipDef(stage.content(), "hit", "Hit", game.trackId()));
  // The hitter follows the pointer only: the first finger down, or the mouse pressed or not.
  stage.addPointerMove(on(&BouncingBalls::moveHit));
  rect = {20, 20, vx::Stage::kWidth - 40, vx::Stage::kHeight - 40};
  vx::ElementDef frame;
  frame.name = "moldura";
  vx::Shape line;
  line.box = rect;
  line.stroke = {238, 238, 238, 255};
  line.strokeWidth = 1;  // a hairline: one stage pixel
  frame.art.push_back(line);
  frame.touches = false;
  outline = stage.addElement(frame, stage.find("desenho"));
  t = every(delay, &BouncingBalls::newBall);
  tick(&BouncingBalls::loop);
  stage.find("continuarBt").bind(EventType::Tap, on(&BouncingBalls::goOn));
}

// Making stops at the first tick that finds fifty live balls, so balls hit while making goes on
// are replaced.
void BouncingBalls::newBall() {
  if (balls.size() >= numBalls) {
    stage.clearTimer(t);
    return;
  }
  reversed = !reversed;
  Ball ball;
  // Drawn over the area's size without its offset: a ball may start left of or above the frame.
  ball.posX = fraction(game) * rect.w;
  ball.posY = fraction(game) * rect.h;
  ball.velX = fraction(game) * vel + 1;
  ball.velY = fraction(game) * vel + 1;
  ball.reverseX = ball.reverseY = reversed;
  ball.el = stage.addElement(clipDef(stage.content(), "ball", "Ball", game.trackId()));
  ball.el.setPosition(ball.posX, ball.posY);
  balls.push_back(ball);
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

void BouncingBalls::loop() {
  const vx::Rect kill = hit.child("kill").bounds();
  const bool hitting = bool(hit);
  const float left = rect.x, right = rect.right(), top = rect.y, bottom = rect.bottom();
  for (size_t i = 0; i < balls.size();) {
    Ball& ball = balls[i];
    vx::Element* e = ball.el.get();  // looked up once a frame, as ball elements come and go
    const vx::Point at = e ? vx::Point{e->x, e->y} : vx::Point{};
    // A left-edge bounce moves by the base speed; a top-edge one by the new speed.
    ball.posX = stepAxis(at.x, left, right, ball.velX, ball.reverseX, vel, game,
                         [&](float) { return vel; });
    ball.posY =
        stepAxis(at.y, top, bottom, ball.velY, ball.reverseY, vel, game, [](float v) { return v; });
    if (e) e->x = ball.posX, e->y = ball.posY;
    if (!hitting || !vx::overlaps(kill, ball.el.bounds())) {
      ++i;
      continue;
    }
    ball.el.remove();
    balls.erase(balls.begin() + i);
    if (!balls.empty()) continue;
    // Cleared. Making stops too, even if fifty balls were never alive at once: a ball made now
    // would stand still in a level that is over.
    untick(&BouncingBalls::loop);
    stage.clearTimer(t);
    outline.remove();
    hit.remove();
    stage.find("continuarBt").setVisible(true);
    return;
  }
}

void BouncingBalls::moveHit(const Event& e) {
  hit.setPosition(e.point.x, e.point.y);
}

BouncingBalls::~BouncingBalls() {
  stage.removePointerMove(key(&BouncingBalls::moveHit));
}

void BouncingBalls::goOn(const Event&) {
  stage.removePointerMove(key(&BouncingBalls::moveHit));
  next();
}

namespace entries {
const LevelEntry bouncingBalls = levelEntry<BouncingBalls>(0);
}  // namespace entries

}  // namespace vexalo
