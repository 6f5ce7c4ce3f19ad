#include "platform/runtime/content.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/runtime/content_pieces.h"
#include "platform/runtime/reasons.h"
#include "platform/runtime/tracks.h"
#include "platform/text/encoding.h"

namespace vx {

using json = nlohmann::json;

// The base class is initialised before `problems_`, so the first problem is copied into the
// message before the list is moved away.
ContentError::ContentError(std::vector<std::string> problems)
    : std::runtime_error(problems.empty() ? "content error" : problems.front()),
      problems_(std::move(problems)) {}

// Frames count from 1, which leaves 0 to mean that no frame has the label. The first match wins,
// so labels have to be unique within a clip; clipDef checks that.
int ClipDef::frameOfLabel(const std::string& label) const {
  for (size_t i = 0; i < frames.size(); ++i)
    if (frames[i].label == label) return static_cast<int>(i) + 1;
  return 0;
}

namespace {

// Reads one file into definitions for one track, collecting every fault with where it is.
class Reader {
 public:
  // A reader of `doc`, the JSON of `file`.
  Reader(std::string file, const json& doc, TrackId track, std::vector<std::string>& problems,
         const std::map<std::string, json>& clipFiles,
         const std::map<std::string, json>& groupFiles,
         std::map<std::string, std::shared_ptr<const ClipDef>>& clipCache)
      : file_(std::move(file)),
        track_(track),
        problems_(problems),
        clipFiles_(clipFiles),
        groupFiles_(groupFiles),
        clipCache_(clipCache) {
    usePieces(doc);
  }

  // The pieces of the file being read (content_pieces.h), which its art lists may use. Each is
  // checked here, used or not; a faulty one is told once and then stands for nothing.
  void usePieces(const json& file) {
    pieces_ = pieces::flatten(file, [this](auto& where, auto& what) { fail(where, what); });
    for (auto& [name, shapes] : pieces_) {
      // Faults are counted rather than compared by the length of `problems_`: the second track
      // meets the same faults again, adds no new line, and must still turn the faulty piece into
      // null. The shapes built here are thrown away; the call is made for its checks.
      const int before = faults_;
      for (const json& s : shapes) shape(s, "piece '" + name + "'");
      if (faults_ != before) shapes = nullptr;
    }
  }

  // The texts of texts.json in this track, which a scene's text may name ({"texts": KEY}).
  void useHostTexts(const std::map<std::string, std::string>* texts) { hostTexts_ = texts; }
  // What the game knows, which a text may name ("{levels}").
  void useFacts(const Content::Facts* facts) { facts_ = facts; }

  void fail(const std::string& where, const std::string& what) {
    // The count goes up even when the line turns out to be known already, because usePieces relies
    // on it.
    ++faults_;
    // Both tracks read the same file; report a fault once.
    std::string line = file_ + ": " + (where.empty() ? "" : where + ": ") + what;
    for (const std::string& p : problems_)
      if (p == line) return;
    problems_.push_back(line);
  }

  // A word: three letters in a row (ASCII or the accented Latin letters). Units and single
  // letters ("kg", "B") read the same in both languages.
  static bool hasWord(const std::string& s) {
    // `run` counts letters, not bytes: "kg" reaches 2 and passes, "B2" never gets past 1, and
    // "não" reaches 3 and is a word.
    int run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      unsigned char c = s[i];
      bool letter = std::isalpha(c);
      // In UTF-8 these letters are the byte C3 and one more. Both bytes are used up here as a
      // single letter, so an accent neither breaks a word nor counts twice.
      if (c == 0xC3 && i + 1 < s.size()) {  // U+00C0..U+00FF
        unsigned char n = s[i + 1];
        letter = n >= 0x80 && n != 0x97 && n != 0xB7;  // not × or ÷
        ++i;
      } else if (c >= 0x80) {
        // Any other character outside ASCII ends the run, and its continuation bytes are skipped
        // with it.
        letter = false;
        while (i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) ++i;
      }
      run = letter ? run + 1 : 0;
      if (run >= 3) return true;
    }
    return false;
  }

  // A code name (a clip kind): one for every track, or one per layout ({"en", "pt"}).
  std::string codeName(const json& j, const std::string& where) {
    if (j.is_string()) return j.get<std::string>();
    const std::string layout(kTracks[track_].layout);
    if (j.is_object() && j.contains(layout) && j[layout].is_string())
      return j[layout].get<std::string>();
    fail(where, "a kind is a name or {\"en\", \"pt\"}");
    return "";
  }

  // A text as written with the game's facts filled in. A scene's text keeps no placeholder;
  // one of texts.json may keep those its host fills as it says it ("{n}"), but not a fact.
  std::string filled(const std::string& s, const std::string& where) {
    std::vector<std::string> unfilled;
    std::string out = Content::fill(s, facts_ ? *facts_ : Content::Facts{}, unfilled);
    for (const std::string& name : unfilled) {
      const bool fact =
          std::find(Content::kFacts.begin(), Content::kFacts.end(), name) != Content::kFacts.end();
      if (fact)
        fail(where, "text \"" + s + "\" names {" + name +
                        "}, a fact of the game that this reading was not given");
      else if (file_ != "texts.json")
        fail(where, "text \"" + s + "\" has {" + name + "}, which nothing fills");
    }
    return out;
  }

