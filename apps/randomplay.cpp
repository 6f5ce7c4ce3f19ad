#include "apps/randomplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace vexalo {

namespace {

std::string at(vx::Point p) {
  char b[64];
  std::snprintf(b, sizeof b, "%.1f %.1f", p.x, p.y);
  return b;
}

// A ranking answer of a few rows, names with the characters that need encoding.
std::string rankingAnswer(int rows, int salt) {
  static const char* names[] = {"Ana",   "Z%C3%A9+%26+Co",
                                "a%3Db", "%2B%2B",
                                "",      "Nome+muito+longo+para+caber+na+linha+do+ranking"};
  std::string body;
  for (int i = 1; i <= rows; ++i) {
    if (!body.empty()) body += "&";
    body += "player" + std::to_string(i) + "=" + names[(i + salt) % 6] + "&time" +
            std::to_string(i) + "=0" + std::to_string(i % 10) + "+%3A+1" + std::to_string(i % 10) +
            "+%3A+00";
  }
  return body;
}

}  // namespace

vx::Point RandomPlayer::anywhere() {
  return {float(below(int(vx::Stage::kWidth))), float(below(int(vx::Stage::kHeight)))};
}

vx::Point RandomPlayer::somewhere(const Session& s) {
  if (below(4) == 0) return anywhere();
  std::vector<vx::ElementRef> named;
  std::function<void(const vx::ElementRef&)> walk = [&](const vx::ElementRef& r) {
    const vx::Element* e = r.get();
    if (!e || !e->visible) return;
    if (!e->name.empty() && e->kind != vx::ElementKind::Graphic) named.push_back(r);
    for (auto& c : e->children) walk(vx::ElementRef(const_cast<vx::Stage*>(&s.stage), c->id));
  };
  for (const vx::ElementRef& top : s.stage.topLevel()) walk(top);
  if (named.empty()) return anywhere();
  auto p = s.touchPoint(named[size_t(below(int(named.size())))]);
  return p ? *p : anywhere();
}

const std::vector<std::string>& RandomPlayer::scenesOf(const Session& s, vx::TrackId track) {
  std::vector<std::string>& out = scenes_[track];
  if (out.empty())
    for (const std::string& name : s.stage.content().sceneNames()) {
      vx::TrackId of = vx::kBaseTrack;
      SceneDirector::baseOf(name, &of);
      if (of == track && name != s.startScene()) out.push_back(name);
    }
  return out;
}

std::vector<std::string> RandomPlayer::next(const Session& s) {
  std::vector<std::string> out;
  const int kind = below(100);
  if (kind < 25) {
    out.push_back("tapat " + at(somewhere(s)));
  } else if (kind < 33) {  // a press held for a while, lifted where it went down
    vx::Point p = somewhere(s);
    out = {"touch begin 1 " + at(p), "frames " + std::to_string(1 + below(20)),
           "touch end 1 " + at(p)};
  } else if (kind < 43) {  // a drag over a few frames
    vx::Point from = somewhere(s), to = anywhere();
    out.push_back("touch begin 1 " + at(from));
    const int steps = 1 + below(8);
    for (int i = 1; i <= steps; ++i) {
      out.push_back("touch move 1 " + at({from.x + (to.x - from.x) * float(i) / float(steps),
                                          from.y + (to.y - from.y) * float(i) / float(steps)}));
      out.push_back("frames 1");
    }
    out.push_back("touch end 1 " + at(to));
  } else if (kind < 49) {  // a second finger comes and goes while the first is down
    vx::Point a = somewhere(s), b = somewhere(s);
    out = {"touch begin 1 " + at(a), "touch begin 2 " + at(b), "frames 1", "touch end 2 " + at(b),
           "touch end 1 " + at(a)};
  } else if (kind < 55) {
    out.push_back("move " + at(anywhere()));
  } else if (kind < 65) {
    out.push_back("wait " + std::to_string(below(3000)));
  } else if (kind < 69) {
    out = {"deactivate", "wait " + std::to_string(below(500)), "activate"};
  } else if (kind < 86) {
    out.push_back("frames " + std::to_string(1 + below(30)));
  } else if (kind < 90) {
    static const char* modes[] = {"fail", "hold"};
    if (below(2) == 0)
      out.push_back("http answer \"" + rankingAnswer(below(41), below(6)) + "\"");
    else
      out.push_back(std::string("http ") + modes[below(2)]);
  } else if (kind < 93) {
    static const char* modes[] = {"ready", "none", "fail", "unavailable"};
    out.push_back(std::string("ad ") + modes[below(4)]);
  } else if (kind < 97 && jumps_ && s.stage.scene() != s.startScene()) {
    vx::TrackId track = vx::kBaseTrack;
    SceneDirector::baseOf(s.stage.scene(), &track);
    const auto& scenes = scenesOf(s, track);
    out.push_back("goto " + scenes[size_t(below(int(scenes.size())))]);
  } else if (kind < 98) {
    out.push_back("set vidas " + std::to_string(below(kLives + 1)));
  } else {
    out.push_back("release");
  }
  out.push_back("frames 1");
  return out;
}

