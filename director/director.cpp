#include "director/director.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "levels/entries.h"
#include "levels/level.h"
#include "shell/music.h"

namespace vexalo {

using vx::EventType;

namespace {

constexpr const char* kStartup = "Startup";

// Clip kinds: the code that runs when a clip reaches its frames. Each holds the director.

// The life icon: rests on frame 1; frames 2 to 9 are the loss animation, after which the icon
// leaves the scene.
class Vida final : public vx::ClipKind {
 public:
  void frameReached(const ElementRef& self, int frame) override {
    if (frame == 1) self.stop();
    if (frame == 9) {
      self.stop();
      self.remove();
    }
  }
};

// The countdown over the menu: holds on frame 1; at frame 85 the game starts.
class Contando final : public vx::ClipKind {
 public:
  Contando(SceneDirector& d, bool english) : d_(d), english_(english) {}
  void frameReached(const ElementRef& self, int frame) override {
    if (frame == 1) self.stop();
    if (frame == 85) {
      self.stop();
      self.setVisible(false);
      d_.gotoScene(catalogue().front().scene);
      (void)english_;  // the track in play is the clip's own: the menu showing it is
    }
  }

 private:
  SceneDirector& d_;
  bool english_;
};

// A lose message: on its first frame it makes its try-again control touchable.
class LoseMessage final : public vx::ClipKind {
 public:
  LoseMessage(SceneDirector& d, std::string control) : d_(d), control_(std::move(control)) {}
  void frameReached(const ElementRef& self, int frame) override {
    if (frame != 1) return;
    ElementRef ok = self.child(control_);
    ok.setTouches(true);
    ok.bind(EventType::Tap, vx::on(&d_, &SceneDirector::tryagain));
  }

 private:
  SceneDirector& d_;
  std::string control_;
};

// The cross-promotion banner: its picture opens the promoted app's page, its mark closes it.
class PromoBanner final : public vx::ClipKind {
 public:
  explicit PromoBanner(SceneDirector& d) : d_(d) {}
  void frameReached(const ElementRef& self, int frame) override {
    if (frame != 1) return;
    self_ = self;
    self.child("banner").bind(EventType::Tap, vx::on(this, &PromoBanner::open));
    self.child("bCloseBanner").bind(EventType::Tap, vx::on(this, &PromoBanner::close));
  }
  void open(const Event& e) {
    e.element.unbind(EventType::Tap, vx::keyOf(this, &PromoBanner::open));
    d_.host().links.open(d_.settings().promotedApp, true);
    self_.setVisible(false);
  }
  void close(const Event& e) {
    e.element.unbind(EventType::Tap, vx::keyOf(this, &PromoBanner::close));
    self_.setVisible(false);
  }

