#include "levels/drag/balls.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// `v`, its sign flipped if `flip`: no branch.
float withSign(float v, bool flip) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits ^= uint32_t(flip) << 31;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// One axis of a ball's step. The edges are tested with the position before the step, so a ball
// passes an edge by up to one step before it turns. A bounce off the far edge keeps the speed; one
// off the near edge draws a new one, and on that frame moves by `nearStep(new speed)`.
template <class NearStep>
float stepAxis(float at, float nearEdge, float farEdge, float& v, bool& reverse, float vel,
               SceneDirector& d, NearStep nearStep) {
  // On while short of the far edge and not turned, else turned and back: chosen without a branch,
  // as the way differs from ball to ball. Adding the speed with its sign flipped is subtracting it.
  const bool back = !((at < farEdge) & !reverse);
  reverse = back;
  float next = at + withSign(v, back);
  if ((at <= nearEdge) & back) [[unlikely]] {
    reverse = false;
    v = fraction(d) * vel * vel + 0.5f;
    next = at + nearStep(v);
  }
  return next;
}

// Where a ball's element, plain (no children or art of its own, a child of the first ball's parent,
// the first ball's clip), cannot touch the hitter's kill box: its own position farther than any
// frame of that clip reaches. Such a ball is passed without working out its bounds; every other
// ball is tested exactly.
struct FarFromKill {
  const vx::Element* parent = nullptr;
  const vx::ClipDef* clip = nullptr;
  // A position at or outside these is far; with no box or nothing drawn, none is.
  float x0 = -INFINITY, x1 = INFINITY, y0 = -INFINITY, y1 = INFINITY;

  FarFromKill(const vx::Rect& kill, const vx::Element* first) {
    if (!first || !first->clip || !first->parent) return;
    parent = first->parent;
    clip = first->clip.get();
    vx::Rect reach;
    for (const vx::ClipFrameDef& f : clip->frames) reach = reach.united(f.artBounds);
    if (reach.empty() || kill.empty()) return;
    const vx::Point o = parent->origin();
    // The bounds are summed in another order than here; a stage unit more covers the rounding.
    const float slack = 1 + 1e-5f * (std::fabs(o.x) + std::fabs(o.y) + std::fabs(kill.x) +
                                     std::fabs(kill.y) + kill.w + kill.h + reach.w + reach.h);
    x0 = kill.x - o.x - reach.right() - slack, x1 = kill.right() - o.x - reach.x + slack;
    y0 = kill.y - o.y - reach.bottom() - slack, y1 = kill.bottom() - o.y - reach.y + slack;
  }
  bool outside(const vx::Element& e) const {
    return (e.x <= x0) | (e.x >= x1) | (e.y <= y0) | (e.y >= y1);
  }
  bool plain(const vx::Element& e) const {
    return parent && e.parent == parent && e.clip.get() == clip &&
           e.kind == vx::ElementKind::Clip && e.children.empty() && e.art.empty();
  }
};

}  // namespace

void BouncingBalls::loop() {
  if (killPartIn_ != stage.treeGeneration())
    killPart_ = hit.child("kill"), killPartIn_ = stage.treeGeneration();
  const vx::Rect kill = killPart_.bounds();
  const bool hitting = bool(hit);
  const FarFromKill far(kill, hitting && !balls.empty() ? balls.front().el.get() : nullptr);
  // Which elements the balls have, and what they hold, change only with the stage's tree (a ball
  // that goes takes its own out of the list at once).
  if (plainIn_ != stage.treeGeneration() || plainOf_ != balls.size()) {
    plainIn_ = stage.treeGeneration(), plainOf_ = balls.size();
    elements_.clear();
    for (const Ball& b : balls) elements_.push_back(b.el.get());
    allPlain_ = std::all_of(elements_.begin(), elements_.end(),
                            [&](const vx::Element* e) { return e && far.plain(*e); });
  }
  const float left = rect.x, right = rect.right(), top = rect.y, bottom = rect.bottom();
  for (size_t i = 0; i < balls.size();) {
    Ball& ball = balls[i];
    vx::Element* e = elements_[i];
    const vx::Point at = e ? vx::Point{e->x, e->y} : vx::Point{};
    // A left-edge bounce moves by the base speed; a top-edge one by the new speed.
    const float x = stepAxis(at.x, left, right, ball.velX, ball.reverseX, vel, game,
                             [&](float) { return vel; });
    const float y =
        stepAxis(at.y, top, bottom, ball.velY, ball.reverseY, vel, game, [](float v) { return v; });
    ball.posX = x, ball.posY = y;
    if (e) e->x = x, e->y = y;
    if (!hitting || (e && far.outside(*e) && (allPlain_ || far.plain(*e))) ||
        !vx::overlaps(kill, ball.el.bounds())) {
      ++i;
      continue;
    }
    ball.el.remove();
    balls.erase(balls.begin() + i);
    elements_.erase(elements_.begin() + i);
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
