// The display runtime: one stage showing one frame of one scene at a time, its elements, input
// dispatch, per-frame ticks, timers and tweens, all on one thread and in virtual time that the
// backend advances.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/runtime/content.h"
#include "platform/runtime/geometry.h"
#include "platform/runtime/run_record.h"

namespace vx {

class Stage;
class Element;
class ElementRef;

enum class EventType : uint8_t {
  Press,    // a finger (or the mouse button) goes down on the element
  Release,  // and is lifted over it
  Tap,      // press and release on the same element
  Over,
  Out,
  TouchBegin,
  TouchMove,
  TouchEnd,
};

// Identity of a handler: the object and the member function it calls. Registering the same
// identity twice for the same event is one registration.
struct HandlerKey {
  const void* object = nullptr;
  std::array<unsigned char, 16> fn{};
  friend bool operator==(const HandlerKey&, const HandlerKey&) = default;
};

template <class T, class M>
HandlerKey keyOf(const T* object, M member) {
  static_assert(sizeof(M) <= 16, "pointer-to-member larger than expected");
  HandlerKey key;
  key.object = object;
  std::memcpy(key.fn.data(), &member, sizeof(M));
  return key;
}

struct Event;

struct EventHandler {
  HandlerKey key;
  std::function<void(const Event&)> fn;
};

struct Callback {
  HandlerKey key;
  std::function<void()> fn;
};

// A timer's routine told how many of its firings it stands for (Stage::setRealTimeInterval).
struct CountingCallback {
  HandlerKey key;
  std::function<void(int firings)> fn;
};

// on(this, &SceneDirector::opcoesfase1): an event handler whose identity is the member function.
template <class T>
EventHandler on(T* object, void (T::*member)(const Event&)) {
  return {keyOf(object, member), [object, member](const Event& e) { (object->*member)(e); }};
}
template <class T>
Callback callback(T* object, void (T::*member)()) {
  return {keyOf(object, member), [object, member] { (object->*member)(); }};
}
template <class T>
CountingCallback counting(T* object, void (T::*member)(int)) {
  return {keyOf(object, member), [object, member](int n) { (object->*member)(n); }};
}

// A handle to an element of the shown frame. Every operation on a handle whose element has gone
// with its frame (or was removed) does nothing and reads as empty.
class ElementRef {
 public:
  ElementRef() = default;
  ElementRef(Stage* stage, uint64_t id) : stage_(stage), id_(id) {}

  bool exists() const { return get() != nullptr; }
  explicit operator bool() const { return exists(); }
  Element* get() const;
  uint64_t id() const { return id_; }
  std::string name() const;
  std::string path() const;  // dotted path from the frame's top level

  ElementRef child(std::string_view name) const;
  ElementRef parent() const;

  bool visible() const;
  void setVisible(bool visible) const;
  Point position() const;
  void setPosition(float x, float y) const;
  void setAlpha(float alpha) const;
  void setTouches(bool touches) const;
  std::string text() const;
  // An input field with a length limit keeps the whole characters that fit it.
  void setText(const std::string& text) const;
  void setMaxLength(size_t codePoints) const;  // input fields, in code points
  Rect bounds() const;                         // stage coordinates, everything visible drawn in it

  // Clips.
  int frame() const;
  int frameCount() const;
  bool playing() const;
  void gotoAndStop(int frame) const;
  void gotoAndStop(const std::string& label) const;
  void gotoAndPlay(int frame) const;
  void gotoAndPlay(const std::string& label) const;
  void stop() const;
  void play() const;

  // Takes the element out of its parent, with everything it holds.
  void remove() const;

  void bind(EventType type, EventHandler handler) const;
  void unbind(EventType type, const HandlerKey& key) const;

  friend bool operator==(const ElementRef& a, const ElementRef& b) { return a.id_ == b.id_; }

