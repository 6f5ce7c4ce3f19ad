// The desktop game's sound: the four music stems and the short sounds mixed by our own callback
// into one SDL2_mixer stream, so the stems stay in step to the sample for as long as the game
// runs.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/backend.h"

namespace vx::sdl {

// Mixes music and sounds into interleaved stereo 16-bit frames. Every volume change glides over
// a few milliseconds, so a mute, a fade step or the app going to the background never clicks.
// The game thread sets, the audio thread renders; a mutex keeps them apart.
class Mixer {
 public:
  explicit Mixer(int rate) : rate_(rate) {}
  int rate() const { return rate_; }

  void startMusic(const std::vector<Pcm>& stems, const std::vector<float>& volumes) {
    prepareMusic(volumes);
    attachStems(stems);
  }
  // The two halves of starting the music: the channels and their volumes at once (fades and
  // mutes from then on count), the stems when they are made; all of them start together, at 0.
  void prepareMusic(const std::vector<float>& volumes);
  void attachStems(const std::vector<Pcm>& stems);
  void setChannelVolume(int channel, float volume);
  void setMasterVolume(float volume);
  void playSound(const std::string& name, const Pcm& pcm, int times);
  void stopSound(const std::string& name);
  bool soundPlaying(const std::string& name) const;

  void render(int16_t* out, size_t frames);
  uint64_t musicPosition() const;  // frames played since the music started

 private:
  struct Gain {
    float now = 0, target = 0;
  };
  struct Voice {
    std::string name;
    std::shared_ptr<const std::vector<int16_t>> samples;
    size_t pos = 0;  // in frames
    int timesLeft = 1;
    Gain gain{1, 1};
  };
  std::vector<int16_t> resampled(const Pcm& pcm) const;
  float step() const { return 1.0f / (0.008f * float(rate_)); }  // full scale in 8 ms
  static float glide(Gain& g, float step);

  const int rate_;
  mutable std::mutex mutex_;
  std::vector<std::vector<int16_t>> stems_;
  std::vector<Gain> channels_;
  Gain master_{1, 1};
  uint64_t musicPos_ = 0;
  std::vector<Voice> voices_;
  std::map<std::string, std::shared_ptr<const std::vector<int16_t>>> sounds_;
};

// The game's AudioOut on SDL2_mixer. Without an audio device (or with SDL_AUDIODRIVER=dummy) the
// game runs the same, silently or into the dummy driver.
class SdlAudio final : public AudioOut {
 public:
  static constexpr int kRate = 22050;  // the rate the game makes its music at
  SdlAudio() : mixer_(kRate) {}
  ~SdlAudio() override;
  bool open(std::string& error);

  // The stems are made on a thread of their own, so the first picture does not wait for them;
  // until they are there the music is silent, and what the game sets meanwhile holds.
  void startMusic(std::function<std::vector<Pcm>()> make,
                  const std::vector<float>& volumes) override;
  void setChannelVolume(int channel, float volume) override {
    mixer_.setChannelVolume(channel, volume);
  }
  void setMasterVolume(float volume) override { mixer_.setMasterVolume(volume); }
  void playSound(const std::string& name, const Pcm& pcm, int times) override {
    mixer_.playSound(name, pcm, times);
  }
  void stopSound(const std::string& name) override { mixer_.stopSound(name); }
  Mixer& mixer() { return mixer_; }

 private:
  static void callback(void* self, uint8_t* stream, int len);
  Mixer mixer_;
  std::thread making_;
  bool opened_ = false;
};

}  // namespace vx::sdl
