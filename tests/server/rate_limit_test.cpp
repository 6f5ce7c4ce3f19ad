// The rate limiter's refill over time, on a clock the test controls (the end-to-end test
// only sees the first minute's allowance being used up).
#include "server/rate_limit.h"

#include <gtest/gtest.h>

namespace vexalo::server {
namespace {

TEST(RateLimiter, AnIpv6Slash64IsOneClient) {
  struct Case {
    const char* address;
    const char* bucket;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(addressBucket(boost::asio::ip::make_address(c.address)), c.bucket) << c.address;
}

TEST(RateLimiter, AllowanceRefillsEvenlyOverTheMinute) {
  RateLimiter limiter(3);
  auto t = RateLimiter::Clock::time_point{} + std::chrono::hours(1);
  using std::chrono::seconds;
  struct Step {
    seconds at;
    const char* who;
    bool allowed;
  } steps[] = {
      {seconds(0), "a", true},    {seconds(0), "a", true},
      {seconds(0), "a", true},    {seconds(0), "a", false},  // the minute's three are used up
      {seconds(0), "b", true},                               // someone else is not affected
      {seconds(19), "a", false},  // a third of a minute brings back one submit...
      {seconds(20), "a", true},   {seconds(20), "a", false},
      {seconds(600), "a", true},  // ...and a long pause no more than the full three
      {seconds(600), "a", true},  {seconds(600), "a", true},
      {seconds(600), "a", false},
  };
  for (const auto& s : steps)
    EXPECT_EQ(limiter.allow(s.who, t + s.at), s.allowed) << s.who << " at " << s.at.count();
}

}  // namespace
}  // namespace vexalo::server
