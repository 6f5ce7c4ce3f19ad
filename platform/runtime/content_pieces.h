// Pieces of art (content/README.md): a file's "pieces" are named lists of shapes, and an art list
// may hold {"piece": NAME, "at": [x, y]} for that piece's shapes moved by (x, y), or "at" a list
// of places for the piece at each in turn. The content reader and vexalo-content-keyframes expand
// them with these routines, on the JSON (nlohmann::json or ordered_json), before anything else
// reads the art.
#pragma once
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vx::pieces {

using Fail = std::function<void(const std::string& where, const std::string& what)>;

// Whether an entry of an art list is a use of a piece rather than a shape.
template <class Json>
bool isUse(const Json& entry) {
  return entry.is_object() && entry.contains("piece");
}

// Whether `p` starts with two numbers: a point, or the corner of a box.
template <class Json>
bool startsWithPoint(const Json& p) {
  return p.is_array() && p.size() >= 2 && p[0].is_number() && p[1].is_number();
}

// Calls f(value, isY) on each number that places a shape: the corner of its box, or each point.
template <class Json, class F>
void eachPosition(Json& shape, F f) {
  auto point = startsWithPoint<Json>;
  for (const char* key : {"rect", "ellipse", "box"})
    if (shape.contains(key) && point(shape[key])) f(shape[key][0], false), f(shape[key][1], true);
  for (const char* key : {"polygon", "line"})
    if (shape.contains(key) && shape[key].is_array())
      for (Json& p : shape[key])
        if (point(p)) f(p[0], false), f(p[1], true);
}

// A number as JSON, whole numbers written as such ("106", not "106.0").
template <class Json>
Json number(double v) {
  return v == std::floor(v) && std::fabs(v) < 1e15 ? Json(int64_t(v)) : Json(v);
}

// A shape's JSON moved by (dx, dy).
template <class Json>
void move(Json& shape, double dx, double dy) {
  eachPosition(
      shape, [&](Json& v, bool y) { v = number<Json>(v.template get<double>() + (y ? dy : dx)); });
}

// The places of a use: "at" is [x, y] or a list of them. Empty (after a fault) when neither.
template <class Json>
std::vector<std::pair<double, double>> places(const Json& use, const std::string& where,
                                              const Fail& fail) {
  auto point = [](const Json& p) { return p.size() == 2 && startsWithPoint(p); };
  std::vector<std::pair<double, double>> out;
  const Json* at = use.contains("at") ? &use["at"] : nullptr;
  if (at && point(*at)) {
    out.emplace_back((*at)[0].template get<double>(), (*at)[1].template get<double>());
  } else if (at && at->is_array() && !at->empty()) {
    for (const Json& p : *at) {
      if (!point(p)) {
        fail(where, "\"at\" must be [x, y] or a list of [x, y]");
        return {};
      }
      out.emplace_back(p[0].template get<double>(), p[1].template get<double>());
    }
  } else {
    fail(where, "a piece's use needs \"at\": [x, y] or a list of [x, y]");
  }
  return out;
}

// An art list with every use of a piece replaced by the piece's shapes moved to each of its
// places, in order; a use's "ease" goes on each of its shapes. `flat` holds the pieces with the
// pieces they use already expanded (flatten below); a null piece is one whose fault has been told.
template <class Json>
Json expand(const Json& art, const std::map<std::string, Json>& flat, const std::string& where,
            const Fail& fail) {
  if (!art.is_array()) return art;  // the reader names that fault
  Json out = Json::array();
  for (const Json& entry : art) {
    if (!isUse(entry)) {
      out.push_back(entry);
      continue;
    }
    for (auto it = entry.begin(); it != entry.end(); ++it)
      if (it.key() != "piece" && it.key() != "at" && it.key() != "ease")
        fail(where, "a piece's use takes \"piece\", \"at\" and \"ease\", not \"" + it.key() + "\"");
    const std::string name =
        entry["piece"].is_string() ? entry["piece"].template get<std::string>() : "";
    auto piece = flat.find(name);
    if (piece == flat.end()) {
      fail(where, "no piece '" + name + "' in this file");
      continue;
    }
    for (auto [dx, dy] : places(entry, where, fail)) {
      if (piece->second.is_null()) break;
      for (Json shape : piece->second) {
        move(shape, dx, dy);
        if (entry.contains("ease")) shape["ease"] = entry["ease"];
        out.push_back(std::move(shape));
      }
    }
  }
  return out;
}

// A file's "pieces" ({NAME: [SHAPE or use, ...]}) with the uses inside them expanded. A piece
// that uses itself, through others or not, or holds a fault is null, its fault told once.
template <class Json>
std::map<std::string, Json> flatten(const Json& file, const Fail& fail) {
  std::map<std::string, Json> flat;
  if (!file.is_object() || !file.contains("pieces")) return flat;
  const Json& pieces = file["pieces"];
  if (!pieces.is_object()) {
    fail("", "\"pieces\" must be {NAME: [SHAPE, ...], ...}");
    return flat;
  }
  std::set<std::string> open;
  std::function<void(const std::string&)> resolve = [&](const std::string& name) {
    const std::string where = "piece '" + name + "'";
    const Json& shapes = pieces[name];
    if (!shapes.is_array() || shapes.empty()) {
      fail(where, "a piece is a non-empty list of shapes");
      flat[name] = nullptr;
      return;
    }
    open.insert(name);
    bool sound = true;
    for (const Json& entry : shapes) {
      if (!isUse(entry) || !entry["piece"].is_string()) continue;
      const std::string used = entry["piece"].template get<std::string>();
      if (open.count(used)) {
        fail(where, "uses itself" + (used == name ? "" : " (through piece '" + used + "')"));
        sound = false;
      } else if (pieces.contains(used) && !flat.count(used)) {
        resolve(used);
      }
      sound = sound && (!flat.count(used) || !flat[used].is_null());
    }
    open.erase(name);
    if (!flat.count(name)) flat[name] = sound ? expand(shapes, flat, where, fail) : Json();
  };
  for (auto it = pieces.begin(); it != pieces.end(); ++it)
    if (!flat.count(it.key())) resolve(it.key());
  return flat;
}

}  // namespace vx::pieces
