// Proof of a submitted time: the run record is played again with the game's own code, on a
// bounded pool of worker threads fed by a bounded queue, so that no network thread ever
// replays and a flood of submits meets "busy" instead of a growing backlog. The queue is fair
// between addresses: each address has one replay in flight at most, and the workers take the
// addresses in turn, so that one address's heavy records delay only its own submits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/form.h"
#include "server/tickets.h"
#include "server/verifier_process.h"

namespace vexalo::server {

// The game build whose runs this server accepts, as text.
std::string buildIdentity();

struct Verdict {
  // kNotReplayed: dropped from the queue by a stopping server, nothing decided. kUnavailable:
  // the verifier of the run's build cannot be run now (the reason says why), nothing decided.
  enum class Kind { kProven, kRefused, kNotARecord, kNotReplayed, kUnavailable };
  Kind kind = Kind::kRefused;
  std::string reason;                // for the client, when not proven
  std::string play;                  // the play's key (hex), when proven
  std::size_t shownEvents = 0;       // the run's events a watcher sees, when proven
  std::chrono::nanoseconds took{0};  // the replay's own time
};

// What a run must show besides its name and time. A server that accepts unproven entries (a
// test or seeding server) asks for no ticket and lets test set-up steps through.
struct ProofRules {
  const TicketBook* tickets = nullptr;
  bool acceptUnproven = false;
  // The verifiers of earlier builds (verifier_process.h); empty: none, only this build's runs.
  std::filesystem::path verifiersDir;
  std::chrono::milliseconds verifierDeadline{5000};  // for one replay by one of them
};

// Replays the submission's run on this thread (a run of this build) or by its own build's
// verifier among `others`, and says whether it proves the name and time. `nowMs` is when the
// submit arrived (ms since 1970).
Verdict verify(const Submission& submission, const ProofRules& rules, int64_t nowMs,
               BuildVerifiers* others = nullptr);

class Verifier {
 public:
  // Runs on a worker thread; it must only hand the verdict over to the connection's executor.
  // The submission comes back with its play key and shown events set when it is proven.
  using Done = std::function<void(Submission, Verdict)>;

  // threads 0: one per core.
  Verifier(unsigned threads, std::size_t queueLimit, ProofRules rules);
  ~Verifier();  // finishes what is queued, then stops the workers
  Verifier(const Verifier&) = delete;
  Verifier& operator=(const Verifier&) = delete;

  // False, at once, when the queue is full, or when `client` (the address's bucket) already has
  // its share of it waiting; done is then never called.
  bool submit(Submission submission, std::string client, Done done);

  const ProofRules& rules() const { return rules_; }

  std::size_t queued();
  // Takes no more submits, and hands every one still waiting back as kNotReplayed; the
  // replays under way finish. Returns how many were dropped.
  std::size_t dropQueued();

 private:
  struct Job {
    Submission submission;
    Done done;
    int64_t arrivedMs;
  };
  void work();

  struct Client {
    std::deque<Job> waiting;
    bool running = false;  // one of its replays is under way
  };

  std::size_t limit_;
  ProofRules rules_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::unordered_map<std::string, Client> clients_;
  std::deque<std::string> turns_;  // clients with a replay waiting and none running, in turn
  std::size_t waiting_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace vexalo::server
