// Levels whose answers hang on clip animations: the bombs (fase24), the nine boxes (fase28), the
// bees (fase35), the animated right answers (fase36, fase88), the one box (fase50) and the light
// switch (fase89). No timer anywhere: every delay is a count of the clips' own frames.
#include "director/director.h"

namespace vexalo {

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
  void open(const Event&) { d_.gotoScene("fase25"); }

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

void show(const vx::Stage& stage, std::initializer_list<const char*> names) {
  for (const char* n : names) stage.find(n).setVisible(true);
}

}  // namespace

void SceneDirector::registerAnimatedKinds() {
  auto kind = [this](const std::string& name, int frame, std::function<void(const ElementRef&)> f) {
    stage_.registerClipKind(name, [=] { return std::make_shared<OnFrame>(frame, f); });
  };
  kind("bombaErrada", 8, [this](const ElementRef& self) {
    self.stop();
    gotoScene("Perdeu");
  });
  kind("caixaCurta", 6, [](const ElementRef& self) {
    self.setVisible(false);
    self.gotoAndStop(7);
  });
  kind("caixaLonga", 41, [](const ElementRef& self) {
    self.stop();
    self.setVisible(false);
  });
  kind("certo36", 10, [this](const ElementRef&) { gotoScene("fase37"); });
  kind("certo88", 28, [this](const ElementRef&) { gotoScene("fase89"); });
  stage_.registerClipKind("bombaCerta", [this] { return std::make_shared<RightBomb>(*this); });
  stage_.registerClipKind("caixa50", [] { return std::make_shared<BreakableBox>(); });
  // The bees fly from frame 1 by themselves; only their last frame has code.
  stage_.registerClipKind("abelhas35", [this] {
    return std::make_shared<OnFrame>(
        100,
        [this](const ElementRef& self) {
          self.stop();
          show(stage_, {"wrong", "wrong2", "wrong3", "correct"});
        },
        false);
  });
}

void SceneDirector::regraVida() {
  if (Vidas == 0)
    gotoScene("Perdeu");
  else
    loseLife();
}

namespace {

void bindTaps(const vx::Stage& stage, std::initializer_list<const char*> names,
              const vx::EventHandler& h) {
  for (const char* n : names) {
    ElementRef c = stage.find(n);
    c.setTouches(true);
    c.bind(EventType::Tap, h);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// fase24: four bombs, one harmless. A wrong bomb costs a life, and with none left it goes off.

void SceneDirector::fase24() {
  armLives();
  bindTaps(stage_, {"correct", "wrong", "wrong2", "wrong3"},
           vx::on(this, &SceneDirector::bombas24));
}

void SceneDirector::bombas24(const Event& e) {
  if (e.target == "correct") {
    // The note inside the bomb carries the same name and bubbles up here too; the bomb restarts
    // only on taps on its shell.
    if (e.element == stage_.find("correct")) e.element.gotoAndPlay(2);
  } else if (Vidas > 0) {
    loseLife();
  } else {
    e.element.gotoAndPlay(2);
  }
}

// ---------------------------------------------------------------------------------------------
// fase28: nine boxes, the mouse in `caixa9`; `caixa7` must not be touched.

void SceneDirector::fase28() {
  armLives();
  bindTaps(stage_,
           {"caixa1", "caixa2", "caixa3", "caixa4", "caixa5", "caixa6", "caixa7", "caixa8",
            "caixa9", "correct"},
           vx::on(this, &SceneDirector::caixas28));
}

void SceneDirector::caixas28(const Event& e) {
  const std::string& c = e.target;
  if (c == "correct") {
    gotoScene("fase29");
  } else if (c == "caixa7") {
    regraVida();
  } else {
    e.element.gotoAndPlay(2);
    if (c == "caixa6") stage_.find("caixa7").gotoAndPlay(2);
    if (c == "caixa9") {
      stage_.find("rato28").gotoAndPlay(2);
      stage_.find("correct").setVisible(true);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// fase35: count the bees; the answers come once they are home.

void SceneDirector::fase35() {
  armLives();
  baixavolume(1);
  aumentavolume(4);
  bindTaps(stage_, {"correct"}, vx::on(this, &SceneDirector::certo35));
  bindTaps(stage_, {"wrong", "wrong2", "wrong3"}, vx::on(this, &SceneDirector::erro35));
}

void SceneDirector::certo35(const Event&) {
  gotoScene("fase36");
}
void SceneDirector::erro35(const Event&) {
  regraVida();
}

// ---------------------------------------------------------------------------------------------
// fase36 and fase88: the right answer plays first, and its clip goes on when it ends. Each tap on
// it starts the animation over.

void SceneDirector::rightAnswerPlaysFirst() {
  armLives();
  bindTaps(stage_, {"correct", "wrong", "wrong2", "wrong3", "wrong4"},
           vx::on(this, &SceneDirector::opcoesAnimado));
}

void SceneDirector::opcoesAnimado(const Event& e) {
  if (e.target == "correct")
    stage_.find("correct").gotoAndPlay(2);
  else
    regraVida();
}

// ---------------------------------------------------------------------------------------------
// fase50: what to press is under the box; two decoys cost lives.

void SceneDirector::fase50() {
  armLives();
  bindTaps(stage_, {"btperdeufase50", "btperdeufase50b", "correct"},
           vx::on(this, &SceneDirector::opcoesfase50));
}

void SceneDirector::opcoesfase50(const Event& e) {
  if (e.target == "correct")
    gotoScene("fase51");
  else
    regraVida();
}

// ---------------------------------------------------------------------------------------------
// fase89: a choice level in the dark, with a light switch that costs nothing.

void SceneDirector::fase89() {
  bindTaps(stage_, {"acendeluz"}, vx::on(this, &SceneDirector::acendeluz));
  levelEntry();
}

void SceneDirector::acendeluz(const Event&) {
  ElementRef luz = stage_.find("luz");
  luz.setVisible(!luz.visible());
}

}  // namespace vexalo
