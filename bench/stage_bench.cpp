// One frame step of a heavy scene: 60 moving pieces, each tested for overlap with every other
// every frame, while a 1 ms and a 10 ms timer run. Goal: well under 50 µs a frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "platform/runtime/stage.h"

namespace {

vx::Content heavyContent() {
  std::string elements;
  for (int i = 0; i < 60; ++i) {
    if (i) elements += ",";
    elements += R"({"name": "p)" + std::to_string(i) + R"(", "kind": "clip", "x": )" +
                std::to_string(i * 7 % 440) + R"(, "y": )" + std::to_string(i * 13 % 760) +
                R"(, "frames": [{"art": [{"ellipse": [0, 0, 30, 30], "fill": "#e33"},
                   {"rect": [5, 5, 20, 20], "fill": "#fff"}]}]})";
  }
  return vx::Content::parse(
      {{"scenes/heavy.json",
        R"({"scene": {"en": "heavy", "pt": "heavy"}, "frames": [{"elements": [)" + elements +
            "]}]}"}});
}

struct Heavy {
  vx::Stage* stage;
  std::vector<vx::ElementRef> pieces;
  std::vector<vx::Rect> bounds;
  int hits = 0, fast = 0, slow = 0;
  void move() {
    for (size_t i = 0; i < pieces.size(); ++i) {
      vx::Point p = pieces[i].position();
      pieces[i].setPosition(std::fmod(p.x + 1 + i % 3, 450.0f), std::fmod(p.y + 2, 770.0f));
    }
    // Every piece against every other: 1770 overlap tests on the frame's bounds.
    bounds.clear();
    for (const vx::ElementRef& p : pieces) bounds.push_back(p.bounds());
    for (size_t i = 0; i < bounds.size(); ++i)
      for (size_t j = i + 1; j < bounds.size(); ++j) hits += vx::overlaps(bounds[i], bounds[j]);
  }
  void every1() { ++fast; }
  void every10() { ++slow; }
};

void FrameStepOfAHeavyScene(benchmark::State& state) {
  static const vx::Content content = heavyContent();
  vx::Stage stage(content);
  stage.gotoScene("heavy");
  Heavy h{&stage, {}};
  for (int i = 0; i < 60; ++i) h.pieces.push_back(stage.find("p" + std::to_string(i)));
  stage.addTick(vx::callback(&h, &Heavy::move));
  stage.setInterval(1, vx::callback(&h, &Heavy::every1));
  stage.setInterval(10, vx::callback(&h, &Heavy::every10));
  for (auto _ : state) stage.advanceFrames(1);
  benchmark::DoNotOptimize(h.hits);
  state.counters["timer firings/frame"] = double(h.fast + h.slow) / state.iterations();
}
BENCHMARK(FrameStepOfAHeavyScene)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
