#include "platform/runtime/stage.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/runtime/text.h"

namespace vx {

// ---------------------------------------------------------------------------------------------
// Element and ElementRef

std::string ElementRef::name() const {
  Element* e = get();
  return e ? e->name : std::string();
}

// Walks up and puts each name in front, stopping before the root, which has no parent. The result
// is the dotted form that Stage::find reads: a "play" inside a top-level "menu" gives "menu.play".
std::string ElementRef::path() const {
  std::string p;
  for (Element* e = get(); e && e->parent; e = e->parent)
    p = p.empty() ? e->name : e->name + "." + p;
  return p;
}

ElementRef ElementRef::child(std::string_view name) const {
  if (Element* e = get())
    for (auto& c : e->children)
      if (c->name == name) return ElementRef(stage_, c->id);
  return {};
}

// An element directly under the root reports no parent, so the root isn't handed out as a
// reference.
ElementRef ElementRef::parent() const {
  Element* e = get();
  return e && e->parent && e->parent->parent ? ElementRef(stage_, e->parent->id) : ElementRef();
}

bool ElementRef::visible() const {
  Element* e = get();
  return e && e->visible;
}
void ElementRef::setVisible(bool v) const {
  if (Element* e = get()) e->visible = v;
}
void ElementRef::setAlpha(float a) const {
  if (Element* e = get()) e->alpha = a;
}
void ElementRef::setTouches(bool t) const {
  if (Element* e = get()) e->touches = t;
}
std::string ElementRef::text() const {
  Element* e = get();
  return e ? e->text : std::string();
}
void ElementRef::setText(const std::string& t) const {
  if (Element* e = get()) e->text = e->maxCodePoints ? firstCharacters(t, e->maxCodePoints) : t;
}
void ElementRef::setMaxLength(size_t codePoints) const {
  if (Element* e = get()) {
    e->maxCodePoints = codePoints;
    setText(e->text);
  }
}

// The shapes' bounds as united one by one, from those worked out once where they stand alone.
Rect Element::localBounds() const {
  Rect r = ownBounds();
  for (const auto& c : children)
    if (c->visible) r = r.united(c->localBounds().translated(c->x, c->y));
  return r;
}

namespace {

Point origin(const Element* e) {
  return e ? e->origin() : Point{};
}

}  // namespace

int ElementRef::frame() const {
  Element* e = get();
  return e ? e->frame : 0;
}
int ElementRef::frameCount() const {
  Element* e = get();
  return e && e->clip ? int(e->clip->frames.size()) : 0;
}
bool ElementRef::playing() const {
  Element* e = get();
  return e && e->playing;
}

namespace {
// Without a clip the answer is 0, which show() refuses because frames count from 1.
int labelFrame(Element* e, const std::string& label) {
  return e && e->clip ? e->clip->frameOfLabel(label) : 0;
}
}  // namespace

void ElementRef::show(int f, bool playing) const {
  Element* e = get();
  if (!e || !e->clip || f < 1 || f > int(e->clip->frames.size())) return;
  stage_->setPlaying(e, playing);
  e->frame = f;
  stage_->runFrameCode(e);
}
void ElementRef::gotoAndStop(int f) const {
  show(f, false);
}
void ElementRef::gotoAndStop(const std::string& label) const {
  gotoAndStop(labelFrame(get(), label));
}
void ElementRef::gotoAndPlay(int f) const {
  show(f, true);
}
void ElementRef::gotoAndPlay(const std::string& label) const {
  gotoAndPlay(labelFrame(get(), label));
}
void ElementRef::stop() const {
  if (Element* e = get()) stage_->setPlaying(e, false);
}
void ElementRef::play() const {
  if (Element* e = get(); e && e->clip) stage_->setPlaying(e, true);
}

void ElementRef::remove() const {
  if (Element* e = get(); e && e->parent) stage_->removeElement(e);
}

// Binding the same key again for the same event type is ignored, so code that runs on each visit
// to a frame doesn't pile up handlers. The handler bound first stays in place.
void ElementRef::bind(EventType type, EventHandler h) const {
  Element* e = get();
  if (!e) return;
  for (auto& [t, existing] : e->handlers)
    if (t == type && existing.key == h.key) return;
  e->handlers.emplace_back(type, std::move(h));
}

void ElementRef::unbind(EventType type, const HandlerKey& key) const {
  Element* e = get();
  if (!e) return;
  std::erase_if(e->handlers, [&](const auto& p) { return p.first == type && p.second.key == key; });
}

// ---------------------------------------------------------------------------------------------
// Stage: scenes and elements

Stage::Stage(const Content& content) : content_(content) {
  root_ = std::make_unique<Element>();
  root_->id = nextId_++;
  index(root_.get());
}

Stage::~Stage() = default;

// Kinds are looked up when an element is built, so elements built before their kind is registered
// stay without code.
void Stage::registerClipKind(const std::string& kind,
                             std::function<std::shared_ptr<ClipKind>()> make) {
  kinds_[kind] = std::move(make);
}

Element* Stage::lookup(uint64_t id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

void Stage::setPlaying(Element* el, bool playing) {
  if (el->playing != playing) el->playing = playing, ++playGeneration_;
}

void Stage::index(Element* el) {
  ++treeGeneration_;
  byId_[el->id] = el;
  for (auto& c : el->children) index(c.get());
}

void Stage::unindex(Element* el) {
  ++treeGeneration_;
  byId_.erase(el->id);
  for (auto& c : el->children) unindex(c.get());
}

std::unique_ptr<Element> Stage::build(const ElementDef& def, Element* parent) {
  auto e = std::make_unique<Element>();
  e->id = nextId_++;
  e->name = def.name;
  e->kind = def.kind;
  e->x = def.x, e->y = def.y;
  e->visible = def.visible;
  e->alpha = def.alpha;
  e->touches = def.touches;
  e->label = def.label;
  e->art = def.art;
  for (const Shape& s : e->art) e->artBounds = e->artBounds.united(s.bounds());
  e->text = def.text;
  e->textStyle = def.textStyle;
  e->clip = def.clip;
  e->frame = def.frame;
  e->playing = def.playing;
  e->parent = parent;
  if (def.clip && !def.clip->kind.empty()) {
    auto k = kinds_.find(def.clip->kind);
    if (k != kinds_.end()) e->code = k->second();
  }
  const auto& kids = def.clip ? def.clip->children : def.children;
  for (const ElementDef& c : kids) e->children.push_back(build(c, e.get()));
  return e;
}

// Callers must have checked that the frame lies in 1 to frames.size(). Ticks, timers, tweens and
// stage taps are not touched, so they outlive the change until someone removes them.
void Stage::showFrame(const SceneDef& scene, int frame) {
  // The old frame's elements go first, with every handler bound to them.
  unindex(root_.get());
  root_ = std::make_unique<Element>();
  root_->id = nextId_++;
  for (const ElementDef& d : scene.frames[frame - 1].elements)
    root_->children.push_back(build(d, root_.get()));
  index(root_.get());
  scene_ = scene.name;
  sceneDef_ = &scene;
  frame_ = frame;
  // The generation tells code still running from the previous frame that the tree has been
  // replaced, and lets pointerUp see that a press began on another frame.
  ++frameGeneration_;
  // Hover and drags name elements that no longer exist, so they start empty.
  overId_ = 0;
  drags_.clear();

  // Placed clips run the code of the frame they show, outermost first, before the entry routine.
  std::vector<uint64_t> clips;
  // Ids are gathered first because the clip code may add or remove elements, which would upset a
  // walk over the live tree.
  std::function<void(Element*)> collect = [&](Element* e) {
    if (e->code) clips.push_back(e->id);
    for (auto& c : e->children) collect(c.get());
  };
  collect(root_.get());
  const uint64_t generation = frameGeneration_;
  for (uint64_t id : clips) {
    if (frameGeneration_ != generation) return;  // the code jumped elsewhere
    if (Element* e = lookup(id)) runFrameCode(e);
  }
  // If a clip's code jumped, the nested showFrame has already run the routine for its own frame,
  // so running it here would call it twice.
  if (frameGeneration_ == generation && frameShown_) frameShown_();
}

bool Stage::gotoScene(const std::string& name) {
  const SceneDef* s = content_.scene(name);
  if (!s || s->frames.empty()) return false;
  showFrame(*s, 1);
  return true;
}

// Frames count from 1 within the current scene. Going to the frame already shown rebuilds it from
// its definition.
bool Stage::gotoFrame(int frame) {
  if (!sceneDef_ || frame < 1 || frame > int(sceneDef_->frames.size())) return false;
  showFrame(*sceneDef_, frame);
  return true;
}

int Stage::frameCountOfScene() const {
  return sceneDef_ ? int(sceneDef_->frames.size()) : 0;
}

void Stage::runFrameCode(Element* e) {
  if (e->clip && e->clip->frames[e->frame - 1].stop) setPlaying(e, false);
  // The code may remove the clip or leave the scene: hold the kind object while it runs.
  std::shared_ptr<ClipKind> code = e->code;
  if (code) code->frameReached(ElementRef(this, e->id), e->frame);
}

// The element must have a parent. It is destroyed at the end, so the caller's pointer is dead
// afterwards; the id is taken out of the index and the drags before that.
void Stage::removeElement(Element* el) {
  Element* parent = el->parent;
  unindex(el);
  if (dragging(ElementRef(this, el->id)))
    std::erase_if(drags_, [&](const Drag& d) { return d.element == el->id; });
  auto& kids = parent->children;
  auto it = std::find_if(kids.begin(), kids.end(), [&](auto& c) { return c.get() == el; });
  if (it != kids.end()) kids.erase(it);
}

namespace {

// The short paths a level asks for, compared without a call.
bool samePath(const std::string& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

ElementRef Stage::find(std::string_view path) const {
  auto answer = [&](const Found& f) {
    return f.element ? ElementRef(const_cast<Stage*>(this), f.element, treeGeneration_)
                     : ElementRef();
  };
  // A level asks for the same few paths in the same order every frame, mostly from the same
  // text: where it lay finds the answer at once, if the path there is still the same. The entry
  // that answered right after the last one's, the time before, is looked at first.
  auto asked = [&](const Found& f) {
    return f.asked == path.data() && f.generation == treeGeneration_ && samePath(f.path, path);
  };
  auto answered = [&](size_t i) {
    found_[lastFound_].then = i;
    lastFound_ = i;
    return answer(found_[i]);
  };
  if (const size_t guess = found_[lastFound_].then; asked(found_[guess])) return answered(guess);
  for (size_t i = 0; i < found_.size(); ++i)
    if (asked(found_[i])) return answered(i);
  for (size_t i = 0; i < found_.size(); ++i)
    if (Found& f = found_[i]; f.generation == treeGeneration_ && samePath(f.path, path)) {
      f.asked = path.data();
      return answered(i);
    }
  const size_t i = nextFound_++ % found_.size();
  Found& f = found_[i];
  f.path = path;
  f.asked = path.data();
  f.generation = treeGeneration_;
  Element* e = root_.get();
  while (e && !path.empty()) {
    size_t dot = path.find('.');
    std::string_view part = path.substr(0, dot);
    Element* next = nullptr;
    for (auto& c : e->children)
      if (c->name == part) {
        next = c.get();
        break;
      }
    e = next;
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  }
  f.element = e && e != root_.get() ? e : nullptr;
  return answered(i);
}

// Searches every depth, each element before its children, so the results come in drawing order.
std::vector<ElementRef> Stage::findAll(std::string_view name) const {
  std::vector<ElementRef> out;
  std::function<void(Element*)> walk = [&](Element* e) {
    for (auto& c : e->children) {
      if (c->name == name) out.emplace_back(const_cast<Stage*>(this), c->id);
      walk(c.get());
    }
  };
  walk(root_.get());
  return out;
}

ElementRef Stage::addElement(const ElementDef& def, const ElementRef& parent) {
  // A parent id of 0 means the top level, while a reference whose element is gone gives an empty
  // result instead of falling back to the root.
  Element* holder = parent.id() ? parent.get() : root_.get();
  if (!holder) return {};
  holder->children.push_back(build(def, holder));
  Element* e = holder->children.back().get();
  index(e);
  std::vector<uint64_t> clips;
  std::function<void(Element*)> collect = [&](Element* x) {
    if (x->code) clips.push_back(x->id);
    for (auto& c : x->children) collect(c.get());
  };
  collect(e);
  const ElementRef made(this, e->id);
  // Clip code may remove later clips or replace the whole frame; their ids then no longer resolve
  // and are skipped. For the same reason the returned reference may already point to nothing.
  for (uint64_t id : clips)
    if (Element* x = lookup(id)) runFrameCode(x);
  return made;
}

std::vector<ElementRef> Stage::topLevel() const {
  std::vector<ElementRef> out;
  for (auto& c : root_->children) out.emplace_back(const_cast<Stage*>(this), c->id);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Registrations

namespace {

std::shared_ptr<const std::function<void()>> share(std::function<void()> fn) {
  return std::make_shared<const std::function<void()>>(std::move(fn));
}

}  // namespace

void Stage::addTick(Callback tick) {
  if (hasTick(tick.key)) return;
  keepFrameTicks();
  ticks_.push_back({tick.key, share(std::move(tick.fn)), scene_});
}
void Stage::removeTick(const HandlerKey& key) {
  if (!hasTick(key)) return;
  keepFrameTicks();
  std::erase_if(ticks_, [&](const Tick& t) { return t.key == key; });
}
void Stage::keepFrameTicks() {
  if (tickRunning_ == kNoTick) return;
  for (size_t i = tickRunning_; i < frameTicks_; ++i)
    stepTicks_.emplace_back(ticks_[i].key, ticks_[i].fn);
  tickRunning_ = kNoTick;
}
bool Stage::hasTick(const HandlerKey& key) const {
  return std::any_of(ticks_.begin(), ticks_.end(), [&](const Tick& t) { return t.key == key; });
}
void Stage::addStageTap(EventHandler h) {
  if (!hasStageTap(h.key)) stageTaps_.push_back(std::move(h));
}
void Stage::removeStageTap(const HandlerKey& key) {
  std::erase_if(stageTaps_, [&](const EventHandler& h) { return h.key == key; });
}
void Stage::addPointerMove(EventHandler h) {
  const HandlerKey key = h.key;
  if (std::none_of(pointerMoves_.begin(), pointerMoves_.end(),
                   [&](const EventHandler& o) { return o.key == key; }))
    pointerMoves_.push_back(std::move(h));
}
void Stage::removePointerMove(const HandlerKey& key) {
  std::erase_if(pointerMoves_, [&](const EventHandler& h) { return h.key == key; });
}
bool Stage::hasStageTap(const HandlerKey& key) const {
  return std::any_of(stageTaps_.begin(), stageTaps_.end(),
                     [&](const EventHandler& h) { return h.key == key; });
}

int Stage::addInterval(int periodMs, Timer made) {
  const int64_t period = std::max<int64_t>(1, periodMs) * 1000;
  for (Timer& t : timers_)
    if (t.repeat && t.period == period && t.key == made.key) {
      t.realTime = t.realTime || made.realTime;
      return t.handle;
    }
  made.handle = nextTimer_;
  made.due = now_ + period;
  made.period = period;
  made.repeat = true;
  made.scene = scene_;
  timers_.push_back(std::move(made));
  return nextTimer_++;
}

int Stage::setInterval(int periodMs, Callback cb) {
  return addInterval(periodMs, {.key = cb.key, .fn = share(std::move(cb.fn))});
}

int Stage::setRealTimeInterval(int periodMs, Callback cb) {
  return addInterval(periodMs, {.key = cb.key, .fn = share(std::move(cb.fn)), .realTime = true});
}

int Stage::setRealTimeInterval(int periodMs, CountingCallback cb) {
  return addInterval(
      periodMs, {.key = cb.key,
                 .realTime = true,
                 .counting = std::make_shared<const std::function<void(int)>>(std::move(cb.fn))});
}

// A routine that only copies state is a counting one that needs no count: its firings in a row
// run it once.
int Stage::setIdempotentInterval(int periodMs, Callback cb) {
  return addInterval(periodMs, {.key = cb.key,
                                .counting = std::make_shared<const std::function<void(int)>>(
                                    [fn = std::move(cb.fn)](int) { fn(); })});
}

int Stage::setTimeout(int delayMs, Callback cb) {
  int64_t delay = std::max<int64_t>(0, delayMs) * 1000;
  timers_.push_back(
      {nextTimer_, now_ + delay, delay, false, cb.key, share(std::move(cb.fn)), scene_});
  return nextTimer_++;
}

void Stage::clearTimer(int handle) {
  auto it = std::find_if(timers_.begin(), timers_.end(),
                         [&](const Timer& t) { return t.handle == handle; });
  if (it == timers_.end()) return;
  if (firingDepth_ > 0) {  // it may be running: held
    if (it->fn) cleared_.push_back(std::move(it->fn));
    if (it->counting) cleared_.push_back(std::move(it->counting));
  }
  timers_.erase(it);
}

std::vector<std::string> Stage::describeTimers() const {
  std::vector<std::string> out;
  for (const Timer& t : timers_)
    out.push_back("timer " + std::to_string(t.handle) + (t.repeat ? " every " : " once after ") +
                  std::to_string(t.period / 1000) + " ms");
  return out;
}

std::vector<Stage::Registration> Stage::timers() const {
  std::vector<Registration> out;
  for (const Timer& t : timers_) out.push_back({t.key, t.scene, t.handle});
  return out;
}

std::vector<Stage::Registration> Stage::ticks() const {
  std::vector<Registration> out;
  for (const Tick& t : ticks_) out.push_back({t.key, t.scene});
  return out;
}

std::vector<HandlerKey> Stage::stageTaps() const {
  std::vector<HandlerKey> out;
  for (const EventHandler& h : stageTaps_) out.push_back(h.key);
  return out;
}

int Stage::tween(float from, float to, float seconds, std::function<void(float)> step,
                 std::function<void()> done) {
  // The length is rounded to whole frames, at least one. At 30 frames a second, 0.5 s gives 15.
  // The first value is sent on a later step, not from here.
  int frames = std::max(1, int(seconds * kFrameRate + 0.5f));
  tweens_.push_back({nextTween_, from, to, frames, 0, std::move(step), std::move(done)});
  return nextTween_++;
}

bool Stage::hasTween(int handle) const {
  return std::any_of(tweens_.begin(), tweens_.end(),
                     [&](const Tween& t) { return t.handle == handle; });
}

void Stage::stopTween(int handle) {
  std::erase_if(tweens_, [&](const Tween& t) { return t.handle == handle; });
}

// ---------------------------------------------------------------------------------------------
// Time

int64_t Stage::frameDue(uint64_t k) const {
  // Worked out from the frame number rather than by adding a rounded frame length, so rounding
  // doesn't build up: at 30 frames a second, frames 1, 2 and 3 fall 33333, 66666 and 100000
  // microseconds after the base.
  return frameBase_ + static_cast<int64_t>(k * 1'000'000 / kFrameRate);
}

void Stage::fireTimer(size_t i, int firings) {
  Timer& t = timers_[i];
  now_ = t.due;
  if (!t.repeat) {
    const auto fn = std::move(t.fn);
    timers_.erase(timers_.begin() + i);
    (*fn)();
    return;
  }
  t.due += t.period;  // from the previous due time: no drift
  // The routine may clear its own timer: clearTimer then holds it until it returns.
  ++firingDepth_;
  if (t.counting)
    (*t.counting)(firings);
  else
    (*t.fn)();
  if (--firingDepth_ == 0) cleared_.clear();
}

// The last moment up to which firings of timer i come one after another with nothing else due
// between them, no later than t: a timer listed before it fires first on a tie, one after it
// last.
int64_t Stage::aloneUntil(size_t i, int64_t t) const {
  for (size_t j = 0; j < timers_.size(); ++j)
    if (j != i) t = std::min(t, timers_[j].due - (j < i ? 1 : 0));
  return t;
}

void Stage::advanceTo(int64_t t) {
  for (;;) {
    size_t next = timers_.size();
    for (size_t i = 0; i < timers_.size(); ++i)
      if (timers_[i].due <= t && (next == timers_.size() || timers_[i].due < timers_[next].due))
        next = i;
    int64_t frameAt = frameDue(frameIndex_ + 1);
    bool frameDueNow = frameAt <= t;
    if (next < timers_.size() && (!frameDueNow || timers_[next].due <= frameAt)) {
      Timer& tm = timers_[next];
      int firings = 1;
      if (tm.counting) {
        // Its firings up to the first moment something else is due (a timer listed before it
        // fires first on a tie, the frame after it) come one after another: the last one stands
        // for them all, told how many.
        const int64_t last = aloneUntil(next, std::min(t, frameAt));
        // The time to the next frame holds few: counted, not divided.
        for (; tm.due + tm.period <= last; ++firings) tm.due += tm.period;
      }
      fireTimer(next, firings);
    } else if (frameDueNow) {
      now_ = frameAt;
      ++frameIndex_;
      step();
    } else {
      break;
    }
  }
  now_ = std::max(now_, t);
}

void Stage::advanceFrames(int n) {
  if (n > 0) advanceTo(frameDue(frameIndex_ + n));
}

void Stage::advanceLive(int64_t t) {
  if (t - now_ > kCatchUpCapUs) {
    // Cut the pause out: everything shifts so that only the last stretch is replayed. The cut
    // is a whole number of milliseconds, from a whole millisecond, and goes into the record.
    arrive();
    // Measured after arrive(), which may have moved the clock, so nothing may be left to cut. If
    // the gap passes the cap by 5400.7 ms, 5400 ms are cut and the cap plus 0.7 ms is played.
    const int64_t shiftMs = ((t - kCatchUpCapUs) - now_) / 1000;
    if (shiftMs > 0) {
      RunEvent e;
      e.other = RunOther::Pause;
      e.shiftMs = shiftMs;
      note(std::move(e));
      skipAhead(shiftMs * 1000);
    }
  }
  advanceTo(t);
}

void Stage::skipAhead(int64_t shift) {
  const int64_t from = now_, to = now_ + shift;
  // The timers that keep real time fire for every period of the pause, at its time.
  std::vector<int> realTime;
  for (const Timer& tm : timers_)
    if (tm.realTime) realTime.push_back(tm.handle);
  for (int handle : realTime)
    for (;;) {
      auto it = std::find_if(timers_.begin(), timers_.end(),
                             [&](const Timer& tm) { return tm.handle == handle; });
      if (it == timers_.end() || it->due > to) break;
      // Nothing else runs between the firings of one timer here: a counting routine is told at
      // once how many come.
      int firings = 1;
      if (it->counting) {
        const int64_t more = std::min<int64_t>((to - it->due) / it->period, INT_MAX - 1);
        it->due += more * it->period;
        firings += int(more);
      }
      fireTimer(size_t(it - timers_.begin()), firings);
    }
  // The rest of the game stands still over the pause.
  now_ = from;
  frameBase_ += shift;
  for (Timer& tm : timers_)
    if (!tm.realTime) tm.due += shift;
  now_ = to;
}

namespace {

void collectPlaying(Element* e, std::vector<std::pair<uint64_t, Element*>>& out) {
  if (e->clip && e->playing) out.emplace_back(e->id, e);
  for (const auto& c : e->children) collectPlaying(c.get(), out);
}

}  // namespace

void Stage::step() {
  // 1. Playing clips advance one frame and run the code of the frame they reach.
  auto playing = std::move(playing_);  // the last frame's list, reused
  if (playingTree_ != treeGeneration_ || playingPlay_ != playGeneration_) {
    playing.clear();
    collectPlaying(root_.get(), playing);
  }
  const uint64_t tree = treeGeneration_, play = playGeneration_;
  playingTree_ = UINT64_MAX;  // while it is out of its place
  for (const auto& [id, at] : playing) {
    Element* e = treeGeneration_ == tree ? at : lookup(id);
    if (!e || !e->playing) continue;
    e->frame = e->frame >= int(e->clip->frames.size()) ? 1 : e->frame + 1;
    runFrameCode(e);
  }
  playing_ = std::move(playing);
  playingTree_ = tree, playingPlay_ = play;
  // 2. Per-frame ticks in registration order; one removed by an earlier tick no longer runs, one
  // added runs from the next frame. They run from the list itself until a tick changes it; what
  // was left of it then runs from its copy.
  stepTicks_.clear();
  frameTicks_ = ticks_.size();
  for (size_t i = 0; i < frameTicks_; ++i) {
    tickRunning_ = i;
    (*ticks_[i].fn)();
    if (tickRunning_ == kNoTick) break;  // the list changed
  }
  tickRunning_ = kNoTick;
  if (!stepTicks_.empty()) {
    auto ticks = std::move(stepTicks_);  // [0]: the tick that changed the list, held till now
    for (size_t i = 1; i < ticks.size(); ++i)
      if (hasTick(ticks[i].first)) (*ticks[i].second)();
    ticks.clear();
    stepTicks_ = std::move(ticks);
  }
  // 3. Tweens.
  std::vector<int> handles;
  for (const Tween& t : tweens_) handles.push_back(t.handle);
  for (int h : handles) {
    auto it =
        std::find_if(tweens_.begin(), tweens_.end(), [&](const Tween& t) { return t.handle == h; });
    if (it == tweens_.end()) continue;
    it->done++;
    bool finished = it->done >= it->total;
    float v =
        finished ? it->to : it->from + (it->to - it->from) * float(it->done) / float(it->total);
    auto stepFn = it->step;
    auto endFn = it->end;
    if (finished) tweens_.erase(it);
    if (stepFn) stepFn(v);
    if (finished && endFn) endFn();
  }
}

// ---------------------------------------------------------------------------------------------
// Input

namespace {

// The element hit at p (in the parent's coordinates of e), or null.
Element* hitIn(Element* e, Point p) {
  // A hidden element, or one with touches off, takes its whole subtree out of the test.
  if (!e->visible || !e->touches) return nullptr;
  Point local{p.x - e->x, p.y - e->y};
  if (e->kind == ElementKind::Control) {
    // Everything drawn inside a control belongs to it.
    std::function<bool(const Element*, Point)> drawnAt = [&](const Element* x, Point q) {
      bool hit = false;
      x->forEachArt([&](const Shape& s) { hit = hit || s.hit(q); });
      if (hit) return true;
      for (const auto& c : x->children)
        if (c->visible && drawnAt(c.get(), {q.x - c->x, q.y - c->y})) return true;
      return false;
    };
    return drawnAt(e, local) ? e : nullptr;
  }
  // Later children are drawn on top, so the search goes backwards, and the children come before
  // the element's own art beneath them.
  for (auto it = e->children.rbegin(); it != e->children.rend(); ++it)
    if (Element* h = hitIn(it->get(), local)) return h;
  // A text field is hit anywhere in its box, also between the letters.
  if (e->kind == ElementKind::Text || e->kind == ElementKind::Input)
    if (e->textStyle.box.contains(local)) return e;
  bool hit = false;  // the root is the background: never a target
  if (e->parent) e->forEachArt([&](const Shape& s) { hit = hit || s.hit(local); });
  return hit ? e : nullptr;
}

}  // namespace

// An empty result means the background: nothing that takes touches lies under the point.
ElementRef Stage::hitTest(Point p) const {
  for (auto it = root_->children.rbegin(); it != root_->children.rend(); ++it)
    if (Element* h = hitIn(it->get(), p)) return ElementRef(const_cast<Stage*>(this), h->id);
  return {};
}

// Finds a point on the stage where a touch would really reach the element, or nothing if it is
// covered, outside or without size.
std::optional<Point> Stage::touchPoint(const ElementRef& el) const {
  Rect b = el.bounds();
  if (b.empty()) return std::nullopt;
  auto ok = [&](Point p) {
    if (p.x < 0 || p.y < 0 || p.x >= kWidth || p.y >= kHeight) return false;
    // A hit on a descendant counts too, because events travel from it up to this element.
    for (const Element* e = hitTest(p).get(); e; e = e->parent)
      if (e == el.get()) return true;
    return false;
  };
  Point centre{b.x + b.w / 2, b.y + b.h / 2};
  if (ok(centre)) return centre;
  // If the centre fails, a grid is tried: a 320 by 80 box gives steps of 5, starting 2.5 in from
  // the corner. The least step of 2 bounds the work for small boxes.
  const float step = std::max(2.0f, std::min(b.w, b.h) / 16);
  for (float y = b.y + step / 2; y < b.bottom(); y += step)
    for (float x = b.x + step / 2; x < b.right(); x += step)
      if (ok({x, y})) return Point{x, y};
  return std::nullopt;
}

void Stage::deliver(const Event& base, Element* target) {
  // From the element hit up through the clips that hold it. The handlers of an element are fixed
  // when delivery reaches it.
  std::vector<uint64_t> path;
  for (Element* e = target; e && e->parent; e = e->parent) path.push_back(e->id);
  for (uint64_t id : path) {
    Element* e = lookup(id);
    // An earlier handler may have removed this element; those above it that still exist get the
    // event all the same.
    if (!e) continue;
    // Copied because a handler may bind, unbind or remove the element. After the first call `e`
    // may be gone, so the loop below uses only the copy.
    std::vector<EventHandler> handlers;
    for (auto& [t, h] : e->handlers)
      if (t == base.type) handlers.push_back(h);
    for (const EventHandler& h : handlers) h.fn(base);
  }
}

// Sends one event and leaves the press and hover state alone, so it cannot lead to a tap.
void Stage::dispatchPointer(EventType type, Point p) {
  ElementRef hit = hitTest(p);
  Event ev{type, hit.name(), hit, p, 0};
  deliver(ev, hit.get());
}

void Stage::pointerDown(Point p) {
  ElementRef hit = hitTest(p);
  pointerIsDown_ = true;
  pressedId_ = hit.id();
  // Noted before the Press handlers run: if one of them changes the frame, releasing on the new
  // background doesn't count as a tap.
  pressedGeneration_ = frameGeneration_;
  deliver(Event{EventType::Press, hit.name(), hit, p, 0}, hit.get());
}

void Stage::pointerMoveNow(Point p) {
  ElementRef hit = hitTest(p);
  if (hit.id() != overId_) {
    // Out reaches the old element before Over reaches the new one. If the old one has been
    // removed, no Out is sent.
    if (Element* old = lookup(overId_))
      deliver(Event{EventType::Out, old->name, ElementRef(this, old->id), p, 0}, old);
    overId_ = hit.id();
    if (hit) deliver(Event{EventType::Over, hit.name(), hit, p, 0}, hit.get());
  }
  // These listeners are called even when the element under the pointer is unchanged. The copy
  // allows changes during the loop, and the check below leaves out a listener removed by an
  // earlier one.
  const std::vector<EventHandler> moves = pointerMoves_;
  const Event move{EventType::Over, hit.name(), hit, p, 0};
  for (const EventHandler& h : moves)
    if (std::any_of(pointerMoves_.begin(), pointerMoves_.end(),
                    [&](const EventHandler& o) { return o.key == h.key; }))
      h.fn(move);
}

void Stage::pointerUp(Point p) {
  if (!pointerIsDown_) return;
  pointerIsDown_ = false;
  ElementRef hit = hitTest(p);
  Event release{EventType::Release, hit.name(), hit, p, 0};
  deliver(release, hit.get());
  // A tap: press and release on the same element, or both on the background of the same frame.
  bool same = hit ? hit.id() == pressedId_ && hit.exists()
                  : pressedId_ == 0 && pressedGeneration_ == frameGeneration_;
  if (!same) return;
  // The Release handlers have run by now, and if they removed the element the test above has
  // failed. Stage taps follow the element's own handlers and also run for taps on the background.
  Event tap{EventType::Tap, hit.name(), hit, p, 0};
  deliver(tap, hit.get());
  std::vector<EventHandler> stage = stageTaps_;
  for (const EventHandler& h : stage)
    if (hasStageTap(h.key)) h.fn(tap);
}

void Stage::touchBeginNow(int id, Point p) {
  // Stored before the handlers run, because a TouchBegin handler that starts a drag needs this
  // point for the grab offset.
  touchPoints_[id] = p;
  ElementRef hit = hitTest(p);
  deliver(Event{EventType::TouchBegin, hit.name(), hit, p, id}, hit.get());
}

void Stage::touchMoveNow(int id, Point p) {
  touchPoints_[id] = p;
  // Dragged elements move before the hit test, so the test sees them at their new place.
  for (const Drag& d : drags_)
    if (d.touchId == id)
      if (Element* e = lookup(d.element)) {
        Point po = origin(e->parent);
        e->x = p.x - po.x + d.dx;
        e->y = p.y - po.y + d.dy;
      }
  ElementRef hit = hitTest(p);
  deliver(Event{EventType::TouchMove, hit.name(), hit, p, id}, hit.get());
}

void Stage::touchEndNow(int id, Point p) {
  // The handlers run while the drag still exists, so a TouchEnd handler can ask dragging() to
  // learn what was dropped.
  ElementRef hit = hitTest(p);
  deliver(Event{EventType::TouchEnd, hit.name(), hit, p, id}, hit.get());
  // A drag ends with its finger, wherever the finger was lifted.
  std::erase_if(drags_, [&](const Drag& d) { return d.touchId == id; });
  touchPoints_.erase(id);
}

// ---------------------------------------------------------------------------------------------
// The hosts' entries and the run record

void Stage::pointerMove(Point p) {
  input(RunKind::Hover, 0, p);
}
void Stage::touchBegin(int id, Point p) {
  input(RunKind::TouchBegin, id, p);
}
void Stage::touchMove(int id, Point p) {
  input(RunKind::TouchMove, id, p);
}
void Stage::touchEnd(int id, Point p) {
  input(RunKind::TouchEnd, id, p);
}
void Stage::fingerDown(int id, Point p) {
  input(RunKind::FingerDown, id, p);
}
void Stage::fingerMove(int id, Point p) {
  input(RunKind::FingerMove, id, p);
}
void Stage::fingerUp(int id, Point p) {
  input(RunKind::FingerUp, id, p);
}

// Gives a host's finger id a slot from 0 to 9, or -1 when all are taken. Only a finger coming down
// claims its slot. Host id 37 with slot 0 in use gets slot 1 and keeps it until it is lifted.
int Stage::slotFor(RunKind kind, int id) {
  constexpr int kSlots = 10;
  for (auto& [host, slot] : slots_)
    if (host == id) return slot;
  auto taken = [&](int n) {
    return std::any_of(slots_.begin(), slots_.end(), [&](auto& s) { return s.second == n; });
  };
  // An id that is itself a free slot keeps its number. Replay passes the recorded slot as the id
  // and so lands on the same slot.
  int slot = id >= 0 && id < kSlots && !taken(id) ? id : -1;
  for (int n = 0; slot < 0 && n < kSlots; ++n)
    if (!taken(n)) slot = n;
  if (slot >= 0 && (kind == RunKind::FingerDown || kind == RunKind::TouchBegin))
    slots_.push_back({id, slot});
  return slot;
}

void Stage::input(RunKind kind, int id, Point p) {
  RunEvent e;
  e.kind = kind;
  // The game gets the rounded point, not the host's, so live play and replay act on the same
  // numbers: 10.3 becomes 21 half pixels, that is 10.5. The clamp keeps the doubled value within
  // an int.
  e.hx = int(std::lround(std::clamp(p.x, -1e5f, 1e5f) * 2));
  e.hy = int(std::lround(std::clamp(p.y, -1e5f, 1e5f) * 2));
  p = e.point();
  if (kind == RunKind::Hover && hitTest(p).id() == overId_) return;  // nothing would happen
  // Timers and frames due up to the event's moment run first and may change the scene; the hit
  // tests below see the result.
  arrive();
  if (kind != RunKind::Hover) {
    e.slot = slotFor(kind, id);
    if (e.slot < 0) return;  // more fingers than slots: this one is not seen
    if (kind == RunKind::FingerUp || kind == RunKind::TouchEnd)
      std::erase_if(slots_, [&](auto& s) { return s.first == id; });
  }
  // Kept aside because `e` is moved into the record on the next line.
  const int slot = e.slot;
  note(std::move(e));
  switch (kind) {
    case RunKind::Hover:
      pointerMoveNow(p);
      break;
    case RunKind::TouchBegin:
      touchBeginNow(slot, p);
      break;
    case RunKind::TouchMove:
      touchMoveNow(slot, p);
      break;
    case RunKind::TouchEnd:
      touchEndNow(slot, p);
      break;
    case RunKind::FingerDown: {
      // Only a finger that comes down while no other is down drives the pointer. If it lifts while
      // a second stays, the second doesn't take over; the pointer waits until all are up. The move
      // before the press makes Over arrive before Press.
      const bool primary = fingers_.empty();
      fingers_.push_back(slot);
      if (primary) primaryFinger_ = slot;
      touchBeginNow(slot, p);
      if (primary) {
        pointerMoveNow(p);
        pointerDown(p);
      }
      break;
    }
    case RunKind::FingerMove:
      touchMoveNow(slot, p);
      if (slot == primaryFinger_) pointerMoveNow(p);
      break;
    case RunKind::FingerUp:
      std::erase(fingers_, slot);
      touchEndNow(slot, p);
      if (slot == primaryFinger_) {
        primaryFinger_ = -1;
        pointerUp(p);
      }
      break;
    case RunKind::Other:
      break;
  }
}

void Stage::enterText(const ElementRef& field, const std::string& text) {
  // Text that is already there makes no event, so the record holds only real changes.
  if (!field || field.text() == text) return;
  arrive();
  RunEvent e;
  e.other = RunOther::Text;
  // The field is named by its path, since a path means the same in a replay. It is read after
  // arrive(), which may have run code that changed the tree.
  e.path = field.path();
  e.text = text;
  note(std::move(e));
  field.setText(text);
}

void Stage::lifecycle(bool active) {
  arrive();
  RunEvent e;
  e.other = active ? RunOther::Activate : RunOther::Deactivate;
  // Noted before the handler runs, so that anything the handler causes to be recorded comes after
  // it.
  note(std::move(e));
  if (lifecycle_) lifecycle_(active);
}

void Stage::receiveTicket(const std::string& ticket) {
  arrive();
  RunEvent e;
  e.other = RunOther::Ticket;
  e.text = ticket;
  note(std::move(e));
  if (ticket_) ticket_(ticket);
}

// Leaves only a mark; what was changed is not in the event.
void Stage::markSetUp() {
  RunEvent e;
  e.other = RunOther::SetUp;
  note(std::move(e));
}

void Stage::arrive() {
  const int64_t frameAt = frameDue(frameIndex_), next = frameDue(frameIndex_ + 1);
  // Rounds the clock up to a whole millisecond past the current frame: with the frame at 33333 and
  // the clock at 40000 microseconds, t is 40333. At 66400 it would be 67333, past the next frame
  // at 66666, so t becomes 66666 and the event lands on that frame with 0 ms.
  int64_t t = frameAt + (now_ - frameAt + 999) / 1000 * 1000;
  if (t >= next) t = next;
  // The second test covers a clock already standing at the next frame's due time with that frame
  // not yet stepped.
  if (t > now_ || t == next) advanceTo(t);
}

void Stage::note(RunEvent e) {
  if (!record_) return;
  // Frames count from the previous event, but milliseconds count from the current frame. An event
  // 5 ms after frame 12, following one at frame 10, is stored as 2 frames and 5 ms.
  e.frames = frameIndex_ - recordFrame_;
  e.ms = int((now_ - frameDue(frameIndex_)) / 1000);
  recordFrame_ = frameIndex_;
  record_->events.push_back(std::move(e));
}

// Counting starts at the current frame; null ends the recording. The stage writes through this
// pointer with every event, so the record must outlive its use here.
void Stage::recordInto(RunRecord* record) {
  record_ = record;
  recordFrame_ = frameIndex_;
  if (record_) record_->build = buildId();
}

std::string Stage::recordText() const {
  if (!record_) return {};
  // The end time goes into a copy, so the text can be taken at any moment and recording goes on
  // undisturbed.
  RunRecord r = *record_;
  r.endFrames = frameIndex_ - recordFrame_;
  r.endMs = int((now_ - frameDue(frameIndex_)) / 1000);
  return encodeRun(r);
}

void Stage::replay(const RunEvent& e) {
  replayEnd(e.frames, e.ms);
  switch (e.kind) {
    case RunKind::Other:
      switch (e.other) {
        case RunOther::Deactivate:
        case RunOther::Activate:
          return lifecycle(e.other == RunOther::Activate);
        case RunOther::Text:
          return enterText(find(e.path), e.text);
        case RunOther::Pause:
          return skipAhead(e.shiftMs * 1000);
        case RunOther::SetUp:
          return markSetUp();
        case RunOther::Ticket:
          return receiveTicket(e.text);
      }
      return;
    default:
      return input(e.kind, e.slot, e.point());
  }
}

int64_t Stage::replayDue(const RunEvent& e) const {
  return frameDue(replayFrame_ + e.frames) + int64_t(e.ms) * 1000;
}

void Stage::replayEnd(uint64_t frames, int ms) {
  // The relative frame counts add up to a frame number of the whole run. frameDue includes the
  // pauses skipped so far, so the same sum holds after a cut.
  replayFrame_ += frames;
  advanceTo(frameDue(replayFrame_) + int64_t(ms) * 1000);
}

void Stage::startTouchDrag(const ElementRef& el, int touchId) {
  Element* e = el.get();
  if (!e) return;
  // An element follows one finger at a time; a new drag replaces the old one.
  std::erase_if(drags_, [&](const Drag& d) { return d.element == e->id; });
  // Keep the grab offset: the element does not jump to centre under the finger.
  auto at = touchPoints_.find(touchId);
  Point p = at == touchPoints_.end() ? Point{} : at->second;
  Point po = origin(e->parent);
  // With the parent at 20, the element at x 100 and the finger at 110, dx is 100 - (110 - 20) =
  // 10. When the finger moves to 150, touchMoveNow sets x to 150 - 20 + 10 = 140, the same 40
  // further.
  drags_.push_back({touchId, e->id, e->x - (p.x - po.x), e->y - (p.y - po.y)});
}

void Stage::stopTouchDrag(const ElementRef& el, int touchId) {
  // Both must match, so a finger whose drag was taken over by another cannot end the new one.
  std::erase_if(drags_,
                [&](const Drag& d) { return d.element == el.id() && d.touchId == touchId; });
}

bool Stage::dragging(const ElementRef& el) const {
  return std::any_of(drags_.begin(), drags_.end(),
                     [&](const Drag& d) { return d.element == el.id(); });
}

// ---------------------------------------------------------------------------------------------
// Drawing

namespace {

// Offsets add up and alphas multiply on the way down: 0.5 inside 0.5 draws at 0.25. Own art comes
// first, then text, then children, which is the order hitIn walks backwards.
void drawElement(const Element& e, float ox, float oy, float alpha, DrawList& out) {
  if (!e.visible || e.alpha <= 0) return;
  float x = ox + e.x, y = oy + e.y, a = alpha * e.alpha;
  e.forEachArt([&](const Shape& s) { out.push_back({s.translated(x, y), a}); });
  if ((e.kind == ElementKind::Text || e.kind == ElementKind::Input)) {
    Shape t = e.textStyle;
    t.type = ShapeType::Text;
    t.text = e.text;
    out.push_back({t.translated(x, y), a});
  }
  for (const auto& c : e.children) drawElement(*c, x, y, a, out);
}

// The background's shapes over the screen: each rectangle that reaches an edge of the stage
// reaches the screen's edge (stretch), the picture once per stage-sized tile (repeat), or the
// art as it is (wide).
void extendBackground(Backdrop how, const Rect& screen, DrawList& items) {
  const float W = Stage::kWidth, H = Stage::kHeight;
  if (how == Backdrop::Stretch) {
    for (DrawItem& item : items) {
      Shape& s = item.shape;
      if (s.type != ShapeType::Rect || s.radius > 0) continue;
      Rect& b = s.box;
      // Taken before x and y change, because both depend on them.
      const float right = b.right(), bottom = b.bottom();
      if (b.x <= 0) b.x = std::min(b.x, screen.x);
      if (b.y <= 0) b.y = std::min(b.y, screen.y);
      // A box from 0 to W on a screen from -50 to W + 50 gets x = -50 and width W + 100. An edge
      // that stops short of the stage's edge stays where it is.
      b.w = (right >= W ? std::max(right, screen.right()) : right) - b.x;
      b.h = (bottom >= H ? std::max(bottom, screen.bottom()) : bottom) - b.y;
    }
  } else if (how == Backdrop::Repeat) {
    DrawList tiles;
    // Starts at the tile holding the screen's top left corner, so tiles line up with the stage: a
    // screen from -50 to W + 50 gets tiles at -W, 0 and W.
    for (float ty = std::floor(screen.y / H) * H; ty < screen.bottom(); ty += H)
      for (float tx = std::floor(screen.x / W) * W; tx < screen.right(); tx += W)
        for (const DrawItem& item : items)
          tiles.push_back({item.shape.translated(tx, ty), item.alpha, true});
    items.swap(tiles);
  }
  for (DrawItem& item : items) item.background = true;
}

}  // namespace

void Stage::draw(DrawList& out) const {
  draw(out, {0, 0, kWidth, kHeight});
}

void Stage::draw(DrawList& out, const Rect& screen) const {
  out.clear();
  const auto& top = root_->children;
  size_t first = 0;
  if (sceneDef_ && sceneDef_->background != Backdrop::None && !top.empty()) {
    drawElement(*top[0], 0, 0, 1, out);
    // extendBackground changes every item in the list, so it must run while the list holds only
    // the backdrop, the lowest top-level element.
    extendBackground(sceneDef_->background, screen, out);
    first = 1;
  }
  for (size_t i = first; i < top.size(); ++i) drawElement(*top[i], 0, 0, 1, out);
}

}  // namespace vx
