/*
 * Mixes looping music stems and named sounds into 16-bit stereo and feeds the result to SDL. Calls
 * from the game change stems, voices and target volumes under one mutex; render, run from the
 * SDL_mixer hook, holds the same mutex for a whole buffer and glides the gains towards their
 * targets. Music starts in two steps: prepareMusic sets the volumes and empties the stems, then
 * attachStems brings in samples made on a worker thread.
 */
#include "platform/sdl/audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

namespace vx::sdl {

std::vector<int16_t> Mixer::resampled(const Pcm& pcm) const {
  if (pcm.sampleRate == rate_ || pcm.sampleRate <= 0 || pcm.frames() == 0) {
    std::vector<int16_t> s = pcm.samples;
    // Makes the length exactly two samples per frame, since render reads left and right as a pair.
    s.resize(pcm.frames() * 2);
    return s;
  }
  // Linear interpolation is plenty for our soft synthesized sounds; it only runs when a sound
  // was made at another rate than the mixer's.
  const size_t inFrames = pcm.frames();
  // From 22050 to 44100, 100 frames become 200: output frame 3 reads at 1.5, halfway between
  // inputs 1 and 2, and frame 199 reads at 99.5, where both neighbours are held to input 99.
  const size_t outFrames = size_t(double(inFrames) * rate_ / pcm.sampleRate);
  std::vector<int16_t> out(outFrames * 2);
  for (size_t i = 0; i < outFrames; ++i) {
    const double at = double(i) * pcm.sampleRate / rate_;
    const size_t a = std::min(size_t(at), inFrames - 1), b = std::min(a + 1, inFrames - 1);
    const double f = at - double(a);
    for (int c = 0; c < 2; ++c)
      out[2 * i + c] =
          int16_t(std::lround(pcm.samples[2 * a + c] * (1 - f) + pcm.samples[2 * b + c] * f));
  }
  return out;
}

void Mixer::prepareMusic(const std::vector<float>& volumes) {
  std::lock_guard lock(mutex_);
  stems_.clear();
  channels_.assign(volumes.size(), {});
  for (size_t i = 0; i < channels_.size(); ++i) {
    const float v = std::clamp(volumes[i], 0.0f, 1.0f);
    // Current and target gain start equal, so the music comes in at its volume without a glide.
    channels_[i] = {v, v};
  }
  musicPos_ = 0;
}

void Mixer::attachStems(const std::vector<Pcm>& stems) {
  // Converted before the mutex is taken, so render is not kept waiting while whole stems are
  // resampled.
  std::vector<std::vector<int16_t>> made;
  for (const Pcm& p : stems) made.push_back(resampled(p));
  std::lock_guard lock(mutex_);
  stems_ = std::move(made);
  // render indexes channels_ by stem number, so there must be at least one channel per stem.
  channels_.resize(std::max(channels_.size(), stems_.size()));
  musicPos_ = 0;
}

void Mixer::setChannelVolume(int channel, float volume) {
  std::lock_guard lock(mutex_);
  if (channel >= 0 && size_t(channel) < channels_.size())
    channels_[channel].target = std::clamp(volume, 0.0f, 1.0f);
}

void Mixer::setMasterVolume(float volume) {
  std::lock_guard lock(mutex_);
  master_.target = std::clamp(volume, 0.0f, 1.0f);
}

void Mixer::playSound(const std::string& name, const Pcm& pcm, int times) {
  std::lock_guard lock(mutex_);
  auto& samples = sounds_[name];
  // The game hands the same sound every time; it is converted once.
  if (!samples || samples->size() != pcm.frames() * 2 || pcm.sampleRate != rate_)
    samples = std::make_shared<const std::vector<int16_t>>(resampled(pcm));
  // A sound played again restarts from its beginning instead of overlapping itself.
  std::erase_if(voices_, [&](const Voice& v) { return v.name == name; });
  if (samples->empty()) return;
  voices_.push_back({name, samples, 0, std::max(times, 1), {1, 1}});
}

void Mixer::stopSound(const std::string& name) {
  std::lock_guard lock(mutex_);
  // The voice stays to fade out instead of clicking off; one time left keeps it from repeating
  // meanwhile.
  for (Voice& v : voices_)
    if (v.name == name) v.gain.target = 0, v.timesLeft = 1;
}

bool Mixer::soundPlaying(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return std::any_of(voices_.begin(), voices_.end(),
                     [&](const Voice& v) { return v.name == name; });
}

uint64_t Mixer::musicPosition() const {
  std::lock_guard lock(mutex_);
  return musicPos_;
}

// One step towards the target, never past it, so a fade to 0 ends at exactly 0, which render tests
// for.
float Mixer::glide(Gain& g, float step) {
  if (g.now < g.target)
    g.now = std::min(g.target, g.now + step);
  else if (g.now > g.target)
    g.now = std::max(g.target, g.now - step);
  return g.now;
}

void Mixer::render(int16_t* out, size_t frames) {
  std::lock_guard lock(mutex_);
  const float s = step();
  for (size_t f = 0; f < frames; ++f) {
    float l = 0, r = 0;
    // All stems read at the one shared position: they cannot drift apart, and each wraps to its
    // own start exactly, so a seamless loop stays seamless.
    for (size_t i = 0; i < stems_.size(); ++i) {
      const float g = glide(channels_[i], s);
      const std::vector<int16_t>& st = stems_[i];
      if (st.empty()) continue;
      // A stem of 6 samples has 3 frames, so position 7 reads frame 1, at sample index 2.
      const size_t at = size_t(musicPos_ % (st.size() / 2)) * 2;
      l += g * st[at];
      r += g * st[at + 1];
    }
    // Stands still until stems are attached, so music that is made slowly still starts at its
    // beginning.
    if (!stems_.empty()) ++musicPos_;
    for (Voice& v : voices_) {
      const float g = glide(v.gain, s);
      l += g * (*v.samples)[2 * v.pos];
      r += g * (*v.samples)[2 * v.pos + 1];
      if (++v.pos * 2 >= v.samples->size()) {
        v.pos = 0;
        --v.timesLeft;
      }
      if (g == 0 && v.gain.target == 0) v.timesLeft = 0;  // stopped, and faded out
    }
    // Finished voices go after every frame, not once per buffer, so the next frame never mixes
    // one.
    std::erase_if(voices_, [](const Voice& v) { return v.timesLeft <= 0; });
    const float m = glide(master_, s);
    out[2 * f] = int16_t(std::clamp(std::lround(l * m), -32768L, 32767L));
    out[2 * f + 1] = int16_t(std::clamp(std::lround(r * m), -32768L, 32767L));
  }
}

// ---------------------------------------------------------------------------------------------

bool SdlAudio::open(std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = std::string("no audio: ") + SDL_GetError();
    return false;
  }
  // Exactly our rate and format: SDL converts to the device's own, we never resample per buffer.
  if (Mix_OpenAudioDevice(kRate, AUDIO_S16SYS, 2, 512, nullptr, 0) != 0) {
    error = std::string("no audio: ") + Mix_GetError();
    // opened_ is still false here, so the destructor will not undo the subsystem start; it has to
    // happen now.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  opened_ = true;
  Mix_HookMusic(&SdlAudio::callback, this);
  return true;
}

void SdlAudio::startMusic(std::function<std::vector<Pcm>()> make,
                          const std::vector<float>& volumes) {
  mixer_.prepareMusic(volumes);
  // Assigning to a std::thread that is still joinable ends the program, so the earlier worker is
  // waited for first.
  if (making_.joinable()) making_.join();
  if (!make) return;
  making_ = std::thread([this, make = std::move(make)] { mixer_.attachStems(make()); });
}

SdlAudio::~SdlAudio() {
  // The worker uses mixer_ through this, so it must finish before any member goes, even if the
  // device never opened.
  if (making_.joinable()) making_.join();
  if (!opened_) return;
  Mix_HookMusic(nullptr, nullptr);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::callback(void* self, uint8_t* stream, int len) {
  // len is in bytes, and a frame is two 16-bit samples: 2048 bytes are 512 frames.
  static_cast<SdlAudio*>(self)->mixer_.render(reinterpret_cast<int16_t*>(stream), size_t(len) / 4);
}

}  // namespace vx::sdl
