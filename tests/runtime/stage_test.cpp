// The runtime's semantics that the game relies on, on small test content.
#include "platform/runtime/stage.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

const char* kScene = R"({
  "scene": {"en": "one", "pt": "um"},
  "frames": [
    {"elements": [
      {"name": "back", "kind": "graphic", "art": [{"rect": [0, 0, 480, 800], "fill": "#fff"}]},
      {"name": "btn", "kind": "control", "x": 100, "y": 100,
       "art": [{"rect": [0, 0, 100, 50], "fill": "#00f"}],
       "children": [{"name": "label", "kind": "text", "box": [0, 0, 100, 50], "text": "1"}]},
      {"name": "holder", "kind": "clip", "x": 0, "y": 300,
       "frames": [{"art": [{"rect": [0, 0, 200, 100], "fill": "#eee"}]}],
       "clipChildren": [{"name": "inner", "kind": "control", "label": "1", "x": 10, "y": 10,
                         "art": [{"rect": [0, 0, 50, 50], "fill": "#0f0"}]}]},
      {"name": "glass", "kind": "clip", "x": 90, "y": 90, "touches": false,
       "frames": [{"art": [{"rect": [0, 0, 300, 300], "fill": "#ff000080"}]}],
       "clipChildren": [{"name": "part", "kind": "control", "label": "2",
                         "art": [{"rect": [0, 0, 300, 300]}]}]},
      {"name": "anim", "kind": "clip", "clip": "anim", "x": 400, "y": 600},
      {"name": "piece", "kind": "clip", "x": 300, "y": 500,
       "frames": [{"art": [{"rect": [0, 0, 40, 40], "fill": "#333"}]}]}
    ]},
    {"elements": [{"name": "btn", "kind": "control", "label": "3", "art": [{"rect": [0, 0, 10, 10]}]}]}
  ]
})";

const char* kAnim = R"({
  "clip": "anim", "kind": "counter",
  "frames": [{"art": [{"rect": [0, 0, 20, 20], "fill": "#000"}]},
             {"label": "go", "span": 3},
             {"label": "end"}]
})";

Content testContent() {
  return Content::parse({{"scenes/one.json", kScene}, {"clips/anim.json", kAnim}});
}

// Records what runs, in order. Handlers are member functions, so they have an identity.
struct Recorder {
  Stage* stage = nullptr;
  std::vector<std::string> calls;
  void a(const Event& e) { calls.push_back("a:" + e.target); }
  void b(const Event& e) { calls.push_back("b:" + e.target); }
  void unbindB(const Event& e) {
    calls.push_back("unbindB");
    e.element.unbind(EventType::Tap, keyOf(this, &Recorder::b));
  }
  void unbindParent(const Event& e) {
    calls.push_back("unbindParent");
    e.element.parent().unbind(EventType::Tap, keyOf(this, &Recorder::a));
  }
  void stageTap(const Event& e) { calls.push_back("stage:" + e.target); }
  void jump(const Event&) {
    stage->gotoFrame(2);
    calls.push_back(stage->find("holder") ? "old frame still there" : "jumped");
  }
  void tick1() { calls.push_back("tick1"); }
  void tick2() { calls.push_back("tick2"); }
  void timerA() { calls.push_back("A@" + std::to_string(stage->now() / 1000)); }
  void timerB() { calls.push_back("B@" + std::to_string(stage->now() / 1000)); }
  void copy() { calls.push_back("C@" + std::to_string(stage->now() / 1000)); }
  void changeTicks() {
    calls.push_back("change");
    stage->removeTick(keyOf(this, &Recorder::tick2));
    stage->removeTick(keyOf(this, &Recorder::changeTicks));
    stage->addTick(callback(this, &Recorder::tick1));
  }
  int fired = 0;
  void count() { ++fired; }
  void counted(int n) {
    calls.push_back("N" + std::to_string(n));
    fired += n;
  }
};

