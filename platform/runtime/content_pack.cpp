// The compact binary form of the content: what the web game reads instead of JSON, so that
// neither the JSON parser nor the parsing reaches the phone. Little-endian; a part is, in this
// order: "VXC5", 0 for a first part, else one more than the number of clips of the first part
// that it builds on,
// its own clips (nested clips before the clips holding them), the tracks it carries (each one's
// code, library clips and texts), the scenes. A clip holds its frames as written (spans and
// tweens), expanded on reading by the same routine as the JSON reader's.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "platform/runtime/content.h"

namespace vx {

namespace {

// A shape of a clip frame may be written as a shape of the frame before it, moved: an animation's
// frames are mostly the frame before with a few pieces shifted.
constexpr uint8_t kMoved = 0xff;
constexpr std::string_view kMagic = "VXC5";
// Bounds on a clip's frames that damaged bytes cannot pass.
constexpr uint32_t kMostInKey = 10000, kMostInClip = 100000;

Shape moved(Shape s, float dx, float dy) {
  if (s.points.empty()) s.box.x += dx, s.box.y += dy;
  for (Point& p : s.points) p.x += dx, p.y += dy;
  return s;
}

Point origin(const Shape& s) {
  return s.points.empty() ? Point{s.box.x, s.box.y} : s.points[0];
}

class Writer {
 public:
  std::string out{kMagic};
  std::map<const ClipDef*, uint32_t> index;
  std::vector<const ClipDef*> order;

  void u8(uint8_t v) { out += char(v); }
  // Counts and numbers as variable-length integers: most are small, and gzip likes them.
  void u32(uint32_t v) {
    for (; v >= 0x80; v >>= 7) out += char(v | 0x80);
    out += char(v);
  }
  // Coordinates are nearly always whole or in sixteenths: those go as an integer (even), the
  // rest as their four bytes (odd).
  void f32(float f) {
    const float scaled = f * 16;
    if (scaled == float(int32_t(scaled)) && scaled > -1e8f && scaled < 1e8f) {
      const int32_t n = int32_t(scaled);
      u32((uint32_t(n) << 2) ^ uint32_t(n >> 31 << 1));  // zigzag, times two
      return;
    }
    uint32_t v;
    std::memcpy(&v, &f, 4);
    out += char(1);
    for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
  }
  void str(const std::string& s) {
    u32(uint32_t(s.size()));
    out += s;
  }
  void color(Color c) { u8(c.r), u8(c.g), u8(c.b), u8(c.a); }
  void shape(const Shape& s) {
    u8(uint8_t(s.type));
    f32(s.box.x), f32(s.box.y), f32(s.box.w), f32(s.box.h), f32(s.radius);
    u32(uint32_t(s.points.size()));
    for (Point p : s.points) f32(p.x), f32(p.y);
    color(s.fill), color(s.stroke);
    f32(s.strokeWidth);
    str(s.text);
    f32(s.fontSize);
    u8(s.bold), u8(uint8_t(s.align)), u8(s.wrap), u8(s.middle);
  }
  void shapes(const std::vector<Shape>& v) {
    u32(uint32_t(v.size()));
    for (const Shape& s : v) shape(s);
  }
  // The shapes of a clip frame, each one that is a shape of `before` moved written as such: the
  // one in the same place looked at first.
  void frameShapes(const std::vector<Shape>& v, const std::vector<Shape>& before) {
    u32(uint32_t(v.size()));
    for (size_t i = 0; i < v.size(); ++i) {
      const Shape& s = v[i];
      bool found = false;
      for (size_t k = 0; k < before.size() && !found; ++k) {
        const size_t j = (i + k) % before.size();
        const Shape& b = before[j];
        if (b.type != s.type || b.points.size() != s.points.size()) continue;
        const float dx = origin(s).x - origin(b).x, dy = origin(s).y - origin(b).y;
        if (!(moved(b, dx, dy) == s)) continue;
        u8(kMoved), u32(uint32_t(j)), f32(dx), f32(dy);
        found = true;
      }
      if (!found) shape(s);
    }
  }
  void element(const ElementDef& e) {
    str(e.name);
    u8(uint8_t(e.kind));
    f32(e.x), f32(e.y);
    u8(e.visible);
    f32(e.alpha);
    u8(e.touches);
    str(e.label);
    shapes(e.art);
    elements(e.children);
    str(e.text);
    shape(e.textStyle);
    u32(e.clip ? index.at(e.clip.get()) + 1 : 0);
    u32(uint32_t(e.frame));
    u8(e.playing);
  }
  void elements(const std::vector<ElementDef>& v) {
    u32(uint32_t(v.size()));
    for (const ElementDef& e : v) element(e);
  }
  // Numbers every clip, the ones a clip holds before it.
  void collect(const ClipDef* c) {
    if (!c || index.count(c)) return;
    for (const ElementDef& e : c->children) collect(e);
    index[c] = uint32_t(order.size());
    order.push_back(c);
  }
  void collect(const ElementDef& e) {
    collect(e.clip.get());
    for (const ElementDef& c : e.children) collect(c);
  }
  void clip(const ClipDef& c) {
    str(c.id), str(c.kind);
    std::vector<ClipKeyDef> spelledOut;  // a clip made without keys: each frame its own
    if (c.keys.empty())
      for (const ClipFrameDef& f : c.frames) spelledOut.push_back({f});
    const std::vector<ClipKeyDef>& keys = c.keys.empty() ? spelledOut : c.keys;
    u32(uint32_t(keys.size()));
    const std::vector<Shape> none;
    size_t shown = 0;  // frames the keys so far expand to
    for (const ClipKeyDef& k : keys) {
      const std::vector<Shape>& before = shown ? c.frames[shown - 1].art : none;
      str(k.frame.label);
      u8(k.frame.stop);
      u32(uint32_t(k.span)), u32(uint32_t(k.tween));
      if (k.tween) {
        u8(k.ownStart);
        if (k.ownStart) frameShapes(k.from, before);
        frameShapes(k.frame.art, k.ownStart ? k.from : before);
        for (auto [x, y] : k.eases) u8(uint8_t(uint8_t(x) | uint8_t(y) << 2));
      } else {
        frameShapes(k.frame.art, before);
      }
      shown += k.tween ? k.tween : k.span;
    }
    elements(c.children);
  }
};

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  bool magic() { return take(kMagic.size()) == kMagic; }

