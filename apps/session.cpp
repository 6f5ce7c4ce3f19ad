#include "apps/session.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

#include "platform/store/directory_store.h"
#include "ranking/ticket.h"

namespace vexalo {

namespace {

std::unique_ptr<vx::Store> makeStore(const std::optional<std::filesystem::path>& dir) {
  if (dir) return std::make_unique<vx::DirectoryStore>(*dir);
  return std::make_unique<vx::MemoryStore>();
}

}  // namespace

Session::Session(Options o)
    : stage(o.content ? *o.content : vx::Content::builtIn()),
      random(o.seed),
      store(makeStore(o.storeDir)),
      live_(o.liveHttp ? std::make_unique<RecordedHttp>(*o.liveHttp, http.sent) : nullptr),
      host{audio, *store, live_ ? static_cast<vx::Http&>(*live_) : http, links, recordedAds, log},
      game(stage, host, o.settings, random),
      watchDraws(o.watchDraws),
      pollLive_(o.pollLiveHttp),
      ticket_(o.ticket) {
  audio.clock = [this] { return stage.now(); };
  stage.recordInto(&record);
  random.recordInto(&record);
  if (live_)
    live_->before = [this](const std::string& url) {
      if (url.ends_with("/phpranking/ranking.php")) awaitTicketWallTime();
    };
  if (o.launch) launch();
}

void Session::awaitTicketWallTime() const {
  auto ticket = Ticket::read(game.runTicket());
  if (!ticket) return;
  const TrackState& t = game.track();
  const std::chrono::milliseconds gameTime((int64_t(t.min) * 3600 + t.seg * 60 + t.mil) * 10);
  const std::chrono::system_clock::time_point issued(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::milliseconds(ticket->issuedMs)));
  std::this_thread::sleep_until(issued + gameTime);
}

void Session::launch() {
  launched_ = true;
  game.launch();
  startScene_ = stage.scene();
  if (!ticket_.empty()) stage.receiveTicket(ticket_);
}

bool Session::shows(const vx::ElementRef& el) {
  const vx::Element* e = el.get();
  if (!e) return false;
  for (; e && e->parent; e = e->parent)
    if (!e->visible || e->alpha <= 0) return false;
  return true;
}

vx::ElementRef Session::find(const std::string& path, std::string& error) const {
  // A dotted path, or a name of the frame's top level, is a path; any other bare name must be
  // unique at any depth.
  if (path.find('.') != std::string::npos || stage.find(path)) {
    vx::ElementRef e = stage.find(path);
    if (!e) error = "no element " + path + " in " + stage.scene();
    return e;
  }
  auto all = stage.findAll(path);
  if (all.empty()) {
    error = "no element " + path + " in " + stage.scene();
    return {};
  }
  if (all.size() > 1) {
    error = path + " names " + std::to_string(all.size()) + " elements in " + stage.scene() +
            "; give a path (" + all[0].path() + ", " + all[1].path() + ")";
    return {};
  }
  return all[0];
}

std::optional<vx::Point> Session::touchPoint(const vx::ElementRef& el) const {
  return stage.touchPoint(el);
}

std::optional<vx::Point> Session::touchable(const std::string& path, vx::ElementRef& el,
                                            std::string& error) const {
  el = find(path, error);
  if (!el) return std::nullopt;
  auto p = touchPoint(el);
  if (!p) error = path + " cannot be touched where it stands (hidden, covered or off the stage)";
  return p;
}

bool Session::tap(const std::string& path, std::string& error) {
  vx::ElementRef e;
  auto p = touchable(path, e, error);
  if (p) tapAt(*p);
  return p.has_value();
}

bool Session::press(const std::string& path, std::string& error) {
  vx::ElementRef e;
  auto p = touchable(path, e, error);
  if (!p) return false;
  release();
  fingerDown_ = 0;
  fingerAt_ = *p;
  stage.fingerDown(0, *p);
  settle();
  return true;
}

