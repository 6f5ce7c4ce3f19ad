// The software rasterizer: exact coverage at edges, shapes of the right size, clipping at the
// canvas's sides, strokes, alpha, text layout and UTF-8 text entry.
#include "platform/sdl/raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/runtime/text.h"

namespace {

using vx::sdl::Canvas;
using vx::sdl::Painter;

Painter& painter() {
  static Painter p;
  return p;
}

constexpr vx::Color kBlack{0, 0, 0, 255};

// How much black a black-on-white picture holds, in pixels.
double ink(const Canvas& c) {
  double sum = 0;
  for (uint32_t p : c.pixels) sum += (255 - (p & 255)) / 255.0;
  return sum;
}

int grey(const Canvas& c, int x, int y) {
  return int(c.at(x, y) & 255);
}

vx::DrawItem rect(float x, float y, float w, float h, float radius = 0) {
  vx::DrawItem i;
  i.shape.type = vx::ShapeType::Rect;
  i.shape.box = {x, y, w, h};
  i.shape.radius = radius;
  i.shape.fill = kBlack;
  return i;
}

vx::DrawItem ellipse(float x, float y, float w, float h) {
  vx::DrawItem i = rect(x, y, w, h);
  i.shape.type = vx::ShapeType::Ellipse;
  return i;
}

vx::DrawItem stroked(vx::DrawItem i, float width) {
  i.shape.fill = {};
  i.shape.stroke = kBlack;
  i.shape.strokeWidth = width;
  return i;
}

vx::DrawItem path(vx::ShapeType type, std::vector<vx::Point> points) {
  vx::DrawItem i;
  i.shape.type = type;
  i.shape.points = std::move(points);
  i.shape.fill = kBlack;
  return i;
}

Canvas paint(const vx::DrawList& list, int w = 100, int h = 100, float scale = 1) {
  Canvas c(w, h);
  painter().paint(list, c, scale);
  return c;
}

TEST(Raster, EdgesGetTheirExactCoverage) {
  // A box from x 10.5 to 20.5: half of pixel 10 and of pixel 20, all of those between.
  const Canvas c = paint({rect(10.5f, 10, 10, 10)});
  EXPECT_NEAR(grey(c, 10, 15), 128, 2);
  EXPECT_EQ(grey(c, 11, 15), 0);
  EXPECT_NEAR(grey(c, 20, 15), 128, 2);
  EXPECT_EQ(grey(c, 21, 15), 255);
  EXPECT_EQ(grey(c, 9, 15), 255);
  // A diagonal edge cuts its pixels in half.
  const Canvas t = paint({path(vx::ShapeType::Polygon, {{0, 0}, {100, 0}, {0, 100}})});
  EXPECT_NEAR(grey(t, 40, 59), 128, 3);
  EXPECT_NEAR(ink(t), 5000, 5);
}

struct AreaCase {
  const char* what;
  vx::DrawItem item;
  double area;
};

class Area : public testing::TestWithParam<AreaCase> {};

TEST_P(Area, InkMatchesTheShapesArea) {
  const double got = ink(paint({GetParam().item}, 200, 200));
  EXPECT_NEAR(got, GetParam().area, GetParam().area * 0.006 + 1) << GetParam().what;
}

const double kPi = 3.14159265358979;

INSTANTIATE_TEST_SUITE_P(
    Shapes, Area,
    testing::Values(
        AreaCase{"box", rect(20.25f, 30.75f, 100.5f, 40.25f), 100.5 * 40.25},
        AreaCase{"rounded box", rect(20, 20, 120, 80, 20), 120 * 80 - (4 - kPi) * 400},
        AreaCase{"ellipse", ellipse(10, 10, 150, 90), kPi * 75 * 45},
        AreaCase{"ellipse ring", stroked(ellipse(20, 20, 100, 100), 10), kPi*(55 * 55 - 45 * 45)},
        AreaCase{"box ring, square outside", stroked(rect(20, 20, 100, 60), 4), 104 * 64 - 96 * 56},
        AreaCase{"box half off the canvas", rect(-50, 10, 100, 20), 50 * 20},
        AreaCase{"box below and right of the canvas", rect(150, 150, 100, 100), 50 * 50},
        AreaCase{
            "polygon with a notch",
            path(vx::ShapeType::Polygon, {{10, 10}, {110, 10}, {110, 110}, {60, 60}, {10, 110}}),
            100 * 100 - 50 * 100 / 2.0},
        AreaCase{"polygon left of the canvas",
                 path(vx::ShapeType::Polygon, {{-90, 10}, {-10, 10}, {-50, 90}}), 0},
        // Two strokes of 10 meeting at a right angle, with round caps (two half discs) and a
        // round join (a quarter disc outside the corner); their overlap counts once.
        AreaCase{"polyline",
                 stroked(path(vx::ShapeType::Line, {{50, 50}, {150, 50}, {150, 150}}), 10),
                 2 * 1000 - 25 + 1.25 * kPi * 25}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Raster, AStarIsFilledInTheMiddleAsCanvasesDo) {
  // A five-pointed star drawn as one self-crossing outline: the centre winds twice and is filled.
  std::vector<vx::Point> star;
  for (int i = 0; i < 5; ++i) {
    const double a = -kPi / 2 + i * 4 * kPi / 5;
    star.push_back({float(50 + 45 * std::cos(a)), float(50 + 45 * std::sin(a))});
  }
  const Canvas c = paint({path(vx::ShapeType::Polygon, star)});
  EXPECT_EQ(grey(c, 50, 52), 0);
  EXPECT_EQ(grey(c, 50, 20), 0);  // a point
  EXPECT_EQ(grey(c, 5, 95), 255);
}

TEST(Raster, TranslucentStrokeIsEvenAcrossItsJoins) {
  vx::DrawItem line = stroked(path(vx::ShapeType::Line, {{10, 50}, {50, 50}, {90, 50}}), 12);
  line.alpha = 0.5f;
  const Canvas c = paint({line});
  EXPECT_NEAR(grey(c, 30, 50), 128, 2);
  EXPECT_EQ(grey(c, 50, 50), grey(c, 30, 50));  // the join is not darker than the segment
}

TEST(Raster, AlphaOfColourAndItemMultiply) {
  vx::DrawItem half = rect(0, 0, 50, 50);
  half.shape.fill.a = 128;
  half.alpha = 0.5f;
  EXPECT_NEAR(grey(paint({half}), 25, 25), 191, 2);
  vx::DrawItem none = rect(0, 0, 50, 50);
  none.shape.fill.a = 0;
  EXPECT_EQ(grey(paint({none}), 25, 25), 255);
}

TEST(Raster, ScaleDrawsTheSameShapeLarger) {
  const vx::DrawList list{ellipse(10, 10, 30, 20), rect(50, 50, 20, 10, 4)};
  EXPECT_NEAR(ink(paint(list, 200, 200, 2)), 4 * ink(paint(list, 100, 100, 1)), 8);
}

vx::Shape text(const std::string& s, float w, float h, bool wrap = true) {
  vx::Shape t;
  t.type = vx::ShapeType::Text;
  t.text = s;
  t.box = {10, 10, w, h};
  t.fontSize = 20;
  t.wrap = wrap;
  t.fill = kBlack;
  return t;
}

TEST(Text, WrapsAtTheBoxWidthAndKeepsNewlines) {
  auto l = painter().layout(text("Quantos buracos tem uma camiseta?", 160, 100));
  ASSERT_GE(l.lines.size(), 2u);
  for (auto& line : l.lines) EXPECT_LE(line.width, 160.01f) << line.text;
  EXPECT_FALSE(l.brokenWord);
  // DejaVu Sans' own line spacing, which the web page's lines keep too (the table of cases).
  std::ifstream cases(std::string(VEXALO_SOURCE_DIR) + "/tests/runtime/data/text_layout.json");
  std::stringstream table;
  table << cases.rdbuf();
  EXPECT_NEAR(l.lineHeight, 20 * nlohmann::json::parse(table.str())["lineHeight"].get<float>(),
              0.1f);

  auto lines = painter().layout(text("um\ndois", 300, 100, false));
  ASSERT_EQ(lines.lines.size(), 2u);
  EXPECT_EQ(lines.lines[1].text, "dois");

  auto cut = painter().layout(text("Inconstitucionalissimamente", 80, 200));
  EXPECT_TRUE(cut.brokenWord);
  for (auto& line : cut.lines) EXPECT_LE(line.width, 80.01f);
}

TEST(Text, LayoutDoesNotDependOnTheScale) {
  // The same breaks in a screenshot and in a window of any size.
  const vx::Shape t = text("Você consegue vencer todas as pegadinhas?", 150, 120);
  const auto l = painter().layout(t);
  const float w = painter().measure("Você consegue", 20, false);
  EXPECT_NEAR(painter().measure("Você consegue", 40, false), 2 * w, 0.05f);
  EXPECT_EQ(l.lines[0].text, painter().layout(t).lines[0].text);
}

TEST(Text, AccentsAreDrawnInsideTheBoxCentred) {
  vx::DrawItem i;
  i.shape = text("Ação é você", 200, 60, false);
  i.shape.align = vx::Align::Center;
  const Canvas c = paint({i}, 300, 100);
  int left = 300, right = -1, top = 100, bottom = -1;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 300; ++x)
      if (grey(c, x, y) < 128)
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
        bottom = std::max(bottom, y);
  ASSERT_GE(right, 0) << "nothing drawn";
  EXPECT_GE(left, 10);
  EXPECT_LE(right, 210);
  EXPECT_NEAR((left + right) / 2.0, 110, 3);
  EXPECT_GE(top, 10);
  EXPECT_LE(bottom, 70);
  // The accents sit above the letters: the ink starts well above a plain "a" would.
  vx::DrawItem plain = i;
  plain.shape.text = "aaa aaa";
  const Canvas p = paint({plain}, 300, 100);
  int plainTop = 100;
  for (int y = 0; y < 100 && plainTop == 100; ++y)
    for (int x = 0; x < 300; ++x)
      if (grey(p, x, y) < 128) plainTop = y;
  EXPECT_LT(top, plainTop - 3);
}

TEST(Text, StaysNearItsBoxWhenItDoesNotFit) {
  vx::DrawItem i;
  i.shape = text("WWWWWWWWWWWWWWWWWWWWWWWW", 100, 30, false);
  const Canvas c = paint({i}, 400, 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 10 + 100 + 5 + 1; x < 400; ++x) ASSERT_EQ(grey(c, x, y), 255) << x << "," << y;
  int inkNearTheEnd = 0;  // the ellipsis ends the line close to the box's end
  for (int y = 0; y < 60; ++y)
    for (int x = 95; x <= 110; ++x) inkNearTheEnd += grey(c, x, y) < 128;
  EXPECT_GT(inkNearTheEnd, 0);
}

// A line too wide for a box it may not wrap in ends in an ellipsis after whole characters: a
// name in a ranking row never runs into the time column nor stops in the middle of a letter.
TEST(Text, ALineThatDoesNotFitEndsInAnEllipsis) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  for (const std::string& name : {std::string(24, 'W'), "Zoë " + family + family + family + family,
                                  std::string("Beatriz Conceição da Silva Gonçalves")}) {
    const auto l = painter().layout(text(name, 120, 30, false));
    ASSERT_EQ(l.lines.size(), 1u) << name;
    EXPECT_TRUE(l.ellipsized) << name;
    EXPECT_LE(l.lines[0].width, 120.01f) << name;
    const std::string& shown = l.lines[0].text;
    ASSERT_TRUE(shown.ends_with("…")) << shown;
    const std::string kept = shown.substr(0, shown.size() - std::string("…").size());
    EXPECT_EQ(vx::firstCharacters(name, vx::codePointCount(kept)), kept) << shown;
    EXPECT_TRUE(name.starts_with(kept)) << shown;
  }
  const auto fits = painter().layout(text("Bia", 120, 30, false));
  EXPECT_FALSE(fits.ellipsized);
  EXPECT_EQ(fits.lines[0].text, "Bia");
}