  std::string text(const json& j, const std::string& where) {
    if (j.is_string()) {
      const std::string s = j.get<std::string>();
      if (hasWord(s))
        fail(where, "text \"" + s + "\" has words but only one language (write {\"en\", \"pt\"})");
      return filled(s, where);
    }
    if (j.is_object() && j.contains("texts")) {
      const std::string key = j["texts"].is_string() ? j["texts"].get<std::string>() : "";
      if (hostTexts_ && j.size() == 1)
        if (auto found = hostTexts_->find(key); found != hostTexts_->end()) return found->second;
      fail(where, "{\"texts\": KEY} names a text of texts.json, and nothing else");
      return "";
    }
    if (j.is_object()) {
      for (const TrackRow& t : kTracks)
        if (const std::string lang(t.code); !j.contains(lang) || !j[lang].is_string())
          fail(where, "text lacks its \"" + lang + "\" version");
      const std::string lang(kTracks[track_].code);
      return j.contains(lang) && j[lang].is_string() ? filled(j[lang].get<std::string>(), where)
                                                     : "";
    }
    fail(where, "a text must be a string or {\"en\", \"pt\"}");
    return "";
  }

  // Reads "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa"; without alpha digits the colour is opaque.
  // Any other length or a character that is no hex digit is a fault and gives the default colour.
  Color color(const json& j, const std::string& where) {
    if (!j.is_string()) {
      fail(where, "a colour must be a string like \"#ffcc00\"");
      return {};
    }
    std::string s = j.get<std::string>();
    std::vector<int> d;
    bool ok = !s.empty() && s[0] == '#';
    for (size_t i = 1; ok && i < s.size(); ++i) {
      int v = hexDigit(s[i]);
      ok = v >= 0;
      d.push_back(v);
    }
    // A single digit stands for itself doubled, which is the same as times 17: "#fc0" gives 15 *
    // 17 = 255, 12 * 17 = 204 and 0, just as "#ffcc00" does.
    if (ok && (d.size() == 3 || d.size() == 4)) {
      return {uint8_t(d[0] * 17), uint8_t(d[1] * 17), uint8_t(d[2] * 17),
              uint8_t(d.size() == 4 ? d[3] * 17 : 255)};
    }
    if (ok && (d.size() == 6 || d.size() == 8)) {
      return {uint8_t(d[0] * 16 + d[1]), uint8_t(d[2] * 16 + d[3]), uint8_t(d[4] * 16 + d[5]),
              uint8_t(d.size() == 8 ? d[6] * 16 + d[7] : 255)};
    }
    fail(where, "bad colour \"" + s + "\"");
    return {};
  }

  // A missing key quietly gives the fallback; a key of the wrong type gives it too, but is a
  // fault. flag() below follows the same rule.
  float number(const json& j, const std::string& key, float fallback, const std::string& where) {
    if (!j.contains(key)) return fallback;
    if (!j[key].is_number()) {
      fail(where, "\"" + key + "\" must be a number");
      return fallback;
    }
    return j[key].get<float>();
  }

  bool flag(const json& j, const std::string& key, bool fallback, const std::string& where) {
    if (!j.contains(key)) return fallback;
    if (!j[key].is_boolean()) {
      fail(where, "\"" + key + "\" must be true or false");
      return fallback;
    }
    return j[key].get<bool>();
  }

  Rect rect(const json& j, const std::string& where) {
    if (!j.is_array() || j.size() != 4 ||
        !std::all_of(j.begin(), j.end(), [](const json& v) { return v.is_number(); })) {
      fail(where, "a box must be [x, y, w, h]");
      return {};
    }
    Rect r{j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j[3].get<float>()};
    // A size of 0 is allowed. A negative one is told, but the box is still returned so that
    // reading can go on.
    if (r.w < 0 || r.h < 0) fail(where, "a box has a negative size");
    return r;
  }

  // `least` is 3 for a polygon and 2 for a line. One malformed point drops the whole list and
  // returns at once, so the same mistake is not told again as too few points.
  std::vector<Point> points(const json& j, const std::string& where, size_t least) {
    std::vector<Point> out;
    if (!j.is_array()) {
      fail(where, "points must be a list of [x, y]");
      return out;
    }
    for (const json& p : j) {
      if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) {
        fail(where, "a point must be [x, y]");
        return {};
      }
      out.push_back({p[0].get<float>(), p[1].get<float>()});
    }
    if (out.size() < least) fail(where, "too few points");
    return out;
  }

  // The style keys shared by text shapes, text fields and button labels. The words and the box are
  // left to the caller, which finds them under different keys. A missing "align" or "valign"
  // leaves what Shape starts with.
  void textKeys(const json& j, Shape& s, const std::string& where) {
    s.type = ShapeType::Text;
    s.fontSize = number(j, "size", 24, where);
    if (s.fontSize <= 0) fail(where, "\"size\" must be above 0");
    s.bold = flag(j, "bold", false, where);
    s.wrap = flag(j, "wrap", true, where);
    s.fill = j.contains("color") ? color(j["color"], where) : Color{0x22, 0x22, 0x22, 255};
    if (j.contains("align")) {
      // A value that is not a string becomes "", which matches no name and ends in the fault
      // below.
      std::string a = j["align"].is_string() ? j["align"].get<std::string>() : "";
      if (a == "left")
        s.align = Align::Left;
      else if (a == "center")
        s.align = Align::Center;
      else if (a == "right")
        s.align = Align::Right;
      else
        fail(where, "\"align\" must be left, center or right");
    }
    if (j.contains("valign")) {
      std::string a = j["valign"].is_string() ? j["valign"].get<std::string>() : "";
      if (a == "middle")
        s.middle = true;
      else if (a == "top")
        s.middle = false;
      else
        fail(where, "\"valign\" must be middle or top");
    }
  }