std::string soakProblem(const Session& s) {
  const std::string scene = s.stage.scene();
  if (scene.empty() || !s.stage.content().scene(scene))
    return "scene: the game shows \"" + scene + "\"";
  const std::string in = " in " + scene;
  if (s.game.Vidas < 0 || s.game.Vidas > kLives)
    return "lives: Vidas is " + std::to_string(s.game.Vidas) + in;
  // Timers belong to the scene that started them; the stopwatch runs from level to level.
  const vx::HandlerKey stopwatch = vx::keyOf(&s.game, &SceneDirector::tempo);
  std::vector<vx::HandlerKey> seen;
  auto twice = [&](const vx::HandlerKey& k) {
    bool again = std::find(seen.begin(), seen.end(), k) != seen.end();
    seen.push_back(k);
    return again;
  };
  for (const auto& t : s.stage.timers()) {
    if (!(t.key == stopwatch) && t.scene != scene)
      return "timer: timer " + std::to_string(t.timer) + " of " + t.scene + " runs" + in;
    if (twice(t.key)) return "twice: a timer callback runs twice" + in;
  }
  seen.clear();
  for (const auto& t : s.stage.ticks())
    if (twice(t.key)) return "twice: a tick registered twice" + in;
  if (s.stage.tickCount() > 8)
    return "ticks: " + std::to_string(s.stage.tickCount()) + " ticks" + in;
  seen.clear();
  for (const auto& k : s.stage.stageTaps())
    if (twice(k)) return "twice: a stage tap handler registered twice" + in;
  std::string bound;
  std::function<void(const vx::Element*)> walk = [&](const vx::Element* e) {
    for (size_t i = 0; i < e->handlers.size() && bound.empty(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (e->handlers[i].first == e->handlers[j].first &&
            e->handlers[i].second.key == e->handlers[j].second.key)
          bound = "twice: a handler bound twice to " + e->name + in;
    for (const auto& c : e->children) walk(c.get());
  };
  for (const vx::ElementRef& top : s.stage.topLevel()) walk(top.get());
  if (!bound.empty()) return bound;
  auto volume = [&](const std::string& what, float v) {
    return std::isfinite(v) && v >= 0 && v <= 1
               ? std::string()
               : "volume: " + what + " is " + std::to_string(v) + in;
  };
  for (size_t i = 0; i < 4; ++i) {
    std::string n = std::to_string(i + 1);
    if (auto p = volume("track " + n + "'s volume", s.game.Transform[i]); !p.empty()) return p;
    if (i < s.audio.channel.size())
      if (auto p = volume("channel " + n, s.audio.channel[i]); !p.empty()) return p;
  }
  if (auto p = volume("the master volume", s.audio.master); !p.empty()) return p;
  return volume("the global volume", s.game.globalVolume);
}

}  // namespace vexalo
