// What a human hand can do, checked while a run is played again: a run beyond these was not
// played by a person. The figures and where they come from are in the README ("Human limits").
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/run_record.h"

namespace vexalo {

struct HumanLimits {
  int64_t leastReactionMs = 100;      // from a level's first frame to the first press there
  int64_t leastPressIntervalMs = 60;  // between two presses of one finger
  double greatestSpeed = 20000;       // stage pixels a second, over any span of a finger's
  int64_t speedSpanMs = 50;           //   path at least this long
  int64_t leastGameMs = 60000;        // the whole game, first level to the win
};
inline constexpr HumanLimits kHumanLimits{};

// Fed the scene shown and every input of a replay in time order; says what no human does.
class HumanCheck {
 public:
  explicit HumanCheck(const HumanLimits& limits = kHumanLimits) : limits_(limits) {}
  // The scene shown at `us` (game time); a new one starts its level's reaction time.
  void scene(const std::string& scene, int64_t us);
  // An input at `us` in the scene shown; the refusal, or empty.
  std::string input(const vx::RunEvent& e, int64_t us);

 private:
  struct Sample {
    int64_t us;
    int hx, hy;
  };
  HumanLimits limits_;
  std::string scene_;
  int64_t shownUs_ = 0;
  bool answered_ = true;
  // Per finger slot and kind of entry (a host may give one finger as both).
  std::array<std::array<int64_t, 10>, 2> lastPressUs_{};
  std::array<std::array<bool, 10>, 2> pressed_{};
  std::array<std::array<std::vector<Sample>, 10>, 2> path_;
  std::array<std::array<size_t, 10>, 2> spanStart_{};
};

}  // namespace vexalo