  // The first of the five shape keys found, in the order tested here, decides the type. After a
  // fault the shape is returned as far as it was read; the recorded fault keeps the content from
  // being used.
  Shape shape(const json& j, const std::string& where) {
    Shape s;
    if (!j.is_object()) {
      fail(where, "a shape must be an object");
      return s;
    }
    if (j.contains("rect")) {
      s.type = ShapeType::Rect;
      s.box = rect(j["rect"], where);
      s.radius = number(j, "radius", 0, where);
    } else if (j.contains("ellipse")) {
      s.type = ShapeType::Ellipse;
      s.box = rect(j["ellipse"], where);
    } else if (j.contains("polygon")) {
      s.type = ShapeType::Polygon;
      s.points = points(j["polygon"], where, 3);
    } else if (j.contains("line")) {
      s.type = ShapeType::Line;
      s.points = points(j["line"], where, 2);
    } else if (j.contains("text")) {
      textKeys(j, s, where);
      s.text = text(j["text"], where);
      s.box = j.contains("box") ? rect(j["box"], where) : Rect{};
      if (!j.contains("box")) fail(where, "a text shape needs a \"box\"");
      // A text shape leaves here: its fill came from "color" in textKeys, and "fill", "stroke" and
      // "width" are not read for it.
      return s;
    } else {
      fail(where, "unknown shape (rect, ellipse, polygon, line or text)");
      return s;
    }
    if (j.contains("fill")) s.fill = color(j["fill"], where);
    if (j.contains("stroke")) s.stroke = color(j["stroke"], where);
    // The stroke colour must be read before this, because the default width depends on it: 2 with
    // a visible stroke, 0 without one.
    s.strokeWidth = number(j, "width", s.stroke.visible() ? 2 : 0, where);
    return s;
  }

  // The shapes of an art list, the pieces it uses expanded (their JSON in `expanded`, if given).
  std::vector<Shape> art(const json& j, const std::string& where, json* expanded = nullptr) {
    std::vector<Shape> out;
    if (!j.is_array()) {
      fail(where, "\"art\" must be a list of shapes");
      return out;
    }
    // Expansion comes first, so each entry of `shapes` gives exactly one Shape at the same index.
    // tween() depends on that match when it looks up the "ease" of a shape in the expanded JSON.
    json shapes =
        pieces::expand(j, pieces_, where, [this](auto& at, auto& what) { fail(at, what); });
    for (const json& s : shapes) out.push_back(shape(s, where));
    if (expanded) *expanded = std::move(shapes);
    return out;
  }

  // The elements of a list, with includes expanded; names unique among siblings.
  std::vector<ElementDef> elements(const json& j, const std::string& where) {
    // Reads a sibling list in its order. Included elements land in the same list, at the place of
    // the include, so their names must not clash with those around them either.
    std::vector<ElementDef> out;
    if (!j.is_array()) {
      fail(where, "elements must be a list");
      return out;
    }
    std::set<std::string> names;
    auto add = [&](ElementDef def, const std::string& at) {
      // Unnamed elements are not entered in the set, so there may be many of them.
      if (!def.name.empty() && !names.insert(def.name).second)
        fail(at, "duplicate instance name '" + def.name + "'");
      out.push_back(std::move(def));
    };
    for (const json& e : j) {
      if (e.is_object() && e.contains("include")) {
        std::string g = e["include"].is_string() ? e["include"].get<std::string>() : "";
        auto it = groupFiles_.find(g);
        if (it == groupFiles_.end()) {
          fail(where, "no group '" + g + "' to include");
          continue;
        }
        // The children of the group's elements are read by this same Reader, so its pieces have to
        // be out of the way until the whole group is done, and put back before the next entry.
        auto own = std::exchange(pieces_, {});  // a group is shared: it uses no scene's pieces
        for (const json& ge : it->second) {
          // Entries go straight to element(), which does not know the key "include": a group's own
          // list cannot include another group, while a "children" list inside it can.
          auto def = element(ge, where + " (group " + g + ")");
          if (def) add(std::move(*def), where);
        }
        pieces_ = std::move(own);
        continue;
      }
      auto def = element(e, where);
      if (def) add(std::move(*def), where);
    }
    return out;
  }

