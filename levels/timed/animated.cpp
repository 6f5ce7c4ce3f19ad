// Levels whose answers hang on clip animations: the bombs (fase24), the nine boxes (fase28), the
// bees (fase35), the animated right answers (fase36, fase88) and the one box (fase50). No timer
// anywhere: every delay is a count of the clips' own frames.
#include "director/director.h"
#include "levels/entries.h"
#include "levels/level.h"

namespace vexalo {

using vx::ElementRef;
using vx::Event;
using vx::EventType;

namespace {

// A clip that, on reaching `frame`, runs `then`; unless it plays by itself it rests on frame 1
// until played.
class OnFrame final : public vx::ClipKind {
 public:
  OnFrame(int frame, std::function<void(const ElementRef&)> then, bool rests = true)
      : frame_(frame), then_(std::move(then)), rests_(rests) {}
  void frameReached(const ElementRef& self, int frame) override {
    if (frame == 1 && rests_) self.stop();
    if (frame == frame_) then_(self);
  }

 private:
  int frame_;
  std::function<void(const ElementRef&)> then_;
  bool rests_;
};

// The right bomb: once opened (frame 13) the note inside takes the tap that goes on.
class RightBomb final : public vx::ClipKind {
 public:
  explicit RightBomb(SceneDirector& d) : d_(d) {}
  void frameReached(const ElementRef& self, int frame) override {
    ElementRef inner = self.child("correct");
    if (frame == 1) self.stop();
    // Opened again by a tap on the shell, the bomb closes over its note until frame 13 comes
    // round once more, so the note never answers a bomb that is not open.
    if (frame < 13) {
      inner.setVisible(false);
      inner.setTouches(false);
    }
    if (frame == 13) {
      self.stop();
      inner.setVisible(true);
      inner.setTouches(true);
      inner.bind(EventType::Tap, vx::on(this, &RightBomb::open));
    }
  }
  void open(const Event&) {
    if (Level* l = d_.level()) l->next();
  }

 private:
  SceneDirector& d_;
};

// The box of fase50: its own lid (`caixa2`) breaks it open.
class BreakableBox final : public vx::ClipKind {
 public:
  void frameReached(const ElementRef& self, int frame) override {
    if (frame == 1) {
      self.stop();
      self_ = self;
      self.child("caixa2").bind(EventType::Tap, vx::on(this, &BreakableBox::hit));
    }
    if (frame == 6) {
      self.setVisible(false);
      self.gotoAndStop(7);
    }
  }
  void hit(const Event&) { self_.play(); }

 private:
  ElementRef self_;
};

// fase24: four bombs, one harmless. A wrong bomb costs a life, and with none left it goes off.
class Bombs final : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    bindControls(row().right, on(&Bombs::bomb));
    bindControls(row().wrong, on(&Bombs::bomb));
  }

 private:
  void bomb(const Event& e) {
    if (e.target == "correct") {
      // The note inside the bomb carries the same name and bubbles up here too; the bomb
      // restarts only on taps on its shell.
      if (e.element == stage.find("correct")) e.element.gotoAndPlay(2);
    } else if (game.Vidas > 0) {
      game.loseLife();
    } else {
      e.element.gotoAndPlay(2);
    }
  }
};

// fase28: nine boxes, the mouse in `caixa9`; `caixa7` must not be touched.
class Boxes final : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    bindControls({"caixa1", "caixa2", "caixa3", "caixa4", "caixa5", "caixa6", "caixa7", "caixa8",
                  "caixa9", "correct"},
                 on(&Boxes::box));
  }

 private:
  void box(const Event& e) {
    const std::string& c = e.target;
    if (c == "correct") {
      next();
    } else if (c == "caixa7") {
      lifeRule();
    } else {
      e.element.gotoAndPlay(2);
      if (c == "caixa6") stage.find("caixa7").gotoAndPlay(2);
      if (c == "caixa9") {
        stage.find("rato28").gotoAndPlay(2);
        stage.find("correct").setVisible(true);
      }
    }
  }
};

// The right controls go on, the wrong ones follow the life rule: the bees (fase35, whose answers
// come once the bees are home) and the box of fase50 (what to press is under it; two decoys).
class RightOrLife : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    bindControls(row().right, on(&RightOrLife::right));
    bindControls(row().wrong, on(&RightOrLife::wrong));
  }

 protected:
  void right(const Event&) { next(); }
  void wrong(const Event&) { lifeRule(); }
};

// fase36 and fase88: the right answer plays first, and its clip goes on when it ends. Each tap on
// it starts the animation over.
class AnimatedAnswer final : public RightOrLife {
 public:
  using RightOrLife::RightOrLife;
  void shown(int) override {
    bindControls(row().right, on(&AnimatedAnswer::play));
    bindControls(row().wrong, on(&AnimatedAnswer::wrong));
  }

 private:
  void play(const Event& e) { e.element.gotoAndPlay(2); }
};

void show(const vx::Stage& stage, std::initializer_list<const char*> names) {
  for (const char* n : names) stage.find(n).setVisible(true);
}

void goOn(SceneDirector& d) {
  if (Level* l = d.level()) l->next();
}

}  // namespace

void registerAnimatedKinds(SceneDirector& d) {
  vx::Stage& stage = d.stage();
  auto kind = [&](const std::string& name, int frame, std::function<void(const ElementRef&)> f) {
    stage.registerClipKind(name, [=] { return std::make_shared<OnFrame>(frame, f); });
  };
  kind("bombaErrada", 8, [&d](const ElementRef& self) {
    self.stop();
    if (Level* l = d.level()) l->lose();
  });
  kind("caixaCurta", 6, [](const ElementRef& self) {
    self.setVisible(false);
    self.gotoAndStop(7);
  });
  kind("caixaLonga", 41, [](const ElementRef& self) {
    self.stop();
    self.setVisible(false);
  });
  kind("certo36", 10, [&d](const ElementRef&) { goOn(d); });
  kind("certo88", 28, [&d](const ElementRef&) { goOn(d); });
  stage.registerClipKind("bombaCerta", [&d] { return std::make_shared<RightBomb>(d); });
  stage.registerClipKind("caixa50", [] { return std::make_shared<BreakableBox>(); });
  // The bees fly from frame 1 by themselves; only their last frame has code.
  stage.registerClipKind("abelhas35", [&stage] {
    return std::make_shared<OnFrame>(
        100,
        [&stage](const ElementRef& self) {
          self.stop();
          show(stage, {"wrong", "wrong2", "wrong3", "correct"});
        },
        false);
  });
}

namespace entries {
const LevelEntry bombs = levelEntry<Bombs>(kRight | kWrong | kFailure);
const LevelEntry boxes = levelEntry<Boxes>(kFailure);
const LevelEntry bees = levelEntry<RightOrLife>(kRight | kWrong | kFailure);
const LevelEntry animatedAnswer = levelEntry<AnimatedAnswer>(kRight | kWrong | kFailure);
const LevelEntry breakableBox = levelEntry<RightOrLife>(kRight | kWrong | kFailure);
}  // namespace entries

}  // namespace vexalo
