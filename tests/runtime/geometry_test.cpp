/*
 * Checks the geometry that hits and collisions rest on: rectangles overlap only by sharing area,
 * in either order of arguments, and a shape's hit test follows its outline.
 */
#include "platform/runtime/geometry.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(Overlap, NeedsAnAreaInCommon) {
  struct Case {
    Rect a, b;
    bool overlap;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, true},
      {{0, 0, 10, 10}, {10, 0, 10, 10}, false},  // edges touch: no area
      {{0, 0, 10, 10}, {0, 10, 10, 10}, false},
      {{0, 0, 10, 10}, {10, 10, 5, 5}, false},  // corners touch
      {{0, 0, 10, 10}, {2, 2, 1, 1}, true},     // inside
      {{0, 0, 10, 10}, {3, -5, 1, 30}, true},   // crossing
      {{0, 0, 10, 10}, {20, 20, 5, 5}, false},
      {{0, 0, 10, 10}, {5, 5, 0, 0}, false},  // an empty rectangle overlaps nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overlaps(c.a, c.b), c.overlap) << c.b.x << "," << c.b.y;
    EXPECT_EQ(overlaps(c.b, c.a), c.overlap);
  }
}

TEST(Shape, HitFollowsTheShape) {
  // Measured from the centre (50, 25) in radii, (2, 2) gives 0.96² + 0.92², about 1.77, and past 1
  // is outside.
  Shape ellipse{.type = ShapeType::Ellipse, .box = {0, 0, 100, 50}};
  EXPECT_TRUE(ellipse.hit({50, 25}));
  EXPECT_FALSE(ellipse.hit({2, 2}));  // inside the box, outside the ellipse
  Shape tri{.type = ShapeType::Polygon, .points = {{0, 0}, {100, 0}, {0, 100}}};
  EXPECT_TRUE(tri.hit({10, 10}));
  // The slanted edge is x + y = 100; this point's sum is 180.
  EXPECT_FALSE(tri.hit({90, 90}));
  EXPECT_EQ(tri.bounds(), (Rect{0, 0, 100, 100}));
}

}  // namespace
}  // namespace vx
