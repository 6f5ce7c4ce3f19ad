// The desktop game's drawing: a frame's shapes turned into pixels in software, antialiased, with
// text through SDL2_ttf. The window and the PNG screenshots go through the same code, and none of
// it needs a display or a video driver.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/geometry.h"

namespace vx::sdl {

// Opaque pixels, one 32-bit word each as 0xAARRGGBB (SDL_PIXELFORMAT_ARGB8888), rows top down.
struct Canvas {
  Canvas(int w, int h, Color background = {255, 255, 255, 255});
  int width, height;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// The two faces the game writes with. VEXALO_FONT (and VEXALO_FONT_BOLD) name a font file or a
// fontconfig pattern; otherwise fontconfig finds DejaVu Sans and DejaVu Sans Bold.
struct FontFiles {
  std::string regular, bold;
  bool syntheticBold = false;  // only a regular face was given: embolden it
  static bool locate(FontFiles& out, std::string& error);
};

// One text shape broken into lines, in stage units.
struct TextLayout {
  struct Line {
    std::string text;
    float width = 0;
  };
  std::vector<Line> lines;
  float lineHeight = 0, ascent = 0;
  bool brokenWord = false;  // a word wider than the box had to be cut
  bool ellipsized = false;  // a line of a text that does not wrap was cut and ends in "…"
  float height() const { return lineHeight * float(lines.size()); }
};

// Draws frames. Text is laid out with scale-free metrics (an unhinted large face), so that a text
// breaks into the same lines in a 480 x 800 screenshot and in a window of any size.
class Painter {
 public:
  Painter();
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // False, with the reason, when no font could be opened; shapes still draw, texts do not.
  bool ready(std::string& error) const;

  // Draws `list` (stage coordinates) onto `canvas`, stage pixels scaled by `scale`.
  void paint(const DrawList& list, Canvas& canvas, float scale);

  TextLayout layout(const Shape& text);
  // Width of one line of text at font size `size`, in stage units.
  float measure(const std::string& line, float size, bool bold);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes `canvas` as an RGB PNG; the file appears whole or not at all.
bool writePng(const Canvas& canvas, const std::string& path, std::string& error);
// The PNG of one frame at the stage's size, 480 x 800.
bool writePng(const DrawList& list, const std::string& path, std::string& error);

// UTF-8 helpers for text entry.
size_t codePoints(const std::string& s);
void popCodePoint(std::string& s);
// Appends the code points of `typed` to `s` while it has fewer than `cap`; control characters
// and broken sequences are dropped.
void appendCapped(std::string& s, const std::string& typed, size_t cap);

}  // namespace vx::sdl
