// A log line for something that may happen thousands of times a second (a full disk, a
// descriptor shortage, a flood): the first occurrence is told at once, later ones are
// counted and told as one line per interval.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace vexalo::server {

class LogThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LogThrottle(std::chrono::seconds interval = std::chrono::seconds(10))
      : interval_(interval) {}

  // Counts `n` occurrences; writes "what" (with the count since the last line) to stderr
  // when the interval has passed since the last line.
  void note(const std::string& what, std::size_t n = 1, Clock::time_point now = Clock::now()) {
    std::size_t count;
    {
      std::lock_guard lock(mutex_);
      pending_ += n;
      if (told_ && now - last_ < interval_) return;
      count = pending_;
      pending_ = 0;
      last_ = now;
      told_ = true;
    }
    auto line = what;
    if (count > 1) line += " (" + std::to_string(count) + " times since the last such line)";
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  }

 private:
  std::chrono::seconds interval_;
  std::mutex mutex_;
  std::size_t pending_ = 0;
  Clock::time_point last_{};
  bool told_ = false;
};

}  // namespace vexalo::server
