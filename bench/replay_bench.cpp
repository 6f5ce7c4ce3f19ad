// Replaying a whole game's run record, as the ranking server does for every submit: the time of
// one replay on one core (goal: 50 ms at most), verified submits per second per core (goal: 20
// at least; a submit's check is its ticket, its replay with the human limits, the name and time
// compared), and what the heaviest records an attacker can make cost before they are refused.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/simscript.h"
#include "replay/replay.h"
#include "server/verifier.h"

namespace {

using vexalo::server::TicketBook;

const TicketBook& book() {
  static const TicketBook b("the secret of the bench", std::chrono::hours(24),
                            vexalo::server::kTicketSlack);
  return b;
}
constexpr int64_t kHourMs = 3'600'000;

vexalo::server::Submission submission(const std::string& body) {
  vexalo::server::Submission s;
  auto value = [&](const std::string& key) {
    const size_t at = body.find(key + "=") + key.size() + 1;
    return body.substr(at, body.find('&', at) - at);
  };
  s.run = value("PlayerRun");
  s.name = *vexalo::server::formDecode(value("PlayerName"));
  s.score = *vexalo::server::formDecode(value("PlayerScore"));
  s.time = *vexalo::server::parseRaceTime(s.score);
  return s;
}

std::string wholeGameScript() {
  std::ifstream f(std::string(VEXALO_SOURCE_DIR) + "/tests/sim/whole-game-english.sim");
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The English whole game of the playthrough tests, played at a human pace with a ticket issued
// an hour ago: a submit the server ranks.
const vexalo::server::Submission& wholeGame() {
  static const vexalo::server::Submission sub = [] {
    std::string script = wholeGameScript();
    script = script.substr(0, script.rfind("tap btback")) +
             "type txtPlayerName \"Ana\"\ntap btrankingsubmit\n";
    vexalo::SessionOptions o;
    o.launch = false;
    o.watchDraws = true;
    o.ticket = book().issue(TicketBook::nowMs() - kHourMs);
    vexalo::Session s(o);
    std::istringstream in(script);
    std::ostringstream out, err;
    if (vexalo::runScript(s, in, out, err) != 0) std::abort();
    for (const auto& r : s.http.sent)
      if (r.url.ends_with("/phpranking/ranking.php")) return submission(r.body);
    std::abort();
  }();
  return sub;
}

const vexalo::server::ProofRules kRules{&book(), false};

void ReplayWholeGame(benchmark::State& state) {
  const std::string& r = *wholeGame().run;
  for (auto _ : state) benchmark::DoNotOptimize(vexalo::replayRun(r));
  state.counters["record_bytes"] = double(r.size());
}
BENCHMARK(ReplayWholeGame)->Unit(benchmark::kMillisecond);

void VerifiedSubmitsPerCore(benchmark::State& state) {
  const auto& s = wholeGame();
  for (auto _ : state) {
    auto v = vexalo::server::verify(s, kRules, TicketBook::nowMs());
    if (v.kind != vexalo::server::Verdict::Kind::kProven) state.SkipWithError(v.reason.c_str());
  }
  state.SetItemsProcessed(state.iterations());  // items_per_second: verified submits/s
}
BENCHMARK(VerifiedSubmitsPerCore)->Unit(benchmark::kMillisecond);

// The same game's replay by a build's verifier, a process of its own fed on a pipe, as the
// server replays the runs of the builds before its own (here this build's verifier stands in).
void VerifiedByABuildsVerifierProcess(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "vexalo-bench-verifiers";
  const std::string id = vx::buildIdText(vx::buildId());
  std::filesystem::create_directories(dir);
  std::filesystem::remove(dir / id);
  std::filesystem::create_symlink(VEXALO_VERIFIER, dir / id);
  const auto& s = wholeGame();
  vexalo::ReplayOptions o;
  o.humanLimits = true;
  o.claimedTicks = (int64_t(s.time.minutes) * 3600 + s.time.seconds * 60 + s.time.ticks);
  o.slackMs = vexalo::server::kTicketSlack.count();
  {
    vexalo::server::BuildVerifiers others(dir, std::chrono::seconds(5));
    for (auto _ : state) {
      o.nowMs = TicketBook::nowMs();
      auto a = others.replay(id, *s.run, o);
      if (a.kind != vexalo::server::BuildVerifiers::Kind::kReplayed || !a.result.refusal.empty())
        state.SkipWithError("not replayed");
    }
  }
  std::filesystem::remove_all(dir);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(VerifiedByABuildsVerifierProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// A record that idles on the start-up scene for `idleMs` of game time after its ticket, which
// was issued `agoMs` before the submit, claiming a plausible time.
// The submit of the session's run so far, claiming `score`.
vexalo::server::Submission claim(const vexalo::Session& s, const std::string& score) {
  vexalo::server::Submission sub;
  sub.name = "Ana";
  sub.score = score;
  sub.time = *vexalo::server::parseRaceTime(sub.score);
  sub.run = s.stage.recordText();
  return sub;
}

vexalo::server::Submission idler(int64_t idleMs, int64_t agoMs, bool ticket) {
  vexalo::SessionOptions o;
  if (ticket) o.ticket = book().issue(TicketBook::nowMs() - agoMs);
  vexalo::Session s(o);
  s.wait(int(idleMs));
  return claim(s, "03 : 00 : 00");
}

void Refused(benchmark::State& state, const vexalo::server::Submission& s) {
  for (auto _ : state) {
    auto v = vexalo::server::verify(s, kRules, TicketBook::nowMs());
    if (v.kind == vexalo::server::Verdict::Kind::kProven) state.SkipWithError("proven");
  }
  state.counters["record_bytes"] = double(s.run->size());
}

// Idling to the cap without a ticket: refused before any replay.
void HeaviestRefusalWithoutTicket(benchmark::State& state) {
  static const auto s = idler(3 * kHourMs - 60'000, 0, false);
  Refused(state, s);
}
BENCHMARK(HeaviestRefusalWithoutTicket)->Unit(benchmark::kMillisecond);

// Idling after a fresh ticket: the replay stops at the ticket's wall time.
void HeaviestRefusalFreshTicket(benchmark::State& state) {
  static const auto s = idler(3 * kHourMs - 60'000, 10'000, true);
  Refused(state, s);
}
BENCHMARK(HeaviestRefusalFreshTicket)->Unit(benchmark::kMillisecond);

// Idling on a menu after a ticket taken three hours before: the heaviest record there is, which
// the fair queue keeps to its own address.
void HeaviestRefusalOldTicket(benchmark::State& state) {
  static const auto s = idler(3 * kHourMs - 60'000, 3 * kHourMs, true);
  Refused(state, s);
}
BENCHMARK(HeaviestRefusalOldTicket)->Unit(benchmark::kMillisecond);

// Plays `script` in a session whose ticket was taken `agoMs` before; `then` goes on from there.
template <class Then>
vexalo::server::Submission played(const std::string& script, int64_t agoMs, Then then) {
  vexalo::SessionOptions o;
  o.launch = false;
  o.watchDraws = true;
  o.ticket = book().issue(TicketBook::nowMs() - agoMs);
  vexalo::Session g(o);
  std::istringstream in(script);
  std::ostringstream out, err;
  if (vexalo::runScript(g, in, out, err) != 0) {
    std::fprintf(stderr, "%s", err.str().c_str());
    std::abort();
  }
  then(g);
  return claim(g, "99 : 99 : 99");
}

// The whole game at a human pace up to the level of position `level`.
std::string toLevel(int level) {
  const std::string whole = wholeGameScript();
  return whole.substr(0, whole.find("# " + std::to_string(level) + ":"));
}

// Played at a human pace to the level of position `level`, then left there for `idleMs`, after a
// ticket taken two hours before.
vexalo::server::Submission idleAt(int level, int idleMs = 59 * 60 * 1000) {
  return played(toLevel(level), 2 * kHourMs, [&](vexalo::Session& g) { g.wait(idleMs); });
}

// The level whose clip holds the lives: a 1 ms timer copies them back.
void HeaviestRefusalBusyLevel(benchmark::State& state) {
  static const auto s = idleAt(16);
  Refused(state, s);
}
BENCHMARK(HeaviestRefusalBusyLevel)->Unit(benchmark::kMillisecond);

// Takes the hitter of the balls' level off the stage, where no ball ever reaches it.
void hitterAway(vexalo::Session& g) {
  g.wait(1000);
  g.stage.fingerDown(0, {240, 700});
  g.wait(150);
  g.stage.fingerMove(0, {-1000, -1000});
  g.wait(150);
  g.stage.fingerUp(0, {-1000, -1000});
}

// The dearest level to stand in (IdleAtEachLevel shows it): fifty balls bounce and are tested
// against the hitter every frame, the hitter kept where none of them dies.
void HeaviestRefusalDearestLevel(benchmark::State& state) {
  static const auto s = played(toLevel(85), 2 * kHourMs, [](vexalo::Session& g) {
    hitterAway(g);
    g.wait(59 * 60 * 1000);
  });
  Refused(state, s);
}
BENCHMARK(HeaviestRefusalDearestLevel)->Unit(benchmark::kMillisecond);

// A game that goes on past the claimed time is not the game claimed, but a press still to come
// may end it and start the one that is: left at the dearest level to the record's cap, with a
// press at the very end.
void HeaviestRefusalPastTheClaimWithAPressLeft(benchmark::State& state) {
  static const auto s = played(toLevel(85), 3 * kHourMs, [](vexalo::Session& g) {
    hitterAway(g);
    g.wait(int(3 * kHourMs - g.stage.now() / 1000 - 60'000));
    g.stage.fingerDown(0, {240, 700});
    g.wait(120);
    g.stage.fingerUp(0, {240, 700});
    g.wait(1000);
  });
  Refused(state, s);
}
BENCHMARK(HeaviestRefusalPastTheClaimWithAPressLeft)->Unit(benchmark::kMillisecond);

// Several games in one launch, each left at the clip-held lives level for just under the hour
// the longest time the ranking takes allows, then lost, up to the record's cap: each game's
// stopwatch stays under the claim, so the replay plays them all.
void HeaviestRefusalSeveralGames(benchmark::State& state) {
  static const auto s = [] {
    std::string whole = wholeGameScript();
    const size_t start = whole.find("tap BtComecar");
    const std::string toLevel = whole.substr(start, whole.find("# 16:") - start);
    std::string script = whole.substr(0, start);
    for (int game = 0; game < 3; ++game) {
      if (game) script += "tap OkPerdedor\nexpect scene Start\n";
      script += toLevel + "expect scene fase16ENGLISH\nwait 3300000\n";
      for (int press = 0; press < 4; ++press) script += "tap NaoClique\nwait 700\n";
    }
    return played(script, 3 * kHourMs, [](vexalo::Session&) {});
  }();
  Refused(state, s);
}
BENCHMARK(HeaviestRefusalSeveralGames)->Unit(benchmark::kMillisecond);

// Every level in turn, reached at a human pace and left ten minutes: which one costs the most to
// stand in. The dearest three are named with what an hour there costs (ten minutes' replay less
// the replay of the way there, the median of the runs), the time the ranking's claim allows.
void IdleAtEachLevel(benchmark::State& state) {
  struct Idle {
    std::string scene;
    vexalo::server::Submission reached, idled;
    std::vector<double> ms;
  };
  static std::vector<Idle> levels = [] {
    std::vector<Idle> v;
    for (int level = 1; level <= 99; ++level) {
      Idle l;
      l.reached = played(toLevel(level), 2 * kHourMs,
                         [&](vexalo::Session& g) { l.scene = g.stage.scene(); });
      l.idled =
          played(toLevel(level), 2 * kHourMs, [](vexalo::Session& g) { g.wait(10 * 60 * 1000); });
      v.push_back(std::move(l));
    }
    return v;
  }();
  auto replayMs = [&](const vexalo::server::Submission& sub) {
    const auto start = std::chrono::steady_clock::now();
    auto v = vexalo::server::verify(sub, kRules, TicketBook::nowMs());
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (v.kind == vexalo::server::Verdict::Kind::kProven) state.SkipWithError("proven");
    return took.count();
  };
  for (Idle& l : levels) l.ms.clear();
  for (auto _ : state)
    for (Idle& l : levels) l.ms.push_back((replayMs(l.idled) - replayMs(l.reached)) * 6);
  auto median = [](std::vector<double> ms) {
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    return ms[ms.size() / 2];
  };
  std::vector<std::pair<double, std::string>> hour;
  for (const Idle& l : levels) hour.emplace_back(median(l.ms), l.scene);
  std::sort(hour.rbegin(), hour.rend());
  std::string label;
  for (size_t i = 0; i < 3; ++i) {
    char part[64];
    std::snprintf(part, sizeof part, "%s%s %.1f ms/h", i ? ", " : "", hour[i].second.c_str(),
                  hour[i].first);
    label += part;
  }
  state.SetLabel(label);
  state.counters["dearest_ms_per_hour"] = hour[0].first;
}
BENCHMARK(IdleAtEachLevel)->Unit(benchmark::kMillisecond);

// Launched offline and left on the start scene to the record's cap, then given a fresh ticket
// (as when the player comes online and starts a game).
void HeaviestRefusalIdleBeforeTicket(benchmark::State& state) {
  static const auto s = [] {
    vexalo::Session g;
    g.wait(int(3 * kHourMs - 120'000));
    g.stage.receiveTicket(book().issue(TicketBook::nowMs()));
    g.wait(60'000);
    return claim(g, "03 : 00 : 00");
  }();
  Refused(state, s);
}
BENCHMARK(HeaviestRefusalIdleBeforeTicket)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
