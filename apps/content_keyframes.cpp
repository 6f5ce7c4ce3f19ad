// vexalo-content-keyframes [--check] DIR: writes the animated clips of the content under DIR as
// an animator would, keyframes and the eases between them, instead of one full frame after
// another. A run of frames that repeat one frame becomes that frame with a "span"; a run of
// frames that move the shapes of the frame before along an ease becomes a "tween" to the run's
// last frame (content/README.md). The expanded frames are those of the files as they were,
// within a twentieth of a pixel. A file with nothing to write that way is left as it is; the
// ones written are put in the compact form below, which keeps a shape on one line.
// --check changes nothing and lists the files it would write (exit 1 if any).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/runtime/content.h"

namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// The coordinates of a shape in a fixed order, each marked as x or y, and the shape without them.
struct Coords {
  std::vector<double> values;
  std::vector<bool> isY;
  json rest;
};

Coords coordsOf(const json& shape) {
  Coords c{{}, {}, shape};
  c.rest.erase("ease");
  for (const char* key : {"rect", "ellipse", "box"}) {
    if (!shape.contains(key) || !shape[key].is_array()) continue;
    for (size_t i = 0; i < shape[key].size(); ++i) {
      if (!shape[key][i].is_number()) return {{}, {}, shape};
      c.values.push_back(shape[key][i].get<double>());
      c.isY.push_back(i % 2 == 1);
    }
    c.rest.erase(key);
  }
  for (const char* key : {"polygon", "line"}) {
    if (!shape.contains(key) || !shape[key].is_array()) continue;
    for (const json& p : shape[key]) {
      if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
        return {{}, {}, shape};
      c.values.push_back(p[0].get<double>()), c.isY.push_back(false);
      c.values.push_back(p[1].get<double>()), c.isY.push_back(true);
    }
    c.rest.erase(key);
  }
  return c;
}

// A frame entry that only shows art, and so may be an in-between or a repeat.
bool plain(const json& f) {
  return f.is_object() && f.size() == 1 && f.contains("art") && f["art"].is_array();
}

constexpr vx::Ease kEases[] = {vx::Ease::Linear, vx::Ease::InOut, vx::Ease::In, vx::Ease::Out};

// The eases (x, y) per shape that take `from` through frames[first..last-1] to frames[last], or
// nothing if no ease fits every in-between.
std::optional<std::vector<std::pair<vx::Ease, vx::Ease>>> fit(const json& from, const json& frames,
                                                              size_t first, size_t last) {
  const json& key = frames[last]["art"];
  if (!from.is_array() || from.size() != key.size()) return std::nullopt;
  const int n = int(last - first + 1);
  std::vector<std::pair<vx::Ease, vx::Ease>> eases;
  for (size_t s = 0; s < key.size(); ++s) {
    const Coords a = coordsOf(from[s]), b = coordsOf(key[s]);
    if (a.rest != b.rest || a.values.size() != b.values.size() || a.values.empty())
      return std::nullopt;
    std::vector<Coords> between;
    for (size_t f = first; f < last; ++f) {
      between.push_back(coordsOf(frames[f]["art"][s]));
      if (between.back().rest != a.rest || between.back().values.size() != a.values.size())
        return std::nullopt;
    }
    std::pair<vx::Ease, vx::Ease> chosen;
    for (bool y : {false, true}) {
      bool found = false;
      for (vx::Ease e : kEases) {
        bool ok = true;
        for (size_t i = 0; ok && i < between.size(); ++i)
          for (size_t c = 0; ok && c < a.values.size(); ++c)
            if (a.isY[c] == y)
              ok = std::abs(
                       vx::tweenValue(float(a.values[c]), float(b.values[c]), int(i) + 1, n, e) -
                       between[i].values[c]) <= 0.051;
        if (ok) {
          (y ? chosen.second : chosen.first) = e;
          found = true;
          break;
        }
      }
      if (!found) return std::nullopt;
    }
    eases.push_back(chosen);
  }
  return eases;
}

// The shapes of `before` that `key` still has, in order, matched by everything but position; null
// when some shape of `key` is not among them.
json sameShapes(const json& before, const json& key) {
  json out = json::array();
  size_t at = 0;
  for (const json& k : key) {
    const json rest = coordsOf(k).rest;
    while (at < before.size() && coordsOf(before[at]).rest != rest) ++at;
    if (at == before.size()) return nullptr;
    out.push_back(before[at++]);
  }
  return out;
}

json tweenEntry(const json& from, bool ownStart, const json& key, int n,
                const std::vector<std::pair<vx::Ease, vx::Ease>>& eases) {
  json entry = json::object();
  entry["tween"] = n;
  if (ownStart) {
    entry["from"] = from;
    for (json& shape : entry["from"]) shape.erase("ease");
  }
  json art = key["art"];
  for (size_t s = 0; s < art.size(); ++s) {
    auto [x, y] = eases[s];
    if (x == y && x != vx::Ease::Linear) art[s]["ease"] = vx::nameOf(x);
    if (x != y) art[s]["ease"] = json::array({vx::nameOf(x), vx::nameOf(y)});
  }
  entry["art"] = art;
  for (auto& [k, v] : key.items())
    if (k != "art") entry[k] = v;
  return entry;
}

