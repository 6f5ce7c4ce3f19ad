#include "server/verifier.h"

#include <boost/uuid/detail/sha1.hpp>
#include <cstdio>

#include "platform/runtime/reasons.h"
#include "replay/replay.h"
#include "server/log_throttle.h"

namespace vexalo::server {

namespace {

std::string sha1Hex(const std::string& bytes) {
  boost::uuids::detail::sha1 h;
  h.process_bytes(bytes.data(), bytes.size());
  boost::uuids::detail::sha1::digest_type d;
  h.get_digest(d);
  std::string out;
  char part[9];
  for (unsigned word : d) {
    // Zero padding keeps each word at eight digits: 0x1f becomes 0000001f.
    std::snprintf(part, sizeof part, "%08x", word);
    out += part;
  }
  return out;
}

// The game time a final time stands for: the stopwatch ticks 10 ms at a time.
int64_t gameMs(const RaceTime& t) {
  return (int64_t(t.minutes) * 3600 + t.seconds * 60 + t.ticks) * 10;
}

// Before any replay: a run that holds no ticket of this ranking still good now proves nothing.
// Empty when one holds; else why not (of the last ticket the run holds).
std::string ticketRefusal(const DecodedRun& decoded, const TicketBook& tickets, int64_t nowMs) {
  if (!decoded.run) return {};  // the replay names what is wrong with it
  std::string refusal = vx::reason("noTicket");
  for (const vx::RunEvent& e : decoded.run->events)
    if (e.kind == vx::RunKind::Other && e.other == vx::RunOther::Ticket) {
      refusal = tickets.check(e.text, 0, nowMs).refusal;
      if (refusal.empty()) return {};
    }
  return refusal;
}

}  // namespace

std::string buildIdentity() {
  return vx::buildIdText(vx::buildId());
}

Verdict verify(const Submission& s, const ProofRules& rules, int64_t nowMs,
               BuildVerifiers* others) {
  using Kind = Verdict::Kind;
  if (!s.run) return {Kind::kRefused, vx::reason("noRun"), {}};
  const bool ticketed = !rules.acceptUnproven && rules.tickets;
  ReplayOptions replay;
  // The record is read once, for the check of its tickets and the replay here.
  std::optional<DecodedRun> decoded;
  auto read = [&]() -> const DecodedRun& {
    if (!decoded) decoded = decodeForReplay(*s.run, replay.limits);
    return *decoded;
  };
  if (ticketed) {
    if (std::string why = ticketRefusal(read(), *rules.tickets, nowMs); !why.empty())
      return {Kind::kRefused, why, {}};
    if (gameMs(s.time) < kHumanLimits.leastGameMs)
      return {Kind::kRefused,
              vx::reason("shortGame", {{"s", std::to_string(gameMs(s.time) / 1000)},
                                       {"least", std::to_string(kHumanLimits.leastGameMs / 1000)}}),
              {}};
  }
  replay.setUp = !ticketed;
  replay.humanLimits = ticketed;
  replay.claimedTicks = gameMs(s.time) / 10;
  if (ticketed) replay.nowMs = nowMs, replay.slackMs = kTicketSlack.count();
  std::optional<ReplayResult> replayed;
  const std::string build = recordBuild(*s.run);
  if (others && !build.empty() && build != buildIdentity()) {
    BuildVerifiers::Answer a = others->replay(build, *s.run, replay);
    using Other = BuildVerifiers::Kind;
    if (a.kind == Other::kUnavailable) {
      logLine("verifier of build " + build + " unavailable: " + a.why);
      return {Kind::kUnavailable, vx::reason("verifierDown"), {}};
    }
    if (a.kind == Other::kFailed) {
      logLine("verifier of build " + build + " failed: " + a.why);
      return {Kind::kRefused, vx::reason("verifierFailed", {{"detail", a.why}}), {}};
    }
    if (a.kind == Other::kReplayed) replayed = std::move(a.result);
  }
  // A run of this build, or of one whose verifier is not kept: refused as of another build.
  if (!replayed) replayed = replayRun(*s.run, read(), replay);
  const ReplayResult& r = *replayed;
  if (!r.record) return {Kind::kNotARecord, vx::reason("notARecord", {{"reason", r.refusal}}), {}};
  if (!r.refusal.empty()) return {Kind::kRefused, r.refusal, {}};
  if (r.score != s.score)
    return {Kind::kRefused, vx::reason("otherTime", {{"run", r.score}, {"claimed", s.score}}), {}};
  if (r.name != s.name) return {Kind::kRefused, vx::reason("otherName"), {}};
  if (!ticketed) return {Kind::kProven, {}, sha1Hex(r.play), r.shownEvents};
  if (r.ticket.empty()) return {Kind::kRefused, vx::reason("noTicket"), {}};
  TicketCheck t = rules.tickets->check(r.ticket, gameMs(s.time), nowMs);
  if (!t.refusal.empty()) return {Kind::kRefused, t.refusal, {}};
  return {Kind::kProven, {}, t.playKey, r.shownEvents};
}

Verifier::Verifier(unsigned threads, std::size_t queueLimit, ProofRules rules)
    : limit_(queueLimit), rules_(rules) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

Verifier::~Verifier() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so that a worker between testing the wait condition and sleeping cannot
    // miss the wake-up.
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& w : workers_) w.join();
}

