// The game's one random source: uniform integers, seedable, with draws that tests can force.
#pragma once
#include <cstdint>
#include <deque>
#include <random>

namespace vx {

class Random {
 public:
  explicit Random(uint64_t seed = std::random_device{}()) : engine_(seed) {}
  void seed(uint64_t s) { engine_.seed(s); }
  // floor(r * (1 + max - min) + min) for a uniform real r in [0, 1): min to max, both included.
  int randomNumber(int min, int max);
  // The next draws return these values, in order, whatever their bounds.
  void force(int value) { forced_.push_back(value); }

 private:
  std::mt19937_64 engine_;
  std::deque<int> forced_;
};

}  // namespace vx
