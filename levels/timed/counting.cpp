#include "levels/timed/counting.h"

#include <array>

#include "director/director.h"
#include "levels/entries.h"

namespace vexalo {

using vx::ElementRef;
using vx::Event;
using vx::EventType;

namespace {

// fase42's car: it drives on by itself; at frame 104 it is past braking (the stop buttons go),
// at frame 150 it has crashed and the crash button shows.
class Carro34 final : public vx::ClipKind {
 public:
  explicit Carro34(vx::Stage& stage) : stage_(stage) {}
  void frameReached(const ElementRef& self, int frame) override {
    if (frame == 104) {
      stage_.find("btPare").setVisible(false);
      stage_.find("btPareFalso").setVisible(false);
      stage_.find("Contagem34").setText("");
    }
    if (frame == 150) {
      self.stop();
      stage_.find("btPerdeu34").setVisible(true);
    }
  }

 private:
  vx::Stage& stage_;
};

// fase42: twenty presses on the real stop sign before the car is past braking. The row turns the
// lives handlers off (the many presses on the stop signs are no answers); the hearts show the
// count at once, and a crash tap plays the one it takes.
class StopTheCar final : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    game.PerdeVida();
    stage.find("btPare").bind(pressOrTap(), on(&StopTheCar::stop));
    tick(&StopTheCar::check);
    stage.find("correct").bind(EventType::Tap, on(&StopTheCar::goOn));
    stage.find("btPerdeu34").bind(EventType::Tap, on(&StopTheCar::crashed));
  }

 private:
  void stop(const Event&) {
    // Presses quicker than a frame could carry the counter past 0 before the check sees it, and
    // the car would never stop: the twentieth press is the last one that counts.
    if (counter_ <= 0) return;
    --counter_;
    stage.find("Contagem34").setText(std::to_string(counter_));
  }
  void check() {
    if (counter_ != 0) return;
    stage.find("mc34carro").stop();
    // A twentieth press in the car's last frame before frame 104 stops it on that frame, whose
    // code has just taken the stop signs and the count away: they stay, as for any other stop.
    stage.find("btPare").setVisible(true);
    stage.find("btPareFalso").setVisible(true);
    stage.find("Contagem34").setText("0");
    stage.find("correct").setVisible(true);
    stage.find("btPare").unbind(pressOrTap(), key(&StopTheCar::stop));
    untick(&StopTheCar::check);
  }
  void goOn(const Event&) { next(); }
  void crashed(const Event&) {
    if (game.Vidas == 0) untick(&StopTheCar::check);
    lifeRule();
    game.animateLostLife();  // a life lost here shows as in any other level
  }
  int counter_ = 20;  // CounterENGLISH / Counter
};

// fase78: seven bubbles, popped from 1 to 7.
class Bubbles final : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    for (int k = 1; k <= 7; ++k) stage.find(bubble(k)).bind(EventType::Tap, on(&Bubbles::pop));
    stage.find("btContinuar").bind(EventType::Tap, on(&Bubbles::goOn));
  }

 private:
  // Bubble k's name in the track in play.
  std::string bubble(int k) const {
    return "bolha" + std::to_string(k) + std::string(game.trackRow().nameSuffix);
  }
  void pop(const Event& e) {
    int k = 0;
    for (int i = 1; i <= 7; ++i)
      if (e.target == bubble(i)) k = i;
    if (k == 0) return;
    if (k > 1 && !popped_[k - 2]) return lifeRule();
    e.element.gotoAndPlay(2);
    if (k < 7)
      popped_[k - 1] = true;
    else
      stage.find("btContinuar").setVisible(true);
  }
  void goOn(const Event&) { next(); }
  std::array<bool, 6> popped_{};  // bolha1estourada … bolha6estourada
};

// fase94: every tenth time the finger moves onto the brain the dirt thins by 0.08.
class Brain final : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    stage.find("cerebro").bind(EventType::Over, on(&Brain::rub));
    tick(&Brain::check);
    stage.find("continuarBt").bind(EventType::Tap, on(&Brain::goOn));
  }

 private:
  void rub(const Event&) {
    if (++moves_ < 10) return;
    moves_ = 0;
    ElementRef dirt = stage.find("sujeira");
    if (vx::Element* d = dirt.get()) dirt.setAlpha(std::max(0.0f, d->alpha - 0.08f));
  }
  void check() {
    vx::Element* dirt = stage.find("sujeira").get();
    if (dirt && dirt->alpha <= 0.1f) stage.find("continuarBt").setVisible(true);
  }
  void goOn(const Event&) { next(); }
  int moves_ = 0;  // countercerebro
};

}  // namespace

// fase100: tap from 100 down to 0; the trap at 45 must be left alone until it goes.
void Countdown::shown(int) {
  stage.find("bt100").bind(EventType::Tap, on(&Countdown::down));
  stage.find("questaonumber").setTouches(false);
  tick(&Countdown::update);
  for (const char* lose : {"error100", "btperdeu"})
    stage.find(lose).bind(EventType::Tap, on(&Countdown::lost));
  stage.find("btWin").bind(EventType::Tap, on(&Countdown::won));
}

void Countdown::down(const Event&) {
  --counter;
}

void Countdown::update() {
  stage.find("questaonumber").setText(std::to_string(counter));
  ElementRef trap = stage.find("error100");
  if (counter == 45) trap.setVisible(true);
  if (trap.visible() && trapTimer == 0) trapTimer = after(2000, &Countdown::trapGone);
  if (counter == 0) stage.find("btWin").setVisible(true);
  if (counter == -100) {
    stage.find("msg100").setVisible(true);
    stage.find("btWin").setVisible(false);
    stage.find("btperdeu").setVisible(true);
  }
}

void Countdown::trapGone() {
  trapTimer = 0;
  counter = 44;
  stage.find("questaonumber").setText("44");
  stage.find("error100").setVisible(false);
}

void Countdown::lost(const Event&) {
  lose();
}

void Countdown::won(const Event&) {
  next();
}

void registerCountingKinds(SceneDirector& d) {
  vx::Stage& stage = d.stage();
  stage.registerClipKind("carro34", [&stage] { return std::make_shared<Carro34>(stage); });
}

namespace entries {
const LevelEntry stopTheCar = levelEntry<StopTheCar>(kPress | kFailure);
const LevelEntry bubbles = levelEntry<Bubbles>(kFailure);
const LevelEntry brain = levelEntry<Brain>(0);
const LevelEntry countdown100 = levelEntry<Countdown>(kFailure);
}  // namespace entries

}  // namespace vexalo
