// Plain value types of the stage: colours, points, rectangles and the vector shapes that every
// backend draws alike.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vx {

struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;  // a == 0: nothing is drawn
  bool visible() const { return a != 0; }
  friend bool operator==(const Color&, const Color&) = default;
};

struct Point {
  float x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  float right() const { return x + w; }
  float bottom() const { return y + h; }
  bool empty() const { return w <= 0 || h <= 0; }
  bool contains(Point p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
  Rect translated(float dx, float dy) const { return {x + dx, y + dy, w, h}; }
  // Smallest rectangle holding both; an empty rectangle adds nothing.
  Rect united(const Rect& o) const {
    if (o.empty()) return *this;
    if (empty()) return o;
    float l = std::min(x, o.x), t = std::min(y, o.y);
    float r = std::max(right(), o.right()), b = std::max(bottom(), o.bottom());
    return {l, t, r - l, b - t};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Axis-aligned overlap with a non-empty area: rectangles that only touch do not overlap.
inline bool overlaps(const Rect& a, const Rect& b) {
  return std::min(a.right(), b.right()) > std::max(a.x, b.x) &&
         std::min(a.bottom(), b.bottom()) > std::max(a.y, b.y);
}
// Whether a rectangle moved in a straight line from `from` to `to` (of the same size) overlaps
// `b` anywhere on the way, both ends included.
bool overlapsOnTheWay(const Rect& from, const Rect& to, const Rect& b);

enum class ShapeType : uint8_t { Rect, Ellipse, Polygon, Line, Text };
enum class Align : uint8_t { Left, Center, Right };

struct Shape {
  ShapeType type = ShapeType::Rect;
  Rect box;                   // Rect, Ellipse, Text: the shape's box
  float radius = 0;           // Rect: corner radius
  std::vector<Point> points;  // Polygon (closed) and Line (open polyline)
  Color fill;                 // Text: the text colour
  Color stroke;
  float strokeWidth = 0;
  // Text
  std::string text;
  float fontSize = 24;
  bool bold = false;
  Align align = Align::Left;
  bool wrap = true;    // wrap at the box width; otherwise one line per '\n'
  bool middle = true;  // centred vertically in the box; otherwise from its top

  Rect bounds() const;
  bool hit(Point p) const;  // p in the shape's own coordinates
  Shape translated(float dx, float dy) const;
  friend bool operator==(const Shape&, const Shape&) = default;
};

// What a backend draws for one frame: shapes in stage coordinates, back to front.
struct DrawItem {
  Shape shape;
  float alpha = 1;
  bool background = false;  // the scene's background, drawn past the stage's edges too
};
using DrawList = std::vector<DrawItem>;

}  // namespace vx
