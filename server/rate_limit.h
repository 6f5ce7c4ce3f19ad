// Submits per client address per minute, as a token bucket: a full bucket holds the whole
// minute's allowance and refills evenly, so a client can never beat the limit by timing its
// bursts around a window edge.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vexalo::server {

// What counts as one client when limits are kept per address: an IPv4 address on its own
// (also when mapped into IPv6), and for IPv6 the whole /64, which one household or phone is
// usually given: "2001:db8:1:2::/64".
std::string addressBucket(const boost::asio::ip::address& address);

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RateLimiter(unsigned perMinute) : perMinute_(perMinute) {}

  // True when the address may submit now (and counts the submit).
  bool allow(const std::string& address, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens;
    Clock::time_point updated;
  };
  void sweep(Clock::time_point now);

  unsigned perMinute_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  std::size_t callsSinceSweep_ = 0;
};

}  // namespace vexalo::server