 private:
  SceneDirector& d_;
  ElementRef self_;
};

}  // namespace

SceneDirector::SceneDirector(vx::Stage& stage, vx::Host& host, Settings settings,
                             vx::Random& random)
    : stage_(stage), host_(host), settings_(std::move(settings)), random_(random) {
  // A table that names an entry it lacks, or fields nothing reads, is a fault of this build.
  if (std::vector<std::string> faults = catalogueFaults(catalogue()); !faults.empty())
    throw std::logic_error("level table: " + faults.front());
  stage_.setFrameShown([this] { onFrameShown(); });
  stage_.setLifecycle([this](bool active) { active ? onActivate() : onDeactivate(); });
  stage_.setTicketHandler([this](const std::string& ticket) { onTicket(ticket); });
  registerClipKinds();
}

SceneDirector::~SceneDirector() = default;

void SceneDirector::registerClipKinds() {
  stage_.registerClipKind("vida", [] { return std::make_shared<Vida>(); });
  for (bool en : {true, false}) {
    const std::string sfx = en ? "ENGLISH" : "";
    stage_.registerClipKind("Contando" + sfx,
                            [this, en] { return std::make_shared<Contando>(*this, en); });
    stage_.registerClipKind("perdeu" + sfx,
                            [this] { return std::make_shared<LoseMessage>(*this, "OkPerdedor"); });
    stage_.registerClipKind("perdeu2" + sfx,
                            [this] { return std::make_shared<LoseMessage>(*this, "OkPerdedor2"); });
  }
  stage_.registerClipKind("PromoBanner", [this] { return std::make_shared<PromoBanner>(*this); });
  registerLevelKinds(*this);
}

void SceneDirector::launch() {
  stage_.gotoScene(kStartup);
  takeKeptTicket();
  takeTicket();
}

// ---------------------------------------------------------------------------------------------
// Scene names and switching

std::string SceneDirector::sceneIn(const std::string& base, bool english) {
  if (base == kStartup || !english) return base;
  if (base == "Inicio") return "Start";
  if (base == "Ranking2") return "RankingENGLISH2";
  return base + "ENGLISH";
}

std::string SceneDirector::baseOf(const std::string& scene, bool* english) {
  auto set = [&](bool e) {
    if (english) *english = e;
  };
  if (scene == "Start") return set(true), "Inicio";
  if (scene == "RankingENGLISH2") return set(true), "Ranking2";
  const std::string sfx = "ENGLISH";
  if (scene.size() > sfx.size() && scene.ends_with(sfx))
    return set(true), scene.substr(0, scene.size() - sfx.size());
  set(false);
  return scene;
}

bool SceneDirector::betweenGames() const {
  const std::string base = baseOf(stage_.scene());
  return base == kStartup || base == "Inicio";
}

void SceneDirector::gotoScene(const std::string& base) {
  if (!stage_.gotoScene(sceneIn(base))) host_.log.write("no scene " + sceneIn(base) + " to show");
}

void SceneDirector::onFrameShown() {
  bool en = true;
  const std::string base = baseOf(stage_.scene(), &en);
  if (base != kStartup) english_ = en;
  ++rankingVisit_;  // an answer for a page that was left finds a newer visit
  const LevelRow* row = rowOf(base);
  // A scene shown from its first frame is a new visit: the level shown before is retired.
  if (stage_.frame() == 1 || row != row_) {
    if (level_) level_->retire();
    retired_ = std::move(level_);
    row_ = row;
    if (row_) return enterLevel(*row_);
  }
  if (level_) return level_->shown(stage_.frame());
  using Entry = void (SceneDirector::*)();
  static const std::map<std::string, Entry> entries = {
      {kStartup, &SceneDirector::startup},
      {"Inicio", &SceneDirector::menu},
      {"Perdeu", &SceneDirector::perdeu},
      {"PerdeuEspecial", &SceneDirector::perdeuEspecial},
      {"PerdeuEspecial2", &SceneDirector::perdeuEspecial},
      {"PerdeuEspecial3", &SceneDirector::perdeuEspecial},
      {"Ganhou", &SceneDirector::ganhou},
      {"Ranking", &SceneDirector::ranking},
      {"Ranking2", &SceneDirector::ranking2},
  };
  auto it = entries.find(base);
  if (it != entries.end()) (this->*(it->second))();
}

// What every level does on entry, as its row says, and then what its own entry does.
void SceneDirector::enterLevel(const LevelRow& row) {
  if (!row.sound.empty()) host_.audio.playSound(row.sound, sounds_.at(row.sound), row.soundPlays);
  row.lives ? armLives() : livesOff();
  if (row.startsStopwatch) startStopwatch();
  for (const Cue& c : row.cues) c.raise ? aumentavolume(c.track) : baixavolume(c.track);
  if (!english_)
    for (const Cue& c : row.cuesPortuguese) c.raise ? aumentavolume(c.track) : baixavolume(c.track);
  level_ = entryOf(row).make(*this, row);
  level_->shown(stage_.frame());
}

// ---------------------------------------------------------------------------------------------
// Start-up and the language choice

void SceneDirector::startup() {
  countbanner = 0;
  for (const char* name : {"btEnglish", "btPortugues"}) stage_.find(name).setTouches(true);
  stage_.find("btEnglish").bind(EventType::Tap, vx::on(this, &SceneDirector::btEnglish));
  stage_.find("btPortugues").bind(EventType::Tap, vx::on(this, &SceneDirector::btPortugues));
  tempofinal = "";
  host_.store.open("IpSalvo");
  querSom = true;
  startMusic();
  jafechou = false;  // the host delivers onDeactivate / onActivate to us from now on
  initAds();
  sendPendingSubmits();
}

void SceneDirector::btEnglish(const Event&) {
  english_ = true;
  gotoScene("Inicio");
}

void SceneDirector::btPortugues(const Event&) {
  english_ = false;
  gotoScene("Inicio");
}

// ---------------------------------------------------------------------------------------------
// Lives

void SceneDirector::armLives() {
  stage_.addTick(vx::callback(this, &SceneDirector::PerdeVida));
  stage_.addStageTap(vx::on(this, &SceneDirector::PerdeVidaCeta));
}

void SceneDirector::livesOff() {
  stage_.removeTick(vx::keyOf(this, &SceneDirector::PerdeVida));
  stage_.removeStageTap(vx::keyOf(this, &SceneDirector::PerdeVidaCeta));
}

// The lives icons show the count, once every icon up to it is in the scene: those up to the count
// shown, the others taken away.
void SceneDirector::PerdeVida() {
  std::array<ElementRef, kLives> icons;
  for (int i = 0; i < kLives; ++i) icons[i] = stage_.find(lifeIcon(i + 1));
  const int shown = std::clamp(Vidas, 0, kLives);
  if (std::all_of(icons.begin(), icons.begin() + shown,
                  [](const ElementRef& e) { return bool(e); }))
    for (int i = 0; i < kLives; ++i) i < shown ? icons[i].setVisible(true) : icons[i].remove();
  stage_.removeTick(vx::keyOf(this, &SceneDirector::PerdeVida));
}

void SceneDirector::PerdeVidaCeta(const Event& e) {
  static const std::array<const char*, 12> free = {"correct", "caixa1",   "caixa2", "caixa3",
                                                   "caixa4",  "caixa5",   "caixa6", "caixa8",
                                                   "caixa9",  "btfase30", "btPare", "btPareFalso"};
  bool listed = std::find(free.begin(), free.end(), e.target) != free.end();
  if (!listed) animateLostLife();
  if (Vidas == 0) stage_.removeStageTap(vx::keyOf(this, &SceneDirector::PerdeVidaCeta));
}

// The icon of the life that the count has just lost plays its loss animation, if it is still in
// the scene.
void SceneDirector::animateLostLife() {
  if (Vidas >= 0 && Vidas < kLives) stage_.find(lifeIcon(Vidas + 1)).gotoAndPlay(2);
}

void SceneDirector::loseLife() {
  Vidas = std::max(0, Vidas - 1);
}

// ---------------------------------------------------------------------------------------------
// Lose scenes, the notice, try again

void SceneDirector::perdeu() {
  stage_.removeStageTap(vx::keyOf(this, &SceneDirector::PerdeVidaCeta));
  abreAdmobBanner();
  menuCue();
  stopStopwatch();
  stage_.find("buyBt").bind(EventType::Tap, vx::on(this, &SceneDirector::goBuyPremium));
}

void SceneDirector::perdeuEspecial() {
  menuCue();
  abreAdmobBanner();
  stopStopwatch();
  // A try-again control placed directly in the scene (tryagain3ENGLISH / tryagain3).
  ElementRef ok = stage_.find("OkPerdedor2");
  ok.setTouches(true);
  ok.bind(EventType::Tap, vx::on(this, &SceneDirector::tryagain));
}

void SceneDirector::tryagain(const Event&) {
  gotoScene("Inicio");
}

}  // namespace vexalo
