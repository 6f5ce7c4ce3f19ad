// SceneDirector: the one object of the game. It shows one scene at a time and holds the game's
// state. Its member functions live across the subsystem folders: director/ (scenes, lives),
// shell/ (stopwatch, menu, music, ads) and ranking/. A level on screen is a `Level` (levels/),
// made from its row of the level table when its scene is shown and retired when it is left.
//
// The language tracks (platform/runtime/tracks.h) share one implementation: what exists once
// per track lives in a TrackState held for each, and each routine that the game has once per
// track is written once under its Portuguese name.
#pragma once
#include <array>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "levels/catalogue/catalogue.h"
#include "platform/runtime/backend.h"
#include "platform/runtime/random.h"
#include "platform/runtime/stage.h"
#include "platform/runtime/tracks.h"
#include "shell/settings.h"

namespace vexalo {

using vx::ElementRef;
using vx::Event;

// Everything a track keeps for itself.
struct TrackState {
  // Stopwatch (`min`, `seg`, `mil` in English; `min2`, `seg2`, `mil2` in Portuguese).
  int min = 0, seg = 0, mil = 0;
  int stopwatch = 0;  // timer handle
  // The code shown in the password level, 1 to 10 once drawn (`myNumberSenhaENGLISH` /
  // `myNumberSenha`), asked for by a later level.
  int password = 0;
};

// The lives a game starts with: the rules, the lives icons (`life1` … of a level's scene) and the
// tests read it.
inline constexpr int kLives = 3;
// The name of the icon of life N, 1 to kLives.
inline std::string lifeIcon(int n) {
  return "life" + std::to_string(n);
}

class SceneDirector {
 public:
  SceneDirector(vx::Stage& stage, vx::Host& host, Settings settings, vx::Random& random);
  ~SceneDirector();
  SceneDirector(const SceneDirector&) = delete;
  SceneDirector& operator=(const SceneDirector&) = delete;

  // Shows the start-up scene.
  void launch();

  // Host callbacks.
  void onDeactivate();
  void onActivate();

  // The scene name of `base` (the Portuguese name) in the track in play.
  std::string sceneIn(const std::string& base) const { return sceneIn(base, track_); }
  static std::string sceneIn(const std::string& base, vx::TrackId track) {
    return vx::sceneName(base, track);
  }
  static std::string sceneIn(const std::string& base, bool) = delete;  // a track, not a flag
  // The Portuguese name of a scene name of any track, and which track it is of.
  static std::string baseOf(const std::string& scene, vx::TrackId* track = nullptr) {
    return vx::baseName(scene, track);
  }
  // The track in play (the last picked; the first track before any is).
  vx::TrackId trackId() const { return track_; }
  const vx::TrackRow& trackRow() const { return vx::kTracks[track_]; }
  // Whether the track in play shows the layout of (and plays as) the track of `code`.
  bool laidOutAs(std::string_view code) const { return trackRow().layout == code; }
  TrackState& track() { return tracks_[track_]; }
  const TrackState& track() const { return tracks_[track_]; }
  const TrackState& trackState(vx::TrackId t) const { return tracks_.at(t); }
  const TrackState& trackState(bool) const = delete;  // a track, not a flag
  // A text of texts.json in the track in play, each "{field}" in it filled in.
  std::string say(
      const std::string& key,
      std::initializer_list<std::pair<std::string_view, std::string>> fields = {}) const;
  // No game is under way: the start-up scene or a menu shows (a new version of the web game is
  // taken only then).
  bool betweenGames() const;

  // Goes to `base` in the track in play. A scene whose content is not in yet (the web game
  // fetches a track's part once the track is picked) is logged and gone to once it comes:
  // contentAdded().
  void gotoScene(const std::string& base);
  void contentAdded();
  // The scene gone to last that is still on its way, empty if none.
  const std::string& heldScene() const { return held_; }
  int randomNumber(int min, int max) { return random_.randomNumber(min, max); }

  // Game state (public so the harness and vexalo-sim can read and set it).
  int Vidas = kLives;
  bool querSom = true;
  int countbanner = 0;
  std::string tempofinal;
  bool jafechou = false;
  std::array<float, 4> Transform{1, 0, 0, 0};  // the tracks' volume objects
  float globalVolume = 1;

