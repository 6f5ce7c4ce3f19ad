// Helpers for scenario tests: a headless launch of the game driven like a player.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string_view>

#include "apps/session.h"
#include "director/director.h"
#include "levels/level.h"

namespace vexalo::testing {

// The ranking's submits and fetches the session sent so far (run tickets, asked for at launch
// and at every game's start, left out).
inline std::vector<vx::ScriptedHttp::Request> rankingRequests(const Session& s) {
  std::vector<vx::ScriptedHttp::Request> out;
  for (const auto& r : s.http.sent)
    if (!r.url.ends_with("/phpranking/ticket.php")) out.push_back(r);
  return out;
}

// The tracks that some scenarios name.
inline constexpr vx::TrackId kEn = vx::trackOf("en"), kPt = vx::trackOf("pt");

class GameTest : public ::testing::Test {
 protected:
  Session s;

  void tap(const std::string& path) {
    std::string error;
    ASSERT_TRUE(s.tap(path, error)) << error;
  }
  void press(const std::string& path) {
    std::string error;
    ASSERT_TRUE(s.press(path, error)) << error;
  }
  void go(const std::string& scene) {
    std::string error;
    ASSERT_TRUE(s.gotoScene(scene, error)) << error;
  }
  // Start-up, a language, the menu, the countdown and the first level.
  void startGame(vx::TrackId track) {
    tap(std::string(vx::kTracks[track].startControl));
    tap("BtComecar");
    s.wait(3000);
    ASSERT_EQ(s.stage.scene(), SceneDirector::sceneIn(catalogue().front().scene, track));
  }
  std::string scene() const { return s.stage.scene(); }
  std::vector<vx::ScriptedHttp::Request> sentToRanking() const { return rankingRequests(s); }
  // How many per-frame ticks of the level shown still run (none once it is left).
  size_t levelTicks() const { return s.game.level() ? s.game.level()->ticking() : 0; }
  bool present(const std::string& path) const { return bool(s.stage.find(path)); }
  bool logged(const std::string& text) const {
    for (const auto& l : s.log.lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// A scenario played once in each track of the track table.
class TrackTest : public GameTest, public ::testing::WithParamInterface<vx::TrackId> {
 protected:
  vx::TrackId track() const { return GetParam(); }
  const vx::TrackRow& language() const { return vx::kTracks[track()]; }
  // Whether this track shows the layout of (and plays as) the track of `code`.
  bool laidOutAs(std::string_view code) const { return language().layout == code; }
  // The entry of this track's code: what its language says. A track missing fails the test.
  std::string said(const std::map<std::string, std::string>& byCode) const {
    auto it = byCode.find(std::string(language().code));
    EXPECT_NE(it, byCode.end()) << "no wording for the track " << language().code;
    return it == byCode.end() ? "" : it->second;
  }
  // The name in this track of the scene called `base` in Portuguese.
  std::string in(const std::string& base) const { return SceneDirector::sceneIn(base, track()); }
  // The language picked at start-up, if the game is still there.
  void chooseLanguage() {
    if (scene() == "Startup") tap(std::string(language().startControl));
  }
  // Straight into a level of this track with `lives` lives.
  void enter(const std::string& base, int lives = kLives) {
    chooseLanguage();
    s.game.Vidas = lives;
    go(in(base));
  }
};

inline std::string trackName(const ::testing::TestParamInfo<vx::TrackId>& info) {
  return std::string(vx::kTracks[info.param].code);
}

}  // namespace vexalo::testing

#define VEXALO_EVERY_TRACK(Suite)             \
  INSTANTIATE_TEST_SUITE_P(EveryTrack, Suite, \
                           ::testing::Range<vx::TrackId>(0, vx::kTracks.size()), trackName)