 private:
  friend class Stage;
  ElementRef(Stage* stage, Element* found, uint64_t generation);
  void show(int frame, bool playing) const;  // frame `frame`, playing on or held
  Stage* stage_ = nullptr;
  uint64_t id_ = 0;
  // The element as last looked up, good while the stage's tree generation it was looked up in
  // holds (no element joined or left since): a level that moves its elements every frame finds
  // them without a lookup.
  mutable Element* found_ = nullptr;
  mutable uint64_t foundIn_ = UINT64_MAX;
};

struct Event {
  EventType type;
  std::string target;  // instance name of the element hit; empty for the background
  ElementRef element;  // the element hit (empty for the background)
  Point point;         // stage coordinates
  int touchId = 0;
};

// Code that runs when a clip reaches one of its frames; registered on the stage by kind name.
class ClipKind {
 public:
  virtual ~ClipKind() = default;
  virtual void frameReached(const ElementRef& self, int frame) = 0;
};

class Element {
 public:
  uint64_t id = 0;
  std::string name;
  ElementKind kind = ElementKind::Graphic;
  float x = 0, y = 0;
  bool visible = true;
  float alpha = 1;
  bool touches = true;
  std::string label;       // what a control drawn only as art shows (content.h)
  std::vector<Shape> art;  // set when the element is built, as its definition has it
  Rect artBounds;          // of `art`, its shapes united in order
  std::string text;
  size_t maxCodePoints = 0;  // input fields: the longest text it takes (0: no limit)
  Shape textStyle;
  std::shared_ptr<const ClipDef> clip;
  int frame = 1;
  bool playing = false;  // changed through ElementRef or the stage, which keep the playing list
  std::shared_ptr<ClipKind> code;
  Element* parent = nullptr;
  std::vector<std::unique_ptr<Element>> children;
  std::vector<std::pair<EventType, EventHandler>> handlers;

  // The clip frame shown; null for an element that is no clip.
  const ClipFrameDef* shownFrame() const {
    if (!clip || clip->frames.empty()) return nullptr;
    return &clip->frames[std::clamp(frame, 1, int(clip->frames.size())) - 1];
  }
  // Its own coordinates' box of what it draws itself, its shapes united in order (the frame
  // shown's, then its own, then a text's box), and with everything visible inside it.
  Rect ownBounds() const {
    const ClipFrameDef* shown = shownFrame();
    Rect r = shown ? shown->artBounds : artBounds;
    if (shown)
      for (const Shape& s : art) r = r.united(s.bounds());
    if (kind == ElementKind::Text || kind == ElementKind::Input) r = r.united(textStyle.box);
    return r;
  }
  Rect localBounds() const;
  // Where its coordinates' origin lies on the stage.
  Point origin() const {
    Point p;
    for (const Element* e = this; e; e = e->parent) p.x += e->x, p.y += e->y;
    return p;
  }
  // The art of the frame shown (clips), then the element's own art.
  template <class F>
  void forEachArt(F&& f) const {
    if (const ClipFrameDef* shown = shownFrame())
      for (const Shape& s : shown->art) f(s);
    for (const Shape& s : art) f(s);
  }
};

class Stage {
 public:
  static constexpr float kWidth = 480, kHeight = 800;
  static constexpr int kFrameRate = 30;
  static constexpr int64_t kCatchUpCapUs = 1'000'000;  // live clocks replay at most this much

  explicit Stage(const Content& content);
  ~Stage();
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  const Content& content() const { return content_; }

  // Called after a frame has been shown and its placed clips have run their first-frame code:
  // the frame's entry routine.
  void setFrameShown(std::function<void()> entry) { frameShown_ = std::move(entry); }
  void registerClipKind(const std::string& kind, std::function<std::shared_ptr<ClipKind>()> make);

  // Shows frame 1 of the named scene and runs its entry routine before returning. Returns false
  // (and changes nothing) when there is no such scene.
  bool gotoScene(const std::string& name);
  bool gotoFrame(int frame);  // of the shown scene
  const std::string& scene() const { return scene_; }
  int frame() const { return frame_; }
  int frameCountOfScene() const;
  // Changes whenever a frame is shown (the scene shown can have changed only then).
  uint64_t frameGeneration() const { return frameGeneration_; }

  ElementRef find(std::string_view path) const;                  // "life1", "mc43.correct"
  std::vector<ElementRef> findAll(std::string_view name) const;  // at any depth
  std::vector<ElementRef> topLevel() const;
  // Makes an element at run time from a definition (a clip of the content, say) and puts it on
  // top of `parent`'s children, or of the frame's top level. Its clips run the code of their
  // first frame; it goes with the frame like a placed element. Empty if `parent` is gone.
  ElementRef addElement(const ElementDef& def, const ElementRef& parent = {});

