// The web host: the page's services (audio, storage, fetch, links, log), a frame drawn into the
// page's canvas, and the vx_* functions the page calls (host.cpp). It knows the stage and the
// content, never the game: a program (apps/web.cpp) puts a game on it through `web::Program`.
// JS calls the vx_* functions; C++ calls the vxw_* functions of platform/web/library.js.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/backend.h"
#include "platform/runtime/stage.h"

extern "C" {
char* vxw_settings();             // malloc'd settings.json entries, form-encoded, or null
void vxw_mark(const char* name);  // a performance mark, for the start-up benchmark
void vxw_warn(const char* line);  // a warning on the browser's console
}

namespace web {

class WebAudio final : public vx::AudioOut {
 public:
  // A page may play only after the player's first touch; the music is made then, once the
  // picture that the touch led to is on the screen, so neither the first picture nor the first
  // touch waits for it.
  void startMusic(std::function<std::vector<vx::Pcm>()> make,
                  const std::vector<float>& volumes) override;
  void touched() { touched_ = true; }
  void drawn() { drawnAfterTouch_ = touched_; }
  void makeMusicWhenDue();
  void setChannelVolume(int channel, float volume) override;
  void setMasterVolume(float volume) override;
  void playSound(const std::string& name, const vx::Pcm& pcm, int times) override;
  void stopSound(const std::string& name) override;

 private:
  std::function<std::vector<vx::Pcm>()> make_;
  bool touched_ = false, drawnAfterTouch_ = false;
};

// localStorage, one key per store entry ("IpSalvo/tempofinal"). What is set waits in memory
// until flush, as the game expects of its store.
class WebStore final : public vx::Store {
 public:
  void open(const std::string& name) override;
  std::optional<std::string> get(const std::string& key) const override;
  void set(const std::string& key, const std::string& value) override { pending_[key] = value; }
  bool flush() override;

 private:
  std::string prefix_ = "store/";
  std::map<std::string, std::string> pending_;
};

// fetch() in the glue; answers wait in a queue until the next frame, so they reach the game
// between frames like every other event.
class WebHttp final : public vx::Http {
 public:
  void post(const std::string& url, const std::string& body,
            std::function<void(const vx::HttpResponse&)> done) override;
  void answered(int id, int status, std::string body);
  void deliver();

 private:
  int next_ = 1;
  std::map<int, std::function<void(const vx::HttpResponse&)>> waiting_;
  std::deque<std::pair<std::function<void(const vx::HttpResponse&)>, vx::HttpResponse>> arrived_;
};

class WebLinks final : public vx::LinkOpener {
 public:
  // A page cannot hand a link to "the system": every link opens in a new tab, so the game stays.
  void open(const std::string& url, bool) override;
};

class WebLog final : public vx::Log {
 public:
  void write(const std::string& line) override;
};

// What the page asks of the program the host runs.
class Program {
 public:
  virtual ~Program() = default;
  virtual vx::Stage& stage() = 0;
  virtual WebAudio& audio() = 0;
  virtual WebHttp* http() { return nullptr; }  // null: the program asks nothing of the network
  // Game time up to `ms` since the first frame; true when the picture changes anyway.
  virtual bool advance(double ms) {
    stage().advanceLive(int64_t(ms * 1000));
    return false;
  }
  // Whether the page's touches and typing reach the game.
  virtual bool takesInput() const { return true; }
  // What the program draws over the stage's frame.
  virtual void drawOver(vx::DrawList&) const {}
  // The code of the track the player picked ("" while none is).
  virtual std::string track() const = 0;
  virtual void contentAdded() {}  // a track's part of the content came in
  // The accessible layer's description when it changed since the last call, else null
  // (platform/web/access.h).
  virtual const char* access() = 0;
  virtual bool betweenGames() const = 0;  // no game under way: the page may load a new version
  virtual void online() = 0;              // the network is back
  virtual int lives() const = 0;          // for the debug hook
};

// Hands the page's calls to `program` from now on.
void run(Program& program);

}  // namespace web
