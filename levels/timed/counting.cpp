// Levels won by doing something a number of times or in an order: stop the car with twenty
// presses (fase42), pop the bubbles in their order (fase78), rub the brain clean (fase94) and the
// last question, a counter tapped down from 100 past a trap at 45 (fase100).
#include "director/director.h"

namespace vexalo {

using vx::EventType;

namespace {

// fase42's car: it drives on by itself; at frame 104 it is past braking (the stop buttons go),
// at frame 150 it has crashed and the crash button shows.
class Carro34 final : public vx::ClipKind {
 public:
  explicit Carro34(SceneDirector& d) : d_(d) {}
  void frameReached(const ElementRef& self, int frame) override {
    vx::Stage& stage = d_.stage();
    if (frame == 104) {
      stage.find("btPare").setVisible(false);
      stage.find("btPareFalso").setVisible(false);
      stage.find("Contagem34").setText("");
    }
    if (frame == 150) {
      self.stop();
      stage.find("btPerdeu34").setVisible(true);
    }
  }

 private:
  SceneDirector& d_;
};

}  // namespace

void SceneDirector::registerCountingKinds() {
  stage_.registerClipKind("carro34", [this] { return std::make_shared<Carro34>(*this); });
}

// The life rule of these levels: the last life lost leads to the lose scene, any other one is
// only taken.
void SceneDirector::regraDaVida() {
  if (Vidas == 0) {
    leaveLevel("Perdeu");
  } else {
    loseLife();
  }
}

// ---------------------------------------------------------------------------------------------
// fase42: twenty presses on the real stop sign before the car is past braking.

void SceneDirector::fase42() {
  // The level keeps no life icons: the lives tick and the stage tap handler are taken down, and
  // its scene shows no hearts that could disagree with the count.
  stage_.removeTick(vx::keyOf(this, &SceneDirector::PerdeVida));
  stage_.removeStageTap(vx::keyOf(this, &SceneDirector::PerdeVidaCeta));
  counting().Counter = 20;
  stage_.find("btPare").bind(EventType::Press, vx::on(this, &SceneDirector::btPare));
  stage_.addTick(vx::callback(this, &SceneDirector::confere42));
  stage_.find("correct").bind(EventType::Tap, vx::on(this, &SceneDirector::correct42));
  stage_.find("btPerdeu34").bind(EventType::Tap, vx::on(this, &SceneDirector::btPerdeu34));
}

void SceneDirector::btPare(const Event&) {
  int& counter = counting().Counter;
  // Presses quicker than a frame could carry the counter past 0 before the check sees it, and
  // the car would never stop: the twentieth press is the last one that counts.
  if (counter <= 0) return;
  --counter;
  stage_.find("Contagem34").setText(std::to_string(counter));
}

void SceneDirector::confere42() {
  if (counting().Counter != 0) return;
  stage_.find("mc34carro").stop();
  stage_.find("correct").setVisible(true);
  stage_.find("btPare").unbind(EventType::Press, vx::keyOf(this, &SceneDirector::btPare));
  stage_.removeTick(vx::keyOf(this, &SceneDirector::confere42));
}

void SceneDirector::correct42(const Event&) {
  leaveLevel("fase43");
}

void SceneDirector::btPerdeu34(const Event&) {
  if (Vidas == 0) stage_.removeTick(vx::keyOf(this, &SceneDirector::confere42));
  regraDaVida();
}

// ---------------------------------------------------------------------------------------------
// fase78: seven bubbles, popped from 1 to 7.

void SceneDirector::fase78() {
  armLives();
  counting().bolhaEstourada.fill(false);
  for (int k = 1; k <= 7; ++k)
    stage_.find(bolha(k)).bind(EventType::Tap, vx::on(this, &SceneDirector::estouraBolha));
  stage_.find("btContinuar").bind(EventType::Tap, vx::on(this, &SceneDirector::btContinuar78));
}

std::string SceneDirector::bolha(int k) const {
  return "bolha" + std::to_string(k) + (english_ ? "ENGLISH" : "");
}

void SceneDirector::estouraBolha(const Event& e) {
  int k = 0;
  for (int i = 1; i <= 7; ++i)
    if (e.target == bolha(i)) k = i;
  if (k == 0) return;
  auto& popped = counting().bolhaEstourada;  // flags of bubbles 1 to 6
  if (k > 1 && !popped[k - 2]) return regraDaVida();
  e.element.gotoAndPlay(2);
  if (k < 7)
    popped[k - 1] = true;
  else
    stage_.find("btContinuar").setVisible(true);
}

void SceneDirector::btContinuar78(const Event&) {
  leaveLevel("fase79");
}

// ---------------------------------------------------------------------------------------------
// fase94: every tenth time the finger moves onto the brain the dirt thins by 0.08.

void SceneDirector::fase94() {
  armLives();
  counting().countercerebro = 0;
  stage_.find("cerebro").bind(EventType::Over, vx::on(this, &SceneDirector::esfrega));
  stage_.addTick(vx::callback(this, &SceneDirector::confere94));
  stage_.find("continuarBt").bind(EventType::Tap, vx::on(this, &SceneDirector::continuarBt));
}

void SceneDirector::esfrega(const Event&) {
  int& counter = counting().countercerebro;
  if (++counter < 10) return;
  counter = 0;
  ElementRef dirt = stage_.find("sujeira");
  if (vx::Element* d = dirt.get()) dirt.setAlpha(std::max(0.0f, d->alpha - 0.08f));
}

void SceneDirector::confere94() {
  vx::Element* dirt = stage_.find("sujeira").get();
  if (dirt && dirt->alpha <= 0.1f) stage_.find("continuarBt").setVisible(true);
}

void SceneDirector::continuarBt(const Event&) {
  stage_.removeTick(vx::keyOf(this, &SceneDirector::confere94));
  leaveLevel("AvisoSemVidas");
}

// ---------------------------------------------------------------------------------------------
// fase100: tap from 100 down to 0; the trap at 45 must be left alone until it goes.

void SceneDirector::fase100() {
  ElementRef number = stage_.find("questaonumber");
  stage_.find("bt100").bind(EventType::Tap, vx::on(this, &SceneDirector::bt100));
  number.setTouches(false);
  stage_.addTick(vx::callback(this, &SceneDirector::atualiza100));
  counting().counter100 = 100;
  for (const char* lose : {"error100", "btperdeu"})
    stage_.find(lose).bind(EventType::Tap, vx::on(this, &SceneDirector::perdeu100));
  stage_.find("btWin").bind(EventType::Tap, vx::on(this, &SceneDirector::btWin));
}

void SceneDirector::bt100(const Event&) {
  --counting().counter100;
}

void SceneDirector::atualiza100() {
  CountingState& c = counting();
  stage_.find("questaonumber").setText(std::to_string(c.counter100));
  ElementRef trap = stage_.find("error100");
  if (c.counter100 == 45) trap.setVisible(true);
  if (trap.visible() && c.errorTimer100 == 0)
    c.errorTimer100 = stage_.setTimeout(2000, vx::callback(this, &SceneDirector::erro100));
  if (c.counter100 == 0) stage_.find("btWin").setVisible(true);
  if (c.counter100 == -100) {
    stage_.find("msg100").setVisible(true);
    stage_.find("btWin").setVisible(false);
    stage_.find("btperdeu").setVisible(true);
  }
}

void SceneDirector::erro100() {
  CountingState& c = counting();
  c.errorTimer100 = 0;
  c.counter100 = 44;
  stage_.find("questaonumber").setText("44");
  stage_.find("error100").setVisible(false);
}

void SceneDirector::saiDe100(const std::string& base) {
  CountingState& c = counting();
  stage_.removeTick(vx::keyOf(this, &SceneDirector::atualiza100));
  stage_.clearTimer(c.errorTimer100);
  c.errorTimer100 = 0;
  leaveLevel(base);
}

void SceneDirector::perdeu100(const Event&) {
  saiDe100("Perdeu");
}
void SceneDirector::btWin(const Event&) {
  saiDe100("Ganhou");
}

}  // namespace vexalo