  std::optional<ElementDef> element(const json& j, const std::string& parent) {
    if (!j.is_object()) {
      fail(parent, "an element must be an object");
      return std::nullopt;
    }
    ElementDef d;
    if (j.contains("name")) {
      if (!j["name"].is_string() || j["name"].get<std::string>().empty() ||
          j["name"].get<std::string>().find('.') != std::string::npos)
        fail(parent, "an element name must be a non-empty string without dots");
      else
        d.name = j["name"].get<std::string>();
    }
    const std::string where = (parent.empty() ? "" : parent + " > ") + "element '" +
                              (d.name.empty() ? "?" : d.name) + "'";
    if (j.contains("only")) {
      std::string o = j["only"].is_string() ? j["only"].get<std::string>() : "";
      // A track's code: that track, and the tracks shown in its layout.
      if (trackOf(o) == kTracks.size()) fail(where, "\"only\" must be a track's code (\"en\")");
      if (o != kTracks[track_].code && o != kTracks[track_].layout) return std::nullopt;
    }
    static const std::set<std::string> known = {"name",    "kind",    "x",
                                                "y",       "visible", "alpha",
                                                "touches", "art",     "children",
                                                "only",    "button",  "w",
                                                "h",       "fill",    "color",
                                                "size",    "radius",  "stroke",
                                                "text",    "box",     "bold",
                                                "align",   "wrap",    "valign",
                                                "clip",    "frames",  "clipChildren",
                                                "frame",   "playing", "kindName",
                                                "label"};
    for (auto it = j.begin(); it != j.end(); ++it)
      if (!known.count(it.key())) fail(where, "unknown key \"" + it.key() + "\"");

    std::string kind =
        j.contains("kind") && j["kind"].is_string() ? j["kind"].get<std::string>() : "graphic";
    if (kind == "control")
      d.kind = ElementKind::Control;
    else if (kind == "clip")
      d.kind = ElementKind::Clip;
    else if (kind == "text")
      d.kind = ElementKind::Text;
    else if (kind == "input")
      d.kind = ElementKind::Input;
    else if (kind == "graphic")
      d.kind = ElementKind::Graphic;
    else
      fail(where, "unknown kind \"" + kind + "\"");
    if (j.contains("button") && d.kind != ElementKind::Control) {
      d.kind = ElementKind::Control;
      if (j.contains("kind")) fail(where, "a \"button\" is a control");
    }
    d.x = number(j, "x", 0, where);
    d.y = number(j, "y", 0, where);
    d.visible = flag(j, "visible", true, where);
    d.alpha = number(j, "alpha", 1, where);
    bool touchDefault = d.kind == ElementKind::Control || d.kind == ElementKind::Clip ||
                        d.kind == ElementKind::Input;
    d.touches = flag(j, "touches", touchDefault, where);
    if (j.contains("label")) d.label = text(j["label"], where);

    if (j.contains("button")) {
      float w = number(j, "w", 200, where), h = number(j, "h", 80, where);
      Shape body;
      body.type = ShapeType::Rect;
      body.box = {0, 0, w, h};
      body.radius = number(j, "radius", 16, where);
      body.fill = j.contains("fill") ? color(j["fill"], where) : Color{0x3b, 0x6f, 0xd8, 255};
      if (j.contains("stroke")) {
        body.stroke = color(j["stroke"], where);
        body.strokeWidth = 3;
      }
      d.art.push_back(body);
      Shape label;
      textKeys(json::object(
                   {{"size", number(j, "size", 28, where)}, {"bold", true}, {"align", "center"}}),
               label, where);
      label.fill = j.contains("color") ? color(j["color"], where) : Color{255, 255, 255, 255};
      label.text = text(j["button"], where);
      label.box = {8, 4, w - 16, h - 8};
      d.art.push_back(label);
    }
    if (j.contains("art")) {
      auto more = art(j["art"], where);
      d.art.insert(d.art.end(), more.begin(), more.end());
    }

    if (d.kind == ElementKind::Text || d.kind == ElementKind::Input) {
      textKeys(j, d.textStyle, where);
      d.text = j.contains("text") ? text(j["text"], where) : "";
      if (j.contains("box"))
        d.textStyle.box = rect(j["box"], where);
      else
        fail(where, "a text field needs a \"box\"");
    }

    if (d.kind == ElementKind::Clip) {
      if (j.contains("clip")) {
        std::string id = j["clip"].is_string() ? j["clip"].get<std::string>() : "";
        d.clip = libraryClip(id, where);
      } else if (j.contains("frames")) {
        d.clip = clipDef(j, d.name, where);
      } else {
        fail(where, "a clip needs \"clip\" (a clip file) or inline \"frames\"");
      }
      if (d.clip && j.contains("frame")) {
        const json& f = j["frame"];
        if (f.is_number_integer())
          d.frame = f.get<int>();
        else if (f.is_string())
          d.frame = d.clip->frameOfLabel(f.get<std::string>());
        if (d.frame < 1 || d.frame > static_cast<int>(d.clip->frames.size()))
          fail(where, "\"frame\" is not a frame of the clip");
      }
      d.playing = flag(j, "playing", false, where);
      if (j.contains("children")) fail(where, "a clip's children are \"clipChildren\"");
    } else if (j.contains("children")) {
      d.children = elements(j["children"], where);
    }
    if (d.kind == ElementKind::Control && d.touches && !speaks(d))
      fail(where, "a control that shows no text needs a \"label\" saying what is drawn there");
    return d;
  }

  std::shared_ptr<const ClipDef> libraryClip(const std::string& id, const std::string& where) {
    auto cached = clipCache_.find(id);
    if (cached != clipCache_.end()) return cached->second;
    auto it = clipFiles_.find(id);
    if (it == clipFiles_.end()) {
      fail(where, "no clip file for clip '" + id + "'");
      return nullptr;
    }
    Reader inner("clips/" + id + ".json", it->second, track_, problems_, clipFiles_, groupFiles_,
                 clipCache_);
    inner.useHostTexts(hostTexts_);
    inner.useFacts(facts_);
    auto def = inner.clipDef(it->second, id, "");
    clipCache_[id] = def;
    return def;
  }

  // A clip from a clip file (children under "children") or inline ("clipChildren").
  std::shared_ptr<const ClipDef> clipDef(const json& j, const std::string& id,
                                         const std::string& where) {
    auto c = std::make_shared<ClipDef>();
    c->id = id;
    // An empty `where` marks a clip file. An inline clip always has a place, since element()
    // builds one, and needs other key names because its object is also the element, whose "kind"
    // is "clip".
    bool inlineClip = !where.empty();
    const char* kindKey = inlineClip ? "kindName" : "kind";
    if (j.contains(kindKey)) c->kind = codeName(j[kindKey], where.empty() ? "kind" : where);
    if (!j.contains("frames") || !j["frames"].is_array() || j["frames"].empty()) {
      fail(where, "a clip needs a non-empty list of \"frames\"");
      // A clip without frames is returned rather than null, and the fault above keeps it from
      // being played.
      return c;
    }
    std::set<std::string> labels;
    for (const json& f : j["frames"]) {
      if (!f.is_object()) {
        fail(where, "a clip frame must be an object");
        continue;
      }
      ClipFrameDef fd;
      if (f.contains("label")) {
        fd.label = f["label"].is_string() ? f["label"].get<std::string>() : "";
        // frameOfLabel finds just the first match, so a repeated label could never be reached.
        if (fd.label.empty() || !labels.insert(fd.label).second)
          fail(where, "frame label '" + fd.label + "' is empty or used twice");
      }
      // Filled by art() with the shapes as JSON, pieces expanded, for tween() to read their eases
      // from.
      json shapes = json::array();
      if (f.contains("art")) fd.art = art(f["art"], where, &shapes);
      fd.stop = flag(f, "stop", false, where);
      if (f.contains("tween")) {
        tween(*c, f, shapes, fd, where);
        continue;
      }
      int span = f.contains("span") && f["span"].is_number_integer() ? f["span"].get<int>() : 1;
      if (span < 1 || span > 10000) fail(where, "\"span\" must be 1 or more");
      // Held to at least 1, so that a faulty span still gives a frame.
      ClipKeyDef key{std::move(fd), std::max(span, 1)};
      // The clip keeps both forms, `frames` written out one by one and `keys` as they were
      // declared, so each key is added to both. The key is moved away in the next step and has to
      // be expanded first.
      expandKey(key, c->frames);
      c->keys.push_back(std::move(key));
    }
    const char* childKey = inlineClip ? "clipChildren" : "children";
    if (j.contains(childKey)) c->children = elements(j[childKey], where.empty() ? "clip" : where);
    return c;
  }

