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
  // Drawn over the area's size without its offset: a ball may start left of or above the frame.
  const float x = fraction(game) * rect.w;
  const float y = fraction(game) * rect.h;
  const float velX = fraction(game) * vel + 1;
  const float velY = fraction(game) * vel + 1;
  vx::ElementRef el = stage.addElement(clipDef(stage.content(), "ball", "Ball", game.trackId()));
  el.setPosition(x, y);
  balls.add(el, velX, velY, reversed);
}

void BouncingBalls::Balls::add(vx::ElementRef e, float speedX, float speedY, bool reverse) {
  el.push_back(e);
  velX.push_back(speedX), velY.push_back(speedY);
  reverseX.push_back(reverse), reverseY.push_back(reverse);
}

void BouncingBalls::Balls::erase(size_t i) {
  el.erase(el.begin() + i);
  velX.erase(velX.begin() + i), velY.erase(velY.begin() + i);
  reverseX.erase(reverseX.begin() + i), reverseY.erase(reverseY.begin() + i);
}

namespace {

// `v`, its sign flipped if `flip` (0 or 1): no branch.
float withSign(float v, uint32_t flip) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits ^= flip << 31;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// One axis of every ball's step. The edges are tested with the position before the step, so a
// ball passes an edge by up to one step before it turns. On while short of the far edge and not
// turned, else turned and back (adding the speed with its sign flipped is subtracting it). A
// bounce off the far edge keeps the speed; one off the near edge is marked in `draw`, for the
// caller to draw the new speed. No branch, so the loop runs over several balls at once. Returns
// whether any axis is marked.
uint32_t stepAxis(const float* __restrict at, float* __restrict next, const float* __restrict v,
                  uint32_t* __restrict reverse, uint32_t* __restrict draw, size_t n, float nearEdge,
                  float farEdge) {
  uint32_t any = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t back = uint32_t(!(at[i] < farEdge)) | reverse[i];
    reverse[i] = back;
    next[i] = at[i] + withSign(v[i], back);
    draw[i] = uint32_t(at[i] <= nearEdge) & back;
    any |= draw[i];
  }
  return any;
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
  bool outside(float x, float y) const { return (x <= x0) | (x >= x1) | (y <= y0) | (y >= y1); }
  bool plain(const vx::Element& e) const {
    return parent && e.parent == parent && e.clip.get() == clip &&
           e.kind == vx::ElementKind::Clip && e.children.empty() && e.art.empty();
  }
  // Whether any of the `n` positions is not far.
  bool anyNear(const float* __restrict x, const float* __restrict y, size_t n) const {
    uint32_t near = 0;
    for (size_t i = 0; i < n; ++i) near |= uint32_t(!outside(x[i], y[i]));
    return near;
  }
};

}  // namespace

void BouncingBalls::loop() {
  if (killPartIn_ != stage.treeGeneration())
    killPart_ = hit.child("kill"), killPartIn_ = stage.treeGeneration();
  const vx::Rect kill = killPart_.bounds();
  const bool hitting = bool(hit);
  const FarFromKill far(kill, hitting && !balls.empty() ? balls.el.front().get() : nullptr);
  // Which elements the balls have, and what they hold, change only with the stage's tree (a ball
  // that goes takes its own out of the list at once).
  if (plainIn_ != stage.treeGeneration() || plainOf_ != balls.size()) {
    plainIn_ = stage.treeGeneration(), plainOf_ = balls.size();
    elements_.clear();
    for (const vx::ElementRef& b : balls.el) elements_.push_back(b.get());
    allPlain_ = std::all_of(elements_.begin(), elements_.end(),
                            [&](const vx::Element* e) { return e && far.plain(*e); });
  }
  step();
  // A ball's step moves only itself and a kill takes only the ball killed, so every ball steps
  // first and the kills follow, in ball order.
  if (!hitting || (allPlain_ && !far.anyNear(nextX_.data(), nextY_.data(), balls.size()))) return;
  for (size_t i = 0; i < balls.size();) {
    const vx::Element* e = elements_[i];
    if ((e && far.outside(e->x, e->y) && (allPlain_ || far.plain(*e))) ||
        !vx::overlaps(kill, balls.el[i].bounds())) {
      ++i;
      continue;
    }
    balls.el[i].remove();
    balls.erase(i);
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

// Every ball one step on. A near-edge bounce draws the ball's new speed, in ball order and x
// before y; on that frame a left-edge bounce moves by the base speed, a top-edge one by the new
// speed.
void BouncingBalls::step() {
  const size_t n = balls.size();
  for (auto* row : {&atX_, &atY_, &nextX_, &nextY_}) row->resize(n);
  drawX_.resize(n), drawY_.resize(n);
  // Through plain pointers: a store to an element's position could otherwise be any row's.
  vx::Element* const* const els = elements_.data();
  float *const atX = atX_.data(), *const atY = atY_.data();
  float *const nextX = nextX_.data(), *const nextY = nextY_.data();
  for (size_t i = 0; i < n; ++i) {
    const vx::Element* e = els[i];
    atX[i] = e ? e->x : 0, atY[i] = e ? e->y : 0;
  }
  const uint32_t drawn = stepAxis(atX, nextX, balls.velX.data(), balls.reverseX.data(),
                                  drawX_.data(), n, rect.x, rect.right()) |
                         stepAxis(atY, nextY, balls.velY.data(), balls.reverseY.data(),
                                  drawY_.data(), n, rect.y, rect.bottom());
  for (size_t i = 0; drawn && i < n; ++i) {
    if (drawX_[i]) {
      balls.reverseX[i] = 0;
      balls.velX[i] = fraction(game) * vel * vel + 0.5f;
      nextX[i] = atX[i] + vel;
    }
    if (drawY_[i]) {
      balls.reverseY[i] = 0;
      balls.velY[i] = fraction(game) * vel * vel + 0.5f;
      nextY[i] = atY[i] + balls.velY[i];
    }
  }
  for (size_t i = 0; i < n; ++i)
    if (vx::Element* e = els[i]) e->x = nextX[i], e->y = nextY[i];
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
