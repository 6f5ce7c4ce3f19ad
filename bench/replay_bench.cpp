// Replaying a whole game's run record, as the ranking server does for every submit: the time of
// one replay on one core (goal: 50 ms at most) and verified submits per second per core (goal:
// 20 at least; a submit's check is its replay, the name and time compared, the play hashed).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "apps/replay.h"
#include "apps/simscript.h"
#include "server/verifier.h"

namespace {

// The submit body of the English whole game of the playthrough tests.
const std::string& wholeGameSubmit() {
  static const std::string body = [] {
    std::ifstream f(std::string(VEXALO_SOURCE_DIR) + "/tests/sim/whole-game-english.sim");
    std::stringstream ss;
    ss << f.rdbuf();
    std::string script = ss.str();
    script = script.substr(0, script.rfind("tap btback")) +
             "type txtPlayerName \"Ana\"\ntap btrankingsubmit\n";
    vexalo::Session s;
    std::istringstream in(script);
    std::ostringstream out, err;
    if (vexalo::runScript(s, in, out, err) != 0) std::abort();
    return s.http.sent.front().body;
  }();
  return body;
}

std::string run() {
  const std::string& b = wholeGameSubmit();
  return b.substr(b.find("&PlayerRun=") + 11);
}

void ReplayWholeGame(benchmark::State& state) {
  const std::string r = run();
  for (auto _ : state) benchmark::DoNotOptimize(vexalo::replayRun(r));
  state.counters["record_bytes"] = double(r.size());
}
BENCHMARK(ReplayWholeGame)->Unit(benchmark::kMillisecond);

void VerifiedSubmitsPerCore(benchmark::State& state) {
  vexalo::server::Submission s;
  s.name = "Ana";
  s.score = "00 : 40 : 00";
  s.run = run();
  for (auto _ : state) {
    auto v = vexalo::server::verify(s);
    if (v.kind != vexalo::server::Verdict::Kind::kProven) state.SkipWithError(v.reason.c_str());
  }
  state.SetItemsProcessed(state.iterations());  // items_per_second: verified submits/s
}
BENCHMARK(VerifiedSubmitsPerCore)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
