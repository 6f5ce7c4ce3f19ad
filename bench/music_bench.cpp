// Start-up cost of the music: the web build makes all of it before the first scene shows.
#include <benchmark/benchmark.h>

#include "shell/music.h"

static void BM_MusicStems(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vx::makeMusicStems());
  state.SetLabel("four 16 s stems");
}
BENCHMARK(BM_MusicStems)->Unit(benchmark::kMillisecond);

static void BM_Passaro(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vx::makePassaro());
}
BENCHMARK(BM_Passaro)->Unit(benchmark::kMillisecond);

// Everything the game makes at start-up, together: the budget is 50 ms.
static void BM_AllMusicAtStartUp(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(vx::makeMusicStems());
    benchmark::DoNotOptimize(vx::makePassaro());
  }
}
BENCHMARK(BM_AllMusicAtStartUp)->Unit(benchmark::kMillisecond);