  // Per-frame ticks, in registration order.
  void addTick(Callback tick);
  void removeTick(const HandlerKey& key);
  bool hasTick(const HandlerKey& key) const;
  // The stage-level tap handler(s): every tap in the shown scene, after the tapped element's.
  void addStageTap(EventHandler handler);
  void removeStageTap(const HandlerKey& key);
  bool hasStageTap(const HandlerKey& key) const;
  // Stage-level pointer-move handler(s): every move of the pointer (the primary finger, or the
  // mouse pressed or hovering) anywhere on the stage; other fingers never reach them.
  void addPointerMove(EventHandler handler);
  void removePointerMove(const HandlerKey& key);

  // Timers, known by handle (never 0, never reused). Starting a timer for a callback that
  // already has a running timer of the same period and kind returns that timer's handle.
  int setInterval(int periodMs, Callback cb);
  // A repeating timer that keeps real time: when a live clock cuts a pause out (advanceLive),
  // everything else stands still over the pause, but this timer gets every firing the pause
  // held, at once. The record holds the cut, so a replay delivers the same firings.
  int setRealTimeInterval(int periodMs, Callback cb);
  // The same for a routine that only counts its firings: it reads no clock, starts or clears no
  // timer, and runs told n and m in a row do what a run told n + m does. Its firings that come
  // one after another with nothing else due between them (those between two frames, a pause's)
  // run it once, told how many.
  int setRealTimeInterval(int periodMs, CountingCallback cb);
  // A repeating timer whose routine only copies state: it reads no clock, starts or clears no
  // timer, and a second run right after the first changes nothing. Its firings that come one
  // after another with nothing else due between them run the routine once, at the last of them.
  int setIdempotentInterval(int periodMs, Callback cb);
  int setTimeout(int delayMs, Callback cb);
  void clearTimer(int handle);  // clearing an absent or cleared handle does nothing
  size_t timerCount() const { return timers_.size(); }
  // Changes whenever an element joins or leaves the tree (a new frame, an element added or
  // removed): an element found stays where it is while it holds.
  uint64_t treeGeneration() const { return treeGeneration_; }
  size_t tickCount() const { return ticks_.size(); }
  std::vector<std::string> describeTimers() const;
  // What is registered now, each with the scene that was shown when it was registered (for
  // checks and test set-ups); `timer` is a timer's handle.
  struct Registration {
    HandlerKey key;
    std::string scene;
    int timer = 0;
  };
  std::vector<Registration> timers() const;
  std::vector<Registration> ticks() const;
  std::vector<HandlerKey> stageTaps() const;

  // Moves a number from `from` to `to` over `seconds`, one step per frame.
  int tween(float from, float to, float seconds, std::function<void(float)> step,
            std::function<void()> done = {});
  void stopTween(int handle);
  bool hasTween(int handle) const;
  size_t tweenCount() const { return tweens_.size(); }

  // Virtual time in microseconds.
  int64_t now() const { return now_; }
  uint64_t framesStepped() const { return frameIndex_; }
  // Everything due until `t`: frame steps and timer firings interleaved in time order (a timer
  // due at the same moment as a frame fires first).
  void advanceTo(int64_t t);
  void advanceBy(int64_t us) { advanceTo(now_ + us); }
  void advanceFrames(int n);
  // For wall clocks: like advanceTo, but after a long pause only the last kCatchUpCapUs are
  // replayed.
  void advanceLive(int64_t t);

  // What hosts call. Each of these is an entry of the run record: it comes at a whole
  // millisecond past a frame (the stage first advances up to it), its point is taken to a
  // half pixel, and a finger is known by a slot from 0 to 9 (the host's number when that is
  // free and in range, else the smallest free one), so that a replay sees exactly what the game
  // saw.
  // The pointer moving with no finger down (a mouse hovering); nothing is recorded while the
  // element under it stays the same.
  void pointerMove(Point p);
  // Touch points, one per finger.
  void touchBegin(int id, Point p);
  void touchMove(int id, Point p);
  void touchEnd(int id, Point p);
  // A real finger: touch-point events, and the primary finger (the first one down while no
  // other is) also as the pointer.
  void fingerDown(int id, Point p);
  void fingerMove(int id, Point p);
  void fingerUp(int id, Point p);
  // The player typed into an input field: its whole text as it now stands.
  void enterText(const ElementRef& field, const std::string& text);
  // The app was deactivated or activated; the game's handler runs.
  void setLifecycle(std::function<void(bool active)> handler) { lifecycle_ = std::move(handler); }
  void lifecycle(bool active);
  // The ranking server's answer to a ticket request: the ticket's text reaches the game's
  // handler.
  void setTicketHandler(std::function<void(const std::string&)> handler) {
    ticket_ = std::move(handler);
  }
  void receiveTicket(const std::string& ticket);
  // A test set-up step (showing a scene, setting a value) changed the game from outside: the
  // record says so, and no replay of it counts.
  void markSetUp();