  // A keyframe reached through in-betweens: {"tween": N, "art": [...]} stands for N frames, the
  // last of which shows its art, moving from the frame before (or from "from", art that is not
  // shown itself); each shape may say how it eases ("ease": "inOut", or a pair for x and y).
  void tween(ClipDef& clip, const json& f, const json& shapes, const ClipFrameDef& key,
             const std::string& where) {
    const std::vector<ClipFrameDef>& frames = clip.frames;
    // Anything but a whole number becomes 0 and fails the range check. A tween of 1 has no
    // in-betweens: it is the key's own frame alone.
    const int n = f["tween"].is_number_integer() ? f["tween"].get<int>() : 0;
    if (n < 1 || n > 10000) return fail(where, "\"tween\" must be 1 or more frames");
    // One tween stands for many frames, while a label names a single one.
    if (!key.label.empty()) return fail(where, "a tween frame takes no label");
    if (frames.empty() && !f.contains("from")) return fail(where, "a tween needs a start");
    const std::vector<Shape> from = f.contains("from") ? art(f["from"], where) : frames.back().art;
    // Shapes are paired by their place in the two lists, so both need the same number in the same
    // order.
    bool fits = from.size() == key.art.size();
    for (size_t s = 0; fits && s < from.size(); ++s) fits = tweenable(from[s], key.art[s]);
    if (!fits)
      return fail(where, "a tween's shapes must be those it starts from, moved or resized");
    // One pair per shape, the first for x and the second for y; a shape without "ease" moves
    // evenly on both.
    std::vector<std::pair<Ease, Ease>> eases(from.size(), {Ease::Linear, Ease::Linear});
    for (size_t s = 0; s < from.size(); ++s) {
      if (!shapes[s].contains("ease")) continue;
      const json& e = shapes[s]["ease"];
      // A single name is read into the first of the pair and copied to the second. An unknown name
      // leaves linear in place and is told below.
      const bool pair = e.is_array() && e.size() == 2 && e[0].is_string() && e[1].is_string();
      const bool ok = pair ? easeNamed(e[0].get<std::string>(), eases[s].first) &&
                                 easeNamed(e[1].get<std::string>(), eases[s].second)
                           : e.is_string() && easeNamed(e.get<std::string>(), eases[s].first);
      if (!pair) eases[s].second = eases[s].first;
      if (!ok) fail(where, "\"ease\" must be linear, in, out or inOut, or a pair of them");
    }
    // The start is stored with the key just when it was given by "from"; otherwise expandKey takes
    // it from the last frame written so far.
    ClipKeyDef k{key,
                 1,
                 n,
                 f.contains("from"),
                 f.contains("from") ? from : std::vector<Shape>{},
                 std::move(eases)};
    expandKey(k, clip.frames);
    clip.keys.push_back(std::move(k));
  }

  SceneDef scene(const json& j, const std::string& name) {
    SceneDef s;
    s.name = name;
    if (!j.contains("frames") || !j["frames"].is_array() || j["frames"].empty()) {
      fail("", "a scene needs a non-empty list of \"frames\"");
      return s;
    }
    int n = 1;
    for (const json& f : j["frames"]) {
      FrameDef fd;
      std::string where = "frame " + std::to_string(n++);
      if (!f.is_object() || !f.contains("elements"))
        fail(where, "a frame needs \"elements\"");
      else
        fd.elements = elements(f["elements"], where);
      // A faulty frame is added empty, so the background check below, which counts through
      // `s.frames`, names the same frame numbers as this loop.
      s.frames.push_back(std::move(fd));
    }
    if (j.contains("background")) {
      static const std::map<std::string, Backdrop> kinds{
          {"stretch", Backdrop::Stretch}, {"repeat", Backdrop::Repeat}, {"wide", Backdrop::Wide}};
      // A value that is no string takes the same path as an unknown word.
      auto k = j["background"].is_string() ? kinds.find(j["background"].get<std::string>())
                                           : kinds.end();
      if (k == kinds.end())
        fail("", "\"background\" is \"stretch\", \"repeat\" or \"wide\"");
      else
        s.background = k->second;
      n = 1;
      for (const FrameDef& f : s.frames) {
        // Checked on the elements as built, after includes were expanded and those of the other
        // track left out, so it holds for what each track really shows.
        const bool drawing = !f.elements.empty() && f.elements[0].name.empty() &&
                             f.elements[0].kind == ElementKind::Graphic;
        if (!drawing)
          fail("frame " + std::to_string(n),
               "a scene with a \"background\" begins each frame "
               "with an unnamed graphic, its background");
        ++n;
      }
    }
    if (j.contains("firstDownload")) {
      if (!j["firstDownload"].is_boolean())
        fail("", "\"firstDownload\" is true or false");
      else
        s.firstDownload = j["firstDownload"].get<bool>();
    }
    return s;
  }