  // Routines named by the game (handlers take the event; ticks and timers take nothing).
  // Scene entries.
  void startup();
  void menu();
  void perdeu();
  void perdeuEspecial();
  void ganhou();
  void ranking();
  void ranking2();
  // Language choice: every track's start-up control.
  void chooseTrack(const Event& e);
  // Lives.
  void armLives();  // registers the lives-sync tick and the stage-level tap handler
  void livesOff();  // and takes them down
  void PerdeVida();
  void animateLostLife();
  void PerdeVidaCeta(const Event& e);
  void loseLife();
  void tryagain(const Event& e);  // every try-again control
  // Stopwatch and best time.
  void startStopwatch();
  void stopStopwatch();
  void tempo(int firings);   // tempo / tempo2
  void contagemfinal();      // contagemfinal / contagemfinalbb
  bool winSettling() const;  // the win scene's first half second
  void btbackGanhou(const Event& e);
  void arruma(const std::string& finalTime);  // arruma / arrumaPT
  void saveIp();
  void loadIp();
  static bool wellFormedTime(const std::string& t);
  // Menu, countdown, links.
  void Start(const Event& e);  // StartENGLISH / Start
  void Instrucao(const Event& e);
  void BtOk(const Event& e);
  void gotorank(const Event& e);
  void shareClickHandler(const Event& e);
  void GoRate(const Event& e);
  void OverRate(const Event& e);
  void OutRate(const Event& e);
  void goBuyPremium(const Event& e);
  void btback(const Event& e);
  void btadvanceranking(const Event& e);
  void btbackranking(const Event& e);
  // Music.
  void startMusic();
  void aumentavolume(int track);
  void baixavolume(int track);
  void menuCue();
  void mutaUnmuta(const Event& e);
  // Ads.
  void initAds();
  void loadInterstitial();
  void abreAdmobBanner();
  void onReceiveAd();
  void onFailedReceiveAd();
  // Ranking.
  void submitranking(const Event& e);
  void fetchRanking(int firstRow);
  // Run tickets: one is asked for at launch and at the start of every game, and kept as the
  // spare, in the store too until it is used or expires, so that a game started offline in a
  // later launch still has one; a game takes the spare as it starts and draws from its seed. A
  // game that starts without one (offline) plays on, but the online ranking cannot take its time.
  void takeTicket();
  void takeKeptTicket();
  void onTicket(const std::string& ticket);
  void startTicketedRun();
  // The ticket of the game in play or last played; empty when it had none.
  const std::string& runTicket() const { return ticket_; }
  // Submits not yet answered by the server are kept in the store and sent again by this, on
  // the launch, the menu, the ranking pages, the app's return and the network's (host).
  void sendPendingSubmits();

  vx::Stage& stage() { return stage_; }
  const vx::Stage& stage() const { return stage_; }
  vx::Host& host() { return host_; }
  const Settings& settings() const { return settings_; }
  const LevelRow* currentRow() const { return row_; }
  // The level shown (null on the other scenes).
  Level* level() const { return level_.get(); }

 private:
  void onFrameShown();
  void enterLevel(const LevelRow& row);
  void labelLevel();
  void fade(int track, float target);
  void backFromTheBackground();
  void registerClipKinds();
  void onSubmitAnswered(const std::string& pending, const vx::HttpResponse& r);
  void showSubmitStatus();

  vx::Stage& stage_;
  vx::Host& host_;
  Settings settings_;
  vx::Random& random_;
  std::array<TrackState, vx::kTracks.size()> tracks_{};
  std::string spareTicket_, ticket_;
  vx::TrackId track_ = vx::kFirstTrack;
  std::string held_;               // see heldScene()
  const LevelRow* row_ = nullptr;  // the level shown, if a level is shown
  std::unique_ptr<Level> level_;
  // The level left last: retired, and kept until the next one is left, since the handler that
  // left it may still be running.
  std::unique_ptr<Level> retired_;
  bool adsAvailable_ = false;
  uint64_t rankingVisit_ = 0;           // answers of a page that was left are ignored
  uint64_t rankingPageVisit_ = 0;       // the visit of the ranking page shown last, and
  int rankingPageRow_ = 0;              // its first row: fetched again once a submit is ranked
  int submitsAwaited_ = 0;              // answers to a round of kept submits still to come
  std::vector<int> fades_;              // tweens of the music fades under way
  std::array<bool, 4> raiseSkipped_{};  // a track whose last cue was a raise skipped while muted
  bool active_ = true;                  // the app is in the foreground
  static constexpr int64_t kWinSettleUs = 500'000;
  int64_t winSettledAt_ = 0;  // when the win scene shown last takes taps
  // The short sounds the rows name, made at the first start-up of the process and shared by
  // every game it plays (a replay launches a game for every run it checks).
  static const std::map<std::string, vx::Pcm>& shortSounds();
};

}  // namespace vexalo
