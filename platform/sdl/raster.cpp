#include "platform/sdl/raster.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>
#include <unordered_map>

#include "platform/runtime/stage.h"
#include "platform/runtime/text.h"

namespace vx::sdl {

Canvas::Canvas(int w, int h, Color bg)
    : width(std::max(w, 0)),
      height(std::max(h, 0)),
      pixels(size_t(width) * height, 0xff000000u | bg.r << 16 | bg.g << 8 | bg.b) {}

// ---------------------------------------------------------------------------------------------
// Fonts

namespace {

bool fontconfigMatch(FcConfig*& config, const std::string& wanted, std::string& file,
                     std::string& error) {
  if (!config) config = FcInitLoadConfigAndFonts();
  if (!config) {
    error = "fontconfig could not be initialised";
    return false;
  }
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(wanted.c_str()));
  if (!pattern) {
    error = "not a font pattern: " + wanted;
    return false;
  }
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcChar8* path = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
    file = reinterpret_cast<const char*>(path);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  if (file.empty()) {
    error = "no font matches \"" + wanted + "\" (install fonts-dejavu-core or set VEXALO_FONT)";
    return false;
  }
  return true;
}

}  // namespace

namespace {

// A value meant as a file rather than a fontconfig pattern: it names a folder or a font file's
// extension.
bool meantAsFile(const std::string& value) {
  auto dot = value.rfind('.');
  std::string ext = dot == std::string::npos ? "" : value.substr(dot);
  for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return value.find('/') != std::string::npos || ext == ".ttf" || ext == ".otf" || ext == ".ttc" ||
         ext == ".pfb";
}

}  // namespace