// The frames of one clip as repeats and tweens; `changed` is set when anything was gathered.
json keyframes(const json& frames, bool& changed) {
  json out = json::array();
  for (size_t i = 0; i < frames.size();) {
    const json& f = frames[i];
    // Repeats of this frame.
    size_t same = i + 1;
    const bool canSpan = f.is_object() && f.contains("art") && !f.contains("span") &&
                         !f.contains("tween") && !f.contains("stop");
    while (canSpan && same < frames.size() && plain(frames[same]) &&
           frames[same]["art"] == f["art"])
      ++same;
    if (same > i + 1) {
      json held = f;
      held["span"] = int(same - i);
      out.push_back(held);
      changed = true;
      i = same;
      continue;
    }
    // A tween from the frame before to the furthest frame the in-betweens lead to.
    if (!out.empty() && out.back().contains("art") && plain(f)) {
      // From the frame before, or from the shapes of it that the run goes on with.
      const json& before = out.back()["art"];
      const bool ownStart = before.size() != f["art"].size();
      const json start = ownStart ? sameShapes(before, f["art"]) : before;
      size_t best = 0;
      std::vector<std::pair<vx::Ease, vx::Ease>> bestEases;
      for (size_t last = i + 1; last < frames.size(); ++last) {
        const json& k = frames[last];
        if (!k.is_object() || !k.contains("art") || k.contains("label") || k.contains("span") ||
            k.contains("tween") || (k.size() > 1 + k.count("stop")))
          break;
        if (start.is_null()) break;
        // The furthest key that fits: a nearer one may not (an arc needs its top as a key).
        if (auto eases = fit(start, frames, i, last)) best = last, bestEases = *eases;
        if (!plain(k)) break;  // a frame that stops ends the run
      }
      if (best) {
        out.push_back(tweenEntry(start, ownStart, frames[best], int(best - i + 1), bestEases));
        changed = true;
        i = best + 1;
        continue;
      }
    }
    out.push_back(f);
    ++i;
  }
  return out;
}

// Every clip in a file: clip files, and clips written inline in scenes.
void walk(json& j, bool& changed) {
  if (j.is_object()) {
    if (j.contains("frames") && j["frames"].is_array() && !j["frames"].empty() &&
        j["frames"][0].is_object() && !j["frames"][0].contains("elements"))
      j["frames"] = keyframes(j["frames"], changed);
    for (auto& [k, v] : j.items()) walk(v, changed);
  } else if (j.is_array()) {
    for (json& v : j) walk(v, changed);
  }
}

// One line for what fits in 100 columns, otherwise one member per line.
std::string flat(const json& j) {
  if (j.is_object()) {
    std::string s = "{";
    for (auto& [k, v] : j.items())
      s += (s.size() > 1 ? ", " : "") + json(k).dump() + ": " + flat(v);
    return s + "}";
  }
  if (j.is_array()) {
    std::string s = "[";
    for (const json& v : j) s += (s.size() > 1 ? ", " : "") + flat(v);
    return s + "]";
  }
  return j.dump();
}

void write(const json& j, int indent, std::string& out) {
  const std::string line = flat(j);
  if (indent + line.size() <= 100 || (!j.is_object() && !j.is_array()) || j.empty()) {
    out += line;
    return;
  }
  const std::string pad(indent + 1, ' ');
  out += j.is_object() ? "{\n" : "[\n";
  size_t k = 0;
  for (auto& [key, v] : j.items()) {
    out += pad;
    if (j.is_object()) out += json(key).dump() + ": ";
    write(v, indent + 1, out);
    out += ++k < j.size() ? ",\n" : "\n";
  }
  out += std::string(indent, ' ') + (j.is_object() ? "}" : "]");
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::cerr << "usage: vexalo-content-keyframes [--check] CONTENT_DIR\n";
    return 2;
  }
  const fs::path dir = argv[argc - 1];
  std::vector<fs::path> files;
  for (const char* sub : {"scenes", "clips"})
    for (const auto& e : fs::directory_iterator(dir / sub))
      if (e.path().extension() == ".json") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  int written = 0;
  for (const fs::path& p : files) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    json j = json::parse(text.str(), nullptr, false);
    if (j.is_discarded()) {
      std::cerr << p.string() << ": not valid JSON\n";
      return 2;
    }
    bool changed = false;
    walk(j, changed);
    if (!changed) continue;
    ++written;
    if (check) {
      std::cout << p.string() << ": frames that could be keyframes\n";
      continue;
    }
    std::string out;
    write(j, 0, out);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << out << "\n";
    std::cout << "wrote " << p.string() << "\n";
  }
  return check && written ? 1 : 0;
}
