// Submits per client address per minute, as a token bucket: a full bucket holds the whole
// minute's allowance and refills evenly, so a client can never beat the limit by timing its
// bursts around a window edge.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vexalo::server {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RateLimiter(unsigned per_minute) : per_minute_(per_minute) {}

  // True when the address may submit now (and counts the submit).
  bool allow(const std::string& address, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens;
    Clock::time_point updated;
  };
  void sweep(Clock::time_point now);

  unsigned per_minute_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  std::size_t calls_since_sweep_ = 0;
};

}  // namespace vexalo::server
