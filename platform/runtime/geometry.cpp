#include "platform/runtime/geometry.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vx {

namespace {

// The times t of the way (0 at its start, 1 at its end) at which [a0, a1] moved by t * d overlaps
// [b0, b1] with some length: an open interval (empty when lo >= hi).
std::pair<float, float> overlapTimes(float a0, float a1, float d, float b0, float b1) {
  constexpr float kAll = std::numeric_limits<float>::infinity();
  if (d == 0) return a0 < b1 && b0 < a1 ? std::pair{-kAll, kAll} : std::pair{kAll, -kAll};
  const float enter = (b0 - a1) / d, leave = (b1 - a0) / d;
  return {std::min(enter, leave), std::max(enter, leave)};
}

}  // namespace

bool overlapsOnTheWay(const Rect& from, const Rect& to, const Rect& b) {
  if (b.empty() || from.empty()) return false;
  if (overlaps(from, b) || overlaps(to, b)) return true;
  const auto [xLo, xHi] = overlapTimes(from.x, from.right(), to.x - from.x, b.x, b.right());
  const auto [yLo, yHi] = overlapTimes(from.y, from.bottom(), to.y - from.y, b.y, b.bottom());
  const float lo = std::max(xLo, yLo), hi = std::min(xHi, yHi);
  return lo < hi && lo < 1 && hi > 0;
}

Rect Shape::bounds() const {
  if (type == ShapeType::Polygon || type == ShapeType::Line) {
    if (points.empty()) return {};
    float l = points[0].x, r = l, t = points[0].y, b = t;
    for (const Point& p : points) {
      l = std::min(l, p.x), r = std::max(r, p.x), t = std::min(t, p.y), b = std::max(b, p.y);
    }
    // Half the stroke lies outside the points. A line counts as at least 1 wide, so a level one
    // from (0, 0) to (10, 0) still gets a box 1 high.
    float pad = type == ShapeType::Line ? std::max(strokeWidth, 1.0f) / 2 : strokeWidth / 2;
    return {l - pad, t - pad, r - l + 2 * pad, b - t + 2 * pad};
  }
  float pad = strokeWidth / 2;
  return {box.x - pad, box.y - pad, box.w + 2 * pad, box.h + 2 * pad};
}

bool Shape::hit(Point p) const {
  switch (type) {
    case ShapeType::Ellipse: {
      if (box.empty()) return false;
      float rx = box.w / 2, ry = box.h / 2;
      float dx = (p.x - box.x - rx) / rx, dy = (p.y - box.y - ry) / ry;
      return dx * dx + dy * dy <= 1;
    }
    case ShapeType::Polygon: {
      bool in = false;
      for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const Point &a = points[i], &b = points[j];
        // Each edge crossed to the right of p flips `in`. The first test also rules out level
        // edges, so the division never meets a zero height.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
          in = !in;
      }
      return in;
    }
    default:
      return bounds().contains(p);
  }
}

Shape Shape::translated(float dx, float dy) const {
  Shape s = *this;
  s.box = box.translated(dx, dy);
  for (Point& p : s.points) p.x += dx, p.y += dy;
  return s;
}

}  // namespace vx
