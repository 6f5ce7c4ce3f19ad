#include "platform/runtime/random.h"

#include <cmath>

namespace vx {

int Random::randomNumber(int min, int max) {
  if (!forced_.empty()) {
    Forced f = forced_.front();
    forced_.pop_front();
    if (f.value >= min && f.value <= max) return f.value;
    if (!refused) refused = Refusal{f.value, min, max, f.tag};
  }
  double r = std::uniform_real_distribution<double>(0.0, 1.0)(engine_);
  int v = static_cast<int>(std::floor(r * (1.0 + max - min) + min));
  return v > max ? max : v;  // r is below 1, but rounding must never step past max
}

}  // namespace vx
