#include "server/ranking.h"

#include <algorithm>
#include <cstdio>

namespace vexalo::server {

std::string build_answer(const std::vector<Entry>& best) {
  std::string out;
  int row = 0;
  for (const auto& e : best) {
    ++row;
    if (row > 1) out += '&';
    out += "player" + std::to_string(row) + '=' + form_encode(e.name);
    out += "&time" + std::to_string(row) + '=' + form_encode(format_race_time(e.time));
  }
  return out;
}

Ranking::Ranking(std::unique_ptr<Store> store) : store_(std::move(store)) {
  best_ = store_->best(kRankingRows);
  answer_ = std::make_shared<const std::string>(build_answer(best_));
  writer_ = std::thread([this] { write_loop(); });
}

Ranking::~Ranking() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_cv_.notify_one();
  writer_.join();
}

bool Ranking::submit(Submission submission, Done done) {
  {
    std::lock_guard lock(queue_mutex_);
    if (stopping_ || queue_.size() >= kMaxPendingSubmits) return false;
    queue_.push_back({std::move(submission), std::move(done)});
  }
  queue_cv_.notify_one();
  return true;
}

std::shared_ptr<const std::string> Ranking::answer() const {
  std::lock_guard lock(answer_mutex_);
  return answer_;
}

void Ranking::merge(const std::vector<Entry>& added) {
  bool changed = false;
  for (const auto& e : added) {
    if (best_.size() == kRankingRows && !e.ranks_before(best_.back())) continue;
    auto at = std::upper_bound(best_.begin(), best_.end(), e,
                               [](const Entry& a, const Entry& b) { return a.ranks_before(b); });
    best_.insert(at, e);
    if (best_.size() > kRankingRows) best_.pop_back();
    changed = true;
  }
  if (!changed) return;
  auto fresh = std::make_shared<const std::string>(build_answer(best_));
  std::lock_guard lock(answer_mutex_);
  answer_ = std::move(fresh);
}

void Ranking::write_loop() {
  // Everything that arrived while the previous commit was syncing goes into the next
  // transaction: one fsync for the whole batch, and nobody is told "stored" before it.
  constexpr std::size_t kMaxBatch = 4096;
  std::vector<Pending> batch;
  std::vector<Entry> entries;
  for (;;) {
    batch.clear();
    {
      std::unique_lock lock(queue_mutex_);
      queue_cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to commit
      while (!queue_.empty() && batch.size() < kMaxBatch) {
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    entries.clear();
    for (auto& p : batch) entries.push_back({0, std::move(p.submission.name), p.submission.time});
    bool stored = true;
    try {
      store_->insert(entries);
    } catch (const StoreError& e) {
      std::fprintf(stderr, "ranking: %zu submits not stored: %s\n", entries.size(), e.what());
      stored = false;
    }
    if (stored)
      merge(entries);  // before the answers go out: a client that was told
                       // "stored" finds its entry in its next fetch
    for (auto& p : batch) p.done(stored);
  }
}

}  // namespace vexalo::server