  // Pointer press and release alone, unrecorded (the runtime's own tests).
  void pointerDown(Point p);
  void pointerUp(Point p);

  // The run record: from `recordInto` on, every entry above is written into `record`.
  void recordInto(RunRecord* record);
  RunRecord* recording() const { return record_; }
  // The record so far as base64url text, its end at this moment; empty when not recording.
  std::string recordText() const;
  // Plays one recorded event: game time up to when it came, then the event.
  void replay(const RunEvent& e);
  // Game time up to the record's end.
  void replayEnd(uint64_t frames, int ms);
  // When replay(e) would play the event, as the next one, on the stage's clock.
  int64_t replayDue(const RunEvent& e) const;

  void startTouchDrag(const ElementRef& el, int touchId);
  void stopTouchDrag(const ElementRef& el, int touchId);
  bool dragging(const ElementRef& el) const;

  // The topmost element that takes touches at p (an element inside a control counts as the
  // control); empty for the background.
  ElementRef hitTest(Point p) const;
  // A point of the stage where el, or something drawn inside it, is what hitTest finds: its
  // centre if so, else the first such point of a grid over its bounds; none when it is hidden,
  // covered or off the stage.
  std::optional<Point> touchPoint(const ElementRef& el) const;

  void draw(DrawList& out) const;
  // The same for a screen that shows `screen` of the stage's coordinates (the stage and more, on
  // a screen of another shape): the scene's background, flagged `background`, goes on over the
  // screen as the scene's content says; everything else belongs inside the stage.
  void draw(DrawList& out, const Rect& screen) const;

  // Internal: used by ElementRef.
  Element* lookup(uint64_t id) const;
  void setPlaying(Element* el, bool playing);
  void runFrameCode(Element* el);
  void removeElement(Element* el);

 private:
  struct Timer {
    int handle = 0;
    int64_t due = 0;
    int64_t period = 0;
    bool repeat = false;
    HandlerKey key;
    // Shared, so that a firing holds the routine (which may clear its own timer) without a copy.
    std::shared_ptr<const std::function<void()>> fn;
    std::string scene;  // shown when the timer was started
    bool realTime = false;
    std::shared_ptr<const std::function<void(int)>> counting;  // instead of fn: told how many
  };
  struct Tick {
    HandlerKey key;
    std::shared_ptr<const std::function<void()>> fn;  // shared, as a timer's
    std::string scene;                                // shown when the tick was registered
  };
  struct Tween {
    int handle;
    float from, to;
    int total, done;
    std::function<void(float)> step;
    std::function<void()> end;
  };
  struct Drag {
    int touchId;
    uint64_t element;
    float dx, dy;
  };

  std::unique_ptr<Element> build(const ElementDef& def, Element* parent);
  void index(Element* el);
  void unindex(Element* el);
  void showFrame(const SceneDef& scene, int frame);
  void step();
  void fireTimer(size_t i, int firings = 1);
  int64_t aloneUntil(size_t i, int64_t t) const;
  int addInterval(int periodMs, Timer made);
  int64_t frameDue(uint64_t k) const;
  void deliver(const Event& base, Element* target);
  void dispatchPointer(EventType type, Point p);
  // The entries' common path: time, slot, quantized point, record, then the event.
  void input(RunKind kind, int id, Point p);
  void arrive();  // game time up to the next whole millisecond past the last frame
  void note(RunEvent e);
  int slotFor(RunKind kind, int id);
  void pointerMoveNow(Point p);
  void touchBeginNow(int id, Point p);
  void touchMoveNow(int id, Point p);
  void touchEndNow(int id, Point p);
  void skipAhead(int64_t us);
  void keepFrameTicks();

