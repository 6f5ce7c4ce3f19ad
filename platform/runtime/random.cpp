#include "platform/runtime/random.h"

#include <cmath>

namespace vx {

void Random::seed(uint64_t s) {
  engine_.seed(s);
  seed_ = s;
  if (record_ && draws_ == 0)
    record_->seed = s;
  else if (record_)
    record_->events.push_back(RunEvent{});  // a set-up step: no replay counts
}

void Random::recordInto(RunRecord* record) {
  record_ = record;
  if (record_) record_->seed = seed_;
}

void Random::replay(const RunRecord& record) {
  seed(record.seed);
  draws_ = 0;
  forced_.clear();
  replayed_ = record.draws;
  nextReplayed_ = 0;
  outOfRange = false;
}

int Random::randomNumber(int min, int max) {
  const uint64_t index = draws_++;
  if (nextReplayed_ < replayed_.size() && replayed_[nextReplayed_].index == index) {
    const int v = replayed_[nextReplayed_++].value;
    if (v < min || v > max) outOfRange = true;
    return v;
  }
  if (!forced_.empty()) {
    Forced f = forced_.front();
    forced_.pop_front();
    if (f.value >= min && f.value <= max) {
      if (record_) record_->draws.push_back({index, f.value});
      return f.value;
    }
    if (!refused) refused = Refusal{f.value, min, max, f.tag};
  }
  // r = x / 2^64 with x rounded to a double, kept below 1.
  double r = double(engine_()) * 0x1p-64;
  if (r >= 1.0) r = std::nextafter(1.0, 0.0);
  int v = static_cast<int>(std::floor(r * (1.0 + max - min) + min));
  return v > max ? max : v;  // r is below 1, but rounding must never step past max
}

}  // namespace vx
