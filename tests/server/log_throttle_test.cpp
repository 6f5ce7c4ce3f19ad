// A storm of the same failure (a full disk fails every submit) makes one log line per
// interval, with the count, on a clock the test controls.
#include "server/log_throttle.h"

#include <gtest/gtest.h>

namespace vexalo::server {
namespace {

TEST(LogThrottle, OneLinePerIntervalWithTheCount) {
  LogThrottle log(std::chrono::seconds(10));
  auto t = LogThrottle::Clock::time_point{} + std::chrono::hours(1);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5932; ++i) log.note("submit not stored: disk full", 1, t);
  log.note("submit not stored: disk full", 3, t + std::chrono::seconds(9));
  log.note("submit not stored: disk full", 1, t + std::chrono::seconds(10));
  log.note("submit not stored: disk full", 1, t + std::chrono::seconds(11));
  log.note("submit not stored: disk full", 1, t + std::chrono::seconds(60));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "submit not stored: disk full\n"
            "submit not stored: disk full (5935 times since the last such line)\n"
            "submit not stored: disk full (2 times since the last such line)\n");
}

}  // namespace
}  // namespace vexalo::server