 private:
  std::string file_;
  TrackId track_;
  std::vector<std::string>& problems_;
  const std::map<std::string, json>& clipFiles_;
  const std::map<std::string, json>& groupFiles_;
  std::map<std::string, std::shared_ptr<const ClipDef>>& clipCache_;
  const std::map<std::string, std::string>* hostTexts_ = nullptr;
  const Content::Facts* facts_ = nullptr;
  // By name; a faulty piece is kept as null.
  std::map<std::string, json> pieces_;
  int faults_ = 0;  // faults found, each time (the lines told are told once)
};

// "clips/ball.json" gives "ball": the folders go, then the last five characters, which are taken
// to be ".json". A base name of five characters or fewer is returned whole.
std::string stem(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return base.size() > 5 ? base.substr(0, base.size() - 5) : base;
}

}  // namespace

namespace {

// The names a scene file gives its scene in every track, found without reading the whole file:
// the "scene" key leads every scene file, and names the scene in "en" and "pt"; a track it does
// not name has the name its rule makes of the base name. Empty when the file does not start so.
std::vector<std::string> declaredNames(const std::string& text) {
  size_t at = text.find("\"scene\"");
  if (at == std::string::npos || at > 64) return {};
  const size_t end = text.find('}', at);
  if (end == std::string::npos) return {};
  auto value = [&](std::string_view key) -> std::string {
    size_t k = text.find("\"" + std::string(key) + "\"", at);
    if (k == std::string::npos || k > end) return "";
    size_t colon = text.find(':', k);
    size_t open = colon == std::string::npos ? colon : text.find('"', colon);
    size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    return close == std::string::npos ? "" : text.substr(open + 1, close - open - 1);
  };
  const std::string base = value(kTracks[kBaseTrack].code);
  if (base.empty() || value("en").empty()) return {};
  std::vector<std::string> names;
  for (TrackId t = 0; t < kTracks.size(); ++t) {
    std::string own = value(kTracks[t].code);
    names.push_back(own.empty() ? sceneName(base, t) : own);
  }
  return names;
}

}  // namespace

// Compares against nameOf, so the names read and the names given out cannot drift apart. `ease` is
// left as it was when the name is unknown.
bool easeNamed(const std::string& name, Ease& ease) {
  for (Ease e : {Ease::Linear, Ease::In, Ease::Out, Ease::InOut})
    if (name == nameOf(e)) return ease = e, true;
  return false;
}

const char* nameOf(Ease ease) {
  switch (ease) {
    case Ease::In:
      return "in";
    case Ease::Out:
      return "out";
    case Ease::InOut:
      return "inOut";
    default:
      return "linear";
  }
}

// The value at step `i` of `n`, where `n` must not be 0, rounded to tenths. From 0 to 100 at step
// 1 of 4, linear gives 25, in 7.6, out 38.3 and inOut 14.6: a slow start, a slow end, or both.
float tweenValue(float a, float b, int i, int n, Ease ease) {
  const double t = double(i) / n, pi = 3.14159265358979323846;
  const double f = ease == Ease::In      ? 1 - std::cos(t * pi / 2)
                   : ease == Ease::Out   ? std::sin(t * pi / 2)
                   : ease == Ease::InOut ? (1 - std::cos(t * pi)) / 2
                                         : t;
  return float(std::round((a + (double(b) - a) * f) * 10) / 10);
}

bool tweenable(const Shape& from, const Shape& to) {
  // Checked first, since the points are overwritten next and a different count would go unnoticed.
  if (from.points.size() != to.points.size()) return false;
  Shape same = to;
  same.box = from.box;
  same.points = from.points;
  // With box and points made equal, whatever else the comparison covers has to match; just
  // position and size may differ.
  return same == from;
}

// The first ease moves x and width, the second y and height. Everything else comes from `from`,
// which is right because tweenable has found the rest equal. The loop also needs as many points in
// `to`.
Shape tweenShape(const Shape& from, const Shape& to, int i, int n, Ease x, Ease y) {
  Shape s = from;
  s.box = {tweenValue(from.box.x, to.box.x, i, n, x), tweenValue(from.box.y, to.box.y, i, n, y),
           tweenValue(from.box.w, to.box.w, i, n, x), tweenValue(from.box.h, to.box.h, i, n, y)};
  for (size_t k = 0; k < s.points.size(); ++k)
    s.points[k] = {tweenValue(from.points[k].x, to.points[k].x, i, n, x),
                   tweenValue(from.points[k].y, to.points[k].y, i, n, y)};
  return s;
}

namespace {

// The frames of one key, without their bounds.
void expandFrames(const ClipKeyDef& key, std::vector<ClipFrameDef>& frames) {
  if (key.tween > 0) {
    const std::vector<Shape> from = key.ownStart ? key.from : frames.back().art;
    for (int i = 1; i < key.tween; ++i) {
      ClipFrameDef between;
      for (size_t s = 0; s < from.size(); ++s)
        between.art.push_back(tweenShape(from[s], key.frame.art[s], i, key.tween,
                                         key.eases[s].first, key.eases[s].second));
      frames.push_back(std::move(between));
    }
    frames.push_back(key.frame);
    return;
  }
  for (int i = 0; i < key.span; ++i) {
    ClipFrameDef one = key.frame;
    one.stop = key.frame.stop && i == key.span - 1;  // the last frame of the span holds
    if (i) one.label.clear();
    frames.push_back(std::move(one));
  }
}

}  // namespace

