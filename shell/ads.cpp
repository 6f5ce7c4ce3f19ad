// Interstitial ads: asked for on every menu, shown on a lose scene when one is ready.
#include "director/director.h"

namespace vexalo {

void SceneDirector::initAds() {
  adsAvailable_ = host_.ads.available();
  if (!adsAvailable_) return;
  host_.ads.init(settings_.adUnitId);
  host_.ads.setCallbacks([this] { onReceiveAd(); }, [this] { onFailedReceiveAd(); });
}

void SceneDirector::loadInterstitial() {
  if (adsAvailable_) host_.ads.load(settings_.adUnitId);
}

void SceneDirector::abreAdmobBanner() {
  if (!adsAvailable_) return;
  if (host_.ads.ready()) {
    host_.ads.show();
    host_.log.write("Mostrei e carreguei");
  } else {
    host_.log.write("Nao tem interstitial para mostrar nem deu erro ao que parece, vou carregar");
    host_.ads.load(settings_.adUnitId);
  }
}

void SceneDirector::onReceiveAd() {
  host_.log.write("Interstitial has loaded");
}
void SceneDirector::onFailedReceiveAd() {
  host_.log.write("Ad failed to load.");
}

}  // namespace vexalo
