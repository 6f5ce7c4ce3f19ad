// The few services a host provides to the game. Game code talks to these interfaces only; each
// backend (headless, desktop, web) implements them. Everything is called on the one game thread,
// and every completion a backend hands back is delivered on that thread between frames.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// One looping piece of music or a short sound, as interleaved stereo 16-bit samples.
struct Pcm {
  int sampleRate = 44100;
  std::vector<int16_t> samples;  // interleaved L, R
  size_t frames() const { return samples.size() / 2; }
};

class AudioOut {
 public:
  virtual ~AudioOut() = default;
  // Starts the music stems together at position 0, each looping without end, at the given
  // channel volumes. Called once per launch. `make` makes the stems: a host calls it once, when
  // it can first play them (a browser only after the player's first touch), so that making
  // them never stands between the launch and its first picture.
  virtual void startMusic(std::function<std::vector<Pcm>()> make,
                          const std::vector<float>& volumes) = 0;
  virtual void setChannelVolume(int channel, float volume) = 0;  // channel from 0
  virtual void setMasterVolume(float volume) = 0;
  // A short sound, played `times` times in a row from its beginning, over the music.
  virtual void playSound(const std::string& name, const Pcm& pcm, int times) = 0;
  virtual void stopSound(const std::string& name) = 0;
};

// The app's small private key-value store, opened by name.
class Store {
 public:
  virtual ~Store() = default;
  virtual void open(const std::string& name) = 0;
  virtual std::optional<std::string> get(const std::string& key) const = 0;
  virtual void set(const std::string& key, const std::string& value) = 0;
  // Makes what was set durable. Returns false when it could not be written (nothing is lost
  // in memory; the next flush tries again).
  virtual bool flush() = 0;
};

struct HttpResponse {
  int status = 0;  // 0: no answer (unreachable, timed out)
  std::string body;
};

class Http {
 public:
  virtual ~Http() = default;
  // POST `body` (form-encoded) to `url`. `done` may be empty; when given, it runs once on the
  // game thread, between frames.
  virtual void post(const std::string& url, const std::string& body,
                    std::function<void(const HttpResponse&)> done) = 0;
};

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  virtual void open(const std::string& url, bool newWindow) = 0;
};

class AdService {
 public:
  virtual ~AdService() = default;
  virtual bool available() = 0;
  virtual void init(const std::string& adUnitId) = 0;
  virtual void setCallbacks(std::function<void()> received, std::function<void()> failed) = 0;
  virtual void load(const std::string& adUnitId) = 0;
  virtual bool ready() = 0;
  virtual void show() = 0;
};

// The default where a platform has no ad service: not available, every call does nothing.
class NoAds final : public AdService {
 public:
  bool available() override { return false; }
  void init(const std::string&) override {}
  void setCallbacks(std::function<void()>, std::function<void()>) override {}
  void load(const std::string&) override {}
  bool ready() override { return false; }
  void show() override {}
};

class Log {
 public:
  virtual ~Log() = default;
  virtual void write(const std::string& line) = 0;
};

// What the game needs from its host, in one bundle.
struct Host {
  AudioOut& audio;
  Store& store;
  Http& http;
  LinkOpener& links;
  AdService& ads;
  Log& log;
  // The device's clock, in ms since 1970: only for what outlives a launch (a kept ticket's
  // expiry), never for game time.
  std::function<int64_t()> wallMs = [] {
    using namespace std::chrono;
    return int64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  };
};

}  // namespace vx
