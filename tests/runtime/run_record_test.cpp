// The run record's form: what goes in comes out, what is not a record is named as such, and a
// player's game fits the submit.
#include <gtest/gtest.h>

#include "platform/runtime/random.h"

namespace vx {
namespace {

RunEvent pointed(RunKind kind, int slot, int hx, int hy, uint64_t frames, int ms = 0) {
  RunEvent e;
  e.kind = kind, e.slot = slot, e.hx = hx, e.hy = hy, e.frames = frames, e.ms = ms;
  return e;
}

// Leaves `kind` at the default of `RunEvent` and sets no position or slot, so only the fields of
// such an entry carry anything.
RunEvent other(RunOther o, uint64_t frames = 0) {
  RunEvent e;
  e.other = o, e.frames = frames;
  return e;
}

// Built to reach the edges of the form: a negative position, zero and large frame counts, text
// beyond ASCII, gaps between draw indexes, a negative draw, and ten ad answers, more than one byte
// has bits.
RunRecord sample() {
  RunRecord r;
  r.build = buildId();
  r.seed = 0xfedcba9876543210ull;
  r.events = {pointed(RunKind::FingerDown, 0, 960, 1600, 90, 17),
              pointed(RunKind::FingerMove, 0, 964, 1590, 1),
              pointed(RunKind::FingerDown, 7, -8, 3300, 0, 33),  // a slot past the header's bits
              pointed(RunKind::FingerUp, 7, -8, 3300, 2),
              pointed(RunKind::FingerUp, 0, 1000, 1500, 0),
              pointed(RunKind::Hover, 0, 10, 10, 4000),
              pointed(RunKind::TouchBegin, 1, 4, 4, 1),
              pointed(RunKind::TouchMove, 1, 400, 4, 1),
              pointed(RunKind::TouchEnd, 1, 400, 4, 1),
              other(RunOther::Deactivate, 3),
              other(RunOther::Activate),
              other(RunOther::Pause)};
  // Must come before the text entry is added, since `back()` has to be the pause. The shift is one
  // hour in milliseconds.
  r.events.back().shiftMs = 3'600'000;
  RunEvent text = other(RunOther::Text, 12);
  text.path = "txtPlayerName";
  text.text = "Zé & Ana";
  r.events.push_back(text);
  r.endFrames = 5;
  r.endMs = 9;
  r.draws = {{0, 3}, {7, -2}, {8, 500000}};
  r.adAnswers = {true, false, false, true, true, false, true, true, false, true};
  return r;
}

// Compares only the fields that mean something for each kind of entry. A hover's slot is left out,
// so a record need not keep it. The trace adds the entry's index to any failure.
void expectSame(const RunRecord& a, const RunRecord& b) {
  EXPECT_EQ(a.build, b.build);
  EXPECT_EQ(a.seed, b.seed);
  ASSERT_EQ(a.events.size(), b.events.size());
  for (size_t i = 0; i < a.events.size(); ++i) {
    const RunEvent &x = a.events[i], &y = b.events[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(x.kind, y.kind);
    EXPECT_EQ(x.frames, y.frames);
    EXPECT_EQ(x.ms, y.ms);
    if (x.kind == RunKind::Other) {
      EXPECT_EQ(x.other, y.other);
      EXPECT_EQ(x.path, y.path);
      EXPECT_EQ(x.text, y.text);
      EXPECT_EQ(x.shiftMs, y.shiftMs);
    } else {
      if (x.kind != RunKind::Hover) {
        EXPECT_EQ(x.slot, y.slot);
      }
      EXPECT_EQ(x.hx, y.hx);
      EXPECT_EQ(x.hy, y.hy);
    }
  }
  EXPECT_EQ(a.endFrames, b.endFrames);
  EXPECT_EQ(a.endMs, b.endMs);
  ASSERT_EQ(a.draws.size(), b.draws.size());
  for (size_t i = 0; i < a.draws.size(); ++i) {
    EXPECT_EQ(a.draws[i].index, b.draws[i].index);
    EXPECT_EQ(a.draws[i].value, b.draws[i].value);
  }
  EXPECT_EQ(a.adAnswers, b.adAnswers);
}

TEST(RunRecord, EveryKindOfEntryComesBackAsItWent) {
  const RunRecord r = sample();
  const std::string text = encodeRun(r);
  std::string error;
  auto back = decodeRun(text, error);
  ASSERT_TRUE(back) << error;
  expectSame(r, *back);
}

TEST(RunRecord, TextThatIsNoRecordIsNamedSoAndNothingReadsPastItsEnd) {
  // The raw bytes are cut and then encoded afresh, so each cut is valid base64url and the refusal
  // has to come from reading the record itself.
  const std::string bytes = *runBytes(encodeRun(sample()));
  // Every cut of a record, and bytes past its end, are no record.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::string error;
    bool malformed = false;
    EXPECT_FALSE(decodeRun(base64url(bytes.substr(0, n)), error, {}, nullptr, &malformed)) << n;
    EXPECT_TRUE(malformed) << n;
  }
  struct Case {
    std::string text;
    bool malformed;
  };
  // Two refusals below are not malformed: a record of another version, and a text one character
  // over the size limit. Both give an error but leave the flag false.
  std::string other = bytes;
  other[0] = 2;  // a version this build does not read
  const Case cases[] = {
      {"not a record!", true},
      {base64url(bytes + "x"), true},
      {encodeRun(sample()) + "=", true},
      {base64url(other), false},
      {std::string(RunLimits{}.maxTextBytes + 1, 'A'), false},
  };
  for (const Case& c : cases) {
    std::string error;
    // Starts as the opposite of the expected value, so the check passes only if `decodeRun` sets
    // the flag itself.
    bool malformed = !c.malformed;
    EXPECT_FALSE(decodeRun(c.text, error, {}, nullptr, &malformed)) << c.text.substr(0, 40);
    EXPECT_EQ(malformed, c.malformed) << error;
    EXPECT_FALSE(error.empty());
  }
}

TEST(RunRecord, ARunPastTheGameTimeLimitIsRefusedBeforeItIsPlayed) {
  RunRecord r = sample();
  RunLimits limits;
  // The sum counts the frames before every entry and those after the last: 90 + 1 + 2 + 4000 + 1 +
  // 1 + 1 + 3 + 12, plus 5 at the end, is 4116.
  limits.maxFrames = 4000;  // the sample runs 4116 frames
  std::string error;
  EXPECT_FALSE(decodeRun(encodeRun(r), error, limits));
  EXPECT_NE(error.find("longer"), std::string::npos);
}

TEST(RunRecord, Base64urlWithoutPaddingBothWays) {
  std::string bytes;
  // Lengths 0 to 11 meet each remainder by three, and so each form the end of the text can take,
  // four times over.
  for (int n = 0; n < 12; ++n) {
    EXPECT_EQ(unbase64url(base64url(bytes)), bytes);
    bytes += char(0xf0 + n);
  }
  // The 16 bits split into 62, 63 and a last four bits filled up with zeros to 60, written `-`,
  // `_` and `8`. A final `9` would be 61, whose lowest bit belongs to no byte.
  EXPECT_EQ(base64url("\xfb\xff"), "-_8");
  EXPECT_FALSE(unbase64url("-_9"));  // bits past the last byte must be zero
  EXPECT_FALSE(unbase64url("A"));    // six bits are no byte
}

// A player's whole game: taps all over the stage, drags moving every frame, a name typed.
TEST(RunRecord, AGameOfThreeThousandTouchEventsFitsIn16KB) {
  RunRecord r;
  // The fixed seed keeps the game, and so its encoded size, the same from run to run.
  Random draw(7);
  for (int i = 0; i < 700; ++i) {
    const int x = draw.randomNumber(0, 480 * 2), y = draw.randomNumber(0, 800 * 2);
    r.events.push_back(
        pointed(RunKind::FingerDown, 0, x, y, draw.randomNumber(10, 60), draw.randomNumber(0, 33)));
    r.events.push_back(pointed(RunKind::FingerUp, 0, x, y, 3, draw.randomNumber(0, 33)));
  }
  for (int d = 0; d < 40; ++d) {
    int x = draw.randomNumber(0, 480 * 2), y = draw.randomNumber(0, 800 * 2);
    r.events.push_back(pointed(RunKind::FingerDown, 1, x, y, 20, draw.randomNumber(0, 33)));
    for (int i = 0; i < 40; ++i) {
      // The steps are not held to the stage, so a drag may wander past its edges.
      x += draw.randomNumber(-30, 30), y += draw.randomNumber(-30, 30);
      r.events.push_back(pointed(RunKind::FingerMove, 1, x, y, 1, draw.randomNumber(0, 33)));
    }
    r.events.push_back(pointed(RunKind::FingerUp, 1, x, y, 1));
  }
  // 700 taps of two events and 40 drags of 42 make 3080. This guards the size check below against
  // passing on a smaller game.
  ASSERT_GE(r.events.size(), 3000u);
  EXPECT_LE(encodeRun(r).size(), 16u * 1024);
}

TEST(Random, ARecordHoldsTheSeedAndForcedDrawsAndAReplayDrawsTheSame) {
  RunRecord r;
  Random live(42);
  // The generator keeps writing to `r` as it draws, so the record must outlive this use of it.
  live.recordInto(&r);
  std::vector<int> drawn;
  for (int i = 0; i < 6; ++i) {
    // Both values are queued before the third draw. Counting from 0, they answer draws 2 and 3,
    // and only these two are written down; the other four follow from the seed.
    if (i == 2) live.force(9), live.force(1);
    drawn.push_back(live.randomNumber(1, 10));
  }
  ASSERT_EQ(r.draws.size(), 2u);
  EXPECT_EQ(r.draws[0].index, 2u);
  EXPECT_EQ(r.draws[1].index, 3u);

  // Made without a seed: `replay` has to take both the seed and the forced draws from the record.
  Random again;
  again.replay(r);
  for (int v : drawn) EXPECT_EQ(again.randomNumber(1, 10), v);
  EXPECT_FALSE(again.outOfRange);

  Random narrow;
  narrow.replay(r);
  for (int i = 0; i < 3; ++i) narrow.randomNumber(1, 5);  // draw 2 forces 9
  EXPECT_TRUE(narrow.outOfRange);
}

}  // namespace
}  // namespace vx
