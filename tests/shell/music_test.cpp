#include "shell/music.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vx {
namespace {

// Made once: synthesis is the slow part, and every test here only reads the result.
const std::vector<Pcm>& stems() {
  static const std::vector<Pcm> s = makeMusicStems();
  return s;
}
const Pcm& bird() {
  static const Pcm p = makePassaro();
  return p;
}

// The tracks in `which` ("123") summed at volume 1, in wide integers so clipping shows.
std::vector<int> mix(const std::string& which) {
  std::vector<int> out(stems()[0].samples.size());
  for (char c : which) {
    const auto& s = stems()[c - '1'].samples;
    for (size_t i = 0; i < out.size(); ++i) out[i] += s[i];
  }
  return out;
}

template <typename T>
double rmsDb(const std::vector<T>& v) {
  double sum = 0;
  for (T s : v) sum += double(s) * s;
  return 20 * std::log10(std::sqrt(sum / v.size()) / 32768);
}

template <typename T>
int peak(const std::vector<T>& v) {
  int p = 0;
  for (T s : v) p = std::max(p, std::abs(int(s)));
  return p;
}

TEST(MusicStems, FourStemsOfOneFormatAndLength) {
  ASSERT_EQ(stems().size(), 4u);
  for (const Pcm& s : stems()) {
    EXPECT_EQ(s.sampleRate, 22050);
    EXPECT_EQ(s.samples.size() % 2, 0u);  // interleaved stereo
    EXPECT_EQ(s.frames(), stems()[0].frames());
  }
  const double secs = double(stems()[0].frames()) / 22050;
  EXPECT_GE(secs, 8);
  EXPECT_LE(secs, 16);
}

// Crossing from the last frame back to the first must continue whatever is ringing, like the
// frames just before it do: no bigger a step, no sharper a bend. A note cut off at the loop end
// instead of wrapping round to the start would show as a step many times the size of its own.
TEST(MusicStems, EveryStemLoopsWithoutASeam) {
  for (size_t n = 0; n < 4; ++n) {
    const auto& s = stems()[n].samples;
    const long frames = long(stems()[n].frames());
    for (int ch = 0; ch < 2; ++ch) {
      auto at = [&](long i) { return int(s[2 * ((i + frames) % frames) + ch]); };
      auto step = [&](long i) { return std::abs(at(i) - at(i - 1)); };
      auto bend = [&](long i) { return std::abs(at(i + 1) - 2 * at(i) + at(i - 1)); };
      int steps = 0, bends = 0;  // the largest over the 3 ms before the loop point
      for (long i = -64; i < -1; ++i)
        steps = std::max(steps, step(i)), bends = std::max(bends, bend(i));
      SCOPED_TRACE("stem " + std::to_string(n + 1) + " channel " + std::to_string(ch));
      EXPECT_LE(step(0), steps + 4);
      EXPECT_LE(bend(-1), bends + 4);
      EXPECT_LE(bend(0), bends + 4);
    }
  }
}

TEST(MusicStems, StemsAreAudibleBalancedAndCentred) {
  for (size_t n = 0; n < 4; ++n) {
    SCOPED_TRACE("stem " + std::to_string(n + 1));
    const auto& s = stems()[n].samples;
    const double db = rmsDb(s);
    EXPECT_GT(db, -32);
    EXPECT_LT(db, -16);
    for (int ch = 0; ch < 2; ++ch) {  // no DC: a fade would turn it into a thump
      double sum = 0;
      for (size_t i = ch; i < s.size(); i += 2) sum += s[i];
      EXPECT_LT(std::fabs(sum / stems()[n].frames()), 1);
    }
  }
}

// Every set of tracks the level cues can leave playing, plus the loudest, all four.
TEST(MusicStems, EveryCuedMixIsComfortablyLoud) {
  for (const std::string which : {"1", "13", "12", "123", "234", "23", "1234"}) {
    SCOPED_TRACE("tracks " + which);
    const std::vector<int> m = mix(which);
    EXPECT_GT(rmsDb(m), -26);
    EXPECT_LT(rmsDb(m), -10);
  }
}

// Where all four stems peak together, with the bird at its loudest on top: so no mix of the
// tracks at any volumes, bird or not, can clip.
TEST(MusicStems, NoMixAtAnyVolumesClipsEvenWithTheBird) {
  int worst = 0;
  for (size_t i = 0; i < stems()[0].samples.size(); ++i) {
    int sum = 0;
    for (const Pcm& s : stems()) sum += std::abs(s.samples[i]);
    worst = std::max(worst, sum);
  }
  EXPECT_LT(worst + peak(bird().samples), 32767);
}

TEST(MusicStems, BirdSongIsShortAudibleAndSilentAtBothEnds) {
  const Pcm& p = bird();
  EXPECT_EQ(p.sampleRate, 22050);
  EXPECT_EQ(p.samples.size() % 2, 0u);
  EXPECT_GE(p.frames(), 22050u);
  EXPECT_LE(p.frames(), 2 * 22050u);
  EXPECT_GT(rmsDb(p.samples), -30);
  // Played twice in a row, the end meets the beginning: both must be silent.
  for (size_t i : {size_t(0), size_t(1), p.samples.size() - 2, p.samples.size() - 1})
    EXPECT_LE(std::abs(p.samples[i]), 2);
}

TEST(MusicStems, SameSoundEveryLaunch) {
  const std::vector<Pcm> again = makeMusicStems();
  for (size_t n = 0; n < 4; ++n) EXPECT_EQ(again[n].samples, stems()[n].samples);
  EXPECT_EQ(makePassaro().samples, bird().samples);
}

}  // namespace
}  // namespace vx