void expandKey(const ClipKeyDef& key, std::vector<ClipFrameDef>& frames) {
  const size_t first = frames.size();
  expandFrames(key, frames);
  for (size_t i = first; i < frames.size(); ++i) {
    Rect& r = frames[i].artBounds;
    r = {};
    for (const Shape& s : frames[i].art) r = r.united(s.bounds());
  }
}

bool speaks(const ElementDef& e) {
  auto drawsText = [](const std::vector<Shape>& art) {
    return std::any_of(art.begin(), art.end(),
                       [](const Shape& s) { return s.type == ShapeType::Text && !s.text.empty(); });
  };
  if (!e.label.empty() || !e.text.empty() || drawsText(e.art)) return true;
  if (e.clip && !e.clip->frames.empty() && drawsText(e.clip->frames[std::max(e.frame, 1) - 1].art))
    return true;
  const auto& kids = e.clip ? e.clip->children : e.children;
  return std::any_of(kids.begin(), kids.end(),
                     [](const ElementDef& k) { return k.visible && speaks(k); });
}

// Defined here, so that the header can name it without knowing the JSON library.
struct Content::Json {
  json value;
};

// Parsed clip and group files by stem. They are kept after read() returns, because a scene read
// later still needs them.
struct Content::Sources {
  std::map<std::string, json> clips, groups;
};

// Reads one scene file into both tracks' definitions.
void Content::readScene(const File& file, const Json& doc,
                        std::vector<std::string>& problems) const {
  const json& j = doc.value;
  if (!j.is_object() || !j.contains("scene") || !j["scene"].is_object() ||
      !j["scene"].contains("en") || !j["scene"].contains("pt") || !j["scene"]["en"].is_string() ||
      !j["scene"]["pt"].is_string()) {
    problems.push_back(file.path + ": \"scene\" must be {\"en\": NAME, \"pt\": NAME}");
    return;
  }
  const std::string base = j["scene"][std::string(kTracks[kBaseTrack].code)].get<std::string>();
  std::set<std::string> read;  // a name shared by tracks is read once, in the first
  for (TrackId t = 0; t < kTracks.size(); ++t) {
    const std::string code(kTracks[t].code);
    const std::string name = j["scene"].contains(code) && j["scene"][code].is_string()
                                 ? j["scene"][code].get<std::string>()
                                 : sceneName(base, t);
    if (!read.insert(name).second) continue;
    Reader r(file.path, j, t, problems, sources_->clips, sources_->groups, clips_[t]);
    r.useHostTexts(&texts_[t]);
    r.useFacts(&facts_);
    SceneDef s = r.scene(j, name);
    auto existing = files_.find(name);
    if (existing != files_.end() && existing->second != file.path) {
      problems.push_back(file.path + ": scene '" + name + "' is also in " + existing->second);
      continue;
    }
    files_[name] = file.path;
    scenes_[name] = std::move(s);
  }
}

Content Content::read(const std::vector<File>& files, bool lazily, const Facts& facts) {
  std::vector<std::string> problems;
  Content c;
  c.sources_ = std::make_shared<Sources>();
  c.facts_ = facts;
  std::vector<std::pair<const File*, Json>> scenes;
  for (const File& f : files) {
    const bool scene = f.path.rfind("scenes/", 0) == 0;
    if (scene && lazily) {
      if (std::vector<std::string> names = declaredNames(f.text); !names.empty()) {
        for (const std::string& name : names) c.unread_[name] = &f;
        continue;
      }
    }
    json j = json::parse(f.text, nullptr, false);
    if (j.is_discarded()) {
      problems.push_back(f.path + ": not valid JSON");
      continue;
    }
    if (f.path.rfind("clips/", 0) == 0) {
      if (!j.is_object() || !j.contains("clip") || j["clip"] != stem(f.path))
        problems.push_back(f.path + ": \"clip\" must name the file's clip ('" + stem(f.path) +
                           "')");
      c.sources_->clips[stem(f.path)] = j;
    } else if (f.path.rfind("groups/", 0) == 0) {
      if (!j.is_array())
        problems.push_back(f.path + ": a group is a list of elements");
      else
        c.sources_->groups[stem(f.path)] = j;
    } else if (scene) {
      scenes.emplace_back(&f, Json{std::move(j)});
    } else if (f.path == "texts.json" && j.is_object()) {
      for (TrackId t = 0; t < kTracks.size(); ++t) {
        Reader r(f.path, j, t, problems, c.sources_->clips, c.sources_->groups, c.clips_[t]);
        r.useFacts(&c.facts_);
        for (auto it = j.begin(); it != j.end(); ++it)
          c.texts_[t][it.key()] = r.text(it.value(), "\"" + it.key() + "\"");
      }
      // A reason names the same figures in every track; a "{detail}" (what the operator's log
      // says of a fault) may be left out of a track's words.
      for (const auto& [key, english] : c.texts_[0]) {
        if (!std::string_view(key).starts_with(kReasonWords)) continue;
        auto named = figureNames(english);
        std::sort(named.begin(), named.end());
        for (TrackId t = 1; t < kTracks.size(); ++t) {
          auto told = figureNames(c.texts_[t][key]);
          std::sort(told.begin(), told.end());
          auto wanted = named;
          if (!std::binary_search(told.begin(), told.end(), "detail")) std::erase(wanted, "detail");
          if (told != wanted)
            problems.push_back(f.path + ": \"" + key + "\": its \"" + std::string(kTracks[t].code) +
                               "\" words name other figures than its English");
        }
      }
    } else {
      problems.push_back(f.path +
                         ": not texts.json (an object of texts), nor under scenes/, "
                         "clips/ or groups/");
    }
  }
  for (auto& [file, j] : scenes) c.readScene(*file, j, problems);
  if (!lazily) {
    // Clips that no scene uses are still checked.
    for (auto& [id, j] : c.sources_->clips)
      for (TrackId t = 0; t < kTracks.size(); ++t) {
        auto& cache = c.clips_[t];
        if (cache.count(id)) continue;
        Reader r("clips/" + id + ".json", j, t, problems, c.sources_->clips, c.sources_->groups,
                 cache);
        r.useHostTexts(&c.texts_[t]);
        r.useFacts(&c.facts_);
        cache[id] = r.clipDef(j, id, "");
      }
  }
  if (!problems.empty()) throw ContentError(std::move(problems));
  return c;
}