class CountingKind : public ClipKind {
 public:
  explicit CountingKind(std::vector<std::string>& log, Stage& stage) : log_(log), stage_(stage) {}
  void frameReached(const ElementRef& self, int frame) override {
    log_.push_back("frame " + std::to_string(frame));
    if (frame == 1) self.stop();
    if (frame == 5 && jumpAtEnd) stage_.gotoFrame(2);
  }
  static inline bool jumpAtEnd = false;

 private:
  std::vector<std::string>& log_;
  Stage& stage_;
};

class StageTest : public ::testing::Test {
 protected:
  StageTest() : content(testContent()), stage(content) {
    rec.stage = &stage;
    CountingKind::jumpAtEnd = false;
    stage.registerClipKind("counter",
                           [this] { return std::make_shared<CountingKind>(clipLog, stage); });
    stage.gotoScene("one");
  }
  void tapAt(Point p) {
    stage.pointerDown(p);
    stage.pointerUp(p);
  }
  Content content;
  Stage stage;
  Recorder rec;
  std::vector<std::string> clipLog;
};

TEST_F(StageTest, TapRunsTheControlsHandlersInBindOrderThenTheStageHandler) {
  ElementRef btn = stage.find("btn");
  btn.bind(EventType::Tap, on(&rec, &Recorder::b));
  btn.bind(EventType::Tap, on(&rec, &Recorder::a));
  btn.bind(EventType::Tap, on(&rec, &Recorder::b));  // a set: no second registration
  stage.addStageTap(on(&rec, &Recorder::stageTap));
  stage.addStageTap(on(&rec, &Recorder::stageTap));
  tapAt({150, 125});  // on the text drawn inside the control: it belongs to the control
  tapAt({5, 5});      // the background
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"b:btn", "a:btn", "stage:btn", "stage:"}));
}

TEST_F(StageTest, HandlersOfAnElementAreFixedWhenTheTapReachesIt) {
  ElementRef btn = stage.find("btn");
  btn.bind(EventType::Tap, on(&rec, &Recorder::unbindB));
  btn.bind(EventType::Tap, on(&rec, &Recorder::b));
  tapAt({150, 125});
  tapAt({150, 125});
  // b was unbound by an earlier handler of the same element: it still ran for that tap only.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"unbindB", "b:btn", "unbindB"}));

  // An element the tap has yet to reach (the clip holding the control) is read when reached.
  rec.calls.clear();
  stage.find("holder").bind(EventType::Tap, on(&rec, &Recorder::a));
  stage.find("holder.inner").bind(EventType::Tap, on(&rec, &Recorder::unbindParent));
  tapAt({30, 330});
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"unbindParent"}));
}

TEST_F(StageTest, AJumpInsideAHandlerTakesEffectBeforeItReturns) {
  int entries = 0;
  stage.setFrameShown([&] { ++entries; });
  stage.find("btn").bind(EventType::Tap, on(&rec, &Recorder::jump));
  tapAt({150, 125});
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"jumped"}));
  EXPECT_EQ(stage.frame(), 2);
  EXPECT_EQ(entries, 1);
  EXPECT_FALSE(stage.find("holder"));
}

TEST_F(StageTest, HandlesFailSafelyOnceTheirFrameIsGone) {
  ElementRef btn = stage.find("btn");
  ElementRef inner = stage.find("holder.inner");
  ASSERT_TRUE(inner);
  stage.gotoFrame(2);
  EXPECT_FALSE(inner);
  inner.setVisible(true);  // nothing happens
  inner.gotoAndPlay(2);
  EXPECT_EQ(inner.name(), "");
  EXPECT_NE(stage.find("btn"), btn);  // the new frame's btn is a new element
}

// Finding and handles keep what they found only while no element has come or gone; a path asked
// again from the same text, now saying something else, is found anew.
TEST_F(StageTest, FoundElementsHoldOnlyWhileTheTreeDoes) {
  std::string path = "btn";
  ElementRef btn = stage.find(path);
  path = "anim";  // the same short text's bytes
  EXPECT_EQ(stage.find(path).name(), "anim");
  ElementDef def;
  def.name = "btn";
  ElementRef made = stage.addElement(def);
  EXPECT_EQ(btn.name(), "btn");  // still there after another joined
  EXPECT_NE(stage.find("btn"), made);
  btn.remove();
  EXPECT_FALSE(btn.exists());
  EXPECT_EQ(stage.find("btn"), made);  // the one left of that name
}

