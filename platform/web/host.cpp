#include "platform/web/host.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdlib>

extern "C" {
// Drawing, in stage coordinates; the glue scales and letterboxes. Colours are 0xRRGGBBAA.
void vxw_clear(float x, float y, float w, float h);  // the part to draw again; w = 0: all
void vxw_clip_stage();                               // what follows is drawn inside the stage only
void vxw_rect(float x, float y, float w, float h, float radius, uint32_t fill, uint32_t stroke,
              float strokeWidth, float alpha);
void vxw_ellipse(float x, float y, float w, float h, uint32_t fill, uint32_t stroke,
                 float strokeWidth, float alpha);
void vxw_path(const float* xy, int points, int closed, uint32_t fill, uint32_t stroke,
              float strokeWidth, float alpha);
void vxw_text(const char* text, float x, float y, float w, float h, float size, int flags,
              uint32_t color, float alpha);
// Audio.
void vxw_music_stem(int index, const int16_t* samples, int frames, int rate);
void vxw_music_start(int stems);
void vxw_channel_volume(int channel, float volume);
void vxw_master_volume(float volume);
void vxw_sound_play(const char* name, const int16_t* samples, int frames, int rate, int times);
void vxw_sound_stop(const char* name);
// Store, network, links, log.
char* vxw_store_get(const char* key);  // malloc'd, or null when absent
int vxw_store_set(const char* key, const char* value);
void vxw_http_post(int id, const char* url, const char* body);
void vxw_open(const char* url);
void vxw_log(const char* line);
}

namespace web {

void WebAudio::startMusic(std::function<std::vector<vx::Pcm>()> make,
                          const std::vector<float>& volumes) {
  make_ = std::move(make);
  for (size_t i = 0; i < volumes.size(); ++i) vxw_channel_volume(int(i), volumes[i]);
}

void WebAudio::makeMusicWhenDue() {
  if (!make_ || !drawnAfterTouch_) return;
  const std::vector<vx::Pcm> stems = make_();
  make_ = nullptr;
  for (size_t i = 0; i < stems.size(); ++i)
    vxw_music_stem(int(i), stems[i].samples.data(), int(stems[i].frames()), stems[i].sampleRate);
  vxw_music_start(int(stems.size()));
}

void WebAudio::setChannelVolume(int channel, float volume) {
  vxw_channel_volume(channel, volume);
}

void WebAudio::setMasterVolume(float volume) {
  vxw_master_volume(volume);
}

void WebAudio::playSound(const std::string& name, const vx::Pcm& pcm, int times) {
  vxw_sound_play(name.c_str(), pcm.samples.data(), int(pcm.frames()), pcm.sampleRate, times);
}

void WebAudio::stopSound(const std::string& name) {
  vxw_sound_stop(name.c_str());
}

void WebStore::open(const std::string& name) {
  prefix_ = name + "/";
  pending_.clear();
}

std::optional<std::string> WebStore::get(const std::string& key) const {
  if (auto it = pending_.find(key); it != pending_.end()) return it->second;
  char* v = vxw_store_get((prefix_ + key).c_str());
  if (!v) return std::nullopt;
  std::string out(v);
  std::free(v);
  return out;
}

bool WebStore::flush() {
  for (auto it = pending_.begin(); it != pending_.end();) {
    // Private browsing or a full quota refuses the write: keep it for the next flush.
    if (!vxw_store_set((prefix_ + it->first).c_str(), it->second.c_str())) return false;
    it = pending_.erase(it);
  }
  return true;
}

void WebHttp::post(const std::string& url, const std::string& body,
                   std::function<void(const vx::HttpResponse&)> done) {
  const int id = next_++;
  if (done) waiting_[id] = std::move(done);
  vxw_http_post(id, url.c_str(), body.c_str());
}

void WebHttp::answered(int id, int status, std::string body) {
  auto it = waiting_.find(id);
  if (it == waiting_.end()) return;
  arrived_.push_back({std::move(it->second), {status, std::move(body)}});
  waiting_.erase(it);
}

void WebHttp::deliver() {
  auto ready = std::move(arrived_);
  arrived_.clear();
  for (auto& [done, response] : ready) done(response);
}

void WebLinks::open(const std::string& url, bool) {
  vxw_open(url.c_str());
}

void WebLog::write(const std::string& line) {
  vxw_log(line.c_str());
}

}  // namespace web

