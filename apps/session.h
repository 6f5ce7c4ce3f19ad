// One launch of the game on the headless host, driven like a player would: the scenario harness
// of the C++ tests and the engine behind vexalo-sim.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "director/director.h"
#include "platform/headless/headless.h"

namespace vexalo {

struct SessionOptions {
  const vx::Content* content = nullptr;  // the built-in content when null
  Settings settings;
  std::optional<std::filesystem::path> storeDir;  // a memory store when empty
  uint64_t seed = 1;
  // A real HTTP client instead of the scripted one, and what lets its answers in: it returns how
  // many requests are still under way.
  vx::Http* liveHttp = nullptr;
  std::function<size_t()> pollLiveHttp;
};

class Session {
 public:
  using Options = SessionOptions;
  explicit Session(Options options = {});
  Session(const Session&) = delete;

  vx::Stage stage;
  vx::Random random;
  vx::RecordingAudio audio;
  std::unique_ptr<vx::Store> store;
  vx::ScriptedHttp http;  // answers ranking requests unless the options gave a live client
  vx::RecordingLinks links;
  vx::ScriptedAds ads;
  vx::RecordingLog log;
  vx::Host host;
  SceneDirector game;
  bool autoDeliver = true;  // answer HTTP and ad requests after every step, between frames

  // Finds PATH like vexalo-sim does: a dotted path or a top-level name, or else a bare name
  // anywhere in the frame that must then be unique. Sets `error` when there is no such element or it is ambiguous.
  vx::ElementRef find(const std::string& path, std::string& error) const;
  // A stage point where `el` (or something drawn inside it) is the topmost touch target.
  std::optional<vx::Point> touchPoint(const vx::ElementRef& el) const;

  // Player actions; each returns false with `error` set when it cannot be done.
  bool tap(const std::string& path, std::string& error);
  bool press(const std::string& path, std::string& error);
  void release();
  void tapAt(vx::Point p);
  void move(vx::Point p);
  bool drag(const std::string& path, vx::Point to, int steps, std::string& error);
  void frames(int n);
  void wait(int ms);
  // Test set-up: shows a scene as a handler would. False when there is no such scene.
  bool gotoScene(const std::string& scene, std::string& error);

  // Lets pending answers in (what a host does between frames).
  void settle();
  // Whether a short sound is still playing now.
  bool soundPlaying(const std::string& name) const;

  std::string describe() const;  // the `state` dump

 private:
  // Finds PATH and a point where it can be touched, or says why not.
  std::optional<vx::Point> touchable(const std::string& path, vx::ElementRef& el,
                                     std::string& error) const;
  std::function<size_t()> pollLive_;
  bool fingerDown_ = false;
  vx::Point fingerAt_;
};

}  // namespace vexalo