  uint8_t u8() {
    std::string_view b = take(1);
    return b.empty() ? 0 : uint8_t(b[0]);
  }
  uint32_t u32() {
    uint32_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      uint8_t b = u8();
      v |= uint32_t(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    ok_ = false;
    return 0;
  }
  // A count of items each at least `least` bytes long: never more than what is left.
  uint32_t count(size_t least) {
    uint32_t n = u32();
    if (n > (in_.size() - at_) / least) ok_ = false;
    return ok_ ? n : 0;
  }
  float f32() {
    uint32_t z = u32();
    if (z == 1) {
      std::string_view b = take(4);
      uint32_t v = 0;
      for (size_t i = 0; i < b.size(); ++i) v |= uint32_t(uint8_t(b[i])) << (8 * i);
      float f;
      std::memcpy(&f, &v, 4);
      return f;
    }
    z >>= 1;
    const int32_t n = int32_t(z >> 1) ^ -int32_t(z & 1);
    return float(n) / 16;
  }
  std::string str() {
    uint32_t n = count(1);
    return std::string(take(n));
  }
  Color color() {
    Color c;
    c.r = u8(), c.g = u8(), c.b = u8(), c.a = u8();
    return c;
  }
  Shape shape() { return shape(ShapeType(u8())); }
  Shape shape(ShapeType type) {
    Shape s;
    s.type = type;
    s.box.x = f32(), s.box.y = f32(), s.box.w = f32(), s.box.h = f32();
    s.radius = f32();
    for (uint32_t n = count(2), i = 0; i < n; ++i) {
      float x = f32();
      s.points.push_back({x, f32()});
    }
    s.fill = color(), s.stroke = color();
    s.strokeWidth = f32();
    s.text = str();
    s.fontSize = f32();
    s.bold = u8(), s.align = Align(u8()), s.wrap = u8(), s.middle = u8();
    return s;
  }
  std::vector<Shape> shapes() {
    std::vector<Shape> v;
    for (uint32_t n = count(2), i = 0; i < n && ok_; ++i) v.push_back(shape());
    return v;
  }
  ElementDef element() {
    ElementDef e;
    e.name = str();
    e.kind = ElementKind(u8());
    e.x = f32(), e.y = f32();
    e.visible = u8();
    e.alpha = f32();
    e.touches = u8();
    e.label = str();
    e.art = shapes();
    e.children = elements();
    e.text = str();
    e.textStyle = shape();
    uint32_t c = u32();
    if (c > clips.size())
      ok_ = false;
    else if (c)
      e.clip = clips[c - 1];
    e.frame = int(u32());
    e.playing = u8();
    return e;
  }
  std::vector<Shape> frameShapes(const std::vector<Shape>& before) {
    std::vector<Shape> v;
    for (uint32_t n = count(2), i = 0; i < n && ok_; ++i) {
      const uint8_t type = u8();
      if (type != kMoved) {
        v.push_back(shape(ShapeType(type)));
        continue;
      }
      const uint32_t j = u32();
      const float dx = f32(), dy = f32();
      if (j >= before.size())
        ok_ = false;
      else
        v.push_back(moved(before[j], dx, dy));
    }
    return v;
  }
  std::vector<ElementDef> elements() {
    std::vector<ElementDef> v;
    for (uint32_t n = count(2), i = 0; i < n && ok_; ++i) v.push_back(element());
    return v;
  }
  std::shared_ptr<ClipDef> clip() {
    auto c = std::make_shared<ClipDef>();
    c->id = str(), c->kind = str();
    for (uint32_t n = count(4), i = 0; i < n && ok_; ++i) {
      ClipKeyDef k;
      k.frame.label = str();
      k.frame.stop = u8();
      k.span = int(u32()), k.tween = int(u32());
      const std::vector<Shape> before =
          c->frames.empty() ? std::vector<Shape>{} : c->frames.back().art;
      if (k.tween) {
        k.ownStart = u8();
        if (k.ownStart) k.from = frameShapes(before);
        k.frame.art = frameShapes(k.ownStart ? k.from : before);
        const std::vector<Shape>& start = k.ownStart ? k.from : before;
        for (size_t s = 0; s < k.frame.art.size() && ok_; ++s) {
          const uint8_t e = u8();
          if (e > 15) ok_ = false;
          k.eases.push_back({Ease(e & 3), Ease(e >> 2)});
        }
        // What the JSON reader checks of a tween, so that expanding it stays in bounds.
        bool fits =
            (k.ownStart || !c->frames.empty()) && k.span == 1 && start.size() == k.frame.art.size();
        for (size_t s = 0; fits && s < start.size(); ++s)
          fits = tweenable(start[s], k.frame.art[s]);
        if (!fits) ok_ = false;
      } else {
        k.frame.art = frameShapes(before);
      }
      const uint32_t adds = uint32_t(k.tween ? k.tween : k.span);
      if (k.span < 1 || uint32_t(k.span) > kMostInKey || uint32_t(k.tween) > kMostInKey ||
          c->frames.size() + adds > kMostInClip)
        ok_ = false;
      if (!ok_) break;
      expandKey(k, c->frames);
      c->keys.push_back(std::move(k));
    }
    c->children = elements();
    return c;
  }
  bool atEnd() const { return at_ == in_.size(); }
  SceneDef scene(const std::string& name) {
    SceneDef s;
    s.name = name;
    const uint8_t background = u8();
    if (background > uint8_t(Backdrop::Wide)) ok_ = false;
    s.background = Backdrop(background);
    for (uint32_t f = count(2), j = 0; j < f && ok_; ++j) s.frames.push_back({elements()});
    return s;
  }

  std::vector<std::shared_ptr<const ClipDef>> clips;

 private:
  std::string_view take(size_t n) {
    if (!ok_ || n > in_.size() - at_) {
      ok_ = false;
      return {};
    }
    std::string_view v = in_.substr(at_, n);
    at_ += n;
    return v;
  }
  std::string_view in_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

// Each part: the number of clips of the parts it builds on, the clips not written in those, each
// track it carries (its code, its clip files, its texts), the scenes. A clip's number counts on
// from the parts it builds on.
namespace {

struct PartWriter {
  Writer w;
  size_t written = 0;    // clips written in the parts built on
  bool onFirst = false;  // whether the part builds on a first part

  using Library = std::map<std::string, std::shared_ptr<const ClipDef>>;
  using Texts = std::map<std::string, std::string>;
  struct Track {
    std::string_view code;
    const Library* clips;  // null: none in this part
    const Texts* texts;
  };
  std::string part(const Content& c, const std::vector<std::string>& names,
                   const std::vector<Track>& tracks) {
    w.out = kMagic;
    w.u32(onFirst ? uint32_t(written) + 1 : 0);
    for (const std::string& n : names)
      for (const FrameDef& f : c.scene(n)->frames)
        for (const ElementDef& e : f.elements) w.collect(e);
    for (const Track& t : tracks)
      if (t.clips)
        for (auto& [id, clip] : *t.clips) w.collect(clip.get());
    w.u32(uint32_t(w.order.size() - written));
    for (; written < w.order.size(); ++written) w.clip(*w.order[written]);
    w.u32(uint32_t(tracks.size()));
    for (const Track& t : tracks) {
      w.str(std::string(t.code));
      w.u32(t.clips ? uint32_t(t.clips->size()) : 0);
      if (t.clips)
        for (auto& [id, clip] : *t.clips) w.str(id), w.u32(w.index.at(clip.get()));
      std::vector<std::pair<const std::string*, const std::string*>> texts;
      if (t.texts)
        for (auto& [key, text] : *t.texts)
          if (!key.starts_with(Content::kPageWords) && !key.starts_with(Content::kReasonWords))
            texts.emplace_back(&key, &text);
      w.u32(uint32_t(texts.size()));
      for (auto [key, text] : texts) w.str(*key), w.str(*text);
    }
    // Each scene with its length, so that a reader can leave it packed until it is shown.
    w.u32(uint32_t(names.size()));
    for (const std::string& n : names) {
      const SceneDef* s = c.scene(n);
      w.str(s->name);
      w.str(c.fileOf(n));
      Writer body;
      body.index = w.index;
      body.out.clear();
      body.u8(uint8_t(s->background));
      body.u32(uint32_t(s->frames.size()));
      for (const FrameDef& f : s->frames) body.elements(f.elements);
      w.str(body.out);
    }
    return w.out;
  }
};

}  // namespace

std::string Content::pack() const {
  std::vector<PartWriter::Track> tracks;
  for (TrackId t = 0; t < kTracks.size(); ++t)
    tracks.push_back({kTracks[t].code, &clips_[t], &texts_[t]});
  PartWriter p;
  return p.part(*this, sceneNames(), tracks);
}

Content::Parts Content::packInParts() const {
  std::vector<std::string> first;
  std::array<std::vector<std::string>, kTracks.size()> rest;
  for (const std::string& n : sceneNames()) {
    TrackId track = 0;
    baseName(n, &track);
    if (scene(n)->firstDownload || n == kSharedScene)
      first.push_back(n);
    else
      rest[track].push_back(n);
  }
  // The texts shown before a track's part is in go first, in every track; the rest with its track.
  std::array<std::map<std::string, std::string>, kTracks.size()> early, late;
  std::vector<PartWriter::Track> texts;
  for (TrackId t = 0; t < kTracks.size(); ++t) {
    for (const auto& [key, text] : texts_[t]) {
      const bool first =
          std::find(kFirstTexts.begin(), kFirstTexts.end(), key) != kFirstTexts.end();
      (first ? early : late)[t][key] = text;
    }
    texts.push_back({kTracks[t].code, nullptr, &early[t]});
  }
  PartWriter p;
  Parts parts{p.part(*this, first, texts), {}};
  for (TrackId t = 0; t < kTracks.size(); ++t) {
    PartWriter own = p;  // each track's part builds on the first alone
    own.onFirst = true;
    parts.tracks.emplace_back(std::string(kTracks[t].code),
                              own.part(*this, rest[t], {{kTracks[t].code, &clips_[t], &late[t]}}));
  }
  return parts;
}

std::map<std::string, std::map<std::string, std::string>> Content::textsStartingWith(
    std::string_view prefix) const {
  std::map<std::string, std::map<std::string, std::string>> out;
  for (TrackId t = 0; t < kTracks.size(); ++t) {
    auto& words = out[std::string(kTracks[t].code)];
    for (auto& [key, text] : texts_[t])
      if (key.starts_with(prefix)) words[key.substr(prefix.size())] = text;
  }
  return out;
}

Content Content::unpack(std::string_view bytes, bool lazily) {
  Content c;
  c.unpackMore(bytes);
  if (!lazily)
    for (const std::string& n : c.sceneNames()) c.scene(n);
  return c;
}

void Content::unpackMore(std::string_view bytes) {
  Reader r(bytes);
  std::map<std::string, std::string> files, scenes;
  const char* fault = "packed content: damaged or cut short";
  const bool magic = r.magic();
  const uint32_t on = magic ? r.u32() : 0;  // 0: a first part
  const size_t base = on ? on - 1 : 0;
  if (!magic || !r.ok()) {
    // damaged
  } else if (bool(on) != bool(firstClips_) || (on && base != firstClips_->size())) {
    fault = "packed content: a part made for another first part";
  } else {
    if (firstClips_) r.clips = *firstClips_;
    for (uint32_t n = r.count(2), i = 0; i < n && r.ok(); ++i) r.clips.push_back(r.clip());
    bool known = true;
    for (uint32_t t = r.count(3), i = 0; i < t && r.ok() && known; ++i) {
      const TrackId track = trackOf(r.str());
      known = track < kTracks.size();
      for (uint32_t n = known ? r.count(2) : 0, j = 0; j < n && r.ok(); ++j) {
        std::string id = r.str();
        uint32_t k = r.u32();
        if (k < r.clips.size()) clips_[track][id] = r.clips[k];
      }
      for (uint32_t n = known ? r.count(2) : 0, j = 0; j < n && r.ok(); ++j) {
        std::string key = r.str();
        texts_[track][key] = r.str();
      }
    }
    for (uint32_t n = known ? r.count(3) : 0, i = 0; i < n && r.ok(); ++i) {
      std::string name = r.str();
      files[name] = r.str();
      scenes[name] = r.str();
    }
    if (!known)
      fault = "packed content: a track this game does not have";
    else if (r.ok() && r.atEnd())
      fault = nullptr;
  }
  if (fault) throw ContentError({fault});
  auto clips = std::make_shared<const PackedClips>(std::move(r.clips));
  if (!on) firstClips_ = clips;
  files_.merge(files);
  for (auto& [name, packed] : scenes) packedScenes_[name] = {std::move(packed), clips};
}

const SceneDef* Content::unpackScene(const std::string& name) const {
  auto it = packedScenes_.find(name);
  if (it == packedScenes_.end()) return nullptr;
  Reader r(it->second.bytes);
  r.clips = *it->second.clips;
  SceneDef s = r.scene(name);
  if (!r.ok() || !r.atEnd()) throw ContentError({"packed content: scene " + name + " is damaged"});
  packedScenes_.erase(it);
  return &(scenes_[name] = std::move(s));
}

}  // namespace vx
