// The game's one random source: uniform integers, seedable, with draws that tests can force.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <random>

namespace vx {

class Random {
 public:
  explicit Random(uint64_t seed = std::random_device{}()) : engine_(seed) {}
  void seed(uint64_t s) { engine_.seed(s); }
  // floor(r * (1 + max - min) + min) for a uniform real r in [0, 1): min to max, both included.
  int randomNumber(int min, int max);
  // The next draws return these values, in order. `tag` says who forced the value (a script
  // line, say).
  void force(int value, int tag = 0) { forced_.push_back({value, tag}); }

  // A forced value outside the bounds of the draw it meets is refused: that draw is made afresh
  // and the first refusal is kept here for whoever forced it.
  struct Refusal {
    int value, min, max, tag;
  };
  std::optional<Refusal> refused;

 private:
  struct Forced {
    int value, tag;
  };
  std::mt19937_64 engine_;
  std::deque<Forced> forced_;
};

}  // namespace vx