namespace {

// The program on the page, and the host's own state of the canvas.
struct Page {
  web::Program* program = nullptr;
  vx::DrawList drawList, shownList;  // this frame's shapes, and those on the canvas
  uint64_t drawnFrames = ~uint64_t(0);
  vx::Rect screen{0, 0, vx::Stage::kWidth, vx::Stage::kHeight};  // what the canvas shows
  std::string scratch;  // strings handed to JS live here until the next call
  vx::Stage& stage() { return program->stage(); }
};

std::optional<Page> page;

uint32_t packed(vx::Color c) {
  return uint32_t(c.r) << 24 | c.g << 16 | c.b << 8 | c.a;
}

// Shown when it and every element holding it are visible.
bool shown(const vx::Element* e) {
  for (; e; e = e->parent)
    if (!e->visible || e->alpha <= 0) return false;
  return true;
}

vx::Point originOf(const vx::Element* e) {
  vx::Point p;
  for (; e; e = e->parent) p = {p.x + e->x, p.y + e->y};
  return p;
}

// A path as vexalo-sim takes it: dotted from the top level, a name of the top level, or a bare
// name that must be unique.
vx::ElementRef lookup(const char* path) {
  std::string p(path);
  if (p.find('.') != std::string::npos || page->stage().find(p)) return page->stage().find(p);
  auto all = page->stage().findAll(p);
  return all.size() == 1 ? all[0] : vx::ElementRef();
}

// The text field the page lays its <input> over: the first shown input field of the frame.
vx::Element* shownField() {
  std::vector<vx::Element*> stack;
  for (const vx::ElementRef& r : page->stage().topLevel()) stack.push_back(r.get());
  while (!stack.empty()) {
    vx::Element* e = stack.back();
    stack.pop_back();
    if (!e || !e->visible || e->alpha <= 0) continue;
    if (e->kind == vx::ElementKind::Input) return e;
    for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.push_back(it->get());
  }
  return nullptr;
}

float rectOut[8];

// Where a shape may leave paint: its bounds, with room for antialiasing.
vx::Rect outline(const vx::Shape& s) {
  const vx::Rect b = s.bounds();
  return {b.x - 2, b.y - 2, b.w + 4, b.h + 4};
}

// What changed between the frame on the canvas and the next: nothing, the area of the pieces
// that changed, or everything (an empty area) when that is as cheap. A text's lines may reach
// past its box, so a changed text redraws everything.
struct Damage {
  bool any = false;
  vx::Rect area;
};
Damage damage(const vx::DrawList& before, const vx::DrawList& now) {
  auto same = [](const vx::DrawItem& a, const vx::DrawItem& b) {
    return a.alpha == b.alpha && a.background == b.background && a.shape == b.shape;
  };
  // What lies between the shapes both frames begin with and those both end with changed.
  const size_t least = std::min(before.size(), now.size());
  size_t head = 0, tail = 0;
  while (head < least && same(before[head], now[head])) ++head;
  while (tail < least - head && same(before[before.size() - 1 - tail], now[now.size() - 1 - tail]))
    ++tail;
  vx::Rect area;
  for (const vx::DrawList* list : {&before, &now})
    for (size_t i = head; i + tail < list->size(); ++i) {
      const vx::Shape& s = (*list)[i].shape;
      if (s.type == vx::ShapeType::Text) return {true, {}};
      area = area.united(outline(s));
    }
  if (head == before.size() && head == now.size()) return {};
  if (area.empty()) return {true, {}};
  // A clipped redraw pays off only for a small part of the stage.
  if (area.w * area.h > 480 * 800 / 3) return {true, {}};
  return {true, area};
}

}  // namespace

void web::run(Program& program) {
  page.emplace();
  page->program = &program;
}

