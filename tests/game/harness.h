// Helpers for scenario tests: a headless launch of the game driven like a player.
#pragma once
#include <gtest/gtest.h>

#include "apps/session.h"

namespace vexalo::testing {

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
  void startGame(bool english) {
    tap(english ? "btEnglish" : "btPortugues");
    tap("BtComecar");
    s.wait(3000);
    ASSERT_EQ(s.stage.scene(), english ? "fase1ENGLISH" : "fase1");
  }
  std::string scene() const { return s.stage.scene(); }
  bool present(const std::string& path) const { return bool(s.stage.find(path)); }
  bool logged(const std::string& text) const {
    for (const auto& l : s.log.lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

}  // namespace vexalo::testing
