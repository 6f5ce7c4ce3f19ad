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

const std::string kStartup{vx::kSharedScene};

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
  explicit Contando(SceneDirector& d) : d_(d) {}
  void frameReached(const ElementRef& self, int frame) override {
    if (frame == 1) self.stop();
    if (frame == 85) {
      self.stop();
      self.setVisible(false);
      d_.gotoScene(catalogue().front().scene);
    }
  }

 private:
  SceneDirector& d_;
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
  for (const std::string& sfx : vx::nameSuffixes()) {
    stage_.registerClipKind("Contando" + sfx, [this] { return std::make_shared<Contando>(*this); });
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

std::string SceneDirector::say(
    const std::string& key,
    std::initializer_list<std::pair<std::string_view, std::string>> fields) const {
  return vx::Content::fill(stage_.content().text(key, track_), fields);
}

bool SceneDirector::betweenGames() const {
  const std::string base = baseOf(stage_.scene());
  return base == kStartup || base == "Inicio";
}

void SceneDirector::gotoScene(const std::string& base) {
  held_.clear();
  if (stage_.gotoScene(sceneIn(base))) return;
  host_.log.write("no scene " + sceneIn(base) + " to show");
  held_ = base;
}

void SceneDirector::contentAdded() {
  if (!held_.empty() && stage_.content().scene(sceneIn(held_))) gotoScene(std::string(held_));
}

void SceneDirector::onFrameShown() {
  vx::TrackId track = track_;
  const std::string base = baseOf(stage_.scene(), &track);
  if (base != kStartup) track_ = track;
  ++rankingVisit_;  // an answer for a page that was left finds a newer visit
  const LevelRow* row = rowOf(base);
  // A scene shown from its first frame is a new visit: the level shown before is retired.
  if (stage_.frame() == 1 || row != row_) {
    if (level_) level_->retire();
    retired_ = std::move(level_);
    row_ = row;
    if (row_) return enterLevel(*row_);
  }
  if (level_) return labelLevel(), level_->shown(stage_.frame());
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
  if (!row.sound.empty())
    host_.audio.playSound(row.sound, shortSounds().at(row.sound), row.soundPlays);
  row.lives ? armLives() : livesOff();
  if (row.startsStopwatch) startStopwatch();
  for (const Cue& c : row.cues) c.raise ? aumentavolume(c.track) : baixavolume(c.track);
  if (laidOutAs("pt"))
    for (const Cue& c : row.cuesPortuguese) c.raise ? aumentavolume(c.track) : baixavolume(c.track);
  level_ = entryOf(row).make(*this, row);
  labelLevel();
  level_->shown(stage_.frame());
}

// The level label of the frame shown: the track's template with the row's place in play order.
void SceneDirector::labelLevel() {
  if (!row_ || levelNumber(*row_) == 0) return;
  const std::string text = say("level", {{"n", std::to_string(levelNumber(*row_))}});
  for (const ElementRef& label : stage_.findAll("levelNumber")) label.setText(text);
}

// ---------------------------------------------------------------------------------------------
// Start-up and the language choice

void SceneDirector::startup() {
  countbanner = 0;
  for (const vx::TrackRow& t : vx::kTracks) {
    ElementRef control = stage_.find(std::string(t.startControl));
    control.setTouches(true);
    control.bind(EventType::Tap, vx::on(this, &SceneDirector::chooseTrack));
  }
  tempofinal = "";
  host_.store.open("IpSalvo");
  querSom = true;
  startMusic();
  jafechou = false;  // the host delivers onDeactivate / onActivate to us from now on
  initAds();
  sendPendingSubmits();
}

void SceneDirector::chooseTrack(const Event& e) {
  for (vx::TrackId t = 0; t < vx::kTracks.size(); ++t)
    if (e.target == vx::kTracks[t].startControl) track_ = t;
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
