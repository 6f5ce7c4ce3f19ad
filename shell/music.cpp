#include "shell/music.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>

namespace vx {
namespace {

// The song: C major, 120 beats a minute, 4/4, eight bars = 16 s, one chord a bar
// (C Am F G | C Am Dm G). Every position below is in sixteenth notes ("steps") from the loop start.
constexpr int kRate = kMusicRate;
constexpr int kBeat = kRate / 2;  // frames per beat at 120 bpm, exactly 11025
constexpr int kBars = 8;
constexpr int kStepsPerBar = 16;
constexpr int kSteps = kBars * kStepsPerBar;
constexpr int kLoop = kBars * 4 * kBeat;  // 352800 frames
constexpr double kPi = 3.14159265358979323846;

int stepFrame(int step) {
  return step * kBeat / 4;
}
int seconds(double s) {
  return static_cast<int>(s * kRate);
}
double hz(int midi) {
  return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// ---- The score -------------------------------------------------------------------------------

// Chords voiced close around E4 so the arpeggio and the pad move by small steps (MIDI numbers,
// low to high). The last G has no seventh: the lead's harmony dyads would rub against it.
constexpr std::array<std::array<int, 4>, kBars> kChords = {{
    {60, 64, 67, 72},  // C
    {57, 60, 64, 69},  // Am
    {57, 60, 65, 69},  // F
    {59, 62, 67, 71},  // G
    {60, 64, 67, 72},  // C
    {57, 60, 64, 69},  // Am
    {57, 62, 65, 69},  // Dm
    {59, 62, 67, 71},  // G
}};

// Lead tune: a four-bar question ending on the fifth, a four-bar answer walking back to the E
// that opens the loop. "note:steps", "-" is a rest.
constexpr std::string_view kLead =
    "E5:2 G5:2 C6:4 B5:2 G5:2 E5:4 "       // C
    "A5:2 C6:2 B5:2 A5:2 E5:6 -:2 "        // Am
    "F5:2 A5:2 C6:4 D6:2 C6:2 A5:4 "       // F
    "B5:4 A5:2 G5:2 D5:6 -:2 "             // G
    "E5:2 G5:2 C6:4 B5:2 G5:2 E6:4 "       // C
    "E6:2 D6:2 C6:2 A5:2 E5:4 A5:4 "       // Am
    "F5:2 A5:2 D6:4 C6:2 A5:2 F5:4 "       // Dm
    "D6:4 B5:2 G5:2 A5:2 B5:2 G5:2 D5:2";  // G, leading back to E5

// Bass: a 3-3-2 bounce on the root, then up and down the chord; the last bar walks up to C.
constexpr std::string_view kBass =
    "C3:3 C3:3 C3:2 E3:2 G3:2 E3:2 C3:2 "
    "A2:3 A2:3 A2:2 C3:2 E3:2 C3:2 A2:2 "
    "F2:3 F2:3 F2:2 A2:2 C3:2 A2:2 F2:2 "
    "G2:3 G2:3 G2:2 B2:2 D3:2 B2:2 G2:2 "
    "C3:3 C3:3 C3:2 E3:2 G3:2 E3:2 C3:2 "
    "A2:3 A2:3 A2:2 C3:2 E3:2 C3:2 A2:2 "
    "D3:3 D3:3 D3:2 F3:2 A3:2 F3:2 D3:2 "
    "G2:3 G2:3 G2:2 A2:2 B2:2 D3:2 B2:2";

// Arpeggio over each bar's chord in eighth notes, as indexes into the voicing (low-high-mid-high).
constexpr std::array<int, 8> kArpeggio = {0, 2, 1, 2, 3, 2, 1, 2};

// Drums, one character a step: '.' silent, '1'..'9' loudness. Bars 4 and 8 close the phrases.
enum class Drum { Kick, Snare, Hat, OpenHat };
struct DrumRow {
  Drum drum;
  std::string_view bar, phraseEnd, loopEnd;
};
constexpr std::array<DrumRow, 4> kDrums = {{
    {Drum::Kick, "9.......7.5.....", "9.......7.5.....", "9.......7.5....."},
    {Drum::Snare, "....8.......8...", "....8.......8...", "....8.......8.46"},
    {Drum::Hat, "3.6.3.6.3.6.3.6.", "3.6.3.6.3.6.3...", "3.6.3.6.3.6....."},
    {Drum::OpenHat, "................", "..............5.", "................"},
}};

struct Note {
  int step, steps, midi;  // rests are only gaps between notes
};

int parseMidi(std::string_view name) {
  static constexpr int kPitch[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  int pc = kPitch[name[0] - 'A'];
  size_t i = 1;
  if (name[i] == '#') ++pc, ++i;
  if (name[i] == 'b') --pc, ++i;
  return 12 * (name[i] - '0' + 1) + pc;
}

std::vector<Note> parse(std::string_view score) {
  std::vector<Note> notes;
  int step = 0;
  while (!score.empty()) {
    size_t end = score.find(' ');
    std::string_view token = score.substr(0, end);
    score = end == std::string_view::npos ? std::string_view() : score.substr(end + 1);
    if (token.empty()) continue;
    size_t colon = token.find(':');
    assert(colon != std::string_view::npos && "every note and rest gives its length");
    int steps = 0;
    for (char c : token.substr(colon + 1)) steps = steps * 10 + (c - '0');
    if (token[0] != '-') notes.push_back({step, steps, parseMidi(token)});
    step += steps;
  }
  assert(step == kSteps && "a line of the score must fill the loop exactly");
  return notes;
}

// ---- Sound sources --------------------------------------------------------------------------

// Fixed-seed noise so that every launch plays the same music.
class Noise {
 public:
  float next() {  // uniform in [-1, 1)
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(state_) * (2.0f / 4294967296.0f) - 1.0f;
  }

 private:
  uint32_t state_ = 0x2545F491u;
};

// Oscillators run on 32-bit phase counters: one turn is 2^32, wrapping is free.
uint32_t phaseStep(double freq) {
  return static_cast<uint32_t>(freq / kRate * 4294967296.0);
}

float sine(uint32_t phase) {
  static const std::array<float, 4097> table = [] {
    std::array<float, 4097> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<float>(std::sin(2 * kPi * i / 4096));
    return t;
  }();
  uint32_t i = phase >> 20;
  float frac = static_cast<float>(phase & 0xFFFFF) * (1.0f / 1048576.0f);
  return table[i] + (table[i + 1] - table[i]) * frac;
}

float triangle(uint32_t phase) {  // starts at 0, rising: |a saw a quarter turn ahead|
  const auto saw = static_cast<int32_t>(phase + 0x40000000u);
  return std::fabs(static_cast<float>(saw)) * (1.0f / 1073741824.0f) - 1.0f;
}

float decayPerFrame(double seconds) {
  return static_cast<float>(std::exp(-1.0 / (seconds * kRate)));
}
float onePole(double cutoff) {
  return static_cast<float>(1.0 - std::exp(-2 * kPi * cutoff / kRate));
}

// Smooth gate: raised-cosine attack, hold until `gate`, raised-cosine release to exactly zero.
// Every voice goes through it, so no note starts or stops with a click.
void shape(std::vector<float>& v, int attack, int gate, int release) {
  v.resize(gate + release);
  // sin^2 over a quarter turn of the table sine rises from 0 to 1; cos^2 falls back.
  if (attack > 0) {
    const uint32_t dp = phaseStep(kRate / (4.0 * attack));
    uint32_t p = 0;
    for (int i = 0; i < attack && i < gate; ++i, p += dp) v[i] *= sine(p) * sine(p);
  }
  if (release > 0) {
    const uint32_t dp = phaseStep(kRate / (4.0 * release));
    uint32_t p = 0;
    for (int i = 0; i < release; ++i) {
      p += dp;
      const float c = sine(p + 0x40000000u);
      v[gate + i] *= c * c;
    }
  }
}

// Lead: two-operator FM, 1:1, whose brightness dies away after the strike, plus a quick
// high partial for the mallet; somewhere between a celesta and an electric piano.
void bell(std::vector<float>& v, double freq, int gate) {
  int release = seconds(0.18);
  v.resize(gate + release);
  uint32_t p = 0, dp = phaseStep(freq), q = 0, dq = phaseStep(4 * freq);
  float amp = 1, index = 0.24f;  // index in turns (x 2 pi rad)
  const float ka = decayPerFrame(0.9), ki = decayPerFrame(0.12);
  for (float& s : v) {
    float mod = (0.04f + index) * sine(p);
    s = amp * sine(p + static_cast<uint32_t>(static_cast<int32_t>(mod * 4294967296.0f)));
    p += dp;
    amp *= ka, index *= ki;
  }
  float mallet = 0.25f;
  const float km = decayPerFrame(0.04);
  for (size_t i = 0; i < v.size() && i < size_t(seconds(0.25)); ++i, q += dq, mallet *= km)
    v[i] += mallet * sine(q);
  shape(v, seconds(0.004), gate, release);
}

// Soft sustained chord: per note two triangles a few cents apart (a slow chorus), darkened by a
// low-pass.
void softChord(std::vector<float>& v, std::span<const int> notes, int gate, int attack, int release,
               double cutoff) {
  v.assign(gate + release, 0);
  for (int midi : notes) {
    uint32_t p1 = 0, p2 = 0x40000000u;
    const uint32_t d1 = phaseStep(hz(midi) * 1.003), d2 = phaseStep(hz(midi) / 1.003);
    for (float& s : v) {
      s += triangle(p1) + triangle(p2);
      p1 += d1, p2 += d2;
    }
  }
  const float a = onePole(cutoff), k = decayPerFrame(2.5);
  float lp = 0, amp = 0.5f;
  for (float& s : v) {
    lp += a * (s - lp);
    s = lp * amp;
    amp *= k;
  }
  shape(v, attack, gate, release);
}

// Plucked string (Karplus-Strong) with an all-pass for the fractional part of the period, so
// the plucks stay in tune with the other voices even at this low sample rate. Unshaped: the
// caller gates it.
void pluck(std::vector<float>& v, double freq, int frames, float brightness, float damping,
           Noise& noise) {
  const double period = kRate / freq;
  const int n = static_cast<int>(period - 0.6);
  const double d = period - 0.5 - n;  // what the averager (half a frame) leaves to the all-pass
  const float c = static_cast<float>((1 - d) / (1 + d));
  std::vector<float> line(n);
  float lp = 0, mean = 0;
  for (float& s : line) mean += (s = lp += brightness * (noise.next() - lp));
  mean /= n;
  for (float& s : line) s -= mean;  // a plucked string has no DC

  v.resize(frames);
  float prev = 0, apIn = 0, apOut = 0;
  for (int i = 0, k = 0; i < frames; ++i) {
    float s = line[k];
    v[i] = s;
    float avg = damping * 0.5f * (s + prev);
    prev = s;
    apOut = c * (avg - apOut) + apIn;
    apIn = avg;
    line[k] = apOut;
    if (++k == n) k = 0;
  }
}

// Bass: a dark pluck with a sine underneath for weight on speakers that can carry it.
void bass(std::vector<float>& v, double freq, int gate, Noise& noise) {
  const int release = seconds(0.06);
  pluck(v, freq, gate + release, 0.35f, 0.998f, noise);
  uint32_t p = 0, dp = phaseStep(freq);
  float amp = 0.6f;
  const float k = decayPerFrame(0.5);
  for (float& s : v) {
    s += amp * sine(p);
    p += dp, amp *= k;
  }
  shape(v, seconds(0.003), gate, release);
}

void drum(std::vector<float>& v, Drum kind, Noise& noise) {
  switch (kind) {
    case Drum::Kick: {  // a sine falling from 160 Hz to 50 Hz
      v.assign(seconds(0.32), 0);
      uint32_t p = 0;
      float drop = 110, amp = 1;
      const float kd = decayPerFrame(0.03), ka = decayPerFrame(0.14);
      for (float& s : v) {
        s = amp * sine(p);
        p += phaseStep(50 + drop);
        drop *= kd, amp *= ka;
      }
      shape(v, seconds(0.001), static_cast<int>(v.size()) - seconds(0.05), seconds(0.05));
      break;
    }
    case Drum::Snare: {  // band-passed noise over a short 190 Hz body
      v.assign(seconds(0.25), 0);
      uint32_t p = 0, dp = phaseStep(190);
      float lp = 0, hp = 0, amp = 1, body = 0.7f;
      const float ka = decayPerFrame(0.07), kb = decayPerFrame(0.04);
      const float a = onePole(5000), h = onePole(900);
      for (float& s : v) {
        lp += a * (noise.next() - lp);
        hp += h * (lp - hp);
        s = amp * (lp - hp) + body * sine(p);
        p += dp, amp *= ka, body *= kb;
      }
      shape(v, seconds(0.001), static_cast<int>(v.size()) - seconds(0.04), seconds(0.04));
      break;
    }
    case Drum::Hat:
    case Drum::OpenHat: {  // high-passed noise, short or long
      const bool open = kind == Drum::OpenHat;
      v.assign(seconds(open ? 0.35 : 0.08), 0);
      float lp = 0, amp = 1;
      const float ka = decayPerFrame(open ? 0.09 : 0.018), h = onePole(6000);
      for (float& s : v) {
        float x = noise.next();
        lp += h * (x - lp);
        s = amp * (x - lp);
        amp *= ka;
      }
      shape(v, seconds(0.0005), static_cast<int>(v.size()) - seconds(0.02), seconds(0.02));
      break;
    }
  }
}

// Output level of the stems. Set so that the four at full volume, even where all their peaks
// meet, stay below 68% of full scale: no mix of them can clip, and the bird song fits on top.
constexpr float kLevel = 0.50f;

// ---- Mixing ---------------------------------------------------------------------------------

// One stem while it is being made: interleaved float stereo, one loop long. Whatever rings past
// the end of the loop wraps round to its start, as it will when the loop plays again.
struct Stem {
  std::vector<float> lr = std::vector<float>(2 * kLoop);  // a multiple of 8 floats

  void add(int start, const std::vector<float>& v, float gain, float pan) {
    // Constant-power pan, pan from -1 (left) to 1 (right).
    const float gl = gain * static_cast<float>(std::cos((pan + 1) * kPi / 4));
    const float gr = gain * static_cast<float>(std::sin((pan + 1) * kPi / 4));
    start %= kLoop;
    const int n = static_cast<int>(v.size()), head = std::min(n, kLoop - start);
    mix(&lr[2 * start], v.data(), head, gl, gr);
    mix(&lr[0], v.data() + head, n - head, gl, gr);
  }
  static void mix(float* to, const float* from, int n, float gl, float gr) {
    for (int i = 0; i < n; ++i) to[2 * i] += gl * from[i], to[2 * i + 1] += gr * from[i];
  }
};

int gateOf(int steps, double fraction) {
  return static_cast<int>(stepFrame(steps) * fraction);
}

// Every distinct note is rendered once and reused wherever it comes back: the loop repeats a
// lot, and start-up time matters more than the tiny differences between two plucks.
class Renders {
 public:
  template <typename Render>
  const std::vector<float>& get(int key, Render render) {
    auto [it, fresh] = cache_.try_emplace(key);
    if (fresh) render(it->second);
    return it->second;
  }

 private:
  std::map<int, std::vector<float>> cache_;
};

void leadStem(Stem& out) {
  Renders notes;
  for (const Note& n : parse(kLead)) {
    const auto& v = notes.get(n.midi * 64 + n.steps,
                              [&](auto& v) { bell(v, hz(n.midi), gateOf(n.steps, 0.9)); });
    const int at = stepFrame(n.step), echo = 3 * kBeat / 2;
    out.add(at, v, 0.30f, 0.05f);
    // Dotted-quarter ping-pong echo, right then left: air around the tune.
    out.add(at + echo, v, 0.30f * 0.22f, 0.7f);
    out.add(at + 2 * echo, v, 0.30f * 0.10f, -0.7f);
  }

  // The light harmony: a soft sixth (the chord's second and top voice) on beats 1 and 3, enough
  // to carry the tune when it plays alone.
  Renders sixths;
  for (int bar = 0; bar < kBars; ++bar) {
    const int sixth[2] = {kChords[bar][1], kChords[bar][3]};
    const auto& v = sixths.get(sixth[0] * 128 + sixth[1], [&](auto& v) {
      softChord(v, sixth, stepFrame(7), seconds(0.03), seconds(0.2), 1800);
    });
    for (int half : {0, 8}) out.add(stepFrame(bar * kStepsPerBar + half), v, 0.12f, -0.2f);
  }
}

void bassStem(Stem& out) {
  Noise noise;
  Renders notes;
  for (const Note& n : parse(kBass)) {
    const auto& v = notes.get(n.midi * 64 + n.steps,
                              [&](auto& v) { bass(v, hz(n.midi), gateOf(n.steps, 0.8), noise); });
    out.add(stepFrame(n.step), v, 0.42f, 0);
  }
}

void chordStem(Stem& out) {
  Noise noise;
  Renders plucks, pads;
  for (int bar = 0; bar < kBars; ++bar) {
    const auto& chord = kChords[bar];
    for (size_t i = 0; i < kArpeggio.size(); ++i) {
      const int midi = chord[kArpeggio[i]], step = bar * kStepsPerBar + 2 * static_cast<int>(i);
      const auto& v = plucks.get(midi, [&](auto& v) {
        pluck(v, hz(midi), seconds(0.5), 0.6f, 0.996f, noise);
        shape(v, seconds(0.002), seconds(0.42), seconds(0.08));
      });
      out.add(stepFrame(step), v, 0.75f, i % 2 ? 0.35f : -0.35f);
    }
    // The pad holds the bar's triad under the plucks and fills the gaps between them.
    const auto& v = pads.get((chord[0] * 128 + chord[1]) * 128 + chord[2], [&](auto& v) {
      softChord(v, std::span(chord).first(3), stepFrame(kStepsPerBar), seconds(0.35), seconds(0.45),
                900);
    });
    out.add(stepFrame(bar * kStepsPerBar), v, 0.16f, 0);
  }
}

void drumStem(Stem& out) {
  Noise noise;
  Renders hits;
  for (const DrumRow& row : kDrums) {
    const float gain = row.drum == Drum::Kick ? 0.55f : row.drum == Drum::Snare ? 0.28f : 0.12f;
    const float pan = row.drum == Drum::Kick ? 0 : row.drum == Drum::Snare ? 0.05f : 0.3f;
    for (int bar = 0; bar < kBars; ++bar) {
      std::string_view pattern = bar == kBars - 1 ? row.loopEnd
                                 : bar % 4 == 3   ? row.phraseEnd
                                                  : row.bar;
      for (int step = 0; step < kStepsPerBar; ++step) {
        if (pattern[step] == '.') continue;
        // Two takes of each drum, on and off the beat, so the hats do not sound stamped out.
        const auto& v = hits.get(static_cast<int>(row.drum) * 2 + (step / 2) % 2,
                                 [&](auto& v) { drum(v, row.drum, noise); });
        out.add(stepFrame(bar * kStepsPerBar + step), v, gain * (pattern[step] - '0') / 9, pan);
      }
    }
  }
}

// Rounded to nearest; callers keep |x| below 1, so there is nothing to clamp.
int16_t toInt16(float x) {
  // Shifted positive so the cast's truncation rounds, without a branch on the sign.
  return static_cast<int16_t>(static_cast<int>(x * 32767 + 32768.5f) - 32768);
}

// `lr` interleaved stereo; `dc` the offset to take off each channel.
Pcm toPcm(const std::vector<float>& lr, float gain, std::array<float, 2> dc = {}) {
  Pcm pcm;
  pcm.sampleRate = kRate;
  pcm.samples.resize(lr.size());
  int16_t* to = pcm.samples.data();
  for (size_t i = 0; i < lr.size(); i += 2) {
    *to++ = toInt16((lr[i] - dc[0]) * gain);
    *to++ = toInt16((lr[i + 1] - dc[1]) * gain);
  }
  return pcm;
}

}  // namespace

std::vector<Pcm> makeMusicStems() {
  // One mixing buffer, reused stem after stem: start-up is mostly spent touching memory.
  Stem bus;
  std::vector<Pcm> out;
  for (auto render : {leadStem, bassStem, chordStem, drumStem}) {
    std::fill(bus.lr.begin(), bus.lr.end(), 0.0f);
    render(bus);
    // No DC: a fade would turn it into a thump. Eight running sums, left and right in turn,
    // keep the adder busy.
    std::array<double, 8> sum{};
    for (size_t i = 0; i < bus.lr.size(); i += 8)
      for (size_t k = 0; k < 8; ++k) sum[k] += bus.lr[i + k];
    const double left = sum[0] + sum[2] + sum[4] + sum[6],
                 right = sum[1] + sum[3] + sum[5] + sum[7];
    out.push_back(toPcm(bus.lr, kLevel,
                        {static_cast<float>(left / kLoop), static_cast<float>(right / kLoop)}));
  }
  return out;
}

Pcm makePassaro() {
  // Three rising "tsweet"s, a quick falling trill, and a long warbled "tiu" to finish.
  struct Chirp {
    double at, length, from, to, warble;
  };
  std::vector<Chirp> chirps = {
      {0.00, 0.09, 2800, 4600, 0}, {0.16, 0.09, 2900, 4700, 0}, {0.32, 0.09, 3000, 4900, 0}};
  for (int k = 0; k < 7; ++k) chirps.push_back({0.52 + 0.065 * k, 0.045, 5200, 3500, 0});
  chirps.push_back({1.04, 0.32, 4300, 2600, 160});

  const int frames = seconds(1.5);
  std::vector<float> mono(frames);
  for (const Chirp& c : chirps) {
    const int start = seconds(c.at), n = seconds(c.length);
    uint32_t phase = 0, window = 0, trill = 0;
    const uint32_t dWindow = phaseStep(1.0 / c.length), dTrill = phaseStep(28);
    for (int i = 0; i < n; ++i) {
      const double u = static_cast<double>(i) / n;
      const double glide = u * u * (3 - 2 * u);  // smoothstep
      phase += phaseStep(c.from + (c.to - c.from) * glide + c.warble * sine(trill));
      // Hann window, silent at both ends; a touch of second harmonic for the throat.
      const float w = 0.5f - 0.5f * sine(window + 0x40000000u);
      mono[start + i] += w * (sine(phase) + 0.12f * sine(2 * phase));
      window += dWindow, trill += dTrill;
    }
  }
  // A faint echo off to one side, as if from the next tree.
  const int delay = seconds(0.11);
  std::vector<float> lr(2 * frames);
  float peak = 0;
  for (int i = 0; i < frames; ++i) {
    const float echo = i >= delay ? mono[i - delay] : 0;
    lr[2 * i] = mono[i] + 0.1f * echo;
    lr[2 * i + 1] = mono[i] + 0.25f * echo;
    peak = std::max({peak, std::fabs(lr[2 * i]), std::fabs(lr[2 * i + 1])});
  }
  return toPcm(lr, 0.30f / peak);
}

std::span<const ShortSound> shortSounds() {
  static constexpr ShortSound kSounds[] = {{"passaro", makePassaro}};
  return kSounds;
}

}  // namespace vx