std::string Content::fill(std::string_view text, const ValueOf& valueOf,
                          std::vector<std::string>* unfilled) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t close = text.find('}', at);
    const size_t open = close == std::string_view::npos ? close : text.rfind('{', close);
    if (open == std::string_view::npos || open < at) {
      out += text.substr(at, close == std::string_view::npos ? close : close + 1 - at);
      if (close == std::string_view::npos) break;
      at = close + 1;
      continue;
    }
    const std::string name(text.substr(open + 1, close - open - 1));
    const bool placeholder =
        !name.empty() && std::all_of(name.begin(), name.end(),
                                     [](unsigned char c) { return std::isalnum(c) || c == '_'; });
    const std::string* value = placeholder ? valueOf(name) : nullptr;
    if (placeholder && !value && unfilled) unfilled->push_back(name);
    out += text.substr(at, open - at);
    out += value ? std::string_view(*value) : text.substr(open, close + 1 - open);
    at = close + 1;
  }
  return out;
}

std::string Content::fill(std::string_view text, const Facts& facts,
                          std::vector<std::string>& unfilled) {
  return fill(
      text,
      [&](std::string_view name) {
        auto it = facts.find(std::string(name));
        return it == facts.end() ? nullptr : &it->second;
      },
      &unfilled);
}

std::string Content::fill(std::string_view text, Fields fields) {
  return fill(text, [&](std::string_view name) -> const std::string* {
    for (const auto& [field, value] : fields)
      if (field == name) return &value;
    return nullptr;
  });
}

Content Content::parse(const std::vector<File>& files, const Facts& facts) {
  return read(files, false, facts);
}

namespace {
Content::Facts (*builtInFacts)() = nullptr;
Content::Facts theBuiltInFacts() {
  return builtInFacts ? builtInFacts() : Content::Facts{};
}
}  // namespace

void Content::useBuiltInFacts(Facts (*facts)()) {
  builtInFacts = facts;
}

Content Content::parseBuiltIn() {
  return parse(builtInContentFiles(), theBuiltInFacts());
}

Content& Content::builtInContent() {
#ifdef VEXALO_PACKED_CONTENT
  // Packed at build time, facts filled in (apps/content_pack.cpp).
  static Content content = unpack(packedContent(), true);
#else
  // The game reads a scene's file when the scene is first shown: start-up reads two files, not
  // all of them. The tests read and check every file (parse), so nothing is found faulty here.
  static Content content = read(builtInContentFiles(), true, theBuiltInFacts());
#endif
  return content;
}

const Content& Content::builtIn() {
  return builtInContent();
}

void Content::addToBuiltIn(std::string_view bytes) {
  builtInContent().unpackMore(bytes);
}

// Looks among the scenes already read, then the packed ones, then the files not read yet. An
// unknown name gives null, while a faulty file throws ContentError on the first request for its
// scene.
const SceneDef* Content::scene(const std::string& name) const {
  auto it = scenes_.find(name);
  if (it != scenes_.end()) return &it->second;
  if (!packedScenes_.empty()) return unpackScene(name);
#ifdef VEXALO_PACKED_CONTENT
  return nullptr;
#else
  auto unread = unread_.find(name);
  if (unread == unread_.end()) return nullptr;
  // Taken out before the loop, which erases the entry `unread` points at.
  const File* file = unread->second;
  // One reading defines the scene for both tracks, so both names go. This also keeps sceneNames
  // from listing a scene twice.
  for (auto u = unread_.begin(); u != unread_.end();)
    u = u->second == file ? unread_.erase(u) : ++u;
  std::vector<std::string> problems;
  // Until now the file was just searched for its names. If it is not valid JSON, the discarded
  // value is no object and readScene reports it.
  readScene(*file, Json{json::parse(file->text, nullptr, false)}, problems);
  if (!problems.empty()) throw ContentError(std::move(problems));
  // Looked up afresh, as the name found by the text search need not be the one the parsed file
  // declares.
  it = scenes_.find(name);
  return it == scenes_.end() ? nullptr : &it->second;
#endif
}

std::vector<std::string> Content::sceneNames() const {
  std::vector<std::string> names;
  for (auto& [n, _] : scenes_) names.push_back(n);
  for (auto& [n, _] : unread_) names.push_back(n);
  for (auto& [n, _] : packedScenes_) names.push_back(n);
  // Each map is in its own order, so the joined list has to be sorted.
  std::sort(names.begin(), names.end());
  return names;
}

std::shared_ptr<const ClipDef> Content::clip(const std::string& id, TrackId track) const {
  const auto& m = clips_.at(track);
  auto it = m.find(id);
  return it == m.end() ? nullptr : it->second;
}

std::string Content::text(const std::string& key, TrackId track) const {
  const auto& m = texts_.at(track);
  auto it = m.find(key);
  return it == m.end() ? "" : it->second;
}

// Filled by readScene, so a scene still waiting in `unread_` gives "" just as an unknown one does.
std::string Content::fileOf(const std::string& scene) const {
  auto it = files_.find(scene);
  return it == files_.end() ? "" : it->second;
}

}  // namespace vx