void Session::release() {
  if (fingerDown_ < 0) return;
  const int finger = fingerDown_;
  fingerDown_ = -1;
  stage.fingerUp(finger, fingerAt_);
  settle();
}

void Session::tapAt(vx::Point p) {
  release();
  stage.fingerDown(0, p);
  stage.fingerUp(0, p);
  settle();
}

void Session::move(vx::Point p) {
  fingerAt_ = p;
  if (fingerDown_ >= 0)
    stage.fingerMove(fingerDown_, p);
  else
    stage.pointerMove(p);
  settle();
}

bool Session::drag(const std::string& path, vx::Point to, int steps, std::string& error,
                   bool hold) {
  vx::ElementRef e;
  auto start = touchable(path, e, error);
  if (!start) return false;
  release();
  // The finger moves by what the element's origin must move, so the grab offset stays.
  vx::Point origin = e.position();
  const float dx = to.x - origin.x, dy = to.y - origin.y;
  stage.fingerDown(1, *start);
  settle();
  steps = std::max(1, steps);
  vx::Point at = *start;
  for (int i = 1; i <= steps; ++i) {
    frames(1);
    at = {start->x + dx * i / steps, start->y + dy * i / steps};
    stage.fingerMove(1, at);
    settle();
  }
  if (hold) {
    fingerDown_ = 1;
    fingerAt_ = at;
    return true;
  }
  stage.fingerUp(1, at);
  settle();
  return true;
}

void Session::frames(int n) {
  for (int i = 0; i < n; ++i) {
    stage.advanceFrames(1);
    settle();
  }
}

void Session::wait(int ms) {
  const int64_t end = stage.now() + int64_t(ms) * 1000;
  // Frame by frame, so that answers come in between frames as they would.
  while (stage.now() < end) {
    int64_t next = std::min<int64_t>(end, stage.now() + 1'000'000 / vx::Stage::kFrameRate);
    stage.advanceTo(next);
    settle();
  }
}

bool Session::gotoScene(const std::string& scene, std::string& error) {
  if (!stage.content().scene(scene)) {
    error = "no scene " + scene;
    return false;
  }
  stage.markSetUp();
  stage.gotoScene(scene);
  settle();
  return true;
}

void Session::settle() {
  if (pollLive_) {
    // A live server answers in its own time: the script's next step waits for it (as long as
    // the client's own time-out allows).
    while (pollLive_() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!autoDeliver) return;
  http.deliver();
  ads.deliver();
}

bool Session::soundPlaying(const std::string& name) const {
  return audio.soundPlaying(name);
}

std::string Session::describe() const {
  std::string out = "scene " + stage.scene() + " frame " + std::to_string(stage.frame()) +
                    "\nvidas " + std::to_string(game.Vidas) + "\nticks " +
                    std::to_string(stage.tickCount()) + "\n";
  for (const std::string& t : stage.describeTimers()) out += t + "\n";
  std::function<void(const vx::ElementRef&, int)> walk = [&](const vx::ElementRef& r, int depth) {
    const vx::Element* e = r.get();
    vx::Rect b = r.bounds();
    char line[512];
    std::snprintf(line, sizeof line,
                  "%*s%s %s own %s alpha %.2f at %.1f %.1f bounds %.1f %.1f %.1f %.1f", depth * 2,
                  "", r.path().empty() ? "(unnamed)" : r.path().c_str(),
                  shows(r) ? "visible" : "hidden", e->visible ? "visible" : "hidden", e->alpha,
                  e->x, e->y, b.x, b.y, b.w, b.h);
    out += line;
    if (e->clip) out += " frame " + std::to_string(e->frame) + (e->playing ? " playing" : "");
    if (e->kind == vx::ElementKind::Text || e->kind == vx::ElementKind::Input)
      out += " text \"" + e->text + "\"";
    out += "\n";
    for (auto& c : e->children)
      walk(vx::ElementRef(const_cast<vx::Stage*>(&stage), c->id), depth + 1);
  };
  for (const vx::ElementRef& r : stage.topLevel()) walk(r, 0);
  return out;
}

}  // namespace vexalo