bool Verifier::submit(Submission submission, std::string client, Done done) {
  {
    std::lock_guard lock(mutex_);
    // An address may hold a few places of the queue, so that others always find room.
    const std::size_t share = std::max<std::size_t>(4, limit_ / 64);
    auto found = clients_.find(client);
    if (stopping_ || waiting_ >= limit_ ||
        (found != clients_.end() && found->second.waiting.size() >= share))
      return false;
    Client& c = clients_[client];
    if (c.waiting.empty() && !c.running) turns_.push_back(client);
    c.waiting.push_back({std::move(submission), std::move(done), TicketBook::nowMs()});
    ++waiting_;
  }
  cv_.notify_one();
  return true;
}

std::size_t Verifier::queued() {
  std::lock_guard lock(mutex_);
  return waiting_;
}

std::size_t Verifier::dropQueued() {
  std::vector<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [client, c] : clients_) {
      for (Job& job : c.waiting) dropped.push_back(std::move(job));
      c.waiting.clear();  // a client whose replay is under way stays till it is done
    }
    std::erase_if(clients_, [](const auto& entry) { return !entry.second.running; });
    turns_.clear();
    waiting_ = 0;
  }
  for (auto& job : dropped)
    job.done(std::move(job.submission),
             {Verdict::Kind::kNotReplayed, "the server is stopping, try again", {}, {}});
  return dropped.size();
}

void Verifier::work() {
  // This worker's own verifier processes, one per earlier build it has met.
  BuildVerifiers others(rules_.verifiersDir, rules_.verifierDeadline);
  for (;;) {
    Job job;
    std::string client;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stopping_ || !turns_.empty(); });
      if (turns_.empty()) return;
      client = std::move(turns_.front());
      turns_.pop_front();
      Client& c = clients_[client];
      job = std::move(c.waiting.front());
      c.waiting.pop_front();
      c.running = true;
      --waiting_;
    }
    Verdict v;
    auto start = std::chrono::steady_clock::now();
    try {
      v = verify(job.submission, rules_, job.arrivedMs, &others);
    } catch (const std::exception& e) {
      logLine(std::string("replay failed: ") + e.what());
      v = {Verdict::Kind::kRefused, vx::reason("notReplayable"), {}};
    }
    v.took = std::chrono::steady_clock::now() - start;
    if (v.kind == Verdict::Kind::kProven) {
      job.submission.play = v.play;
      job.submission.shownEvents = v.shownEvents;
    }
    job.done(std::move(job.submission), std::move(v));
    bool more = false;
    {
      std::lock_guard lock(mutex_);
      Client& c = clients_[client];
      c.running = false;
      if (c.waiting.empty())
        clients_.erase(client);
      else
        turns_.push_back(client), more = true;
    }
    if (more) cv_.notify_one();
  }
}

}  // namespace vexalo::server
