// vexalo-desktop: the game in a window.
//
//   vexalo-desktop [--settings FILE] [--frames N] [--quit-after-ms MS] [--shot FILE]
//                  [--bench-startup] [--probe]
//
// --frames N and --quit-after-ms MS end the game after N frame steps or MS milliseconds (for
// tests and demos); --shot FILE writes the last frame the window showed as a PNG on the way out;
// --bench-startup goes straight to the English menu, prints how long the first menu frame took
// from the start of the program and the memory in use, and ends; --probe answers questions about
// the shown frame on standard input (apps/probe.h), for tests that play in the window.
#include <SDL.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "apps/probe.h"
#include "director/director.h"
#include "platform/runtime/random.h"
#include "platform/sdl/audio.h"
#include "platform/sdl/services.h"
#include "platform/sdl/window.h"
#include "platform/store/directory_store.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point kStarted = Clock::now();

int64_t microsSinceStart() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - kStarted).count();
}

int usage() {
  std::cerr << "usage: vexalo-desktop [--settings FILE] [--frames N] [--quit-after-ms MS] "
               "[--shot FILE] [--bench-startup] [--probe]\n";
  return 2;
}

// VmRSS / VmHWM of this process in MiB, from /proc/self/status.
double memoryMiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
  return 0;
}

// Milliseconds since the kernel started this process (10 ms steps): includes loading the
// program and its libraries, which the clock of main() does not see.
double msSinceExec() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  for (int i = 3; i <= 22 && fields >> f; ++i) {
  }
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double ticks = double(sysconf(_SC_CLK_TCK));
  return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - std::stod(f) / ticks) * 1000;
}

struct Options {
  vexalo::Settings settings;
  long frames = -1;
  long quitAfterMs = -1;
  std::string shot;
  bool benchStartup = false;
  bool probe = false;
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    auto number = [&](long& out) {
      if (!v) return false;
      char* end = nullptr;
      out = std::strtol(v, &end, 10);
      ++i;
      return *v && !*end && out >= 0;
    };
    if (a == "--settings" && v) {
      ++i;
      std::ifstream f(v);
      std::stringstream ss;
      ss << f.rdbuf();
      std::string error;
      if (!f) {
        std::cerr << "cannot read " << v << "\n";
        return false;
      }
      if (!o.settings.parse(ss.str(), error)) {
        std::cerr << v << ": " << error << "\n";
        return false;
      }
    } else if (a == "--frames") {
      if (!number(o.frames)) return false;
    } else if (a == "--quit-after-ms") {
      if (!number(o.quitAfterMs)) return false;
    } else if (a == "--shot" && v) {
      o.shot = argv[++i];
    } else if (a == "--bench-startup") {
      o.benchStartup = true;
    } else if (a == "--probe") {
      o.probe = true;
    } else {
      return false;
    }
  }
  return true;
}

// One launch of the game, in a window, until it is closed.
int play(const Options& o) {
  int status = 0;
  vx::sdl::StderrLog log;
  vx::sdl::SdlAudio audio;
  vx::DirectoryStore store(vx::sdl::dataDirectory());
  // Network answers wake the loop, so they reach the game without waiting for the next frame.
  const Uint32 wakeEvent = SDL_RegisterEvents(1);
  vx::sdl::CurlHttp http([wakeEvent] {
    SDL_Event e{};
    e.type = wakeEvent;
    SDL_PushEvent(&e);
  });
  vx::sdl::XdgLinks links;
  vx::NoAds noAds;
  vx::RunRecord record;  // what the ranking server plays again before it ranks a time
  vx::RecordedAds ads(noAds, &record);
  vx::Host host{audio, store, http, links, ads, log};
  vx::Random random;
  random.recordInto(&record);
  // The game reads its scenes and makes its music while the window and the fonts get ready;
  // each takes about as long as the other. Nothing touches the game here until the join.
  std::unique_ptr<vx::Stage> stagePtr;
  std::unique_ptr<vexalo::SceneDirector> gamePtr;
  std::future<void> starting = std::async(std::launch::async, [&] {
    stagePtr = std::make_unique<vx::Stage>(vx::Content::builtIn());
    stagePtr->recordInto(&record);
    gamePtr = std::make_unique<vexalo::SceneDirector>(*stagePtr, host, o.settings, random);
    gamePtr->launch();
  });
  vx::sdl::DesktopWindow window;
  std::string error;
  const bool opened = window.open(error);
  try {
    starting.get();
  } catch (const vx::ContentError& e) {
    for (const auto& p : e.problems()) std::cerr << p << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "the game could not start: " << e.what() << "\n";
    return 1;
  }
  if (!opened) {
    std::cerr << error << "\n";
    return 1;
  }
  if (!audio.open(error)) log.write(error + " (the game plays on without sound)");
  window.setCapture(!o.shot.empty() || o.probe);
  vx::Stage& stage = *stagePtr;
  std::optional<vexalo::Probe> probe;
  if (o.probe) probe.emplace(stage, *gamePtr, window);

  if (o.benchStartup) {
    vx::ElementRef english = stage.find("btEnglish");
    const vx::Rect b = english.bounds();
    const vx::Point at{b.x + b.w / 2, b.y + b.h / 2};
    stage.fingerDown(0, at);
    stage.fingerUp(0, at);
    window.present(stage);
    const double ms = double(microsSinceStart()) / 1000;
    std::printf(
        "scene %s\nfirst_menu_frame_ms %.1f\nsince_exec_ms %.0f\nrss_mib %.1f\npeak_rss_mib %.1f\n",
        stage.scene().c_str(), ms, msSinceExec(), memoryMiB("VmRSS"), memoryMiB("VmHWM"));
    std::fflush(stdout);
  } else {
    const int64_t frameUs = 1'000'000 / vx::Stage::kFrameRate;
    const int64_t base = microsSinceStart();
    bool running = true;
    while (running) {
      const int64_t now = microsSinceStart() - base;
      const int64_t next = (now / frameUs + 1) * frameUs;
      SDL_Event e;
      // A probe's questions come on standard input, which SDL does not wait on: look often.
      const int64_t waitMs = std::max<int64_t>(1, (next - now + 999) / 1000);
      bool got = SDL_WaitEventTimeout(&e, int(probe ? std::min<int64_t>(waitMs, 2) : waitMs));
      while (got) {
        if (probe) probe->saw(e);
        switch (window.handle(e, stage)) {
          case vx::sdl::DesktopWindow::Happened::Quit:
            running = false;
            break;
          case vx::sdl::DesktopWindow::Happened::Deactivated:
            stage.lifecycle(false);
            break;
          case vx::sdl::DesktopWindow::Happened::Activated:
            stage.lifecycle(true);
            break;
          default:
            break;
        }
        got = SDL_PollEvent(&e);
      }
      http.deliver();
      links.reap();
      const int64_t t = microsSinceStart() - base;
      stage.advanceLive(t);
      window.syncTextInput(stage);
      window.present(stage);
      if (probe) probe->answerPending();
      if (o.frames >= 0 && stage.framesStepped() >= uint64_t(o.frames)) running = false;
      if (o.quitAfterMs >= 0 && t >= o.quitAfterMs * 1000) running = false;
    }
  }
  if (!o.shot.empty() && !window.writeCapture(o.shot, error)) {
    std::cerr << error << "\n";
    status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) return usage();
  if (SDL_Init(SDL_INIT_EVENTS) != 0) {
    std::cerr << "SDL: " << SDL_GetError() << "\n";
    return 1;
  }
  const int status = play(o);
  SDL_Quit();
  return status;
}
