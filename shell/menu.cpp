// The menu: countdown, instructions, ranking, outbound links, the banner.
#include "director/director.h"

namespace vexalo {

using vx::EventType;

void SceneDirector::menu() {
  stage_.removeTick(vx::keyOf(this, &SceneDirector::PerdeVida));
  loadInterstitial();
  if (countbanner == 0) {
    countbanner = 1;
    stage_.find("banner").setVisible(true);
  }
  Vidas = kLives;
  menuCue();
  stopStopwatch();
  loadIp();
  sendPendingSubmits();
  stage_.find("BtComecar").bind(EventType::Tap, vx::on(this, &SceneDirector::Start));
  stage_.find("BtInstrucoes").bind(EventType::Tap, vx::on(this, &SceneDirector::Instrucao));
  stage_.find("Instrucoes.BtOk").bind(EventType::Tap, vx::on(this, &SceneDirector::BtOk));
  stage_.find("BtRanking").bind(EventType::Tap, vx::on(this, &SceneDirector::gotorank));
  stage_.find("testFB_btn").bind(EventType::Tap, vx::on(this, &SceneDirector::shareClickHandler));
  ElementRef rate = stage_.find("ratebt");
  rate.bind(EventType::Tap, vx::on(this, &SceneDirector::GoRate));
  rate.bind(EventType::Over, vx::on(this, &SceneDirector::OverRate));
  rate.bind(EventType::Out, vx::on(this, &SceneDirector::OutRate));
  ElementRef som = stage_.find("btsom");
  som.gotoAndStop(querSom ? 1 : 2);
  som.bind(EventType::Tap, vx::on(this, &SceneDirector::mutaUnmuta));
}

// StartENGLISH / Start
void SceneDirector::Start(const Event&) {
  ElementRef count = stage_.find("Contando");
  stage_.find("Instrucoes").setVisible(false);
  count.setVisible(false);
  count.setVisible(true);
  // Jumping to the label restarts the clip, so a second tap begins it again from there.
  count.gotoAndPlay("contando");
}

// InstrucaoENGLISH / Instrucao
void SceneDirector::Instrucao(const Event&) {
  stage_.find("Instrucoes").setVisible(false);
  stage_.find("Contando").setVisible(false);
  stage_.find("Instrucoes").setVisible(true);
}

// BtOkENGLISH / BtOk
void SceneDirector::BtOk(const Event&) {
  stage_.find("Instrucoes").setVisible(false);
}

// gotorank / gotorank2
void SceneDirector::gotorank(const Event&) {
  gotoScene("Ranking");
}

// shareClickHandler / shareClickHandler2
void SceneDirector::shareClickHandler(const Event&) {
  const std::string t = say("share");
  host_.links.open(
      settings_.sharePage + "?u=" + formEncode(settings_.appPageIos) + "&t=" + formEncode(t), true);
}

// GoRate / GoRate2, OverRate / OverRate2, OutRate / OutRate2
void SceneDirector::GoRate(const Event&) {
  host_.links.open(settings_.appPageAndroid, false);
}
// Paired with OutRate, which puts rates back on frame 1 when the pointer leaves the button.
void SceneDirector::OverRate(const Event&) {
  stage_.find("rates").gotoAndStop(2);
}
void SceneDirector::OutRate(const Event&) {
  stage_.find("rates").gotoAndStop(1);
}

// goBuyPremium / goBuyPremiumBR (and gobuypremiumENG / gobuypremium of fase51)
void SceneDirector::goBuyPremium(const Event&) {
  host_.links.open(settings_.premiumPageAndroid, false);
}

void SceneDirector::btback(const Event&) {
  gotoScene("Inicio");
}

}  // namespace vexalo