  const Content& content_;
  std::function<void()> frameShown_;
  std::unordered_map<std::string, std::function<std::shared_ptr<ClipKind>()>> kinds_;
  std::unique_ptr<Element> root_;
  std::unordered_map<uint64_t, Element*> byId_;
  uint64_t nextId_ = 1;
  // What find() answered for a path holds while the tree generation stays (a level may look its
  // clip up every millisecond).
  uint64_t treeGeneration_ = 0;
  struct Found {
    std::string path;
    const char* asked = nullptr;  // where the path asked for lay: a hint, checked
    uint64_t generation = UINT64_MAX;
    Element* element = nullptr;
    size_t then = 0;  // the entry that answered the path asked after this one's, last time
  };
  mutable std::array<Found, 16> found_;
  mutable size_t nextFound_ = 0;
  mutable size_t lastFound_ = 0;  // the entry that answered last
  std::string scene_;
  const SceneDef* sceneDef_ = nullptr;
  int frame_ = 0;
  uint64_t frameGeneration_ = 0;

  std::vector<Tick> ticks_;
  // step()'s lists, kept between frames so that a frame allocates nothing. The playing clips, in
  // tree order, are collected again only when an element joined or left the tree or a clip
  // started or stopped playing since (`playGeneration_`).
  std::vector<std::pair<uint64_t, Element*>> playing_;
  uint64_t playGeneration_ = 0;
  uint64_t playingTree_ = UINT64_MAX, playingPlay_ = UINT64_MAX;
  std::vector<std::pair<HandlerKey, std::shared_ptr<const std::function<void()>>>> stepTicks_;
  // While step() runs the ticks from ticks_ itself: the one running, and how many the frame
  // began with. A change to the list first copies what is left of them into stepTicks_.
  static constexpr size_t kNoTick = SIZE_MAX;
  size_t tickRunning_ = kNoTick, frameTicks_ = 0;
  std::vector<EventHandler> stageTaps_;
  std::vector<EventHandler> pointerMoves_;
  std::vector<Timer> timers_;
  int nextTimer_ = 1;
  // How deep in timer routines the stage is, and the routines of the timers cleared meanwhile,
  // let go once the outermost firing is over.
  int firingDepth_ = 0;
  std::vector<std::shared_ptr<const void>> cleared_;
  std::vector<Tween> tweens_;
  int nextTween_ = 1;

  int64_t now_ = 0;
  int64_t frameBase_ = 0;
  uint64_t frameIndex_ = 0;

  // Pointer state.
  bool pointerIsDown_ = false;
  uint64_t pressedId_ = 0;  // 0: the background
  uint64_t pressedGeneration_ = 0;
  uint64_t overId_ = 0;
  std::vector<Drag> drags_;
  std::unordered_map<int, Point> touchPoints_;
  std::vector<int> fingers_;
  int primaryFinger_ = -1;
  std::vector<std::pair<int, int>> slots_;  // host finger number -> slot, for fingers down

  std::function<void(bool)> lifecycle_;
  std::function<void(const std::string&)> ticket_;
  RunRecord* record_ = nullptr;
  uint64_t recordFrame_ = 0;  // frames stepped at the last recorded event
  uint64_t replayFrame_ = 0;  // and at the last replayed one
};

inline Element* ElementRef::get() const {
  if (!stage_) return nullptr;
  if (foundIn_ != stage_->treeGeneration())
    found_ = stage_->lookup(id_), foundIn_ = stage_->treeGeneration();
  return found_;
}
inline ElementRef::ElementRef(Stage* stage, Element* found, uint64_t generation)
    : stage_(stage), id_(found->id), found_(found), foundIn_(generation) {}
inline Rect ElementRef::bounds() const {
  const Element* e = get();
  if (!e) return {};
  const Point o = e->origin();
  return (e->children.empty() ? e->ownBounds() : e->localBounds()).translated(o.x, o.y);
}
inline Point ElementRef::position() const {
  const Element* e = get();
  return e ? Point{e->x, e->y} : Point{};
}
inline void ElementRef::setPosition(float x, float y) const {
  if (Element* e = get()) e->x = x, e->y = y;
}

}  // namespace vx
