// The web game, and with VEXALO_WATCH the watch page's player of ranked runs: the game put on the
// web host (platform/web/host.h), as apps/desktop.cpp puts it on the desktop's.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "director/director.h"
#include "platform/web/access.h"
#include "platform/web/host.h"
#include "shell/announce.h"
#ifdef VEXALO_WATCH
#include "platform/web/watch.h"
extern "C" {
char* vxw_watch_run();                    // malloc'd: the run record to watch
int vxw_watch_shown();                    // how many of its events to play
int vxw_watch_speed();                    // 0 paused, 1 the pace it was played at, 2 twice that
void vxw_watch_refused(const char* why);  // this build cannot play it
}
#endif

namespace {

class Game final : public web::Program {
 public:
#ifdef VEXALO_WATCH
  Game(const vexalo::Settings& settings, watch::Player played)
      : watched(std::move(played)),
        stage_(vx::Content::builtIn()),
        host{audio_, store, http_, links, ads, log},
        director(stage_, host, settings, random) {
    random.replay(watched.run());
  }
  watch::Player watched;
#else
  explicit Game(const vexalo::Settings& settings)
      : stage_(vx::Content::builtIn()),
        host{audio_, store, http_, links, ads, log},
        director(stage_, host, settings, random) {
    stage_.recordInto(&record);
    random.recordInto(&record);
  }
#endif

  vx::Stage& stage() override {
    return stage_;
  }
  web::WebAudio& audio() override {
    return audio_;
  }
#ifdef VEXALO_WATCH
  bool advance(double ms) override {
    watched.setSpeed(vxw_watch_speed());
    watched.step(stage_, ms, [this] { return !director.heldScene().empty(); });
    return watched.marking();
  }
  bool takesInput() const override {
    return false;
  }  // the run plays by itself
  void drawOver(vx::DrawList& list) const override {
    watched.draw(list, stage_.now());
  }
#else
  web::WebHttp* http() override {
    return &http_;
  }
#endif
  // A track is picked once the start-up scene is left, or while the menu it goes to is on its
  // way.
  bool picked() const {
    return stage_.scene() != startScene || !director.heldScene().empty();
  }
  std::string track() const override {
    return picked() ? std::string(director.trackRow().code) : "";
  }
  void contentAdded() override {
    director.contentAdded();
  }
  const char* access() override {
    if (std::string s = announcer.next(director); !s.empty()) description.say(std::move(s));
    return description.update(stage_, picked() ? std::string(director.trackRow().htmlLang) : "");
  }
  bool betweenGames() const override {
    return director.betweenGames();
  }
  void online() override {
    director.sendPendingSubmits();
  }
  int lives() const override {
    return director.Vidas;
  }

  vx::Stage stage_;
  vx::Random random{uint64_t(emscripten_get_now() * 1000)};
  web::WebAudio audio_;
#ifdef VEXALO_WATCH
  watch::NoStore store;
  watch::NoHttp http_;
  watch::NoLinks links;
  vx::ReplayedAds ads{watched.run().adAnswers};
#else
  web::WebStore store;
  web::WebHttp http_;
  web::WebLinks links;
  vx::NoAds noAds;
  vx::RunRecord record;  // what the ranking server plays again before it ranks a time
  vx::RecordedAds ads{noAds, &record};
#endif
  web::WebLog log;
  vx::Host host;
  vexalo::SceneDirector director;
  std::string startScene;  // shown at launch
  vexalo::Announcer announcer;
  AccessDescription description;  // what the page's accessible layer shows
};

std::unique_ptr<Game> game;

}  // namespace

#ifdef VEXALO_WATCH
extern "C" {
// 1 once the run has played up to its win.
EMSCRIPTEN_KEEPALIVE int vx_watch_finished() {
  return game && game->watched.finished();
}
}
#endif

int main() {
  vexalo::Settings settings;
  settings.rankingBase = "";  // the server that serves the game also keeps the ranking
  if (char* text = vxw_settings()) {
    std::string error;
    // An operator's typo should be seen on the console; the game plays on.
    if (!settings.parseForm(text, error)) vxw_warn(("settings.json ignored: " + error).c_str());
    std::free(text);
  }
  vx::Content::builtIn();  // read here only to time it apart from the launch
  vxw_mark("vexalo-content-read");
#ifdef VEXALO_WATCH
  std::string error;
  std::optional<vx::RunRecord> run;
  if (char* text = vxw_watch_run()) {
    run = vx::decodeRun(text, error);
    std::free(text);
  }
  if (!run) return vxw_watch_refused(error.c_str()), 0;
  if (run->build != vx::buildId()) return vxw_watch_refused("build"), 0;
  game =
      std::make_unique<Game>(vexalo::Settings{}, watch::Player(std::move(*run), vxw_watch_shown()));
  game->director.launch();
  game->watched.start(game->stage_);
#else
  game = std::make_unique<Game>(settings);
  game->director.launch();
#endif
  game->startScene = game->stage_.scene();
  web::run(*game);
  return 0;  // the page's frame loop runs the game from here on
}