bool FontFiles::locate(FontFiles& out, std::string& error) {
  out = {};
  const char* envRegular = std::getenv("VEXALO_FONT");
  const char* envBold = std::getenv("VEXALO_FONT_BOLD");
  // A file named but missing is an error that names it, for either face alike: falling back
  // to another font would draw a game its player did not ask for.
  for (auto [name, value] : {std::pair{"VEXALO_FONT", envRegular}, {"VEXALO_FONT_BOLD", envBold}}) {
    std::error_code ec;
    if (value && *value && meantAsFile(value) && !std::filesystem::is_regular_file(value, ec)) {
      error = std::string(name) + ": no font file " + value;
      return false;
    }
  }
  auto isFile = [](const char* s) {
    std::error_code ec;
    return s && *s && std::filesystem::is_regular_file(s, ec);
  };
  FcConfig* config = nullptr;
  bool ok = true;
  std::string regularWanted = envRegular && *envRegular ? envRegular : "DejaVu Sans";
  if (isFile(envRegular))
    out.regular = envRegular;
  else
    ok = fontconfigMatch(config, regularWanted, out.regular, error);
  if (ok) {
    if (isFile(envBold)) {
      out.bold = envBold;
    } else if (envBold && *envBold) {
      ok = fontconfigMatch(config, envBold, out.bold, error);
    } else if (isFile(envRegular)) {
      // One file given and no bold face for it: the bold texts are emboldened by the renderer.
      out.bold = out.regular;
      out.syntheticBold = true;
    } else {
      ok = fontconfigMatch(config, regularWanted + ":weight=bold", out.bold, error);
      if (ok && out.bold == out.regular) out.syntheticBold = true;
    }
  }
  if (config) FcConfigDestroy(config);
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Coverage rasterizer
//
// Every shape becomes closed contours in device pixels. Their edges are accumulated as signed
// areas per pixel (the exact area of each pixel left of an edge), and a running sum along each row
// gives the coverage: exact antialiasing for any polygon, holes included, in one pass over the
// shape's box. A shape made of several pieces (a polyline's segments and round joins) joins them
// by the larger coverage, so overlaps neither darken nor leave seams.

namespace {

struct Pt {
  float x, y;
};
using Contour = std::vector<Pt>;

constexpr float kPi = 3.14159265358979f;

int arcSegments(float radius) {
  // Segments short enough that the chord strays at most a sixth of a pixel from the curve.
  if (radius < 0.5f) return 8;
  const float tol = 0.16f;
  float step = 2 * std::acos(std::max(-1.0f, 1 - tol / radius));
  return std::clamp(int(std::ceil(2 * kPi / step)), 8, 1024);
}

// Chords cut inside a curve; pushing the points out by this much keeps the area the curve's, so
// a small disc is not visibly smaller than its big self.
float chordCompensation(float step) {
  return std::sqrt(step / std::sin(step));
}

Contour ellipse(float cx, float cy, float rx, float ry) {
  const int n = arcSegments(std::max(rx, ry));
  const float k = chordCompensation(2 * kPi / float(n));
  Contour c(n);
  for (int i = 0; i < n; ++i) {
    float t = 2 * kPi * float(i) / float(n);
    c[i] = {cx + k * rx * std::cos(t), cy + k * ry * std::sin(t)};
  }
  return c;
}

Contour roundedRect(float x, float y, float w, float h, float r) {
  r = std::clamp(r, 0.0f, std::min(w, h) / 2);
  if (r <= 0.01f) return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  const int n = std::max(2, arcSegments(r) / 4);
  const float k = chordCompensation(kPi / 2 / float(n));
  const Pt centres[4] = {
      {x + r, y + r}, {x + w - r, y + r}, {x + w - r, y + h - r}, {x + r, y + h - r}};
  Contour c;
  c.reserve(4 * (n + 1));
  for (int q = 0; q < 4; ++q) {
    float start = kPi + float(q) * kPi / 2;  // left-top, top-right, right-bottom, bottom-left
    for (int i = 0; i <= n; ++i) {
      float t = start + (kPi / 2) * float(i) / float(n);
      const float ri = i == 0 || i == n ? r : r * k;  // the ends stay on the straight sides
      c.push_back({centres[q].x + ri * std::cos(t), centres[q].y + ri * std::sin(t)});
    }
  }
  return c;
}

Contour reversed(Contour c) {
  std::reverse(c.begin(), c.end());
  return c;
}

// The outline of a closed polygon's stroke as two contours (one each side, opposite ways round),
// with mitred corners that turn into bevels where a mitre would be longer than four half-widths.
std::vector<Contour> polygonStroke(const std::vector<Pt>& in, float hw) {
  std::vector<Pt> p;
  for (const Pt& q : in)
    if (p.empty() || std::hypot(q.x - p.back().x, q.y - p.back().y) > 1e-4f) p.push_back(q);
  while (p.size() > 1 && std::hypot(p[0].x - p.back().x, p[0].y - p.back().y) <= 1e-4f)
    p.pop_back();
  if (p.size() < 2) return {};
  const size_t n = p.size();
  auto normal = [&](size_t a, size_t b) {
    float dx = p[b].x - p[a].x, dy = p[b].y - p[a].y, len = std::hypot(dx, dy);
    return Pt{-dy / len, dx / len};
  };
  Contour left, right;
  for (size_t i = 0; i < n; ++i) {
    Pt n0 = normal((i + n - 1) % n, i), n1 = normal(i, (i + 1) % n);
    Pt m{n0.x + n1.x, n0.y + n1.y};
    float ml = std::hypot(m.x, m.y);
    float cosHalf = ml / 2;  // cosine of half the turn between the two edges
    if (cosHalf > 0.25f) {
      float k = hw / (ml * cosHalf);
      left.push_back({p[i].x + m.x * k, p[i].y + m.y * k});
      right.push_back({p[i].x - m.x * k, p[i].y - m.y * k});
    } else {
      left.push_back({p[i].x + n0.x * hw, p[i].y + n0.y * hw});
      left.push_back({p[i].x + n1.x * hw, p[i].y + n1.y * hw});
      right.push_back({p[i].x - n0.x * hw, p[i].y - n0.y * hw});
      right.push_back({p[i].x - n1.x * hw, p[i].y - n1.y * hw});
    }
  }
  return {left, reversed(right)};
}

inline uint32_t rgbOf(Color c) {
  return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// Source over an opaque pixel, with a in 0..256; red and blue are blended in one multiply.
inline uint32_t blendPixel(uint32_t d, uint32_t rgb, uint32_t a) {
  const uint32_t rb = (((rgb & 0xff00ff) * a + (d & 0xff00ff) * (256 - a)) >> 8) & 0xff00ff;
  const uint32_t g = (((rgb & 0x00ff00) * a + (d & 0x00ff00) * (256 - a)) >> 8) & 0x00ff00;
  return 0xff000000u | rb | g;
}

// The accumulation buffer covers the whole canvas and is kept all zero between shapes: turning
// it into coverage clears it again, so a shape costs only its own box.
class Rasterizer {
 public:
  void begin(int canvasW, int canvasH) {
    if (canvasW != w_ || canvasH != h_) {
      w_ = canvasW;
      h_ = canvasH;
      acc_.assign(size_t(w_ + 2) * h_, 0.0f);
    }
    l_ = t_ = 1e30f;
    r_ = b_ = -1e30f;
  }

  void add(const Contour& c) {
    for (size_t i = 0; i < c.size(); ++i) {
      const Pt& a = c[i];
      segment(a, c[(i + 1) % c.size()]);
      l_ = std::min(l_, a.x), r_ = std::max(r_, a.x), t_ = std::min(t_, a.y),
      b_ = std::max(b_, a.y);
    }
  }
  void add(const std::vector<Contour>& cs) {
    for (const Contour& c : cs) add(c);
  }

  // Turns what was added into coverage and hands it over in runs of equal coverage,
  // `out.span(y, x, n, coverage)` (uncovered runs are skipped), leaving the buffer zero. Inside a
  // shape no edge adds anything, so most of its pixels come as a few long runs.
  template <class Out>
  void resolve(Out& out) {
    if (r_ < l_) return;
    const int cl = std::clamp(int(std::floor(l_)), 0, w_);
    const int cr = std::clamp(int(std::ceil(r_)) + 2, 0, w_ + 2);
    const int rt = std::clamp(int(std::floor(t_)), 0, h_);
    const int rb = std::clamp(int(std::ceil(b_)) + 1, 0, h_);
    const int end = std::min(cr, w_);
    for (int y = rt; y < rb; ++y) {
      float* acc = &acc_[size_t(y) * (w_ + 2)];
      float sum = 0;
      for (int x = cl; x < end;) {
        sum += acc[x];
        acc[x] = 0;
        int run = 1;
        while (x + run < end && acc[x + run] == 0) ++run;
        const float c = std::min(1.0f, std::fabs(sum));
        if (c > 0.002f) out.span(y, x, run, c);
        x += run;
      }
      for (int x = end; x < cr; ++x) acc[x] = 0;
    }
  }

 private:
  // An edge in canvas pixels: cut where it leaves the canvas's columns, and the parts beyond
  // pressed flat against its sides, where they still count for the pixels to their right.
  void segment(Pt a, Pt b) {
    if (a.y == b.y) return;
    if (std::max(a.y, b.y) <= 0 || std::min(a.y, b.y) >= float(h_)) return;
    const float W = float(w_);
    if (a.x >= 0 && b.x >= 0 && a.x <= W && b.x <= W) {
      line(a, b);
      return;
    }
    float ts[4] = {0, 1, 1, 1};
    int n = 1;
    if ((a.x < 0) != (b.x < 0)) ts[n++] = -a.x / (b.x - a.x);
    if ((a.x < W) != (b.x < W)) ts[n++] = (W - a.x) / (b.x - a.x);
    ts[n++] = 1;
    if (n == 4 && ts[1] > ts[2]) std::swap(ts[1], ts[2]);
    auto at = [&](float t) {
      return Pt{std::clamp(a.x + (b.x - a.x) * t, 0.0f, W), a.y + (b.y - a.y) * t};
    };
    for (int i = 0; i + 1 < n; ++i)
      if (ts[i + 1] > ts[i]) line(at(ts[i]), at(ts[i + 1]));
  }

  // Adds the signed area that the edge leaves to its right, pixel by pixel, row by row.
  void line(Pt p0, Pt p1) {
    if (p0.y == p1.y) return;
    float dir = 1;
    if (p0.y > p1.y) {
      std::swap(p0, p1);
      dir = -1;
    }
    const float dxdy = (p1.x - p0.x) / (p1.y - p0.y);
    const float ys = std::max(p0.y, 0.0f), ye = std::min(p1.y, float(h_));
    if (ys >= ye) return;
    const float W = float(w_);
    float x = p0.x + (ys - p0.y) * dxdy;
    const int stride = w_ + 2;
    for (int y = int(ys); y < int(std::ceil(ye)) && y < h_; ++y) {
      float* row = &acc_[size_t(y) * stride];
      const float dy = std::min(float(y + 1), ye) - std::max(float(y), ys);
      const float xnext = x + dxdy * dy;
      const float d = dy * dir;
      const float xa = std::clamp(std::min(x, xnext), 0.0f, W);
      const float xb = std::clamp(std::max(x, xnext), 0.0f, W);
      const float xaFloor = std::floor(xa), xbCeil = std::ceil(xb);
      const int ia = int(xaFloor), ib = int(xbCeil);
      if (ib <= ia + 1) {
        // The edge stays within one pixel column in this row.
        const float xm = 0.5f * (xa + xb) - xaFloor;
        row[ia] += d - d * xm;
        row[ia + 1] += d * xm;
      } else {
        const float s = 1 / (xb - xa);
        const float fa = xa - xaFloor;
        const float a0 = 0.5f * s * (1 - fa) * (1 - fa);
        const float fb = xb - xbCeil + 1;
        const float am = 0.5f * s * fb * fb;
        row[ia] += d * a0;
        if (ib == ia + 2) {
          row[ia + 1] += d * (1 - a0 - am);
        } else {
          const float a1 = s * (1.5f - fa);
          row[ia + 1] += d * (a1 - a0);
          for (int xi = ia + 2; xi < ib - 1; ++xi) row[xi] += d * s;
          const float a2 = a1 + float(ib - ia - 3) * s;
          row[ib - 1] += d * (1 - a2 - am);
        }
        row[ib] += d * am;
      }
      x = xnext;
    }
  }

  int w_ = 0, h_ = 0;
  float l_ = 0, t_ = 0, r_ = 0, b_ = 0;
  std::vector<float> acc_;
};

// Blends runs of covered pixels in one colour onto the canvas.
struct PixelBlender {
  Canvas& canvas;
  uint32_t rgb;
  float alpha;  // the colour's alpha times the item's
  void span(int y, int x, int n, float cov) const {
    if (cov <= 0.002f) return;
    uint32_t* d = &canvas.pixels[size_t(y) * canvas.width + x];
    if (alpha >= 0.999f && cov >= 0.998f) {
      std::fill_n(d, n, 0xff000000u | rgb);
      return;
    }
    const uint32_t a = uint32_t(cov * alpha * 256 + 0.5f);
    for (int i = 0; i < n; ++i) d[i] = blendPixel(d[i], rgb, a);
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Painter

namespace {

// Layout metrics come from faces this large and unhinted, where advances are as good as exact
// and scale linearly to any size.
constexpr int kLayoutPx = 256;
// Device faces are opened in quarter pixels: the point size in quarters at 18 dpi.
constexpr int kQuarterDpi = 18;

struct LineKey {
  bool bold;
  int quarterPx;
  std::string text;
  bool operator<(const LineKey& o) const {
    return std::tie(bold, quarterPx, text) < std::tie(o.bold, o.quarterPx, o.text);
  }
};

}  // namespace

struct Painter::Impl {
  FontFiles files;
  std::string error;
  bool ttfStarted = false;
  TTF_Font* layoutFace[2] = {nullptr, nullptr};
  struct Face {
    TTF_Font* font = nullptr;
    uint64_t used = 0;
  };
  std::map<std::pair<bool, int>, Face> faces;
  struct Rendered {
    SDL_Surface* surface = nullptr;
    int width = 0;  // advance width of the line
    uint64_t used = 0;
  };
  std::map<LineKey, Rendered> lines;
  std::unordered_map<std::string, TextLayout> layouts;
  uint64_t paints = 0;
  Rasterizer raster;
  std::vector<float> joined;  // a polyline's pieces, joined by the larger coverage

  Impl() {
    if (!FontFiles::locate(files, error)) return;
    if (TTF_Init() != 0) {  // counted: every painter starts and ends its own use
      error = std::string("SDL_ttf: ") + TTF_GetError();
      return;
    }
    ttfStarted = true;
    for (int b = 0; b < 2; ++b) {
      layoutFace[b] = open(b == 1, kLayoutPx * 4, TTF_HINTING_NONE);
      if (!layoutFace[b]) return;
    }
  }

  ~Impl() {
    for (auto& [key, r] : lines) SDL_FreeSurface(r.surface);
    for (auto& [key, f] : faces) TTF_CloseFont(f.font);
    for (TTF_Font* f : layoutFace)
      if (f) TTF_CloseFont(f);
    if (ttfStarted) TTF_Quit();
  }

  TTF_Font* open(bool bold, int quarterPx, int hinting) {
    const std::string& file = bold ? files.bold : files.regular;
    TTF_Font* f = TTF_OpenFontDPI(file.c_str(), quarterPx, kQuarterDpi, kQuarterDpi);
    if (!f) {
      error = "cannot open font " + file + ": " + TTF_GetError();
      return nullptr;
    }
    TTF_SetFontHinting(f, hinting);
    TTF_SetFontKerning(f, 1);
    if (bold && files.syntheticBold) TTF_SetFontStyle(f, TTF_STYLE_BOLD);
    return f;
  }

  bool ok() const { return layoutFace[0] && layoutFace[1]; }

  TTF_Font* face(bool bold, int quarterPx) {
    auto key = std::make_pair(bold, quarterPx);
    auto it = faces.find(key);
    if (it != faces.end()) {
      it->second.used = paints;
      return it->second.font;
    }
    // Light hinting: crisp stems at small sizes, half the first-draw cost of subpixel placement.
    TTF_Font* f = open(bold, quarterPx, TTF_HINTING_LIGHT);
    if (f) faces[key] = {f, paints};
    return f;
  }

  float measure(const std::string& s, float size, bool bold) {
    if (s.empty() || !ok()) return 0;
    int w = 0, h = 0;
    if (TTF_SizeUTF8(layoutFace[bold], s.c_str(), &w, &h) != 0) return 0;
    return float(w) * size / kLayoutPx;
  }

  TextLayout layout(const Shape& s) {
    std::string key = s.text;
    key += '\0';
    key += std::to_string(s.fontSize) + (s.bold ? "b" : "r") + (s.wrap ? "w" : "n") +
           std::to_string(s.box.w);
    auto it = layouts.find(key);
    if (it != layouts.end()) return it->second;
    TextLayout out;
    if (ok()) {
      out.lineHeight = float(TTF_FontLineSkip(layoutFace[s.bold])) * s.fontSize / kLayoutPx;
      out.ascent = float(TTF_FontAscent(layoutFace[s.bold])) * s.fontSize / kLayoutPx;
      auto width = [&](const std::string& line) { return measure(line, s.fontSize, s.bold); };
      LineBreaks b = breakLines(s.text, s.box.w, s.wrap, width);
      for (std::string& line : b.lines) {
        const float w = width(line);
        out.lines.push_back({std::move(line), w});
      }
      out.brokenWord = b.brokenWord;
      out.ellipsized = b.ellipsized;
    }
    if (layouts.size() > 2048) layouts.clear();
    layouts.emplace(std::move(key), out);
    return out;
  }

  Rendered* render(bool bold, int quarterPx, const std::string& text) {
    auto [it, fresh] = lines.try_emplace(LineKey{bold, quarterPx, text});
    Rendered& r = it->second;
    r.used = paints;
    if (!fresh) return r.surface ? &r : nullptr;
    TTF_Font* f = face(bold, quarterPx);
    if (!f) return nullptr;
    r.surface = TTF_RenderUTF8_Blended(f, text.c_str(), SDL_Color{255, 255, 255, 255});
    if (r.surface && r.surface->format->format != SDL_PIXELFORMAT_ARGB8888) {
      SDL_Surface* converted = SDL_ConvertSurfaceFormat(r.surface, SDL_PIXELFORMAT_ARGB8888, 0);
      SDL_FreeSurface(r.surface);
      r.surface = converted;
    }
    int h = 0;
    if (TTF_SizeUTF8(f, text.c_str(), &r.width, &h) != 0) r.width = r.surface ? r.surface->w : 0;
    return r.surface ? &r : nullptr;
  }

  void drawText(const Shape& s, float alpha, Canvas& canvas, float scale) {
    if (!ok() || s.text.empty()) return;
    const TextLayout l = layout(s);
    const int quarterPx = std::max(1, int(std::lround(s.fontSize * scale * 4)));
    TTF_Font* f = face(s.bold, quarterPx);
    if (!f) return;
    const float top = s.middle ? s.box.y + (s.box.h - l.height()) / 2 : s.box.y;
    const float a = alpha * float(s.fill.a) / 255.0f;
    // A text never strays far from its box, as a text field clips what does not fit: a name
    // longer than any the game lets one type still stays out of the next column. The margin
    // leaves room for accents, descenders and overhanging letters of texts that do fit.
    const float m = 0.25f * s.fontSize;
    const Clip clip{int(std::floor((s.box.x - m) * scale)), int(std::floor((s.box.y - m) * scale)),
                    int(std::ceil((s.box.right() + m) * scale)),
                    int(std::ceil((s.box.bottom() + m) * scale))};
    for (size_t i = 0; i < l.lines.size(); ++i) {
      const std::string& text = l.lines[i].text;
      if (text.find_first_not_of(' ') == std::string::npos) continue;
      Rendered* r = render(s.bold, quarterPx, text);
      if (!r) continue;
      const float baseline = (top + float(i) * l.lineHeight + l.ascent) * scale;
      float x = s.box.x * scale;
      if (s.align == Align::Center) x = (s.box.x + s.box.w / 2) * scale - float(r->width) / 2;
      if (s.align == Align::Right) x = s.box.right() * scale - float(r->width);
      blit(*r->surface, int(std::lround(x)), int(std::lround(baseline)) - TTF_FontAscent(f), s.fill,
           a, clip, canvas);
    }
  }

  struct Clip {
    int x0, y0, x1, y1;  // device pixels, x1 and y1 excluded
  };

  static void blit(const SDL_Surface& src, int ox, int oy, Color c, float alpha, const Clip& clip,
                   Canvas& canvas) {
    const int x0 = std::max({0, -ox, clip.x0 - ox}), y0 = std::max({0, -oy, clip.y0 - oy});
    const int x1 = std::min({src.w, canvas.width - ox, clip.x1 - ox});
    const int y1 = std::min({src.h, canvas.height - oy, clip.y1 - oy});
    const uint32_t ashift = src.format->Ashift;
    const uint32_t rgb = rgbOf(c);
    const float k = alpha * 256.0f / 255.0f;
    for (int y = y0; y < y1; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(
          static_cast<const uint8_t*>(src.pixels) + size_t(y) * src.pitch);
      uint32_t* dst = &canvas.pixels[size_t(y + oy) * canvas.width + ox];
      for (int x = x0; x < x1; ++x) {
        const uint32_t cov = row[x] >> ashift & 255;
        if (cov) dst[x] = blendPixel(dst[x], rgb, uint32_t(float(cov) * k + 0.5f));
      }
    }
  }

  void fill(const std::vector<Contour>& contours, Color c, float alpha, Canvas& canvas) {
    if (!c.visible()) return;
    raster.begin(canvas.width, canvas.height);
    raster.add(contours);
    PixelBlender out{canvas, rgbOf(c), alpha * float(c.a) / 255.0f};
    raster.resolve(out);
  }

  // An axis-aligned box needs no edges: its coverage is the overlap of each pixel with it.
  void fillBox(float x0, float y0, float x1, float y1, Color c, float alpha, Canvas& canvas) {
    if (!c.visible()) return;
    const int ix0 = std::max(0, int(std::floor(x0))),
              ix1 = std::min(canvas.width, int(std::ceil(x1)));
    const int iy0 = std::max(0, int(std::floor(y0))),
              iy1 = std::min(canvas.height, int(std::ceil(y1)));
    if (ix0 >= ix1 || iy0 >= iy1) return;
    auto overlap = [](int i, float a, float b) {
      return std::clamp(std::min(float(i + 1), b) - std::max(float(i), a), 0.0f, 1.0f);
    };
    const PixelBlender out{canvas, rgbOf(c), alpha * float(c.a) / 255.0f};
    const float left = overlap(ix0, x0, x1), right = overlap(ix1 - 1, x0, x1);
    for (int y = iy0; y < iy1; ++y) {
      const float cy = overlap(y, y0, y1);
      if (ix1 - ix0 == 1) {
        out.span(y, ix0, 1, std::clamp(x1 - x0, 0.0f, 1.0f) * cy);
        continue;
      }
      // Columns between the first and the last lie wholly inside the box.
      out.span(y, ix0, 1, left * cy);
      out.span(y, ix0 + 1, ix1 - ix0 - 2, cy);
      out.span(y, ix1 - 1, 1, right * cy);
    }
  }

  void drawShape(const Shape& s, float alpha, Canvas& canvas, float k) {
    const Rect b{s.box.x * k, s.box.y * k, s.box.w * k, s.box.h * k};
    const float hw = s.strokeWidth * k / 2;
    const bool stroke = s.stroke.visible() && s.strokeWidth > 0;
    std::vector<Pt> pts;
    for (const Point& p : s.points) pts.push_back({p.x * k, p.y * k});
    switch (s.type) {
      case ShapeType::Rect: {
        const float r = s.radius * k;
        if (!b.empty() && r <= 0.01f)
          fillBox(b.x, b.y, b.right(), b.bottom(), s.fill, alpha, canvas);
        else if (!b.empty())
          fill({roundedRect(b.x, b.y, b.w, b.h, r)}, s.fill, alpha, canvas);
        if (stroke && b.w >= 0 && b.h >= 0) {
          std::vector<Contour> ring{
              roundedRect(b.x - hw, b.y - hw, b.w + 2 * hw, b.h + 2 * hw, r > 0 ? r + hw : 0)};
          if (b.w > 2 * hw && b.h > 2 * hw)
            ring.push_back(reversed(roundedRect(b.x + hw, b.y + hw, b.w - 2 * hw, b.h - 2 * hw,
                                                std::max(0.0f, r - hw))));
          fill(ring, s.stroke, alpha, canvas);
        }
        break;
      }
      case ShapeType::Ellipse: {
        const float cx = b.x + b.w / 2, cy = b.y + b.h / 2, rx = b.w / 2, ry = b.h / 2;
        if (!b.empty()) fill({ellipse(cx, cy, rx, ry)}, s.fill, alpha, canvas);
        if (stroke) {
          std::vector<Contour> ring{ellipse(cx, cy, rx + hw, ry + hw)};
          if (rx > hw && ry > hw) ring.push_back(reversed(ellipse(cx, cy, rx - hw, ry - hw)));
          fill(ring, s.stroke, alpha, canvas);
        }
        break;
      }
      case ShapeType::Polygon:
        if (pts.size() >= 3) fill({pts}, s.fill, alpha, canvas);
        if (stroke) fill(polygonStroke(pts, hw), s.stroke, alpha, canvas);
        break;
      case ShapeType::Line:
        if (stroke) strokeLine(pts, hw, s.stroke, alpha, canvas);
        break;
      case ShapeType::Text:
        if (s.fill.visible()) drawText(s, alpha, canvas, k);
        break;
    }
  }

  // An open polyline with round caps and joins: a box per segment and a disc per point.
  void strokeLine(const std::vector<Pt>& p, float hw, Color c, float alpha, Canvas& canvas) {
    if (p.empty()) return;
    std::vector<std::vector<Contour>> pieces;
    for (const Pt& q : p) pieces.push_back({ellipse(q.x, q.y, hw, hw)});
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      const float dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y, len = std::hypot(dx, dy);
      if (len <= 1e-4f) continue;
      const float nx = -dy / len * hw, ny = dx / len * hw;
      pieces.push_back({{{p[i].x + nx, p[i].y + ny},
                         {p[i + 1].x + nx, p[i + 1].y + ny},
                         {p[i + 1].x - nx, p[i + 1].y - ny},
                         {p[i].x - nx, p[i].y - ny}}});
    }
    float t = 1e30f, b = -1e30f;
    for (const Pt& q : p) t = std::min(t, q.y - hw), b = std::max(b, q.y + hw);
    const int y0 = std::max(0, int(std::floor(t))),
              y1 = std::min(canvas.height, int(std::ceil(b)) + 1);
    if (y0 >= y1) return;
    const size_t w = size_t(canvas.width);
    joined.assign(w * size_t(y1 - y0), 0.0f);
    for (auto& piece : pieces) {
      raster.begin(canvas.width, canvas.height);
      raster.add(piece);
      struct {
        std::vector<float>& joined;
        size_t w;
        int y0, y1;
        void span(int y, int x, int n, float cov) {
          if (y < y0 || y >= y1) return;
          float* j = &joined[size_t(y - y0) * w + size_t(x)];
          for (int i = 0; i < n; ++i) j[i] = std::max(j[i], cov);
        }
      } join{joined, w, y0, y1};
      raster.resolve(join);
    }
    const PixelBlender out{canvas, rgbOf(c), alpha * float(c.a) / 255.0f};
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < canvas.width; ++x)
        if (float j = joined[size_t(y - y0) * w + size_t(x)]; j > 0) out.span(y, x, 1, j);
  }

  void paint(const DrawList& list, Canvas& canvas, float scale) {
    ++paints;
    for (const DrawItem& item : list) {
      const float alpha = std::clamp(item.alpha, 0.0f, 1.0f);
      if (alpha > 0) drawShape(item.shape, alpha, canvas, scale);
    }
    // Keep what the last two frames used; a window shows the same texts frame after frame, and a
    // window being resized does not pile up faces of every size it passed through.
    auto stale = [&](const auto& entry) { return entry.second.used + 1 < paints; };
    std::erase_if(faces, [&](const auto& f) {
      if (!stale(f)) return false;
      TTF_CloseFont(f.second.font);
      return true;
    });
    std::erase_if(lines, [&](const auto& l) {
      if (!stale(l)) return false;
      SDL_FreeSurface(l.second.surface);
      return true;
    });
  }
};

Painter::Painter() : impl_(std::make_unique<Impl>()) {}
Painter::~Painter() = default;

bool Painter::ready(std::string& error) const {
  if (impl_->ok()) return true;
  error = impl_->error;
  return false;
}

void Painter::paint(const DrawList& list, Canvas& canvas, float scale) {
  impl_->paint(list, canvas, scale);
}

TextLayout Painter::layout(const Shape& text) {
  return impl_->layout(text);
}

float Painter::measure(const std::string& line, float size, bool bold) {
  return impl_->measure(line, size, bold);
}

// ---------------------------------------------------------------------------------------------
// PNG

bool writePng(const Canvas& canvas, const std::string& path, std::string& error) {
  std::vector<uint8_t> rgb(size_t(canvas.width) * canvas.height * 3);
  for (size_t i = 0; i < canvas.pixels.size(); ++i) {
    const uint32_t p = canvas.pixels[i];
    rgb[3 * i] = p >> 16 & 255;
    rgb[3 * i + 1] = p >> 8 & 255;
    rgb[3 * i + 2] = p & 255;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(canvas.width);
  image.height = png_uint_32(canvas.height);
  image.format = PNG_FORMAT_RGB;
  // Written beside the target and renamed over it, so nobody ever sees half a picture.
  const std::string tmp = path + ".tmp";
  if (!png_image_write_to_file(&image, tmp.c_str(), 0, rgb.data(), 0, nullptr)) {
    error = "cannot write " + path + ": " + image.message;
    png_image_free(&image);
    std::remove(tmp.c_str());
    return false;
  }
  png_image_free(&image);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": rename failed";
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

bool writePng(const DrawList& list, const std::string& path, std::string& error) {
  static Painter painter;
  if (!painter.ready(error)) return false;
  Canvas canvas(int(Stage::kWidth), int(Stage::kHeight));
  painter.paint(list, canvas, 1);
  return writePng(canvas, path, error);
}

// ---------------------------------------------------------------------------------------------
// UTF-8

size_t codePoints(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void popCodePoint(std::string& s) {
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
  if (!s.empty()) s.pop_back();
}

void appendCapped(std::string& s, const std::string& typed, size_t cap) {
  size_t count = codePoints(s);
  for (size_t i = 0; i < typed.size() && count < cap;) {
    const unsigned char c = typed[i];
    const size_t len = c < 0x80         ? 1
                       : (c >> 5) == 6  ? 2
                       : (c >> 4) == 14 ? 3
                       : (c >> 3) == 30 ? 4
                                        : 0;
    bool ok = len > 0 && i + len <= typed.size();
    for (size_t k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(typed[i + k]) & 0xC0) == 0x80;
    if (!ok) {
      ++i;  // a broken byte is dropped, the rest still counts
      continue;
    }
    if (!(len == 1 && (c < 0x20 || c == 0x7f))) {
      s.append(typed, i, len);
      ++count;
    }
    i += len;
  }
}

}  // namespace vx::sdl