TEST_F(StageTest, TicksRunOncePerFrameInRegistrationOrderAndAreASet) {
  stage.addTick(callback(&rec, &Recorder::tick2));
  stage.addTick(callback(&rec, &Recorder::tick1));
  stage.addTick(callback(&rec, &Recorder::tick2));
  stage.advanceFrames(2);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"tick2", "tick1", "tick2", "tick1"}));
  stage.removeTick(keyOf(&rec, &Recorder::tick2));
  stage.removeTick(keyOf(&rec, &Recorder::tick2));  // absent: nothing
  EXPECT_EQ(stage.tickCount(), 1u);
}

// A tick that changes the list mid-frame: the ticks the frame began with run unless removed by
// then, one added waits for the next frame.
TEST_F(StageTest, ATickChangingTheTickListTakesEffectAsTheFrameGoesOn) {
  stage.addTick(callback(&rec, &Recorder::tick1));
  stage.addTick(callback(&rec, &Recorder::changeTicks));
  stage.addTick(callback(&rec, &Recorder::tick2));
  stage.advanceFrames(1);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"tick1", "change"}));
  rec.calls.clear();
  stage.removeTick(keyOf(&rec, &Recorder::tick1));
  stage.addTick(callback(&rec, &Recorder::changeTicks));
  stage.addTick(callback(&rec, &Recorder::tick2));
  stage.advanceFrames(2);  // tick1 comes back after tick2 is gone
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"change", "tick1"}));
}