extern "C" {

EMSCRIPTEN_KEEPALIVE void vx_pointer(int kind, int id, float x, float y) {
  if (!page || !page->program->takesInput()) return;
  const vx::Point p{x, y};
  switch (kind) {
    case 0:
      page->stage().fingerDown(id, p);
      break;
    case 1:
      page->stage().fingerMove(id, p);
      break;
    case 2:
      page->stage().fingerUp(id, p);
      page->program->audio().touched();
      break;
    default:
      page->stage().pointerMove(p);
      break;
  }
}

// One animation frame: answers that came in, then game time up to `ms` since the first frame.
// Returns 1 when the picture may have changed since the last draw.
EMSCRIPTEN_KEEPALIVE int vx_step(double ms) {
  if (!page) return 0;
  web::Program& p = *page->program;
  p.audio().makeMusicWhenDue();
  if (web::WebHttp* http = p.http()) http->deliver();
  if (p.advance(ms)) return 1;
  return p.stage().framesStepped() != page->drawnFrames;
}

// Draws the frame if it differs from the one on the canvas (everything when `all`), and returns
// whether it drew. Where only small pieces changed, only their part of the stage is drawn again.
EMSCRIPTEN_KEEPALIVE int vx_draw(int all) {
  if (!page) return 0;
  Page& g = *page;
  g.drawnFrames = g.stage().framesStepped();
  g.program->audio().drawn();
  // The page's <input> shows the field's text itself (with its caret and IME marks); a program
  // that takes no typing has its field's text drawn as it stands.
  vx::Element* field = g.program->takesInput() ? shownField() : nullptr;
  std::string fieldText;
  if (field) fieldText.swap(field->text);
  std::swap(g.drawList, g.shownList);
  g.stage().draw(g.drawList, g.screen);
  if (field) fieldText.swap(field->text);
  g.program->drawOver(g.drawList);

  const Damage d = all ? Damage{true, {}} : damage(g.shownList, g.drawList);
  if (!d.any) return 0;
  const vx::Rect& r = d.area;
  vxw_clear(r.x, r.y, r.w, r.h);
  std::vector<float> xy;
  bool inStage = false;
  for (const vx::DrawItem& item : g.drawList) {
    const vx::Shape& s = item.shape;
    if (!item.background && !inStage) vxw_clip_stage(), inStage = true;
    // Texts are always handed over: the page lays their lines out, the clip keeps them in.
    if (!r.empty() && s.type != vx::ShapeType::Text && !vx::overlaps(outline(s), r)) continue;
    const uint32_t fill = packed(s.fill), stroke = s.strokeWidth > 0 ? packed(s.stroke) : 0;
    switch (s.type) {
      case vx::ShapeType::Rect:
        vxw_rect(s.box.x, s.box.y, s.box.w, s.box.h, s.radius, fill, stroke, s.strokeWidth,
                 item.alpha);
        break;
      case vx::ShapeType::Ellipse:
        vxw_ellipse(s.box.x, s.box.y, s.box.w, s.box.h, fill, stroke, s.strokeWidth, item.alpha);
        break;
      case vx::ShapeType::Polygon:
      case vx::ShapeType::Line:
        xy.clear();
        for (const vx::Point& p : s.points) xy.insert(xy.end(), {p.x, p.y});
        vxw_path(xy.data(), int(s.points.size()), s.type == vx::ShapeType::Polygon, fill, stroke,
                 s.strokeWidth, item.alpha);
        break;
      case vx::ShapeType::Text:
        if (s.text.empty() || !s.fill.visible()) break;
        vxw_text(s.text.c_str(), s.box.x, s.box.y, s.box.w, s.box.h, s.fontSize,
                 (s.bold ? 1 : 0) | int(s.align) << 1 | (s.wrap ? 8 : 0) | (s.middle ? 16 : 0),
                 packed(s.fill), item.alpha);
        break;
    }
  }
  return 1;
}

// The part of the stage's coordinates that the canvas shows, the stage and around it.
EMSCRIPTEN_KEEPALIVE void vx_screen(float x, float y, float w, float h) {
  if (page) page->screen = {x, y, w, h};
}

// A track's part of the content (its levels), fetched by the page once it knows the track.
EMSCRIPTEN_KEEPALIVE void vx_content_later(const char* bytes, int size) {
  vx::Content::addToBuiltIn({bytes, size_t(size)});
  if (page) page->program->contentAdded();
}

// The code of the track the player picked, "" while none is: the page fetches its part and
// holds the game until it is in.
EMSCRIPTEN_KEEPALIVE const char* vx_track() {
  if (!page) return "";
  page->scratch = page->program->track();
  return page->scratch.c_str();
}

EMSCRIPTEN_KEEPALIVE void vx_active(int active) {
  if (page) page->stage().lifecycle(active != 0);
}

// 1 when no game is under way, so that the page may switch to a new version.
EMSCRIPTEN_KEEPALIVE int vx_between_games() {
  return page && page->program->betweenGames();
}

// The network is back: submits kept on the device go now.
EMSCRIPTEN_KEEPALIVE void vx_online() {
  if (page) page->program->online();
}

EMSCRIPTEN_KEEPALIVE void vx_http_done(int id, int status, const char* body) {
  if (web::WebHttp* http = page ? page->program->http() : nullptr)
    http->answered(id, status, body ? body : "");
}

// The shown input field: its text box in stage coordinates, font size, colour, alignment, and 1
// when it is another field than at the last call (the page then takes over its text). Null when
// none shows.
EMSCRIPTEN_KEEPALIVE const float* vx_field() {
  static uint64_t lastField = 0;
  vx::Element* f = page && page->program->takesInput() ? shownField() : nullptr;
  if (!f) {
    lastField = 0;
    return nullptr;
  }
  const vx::Point o = originOf(f);
  const vx::Shape& t = f->textStyle;
  rectOut[0] = o.x + t.box.x;
  rectOut[1] = o.y + t.box.y;
  rectOut[2] = t.box.w;
  rectOut[3] = t.box.h;
  rectOut[4] = t.fontSize;
  rectOut[5] = float(packed(t.fill) >> 8);  // RGB, exact in a float
  rectOut[6] = float(int(t.align) | (t.bold ? 4 : 0));
  rectOut[7] = f->id != lastField;
  lastField = f->id;
  return rectOut;
}

EMSCRIPTEN_KEEPALIVE const char* vx_field_text() {
  vx::Element* f = page ? shownField() : nullptr;
  if (!f) return nullptr;
  page->scratch = f->text;
  return page->scratch.c_str();
}

EMSCRIPTEN_KEEPALIVE void vx_set_field_text(const char* text) {
  if (!page || !page->program->takesInput()) return;
  if (vx::Element* f = shownField())
    page->stage().enterText(vx::ElementRef(&page->stage(), f->id), text);
}

// The accessible layer's description of the frame, or null when it did not change.
EMSCRIPTEN_KEEPALIVE const char* vx_access() {
  return page ? page->program->access() : nullptr;
}

// A text of the content's texts.json in the track of a language tag ("pt-BR").
EMSCRIPTEN_KEEPALIVE const char* vx_page_text(const char* key, const char* language) {
  if (!page) return "";
  page->scratch = page->stage().content().text(key, vx::trackOfLanguage(language));
  return page->scratch.c_str();
}

// The debug hook (window.vexalo): read-only views of the shown frame.
EMSCRIPTEN_KEEPALIVE const char* vx_scene() {
  return page ? page->stage().scene().c_str() : "";
}
EMSCRIPTEN_KEEPALIVE int vx_frame() {
  return page ? page->stage().frame() : 0;
}
// The run so far, as the ranking submit would carry it.
EMSCRIPTEN_KEEPALIVE const char* vx_record() {
  if (!page) return "";
  page->scratch = page->stage().recordText();
  return page->scratch.c_str();
}
EMSCRIPTEN_KEEPALIVE int vx_vidas() {
  return page ? page->program->lives() : 0;
}
// Frame steps of game time since the launch.
EMSCRIPTEN_KEEPALIVE double vx_stepped() {
  return page ? double(page->stage().framesStepped()) : 0;
}

// Bounds in stage coordinates of the element at PATH, or null when it is absent or not shown.
EMSCRIPTEN_KEEPALIVE const float* vx_rect(const char* path) {
  if (!page) return nullptr;
  vx::ElementRef e = lookup(path);
  if (!e || !shown(e.get())) return nullptr;
  vx::Rect b = e.bounds();
  if (b.empty()) return nullptr;
  rectOut[0] = b.x;
  rectOut[1] = b.y;
  rectOut[2] = b.w;
  rectOut[3] = b.h;
  return rectOut;
}

// Where a finger would touch the element at PATH (stage coordinates), or null when it cannot be
// touched where it stands.
EMSCRIPTEN_KEEPALIVE const float* vx_touch_point(const char* path) {
  if (!page) return nullptr;
  vx::ElementRef e = lookup(path);
  std::optional<vx::Point> p = e ? page->stage().touchPoint(e) : std::nullopt;
  if (!p) return nullptr;
  rectOut[0] = p->x;
  rectOut[1] = p->y;
  return rectOut;
}

// The position of the element at PATH in its parent (as a script's `expect at` reads it), or null
// when it is absent.
EMSCRIPTEN_KEEPALIVE const float* vx_at(const char* path) {
  if (!page) return nullptr;
  vx::ElementRef e = lookup(path);
  if (!e) return nullptr;
  const vx::Point o = e.position();
  rectOut[0] = o.x;
  rectOut[1] = o.y;
  return rectOut;
}

EMSCRIPTEN_KEEPALIVE const char* vx_text(const char* path) {
  if (!page) return nullptr;
  vx::ElementRef e = lookup(path);
  if (!e) return nullptr;
  page->scratch = e.text();
  return page->scratch.c_str();
}

EMSCRIPTEN_KEEPALIVE int vx_clip_frame(const char* path) {
  if (!page) return 0;
  vx::ElementRef e = lookup(path);
  return e ? e.frame() : 0;
}

}  // extern "C"
