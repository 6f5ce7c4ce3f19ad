#include "replay/human_limits.h"

#include <cmath>

#include "director/director.h"
#include "platform/runtime/reasons.h"

namespace vexalo {

namespace {

std::string ms(int64_t us) {
  return std::to_string(us / 1000);
}

}  // namespace

void HumanCheck::scene(const std::string& scene, int64_t us) {
  if (scene == scene_) return;
  scene_ = scene;
  shownUs_ = us;
  answered_ = !SceneDirector::baseOf(scene).starts_with("fase");
}

std::string HumanCheck::input(const vx::RunEvent& e, int64_t us) {
  using K = vx::RunKind;
  const bool finger = e.kind == K::FingerDown || e.kind == K::FingerMove || e.kind == K::FingerUp;
  const bool touch = e.kind == K::TouchBegin || e.kind == K::TouchMove || e.kind == K::TouchEnd;
  if ((!finger && !touch) || e.slot < 0 || e.slot >= 10) return {};
  const std::string where = SceneDirector::baseOf(scene_);
  const size_t kind = touch, slot = size_t(e.slot);
  auto& path = path_[kind][slot];
  auto& start = spanStart_[kind][slot];
  if (e.kind == K::FingerDown || e.kind == K::TouchBegin) {
    if (!answered_) {
      answered_ = true;
      if (us - shownUs_ < limits_.leastReactionMs * 1000)
        return vx::reason("tooQuick", {{"scene", where}, {"ms", ms(us - shownUs_)}});
    }
    int64_t& last = lastPressUs_[kind][slot];
    if (pressed_[kind][slot] && us - last < limits_.leastPressIntervalMs * 1000)
      return vx::reason("pressedTwice", {{"ms", ms(us - last)}, {"scene", where}});
    pressed_[kind][slot] = true;
    last = us;
    path.assign(1, {us, e.hx, e.hy});
    start = 0;
    return {};
  }
  if (e.kind == K::FingerUp || e.kind == K::TouchEnd) {
    path.clear();
    return {};
  }
  if (path.empty()) return {};
  path.push_back({us, e.hx, e.hy});
  // The latest point at least a span before this one: jitter between two close samples of a
  // screen says nothing of the finger's speed.
  const int64_t span = limits_.speedSpanMs * 1000;
  while (start + 1 < path.size() && us - path[start + 1].us >= span) ++start;
  const Sample& from = path[start];
  if (us - from.us < span) return {};
  const double px = std::hypot(e.hx - from.hx, e.hy - from.hy) / 2;
  const double speed = px * 1e6 / double(us - from.us);
  if (speed > limits_.greatestSpeed)
    return vx::reason("tooFast", {{"speed", std::to_string(int64_t(speed))}, {"scene", where}});
  return {};
}

}  // namespace vexalo