// Firings of a timer that only copies state, with nothing else due between them, run once at
// the last of them; a timer listed before it wins a tie, the frame loses one.
TEST_F(StageTest, AnIdempotentTimerRunsOnceForFiringsWithNothingBetween) {
  struct Case {
    bool idempotentFirst;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {true, {"C@10", "A@10", "C@20", "A@20", "C@30", "A@30", "C@33", "tick1", "C@35"}},
      {false, {"C@9", "A@10", "C@19", "A@20", "C@29", "A@30", "C@33", "tick1", "C@35"}},
  };
  for (const Case& c : cases) {
    Content content2 = testContent();
    Stage s(content2);
    Recorder r;
    r.stage = &s;
    s.gotoScene("one");
    s.addTick(callback(&r, &Recorder::tick1));
    if (c.idempotentFirst) s.setIdempotentInterval(1, callback(&r, &Recorder::copy));
    s.setInterval(10, callback(&r, &Recorder::timerA));
    if (!c.idempotentFirst) s.setIdempotentInterval(1, callback(&r, &Recorder::copy));
    s.advanceTo(35'000);
    EXPECT_EQ(r.calls, c.calls) << c.idempotentFirst;
  }
}

// A counting timer's firings with nothing else due between them make one run told how many: a
// timer listed before it wins a tie, the frame loses one; a pause's firings come at once. It
// counts what a plain timer counts.
TEST_F(StageTest, ACountingTimerIsToldHowManyFiringsCameWithNothingBetween) {
  struct Case {
    bool countingFirst;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {true, {"N2", "A@25", "N1", "tick1", "N2", "A@50", "N1", "tick1", "N1"}},
      {false, {"N2", "A@25", "N1", "tick1", "N1", "A@50", "N2", "tick1", "N1"}},
  };
  for (const Case& c : cases) {
    Content content2 = testContent();
    Stage s(content2), plain(content2);
    Recorder r, p;
    r.stage = &s;
    s.gotoScene("one");
    s.addTick(callback(&r, &Recorder::tick1));
    if (c.countingFirst) s.setRealTimeInterval(10, counting(&r, &Recorder::counted));
    s.setInterval(25, callback(&r, &Recorder::timerA));
    if (!c.countingFirst) s.setRealTimeInterval(10, counting(&r, &Recorder::counted));
    plain.setRealTimeInterval(10, callback(&p, &Recorder::count));
    for (Stage* each : {&s, &plain}) each->advanceTo(70'000);
    EXPECT_EQ(r.calls, c.calls) << c.countingFirst;
    // A minute frozen: the pause cut out runs from the next whole millisecond past the frame
    // (70.667 ms) to a second before the end; its firings, 80 ms to 60 069.667 ms, come in one.
    for (Stage* each : {&s, &plain}) each->advanceLive(70'000 + 61'000'000);
    EXPECT_EQ(r.calls.at(c.calls.size()), "N5999");
    EXPECT_EQ(r.fired, p.fired);
  }
}

TEST_F(StageTest, TimersFireBetweenFramesInDueOrder) {
  stage.addTick(callback(&rec, &Recorder::tick1));
  stage.setInterval(20, callback(&rec, &Recorder::timerA));
  stage.setTimeout(50, callback(&rec, &Recorder::timerB));
  stage.advanceTo(70'000);
  // Frames at 33.3 ms and 66.6 ms; timers at 20, 40, 50 and 60 ms.
  EXPECT_EQ(rec.calls,
            (std::vector<std::string>{"A@20", "tick1", "A@40", "B@50", "A@60", "tick1"}));
}

TEST_F(StageTest, TimersAreKnownByHandleAndRegisteredOnce) {
  int h1 = stage.setInterval(10, callback(&rec, &Recorder::count));
  int h2 = stage.setInterval(10, callback(&rec, &Recorder::count));
  EXPECT_EQ(h1, h2);
  stage.advanceTo(1'000'000);
  EXPECT_EQ(rec.fired, 100);  // a 10 ms timer fires 100 times a second, caught up in order
  stage.clearTimer(h1);
  stage.clearTimer(h1);  // twice: harmless
  stage.advanceBy(1'000'000);
  EXPECT_EQ(rec.fired, 100);
  EXPECT_EQ(stage.timerCount(), 0u);
}

TEST_F(StageTest, ALiveClockReplaysOnlyTheLastSecondAfterAPause) {
  stage.setInterval(10, callback(&rec, &Recorder::count));
  stage.advanceLive(500'000);
  EXPECT_EQ(rec.fired, 50);
  stage.advanceLive(60'500'000);  // a minute in the background
  EXPECT_EQ(rec.fired, 150);
  const uint64_t framesBefore = stage.framesStepped();
  stage.advanceLive(60'600'000);
  EXPECT_EQ(rec.fired, 160);
  EXPECT_EQ(stage.framesStepped() - framesBefore, 3u);
}

// A timer that keeps real time gets every firing of the pause at once; the rest stands still,
// and a replay of the record's cut delivers the same.
TEST_F(StageTest, ATimerThatKeepsRealTimeGetsEveryFiringOfAPause) {
  Recorder frozen;
  RunRecord record;
  stage.recordInto(&record);
  stage.setRealTimeInterval(10, callback(&rec, &Recorder::count));
  stage.setInterval(10, callback(&frozen, &Recorder::count));
  stage.advanceLive(500'000);
  stage.advanceLive(60'500'000);  // a minute frozen
  EXPECT_EQ(rec.fired, 6050);
  EXPECT_EQ(frozen.fired, 150);
  Stage again(content);
  Recorder replayed;
  again.setRealTimeInterval(10, callback(&replayed, &Recorder::count));
  for (const RunEvent& e : record.events) again.replay(e);
  again.replayEnd(0, 0);
  again.advanceTo(stage.now());
  EXPECT_EQ(replayed.fired, rec.fired);
}

TEST_F(StageTest, ElementsMadeAtRunTimeRunTheirFirstFrameAndGoWithTheFrame) {
  clipLog.clear();
  ElementDef def;
  def.name = "made";
  def.kind = ElementKind::Clip;
  def.clip = content.clip("anim", vx::kFirstTrack);
  ElementRef made = stage.addElement(def);
  EXPECT_EQ(clipLog, (std::vector<std::string>{"frame 1"}));
  EXPECT_EQ(stage.topLevel().back(), made);  // on top of everything placed
  made.setPosition(100, 100);
  EXPECT_EQ(stage.hitTest({110, 110}), made);
  ElementRef inside = stage.addElement(def, stage.find("holder"));  // into a clip
  EXPECT_EQ(inside.path(), "holder.made");
  EXPECT_FALSE(stage.addElement(def, ElementRef(&stage, 999999)));  // a holder that is gone
  stage.gotoFrame(2);
  EXPECT_FALSE(made.exists());
  EXPECT_FALSE(inside.exists());
}

TEST_F(StageTest, ClipsRunFrameCodeOnReachingFramesAndLoop) {
  ElementRef anim = stage.find("anim");
  EXPECT_EQ(clipLog, (std::vector<std::string>{"frame 1"}));  // placed clips run their frame
  clipLog.clear();
  anim.gotoAndPlay("go");
  EXPECT_EQ(anim.frame(), 2);
  stage.advanceFrames(4);  // 3, 4, 5 ("end"), then back to 1 (which stops it)
  EXPECT_EQ(clipLog,
            (std::vector<std::string>{"frame 2", "frame 3", "frame 4", "frame 5", "frame 1"}));
  EXPECT_FALSE(anim.playing());
  anim.gotoAndStop("end");
  EXPECT_EQ(anim.frame(), 5);
  anim.gotoAndStop("no such label");
  EXPECT_EQ(anim.frame(), 5);
}

TEST_F(StageTest, FrameCodeMayLeaveTheSceneItsClipIsIn) {
  CountingKind::jumpAtEnd = true;
  stage.find("anim").gotoAndPlay(4);
  stage.advanceFrames(1);  // frame 5 jumps to the scene's frame 2: the clip is gone
  EXPECT_EQ(stage.frame(), 2);
  stage.advanceFrames(3);  // nothing left to play, nothing dangling
  EXPECT_EQ(clipLog.back(), "frame 5");
}

TEST_F(StageTest, HitsGoThroughElementsThatTakeNoTouches) {
  // `glass` covers the button but takes no touches, and neither does its control inside it.
  EXPECT_EQ(stage.hitTest({150, 125}).name(), "btn");
  EXPECT_EQ(stage.hitTest({30, 330}).name(), "inner");
  EXPECT_EQ(stage.hitTest({150, 350}).name(), "holder");  // the clip's own art
  EXPECT_FALSE(stage.hitTest({5, 5}));                    // graphics take no touches
  stage.find("btn").setVisible(false);
  EXPECT_FALSE(stage.hitTest({150, 125}));  // hidden elements receive no touches
}

TEST_F(StageTest, DragsBelongToTheirTouchPointAndKeepTheGrabOffset) {
  ElementRef piece = stage.find("piece");
  stage.touchBegin(7, {310, 530});  // 10 right and 30 below the origin
  stage.startTouchDrag(piece, 7);
  stage.touchBegin(8, {100, 700});
  stage.touchMove(8, {150, 650});  // another finger moves nothing
  EXPECT_EQ(piece.position(), (Point{300, 500}));
  stage.touchMove(7, {110, 230});
  EXPECT_EQ(piece.position(), (Point{100, 200}));
  stage.touchEnd(7, {110, 230});
  stage.touchMove(7, {400, 400});
  EXPECT_EQ(piece.position(), (Point{100, 200}));  // stays where it was let go
  stage.touchMove(7, {-500, 5000});
  EXPECT_FALSE(stage.dragging(piece));
}

TEST_F(StageTest, FingersAreTouchPointsAndThePrimaryOneIsAlsoThePointer) {
  stage.find("btn").bind(EventType::Tap, on(&rec, &Recorder::a));
  stage.find("btn").bind(EventType::TouchBegin, on(&rec, &Recorder::b));
  stage.fingerDown(3, {150, 125});
  stage.fingerDown(4, {160, 125});  // a second finger is a touch point only
  stage.fingerUp(4, {160, 125});
  stage.fingerUp(3, {150, 125});
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"b:btn", "b:btn", "a:btn"}));
}

TEST_F(StageTest, TweensStepOncePerFrameAndEndOnTheTarget) {
  std::vector<float> steps;
  bool ended = false;
  stage.tween(
      0, 1, 0.1f, [&](float v) { steps.push_back(v); }, [&] { ended = true; });
  stage.advanceFrames(5);
  ASSERT_EQ(steps.size(), 3u);  // 0.1 s at 30 frames a second
  EXPECT_NEAR(steps[0], 1.0f / 3, 1e-5);
  EXPECT_EQ(steps.back(), 1.0f);
  EXPECT_TRUE(ended);
  EXPECT_EQ(stage.tweenCount(), 0u);
}

TEST_F(StageTest, BoundsHoldEverythingVisibleDrawnInside) {
  EXPECT_EQ(stage.find("holder").bounds(), (Rect{0, 300, 200, 100}));
  EXPECT_EQ(stage.find("holder.inner").bounds(), (Rect{10, 310, 50, 50}));
  EXPECT_FALSE(stage.gotoScene("nowhere"));
  EXPECT_EQ(stage.scene(), "one");
}

// A scene's background on a screen wider and taller than the stage, in each way it can extend.
TEST(StageBackground, GoesOnPastTheStageAsTheContentSays) {
  const Rect screen{-100, -200, 680, 1200};  // 100 more on each side, 200 above and below
  auto drawn = [&](const std::string& how) {
    const std::string text = R"({"scene": {"en": "b", "pt": "b"}, "background": ")" + how + R"(",
      "frames": [{"elements": [
        {"art": [{"rect": [0, 0, 480, 400], "fill": "#111"}, {"rect": [0, 400, 480, 400], "fill": "#222"},
                 {"rect": [100, 100, 50, 50], "fill": "#333"}, {"ellipse": [-20, 700, 40, 40], "fill": "#444"}]},
        {"name": "btn", "kind": "control", "label": "4", "art": [{"rect": [-50, 0, 100, 50], "fill": "#555"}]}]}]})";
    static Content content;
    content = Content::parse({{"scenes/b.json", text}});
    Stage stage(content);
    stage.gotoScene("b");
    DrawList out;
    stage.draw(out, screen);
    return out;
  };
  auto boxes = [](const DrawList& l, bool background) {
    std::vector<Rect> v;
    for (const DrawItem& i : l)
      if (i.background == background) v.push_back(i.shape.box);
    return v;
  };
  // Stretched: the top half reaches up, left and right; the bottom half down; the rest stays.
  DrawList s = drawn("stretch");
  EXPECT_EQ(
      boxes(s, true),
      (std::vector<Rect>{
          {-100, -200, 680, 600}, {-100, 400, 680, 600}, {100, 100, 50, 50}, {-20, 700, 40, 40}}));
  // The stage's own elements are never extended, wherever they reach.
  EXPECT_EQ(boxes(s, false), (std::vector<Rect>{{-50, 0, 100, 50}}));
  // Repeated: one picture per stage-sized tile the screen touches, 3 across and 3 down.
  DrawList r = drawn("repeat");
  EXPECT_EQ(boxes(r, true).size(), 4u * 9);
  EXPECT_EQ(boxes(r, true).front(), (Rect{-480, -800, 480, 400}));
  EXPECT_EQ(boxes(r, false).size(), 1u);
  // Wide: as it is.
  EXPECT_EQ(boxes(drawn("wide"), true).size(), 4u);
  // On the stage's own shape, stretching changes nothing.
  static Content plain = Content::parse({{"scenes/b.json", R"({"scene": {"en": "b", "pt": "b"},
    "background": "stretch", "frames": [{"elements": [{"art": [{"rect": [0, 0, 480, 800]}]}]}]})"}});
  Stage stage(plain);
  stage.gotoScene("b");
  DrawList out;
  stage.draw(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].shape.box, (Rect{0, 0, 480, 800}));
  EXPECT_TRUE(out[0].background);
}

}  // namespace
}  // namespace vx
