#include "platform/runtime/random.h"

#include <cmath>

namespace vx {

int Random::randomNumber(int min, int max) {
  if (!forced_.empty()) {
    int v = forced_.front();
    forced_.pop_front();
    return v;
  }
  double r = std::uniform_real_distribution<double>(0.0, 1.0)(engine_);
  int v = static_cast<int>(std::floor(r * (1.0 + max - min) + min));
  return v > max ? max : v;  // r is below 1, but rounding must never step past max
}

}  // namespace vx
