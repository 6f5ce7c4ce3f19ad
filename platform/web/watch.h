// The watch page's half of the web host: a ranked run played again in the game's own renderer,
// at the pace it was played (or paused, or twice as fast), its touches drawn where they landed.
// The run plays with nothing of the watcher's: no stored best time, no requests, no links.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/runtime/backend.h"
#include "platform/runtime/geometry.h"
#include "platform/runtime/run_record.h"
#include "platform/runtime/stage.h"

namespace watch {

class NoStore final : public vx::Store {
 public:
  void open(const std::string&) override {}
  std::optional<std::string> get(const std::string& key) const override {
    auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : std::optional(it->second);
  }
  void set(const std::string& key, const std::string& value) override { values_[key] = value; }
  bool flush() override { return true; }

 private:
  std::map<std::string, std::string> values_;
};

class NoHttp final : public vx::Http {
 public:
  void post(const std::string&, const std::string&,
            std::function<void(const vx::HttpResponse&)>) override {}
  void answered(int, int, const std::string&) {}
  void deliver() {}
};

class NoLinks final : public vx::LinkOpener {
 public:
  void open(const std::string&, bool) override {}
};

// A finger of the run as the watcher sees it: a dot while it is down, a ring that fades after.
struct Mark {
  vx::Point at;
  bool down = false;
  int64_t upAt = 0;  // stage time it lifted
};

constexpr int64_t kFadeUs = 400'000;

class Player {
 public:
  // shown: how many of the run's events to play (those before its ranking submit).
  Player(vx::RunRecord run, size_t shown)
      : run_(std::move(run)), shown_(std::min(shown, run_.events.size())) {}
  const vx::RunRecord& run() const { return run_; }

  void start(const vx::Stage& stage) { clock_ = stage.now(); }
  void setSpeed(int speed) { speed_ = std::clamp(speed, 0, 2); }
  bool finished() const { return next_ >= shown_; }

  // The page's frame at `ms`: the watch clock moves on by what passed, times the speed (a
  // hidden page comes back where it left), and every event due by then is played. While
  // `held()` (a scene the run went to is still on its way) the run stands still where it is.
  template <class Held>
  void step(vx::Stage& stage, double ms, Held held) {
    if (lastMs_ < 0) lastMs_ = ms;
    const int64_t passed = std::clamp<int64_t>(int64_t((ms - lastMs_) * 1000), 0, 250'000);
    lastMs_ = ms;
    clock_ += passed * speed_;
    while (!held() && next_ < shown_ && stage.replayDue(run_.events[next_]) <= clock_) {
      const vx::RunEvent& e = run_.events[next_++];
      stage.replay(e);
      mark(e, stage.now());
      clock_ = std::max(clock_, stage.now());  // a pause cut out of the run moves on at once
    }
    if (held())
      clock_ = stage.now();
    else
      stage.advanceTo(clock_);
    std::erase_if(marks_, [&](const auto& m) {
      return !m.second.down && stage.now() - m.second.upAt > kFadeUs;
    });
  }

  bool marking() const { return !marks_.empty(); }

  // The touches on top of the scene.
  void draw(vx::DrawList& list, int64_t now) const {
    for (const auto& [slot, m] : marks_) {
      const float age = m.down ? 0.f : float(now - m.upAt) / float(kFadeUs);
      const float r = m.down ? 22.f : 22.f + 18.f * age;
      vx::Shape s;
      s.type = vx::ShapeType::Ellipse;
      s.box = {m.at.x - r, m.at.y - r, 2 * r, 2 * r};
      s.fill = m.down ? vx::Color{255, 216, 74, 110} : vx::Color{};
      s.stroke = {18, 13, 36, 220};
      s.strokeWidth = 3;
      list.push_back({s, std::max(0.f, 1.f - age), false});
    }
  }

 private:
  void mark(const vx::RunEvent& e, int64_t now) {
    switch (e.kind) {
      case vx::RunKind::FingerDown:
      case vx::RunKind::TouchBegin:
        marks_[e.slot] = {e.point(), true, 0};
        break;
      case vx::RunKind::FingerMove:
      case vx::RunKind::TouchMove:
        marks_[e.slot].at = e.point();
        marks_[e.slot].down = true;
        break;
      case vx::RunKind::FingerUp:
      case vx::RunKind::TouchEnd:
        marks_[e.slot] = {e.point(), false, now};
        break;
      default:
        break;
    }
  }

  vx::RunRecord run_;
  size_t shown_ = 0, next_ = 0;
  int64_t clock_ = 0;
  double lastMs_ = -1;
  int speed_ = 1;
  std::map<int, Mark> marks_;
};

}  // namespace watch
