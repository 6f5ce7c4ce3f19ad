// The ranking as the network side sees it: submits go to one writer thread that commits them
// in batches (group commit), and the fetch answer is a ready-made string in memory.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/store.h"

namespace vexalo::server {

// Rows in the fetch answer (the game shows two pages of twenty).
inline constexpr int kRankingRows = 40;
// Submits waiting for the writer; past this the server answers 503 instead of queueing more.
inline constexpr std::size_t kMaxPendingSubmits = 20000;

// player1=..&time1=..&player2=.. for the given entries, in order.
std::string build_answer(const std::vector<Entry>& best);

class Ranking {
 public:
  // Runs on the writer thread once the entry's transaction has committed (true) or failed
  // (false). It must only hand the result over to the connection's own executor.
  using Done = std::function<void(bool stored)>;

  explicit Ranking(std::unique_ptr<Store> store);
  ~Ranking();  // commits what is queued, then stops the writer
  Ranking(const Ranking&) = delete;
  Ranking& operator=(const Ranking&) = delete;

  // False when too many submits are waiting; done is then never called.
  bool submit(Submission submission, Done done);

  // The current fetch answer; cheap, no database work.
  std::shared_ptr<const std::string> answer() const;

 private:
  struct Pending {
    Submission submission;
    Done done;
  };
  void write_loop();
  void merge(const std::vector<Entry>& added);

  std::unique_ptr<Store> store_;
  std::vector<Entry> best_;  // writer thread only

  mutable std::mutex answer_mutex_;
  std::shared_ptr<const std::string> answer_;

  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<Pending> queue_;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace vexalo::server