TEST(Utf8, TypingCountsCharactersNotBytes) {
  std::string s;
  vx::sdl::appendCapped(s, "Conceição", 24);
  EXPECT_EQ(vx::sdl::codePoints(s), 9u);
  vx::sdl::appendCapped(s, " da Silva Gonçalves Sá", 24);  // 22 more, 15 fit
  EXPECT_EQ(vx::sdl::codePoints(s), 24u);
  EXPECT_EQ(s, "Conceição da Silva Gonça");
  vx::sdl::popCodePoint(s);
  vx::sdl::popCodePoint(s);
  EXPECT_EQ(s, "Conceição da Silva Gon");
  std::string t = "ç";
  vx::sdl::popCodePoint(t);
  EXPECT_EQ(t, "");
  // Control characters and broken sequences never reach the name.
  std::string u;
  vx::sdl::appendCapped(u, "a\tb\n\x7f\xc3(c\xe2\x82", 24);
  EXPECT_EQ(u, "ab(c");
}

}  // namespace

namespace {

TEST(Fonts, FoundThroughFontconfigUnlessVexaloFontSaysOtherwise) {
  struct Case {
    const char* font;  // VEXALO_FONT, or null
    const char* regular;
    const char* bold;
    bool synthetic;
  };
  const char* dir = "/usr/share/fonts/truetype/dejavu/";
  for (const Case& c :
       {Case{nullptr, "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", false},
        Case{"DejaVu Sans Mono", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", false},
        Case{"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "DejaVuSerif.ttf",
             "DejaVuSerif.ttf", true}}) {
    if (c.font)
      setenv("VEXALO_FONT", c.font, 1);
    else
      unsetenv("VEXALO_FONT");
    vx::sdl::FontFiles f;
    std::string error;
    ASSERT_TRUE(vx::sdl::FontFiles::locate(f, error)) << error;
    EXPECT_EQ(f.regular, std::string(dir) + c.regular) << (c.font ? c.font : "default");
    EXPECT_EQ(f.bold, std::string(dir) + c.bold) << (c.font ? c.font : "default");
    EXPECT_EQ(f.syntheticBold, c.synthetic) << (c.font ? c.font : "default");
  }
  unsetenv("VEXALO_FONT");

  // A file named but missing is an error naming it, the regular face and the bold alike.
  struct Missing {
    const char *regular, *bold, *error;
  };
  for (const Missing& m :
       {Missing{"/nowhere/Sans.ttf", nullptr, "VEXALO_FONT: no font file /nowhere/Sans.ttf"},
        Missing{nullptr, "/nowhere/Bold.ttf", "VEXALO_FONT_BOLD: no font file /nowhere/Bold.ttf"},
        Missing{"Sans.otf", nullptr, "VEXALO_FONT: no font file Sans.otf"}}) {
    for (auto [name, value] : {std::pair{"VEXALO_FONT", m.regular}, {"VEXALO_FONT_BOLD", m.bold}})
      value ? setenv(name, value, 1) : unsetenv(name);
    vx::sdl::FontFiles f;
    std::string error;
    EXPECT_FALSE(vx::sdl::FontFiles::locate(f, error));
    EXPECT_EQ(error, m.error);
  }
  unsetenv("VEXALO_FONT");
  unsetenv("VEXALO_FONT_BOLD");
}

}  // namespace
