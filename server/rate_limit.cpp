#include "server/rate_limit.h"

#include <algorithm>

namespace vexalo::server {

std::string addressBucket(const boost::asio::ip::address& address) {
  if (address.is_v4()) return address.to_string();
  auto v6 = address.to_v6();
  if (v6.is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
  auto bytes = v6.to_bytes();
  for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
  return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

bool RateLimiter::allow(const std::string& address, Clock::time_point now) {
  if (perMinute_ == 0) return true;
  std::lock_guard lock(mutex_);
  if (++callsSinceSweep_ >= 4096) sweep(now);
  auto [it, fresh] = buckets_.try_emplace(address, Bucket{double(perMinute_), now});
  auto& b = it->second;
  if (!fresh) {
    std::chrono::duration<double> elapsed = now - b.updated;
    b.tokens = std::min<double>(perMinute_, b.tokens + elapsed.count() * perMinute_ / 60.0);
    b.updated = now;
  }
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

void RateLimiter::sweep(Clock::time_point now) {
  // A bucket idle for a minute is full again, the same as no bucket: drop it so the table
  // only holds addresses seen lately.
  callsSinceSweep_ = 0;
  std::erase_if(buckets_, [&](const auto& item) {
    return now - item.second.updated >= std::chrono::minutes(1);
  });
}

}  // namespace vexalo::server
