// vexalo-soak [--actions N] [--seed S] [--per-launch K] [--jobs J] [--shrink-seconds T]
// vexalo-soak --replay FILE [--game-seed G]
//
// A long random run: launches of K actions of RandomPlayer each (both tracks, every scene), each
// launch in a child process so that a crash under the sanitizers is caught like a failed check.
// After every line the checks of soakProblem() run. A failure prints the seed, the launch and the
// shortest list of lines found that still fails the same way (a script for vexalo-sim, or for
// --replay, which runs a list with the checks).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "apps/randomplay.h"
#include "apps/simscript.h"

namespace {

using vexalo::Session;

uint64_t mix(uint64_t x) {  // splitmix64: launch seeds far apart
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

struct Options {
  long actions = 20000;
  uint64_t seed = 1;
  int perLaunch = 300;
  int jobs = 1;
  int shrinkSeconds = 600;
  std::string replay;
  uint64_t gameSeed = 1;
};

void writeLine(int fd, const std::string& line) {
  std::string l = line + "\n";
  for (size_t off = 0; off < l.size();) {
    ssize_t n = ::write(fd, l.data() + off, l.size() - off);
    if (n <= 0) return;
    off += size_t(n);
  }
}

Session::Options sessionOptions(uint64_t gameSeed) {
  Session::Options o;
  o.seed = gameSeed;
  o.launch = false;
  return o;
}

// Runs one line and the checks after it: "" or what went wrong ("!check …", "!script …").
std::string step(Session& s, vexalo::ScriptRunner& runner, const std::string& line, int n) {
  std::string message;
  if (runner.line(line, n, message)) return "!script " + message;
  if (!s.launched()) s.launch();  // a first set-up line (the ad service) holds from the launch
  std::string problem = vexalo::soakProblem(s);
  return problem.empty() ? "" : "!check " + problem;
}

// Child: plays a fresh launch, writing each line to `fd` before it runs, and at the end the
// scenes it showed. Exit 0, or 3 after a failed check.
[[noreturn]] void playLaunch(uint64_t seed, int actions, int fd) {
  Session s(sessionOptions(seed));
  std::ostringstream out;
  vexalo::ScriptRunner runner(s, out);
  vexalo::RandomPlayer player(seed);
  static const char* ads[] = {"ad ready", "ad none", "ad fail", "ad unavailable"};
  std::set<std::string> shown;
  int n = 0;
  auto run = [&](const std::string& line) {
    writeLine(fd, line);
    std::string bad = step(s, runner, line, ++n);
    if (!bad.empty()) {
      writeLine(fd, bad);
      ::_exit(3);
    }
    shown.insert(s.stage.scene());
  };
  run(ads[mix(seed) % 4]);
  for (int i = 0; i < actions; ++i)
    for (const std::string& line : player.next(s)) run(line);
  std::string seen = "!shown";
  for (const std::string& sc : shown) seen += " " + sc;
  writeLine(fd, seen);
  ::_exit(0);
}

// Child: replays `lines` with the checks. Exit 0, or 3 after a failed check.
[[noreturn]] void replayLines(const std::vector<std::string>& lines, uint64_t seed, int fd) {
  Session s(sessionOptions(seed));
  std::ostringstream out;
  vexalo::ScriptRunner runner(s, out);
  int n = 0;
  for (const std::string& line : lines) {
    std::string bad = step(s, runner, line, ++n);
    if (!bad.empty()) {
      writeLine(fd, bad);
      ::_exit(3);
    }
  }
  ::_exit(0);
}

struct Outcome {
  bool failed = false;
  std::string what;  // the failure's "!check …" or "!script …" line, or how the child died
  std::vector<std::string> lines;  // what the child wrote
};

// What a child's exit and its file say.
Outcome outcome(int status, const std::string& file) {
  Outcome o;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);) o.lines.push_back(l);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return o;
  o.failed = true;
  if (!o.lines.empty() &&
      (o.lines.back().rfind("!check ", 0) == 0 || o.lines.back().rfind("!script ", 0) == 0)) {
    o.what = o.lines.back();
    o.lines.pop_back();
  } else if (WIFSIGNALED(status)) {
    o.what = "!crash signal " + std::to_string(WTERMSIG(status));
  } else {
    o.what = "!crash exit " + std::to_string(WEXITSTATUS(status));  // a sanitizer's report
  }
  return o;
}

// The check's name, "script" or "crash": two failures are the same when these are.
std::string kind(const std::string& what) {
  if (what.rfind("!crash", 0) == 0) return "crash";
  if (what.rfind("!script", 0) == 0) return "script";
  std::string rest = what.substr(what.find(' ') + 1);
  return rest.substr(0, rest.find(':'));
}

std::string tempFile(const std::string& dir, int i) {
  return dir + "/" + std::to_string(i);
}

pid_t spawn(const std::string& file, bool quiet, const std::function<void(int)>& body) {
  std::cout.flush();
  std::cerr.flush();
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (quiet) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    body(fd);
    ::_exit(0);
  }
  return pid;
}

Outcome replay(const std::vector<std::string>& lines, uint64_t seed, const std::string& dir,
               bool quiet) {
  const std::string file = dir + "/replay";
  pid_t pid = spawn(file, quiet, [&](int fd) { replayLines(lines, seed, fd); });
  int status = 0;
  ::waitpid(pid, &status, 0);
  return outcome(status, file);
}

// Delta debugging: the shortest sublist found that still fails the same way.
std::vector<std::string> shrink(std::vector<std::string> lines, uint64_t seed,
                                const std::string& want, const std::string& dir, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  auto fails = [&](const std::vector<std::string>& l) {
    Outcome o = replay(l, seed, dir, true);
    return o.failed && kind(o.what) == want;
  };
  size_t parts = 2;
  while (lines.size() >= 2 && std::chrono::steady_clock::now() < deadline) {
    const size_t chunk = (lines.size() + parts - 1) / parts;
    bool reduced = false;
    for (size_t start = 0; start < lines.size() && !reduced; start += chunk) {
      std::vector<std::string> rest(lines.begin(), lines.begin() + long(start));
      rest.insert(rest.end(), lines.begin() + long(std::min(lines.size(), start + chunk)),
                  lines.end());
      if (fails(rest)) {
        lines = std::move(rest);
        parts = std::max<size_t>(parts - 1, 2);
        reduced = true;
      }
    }
    if (!reduced) {
      if (parts >= lines.size()) break;
      parts = std::min(lines.size(), parts * 2);
    }
  }
  return lines;
}

int usage() {
  std::cerr << "usage: vexalo-soak [--actions N] [--seed S] [--per-launch K] [--jobs J] "
               "[--shrink-seconds T]\n       vexalo-soak --replay FILE [--game-seed G]\n";
  return 2;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    char* end = nullptr;
    unsigned long long n = std::strtoull(v, &end, 10);
    bool number = *v && !*end && *v != '-';
    if (a == "--replay")
      o.replay = v;
    else if (!number)
      return false;
    else if (a == "--actions")
      o.actions = long(n);
    else if (a == "--seed")
      o.seed = n;
    else if (a == "--per-launch" && n > 0 && n <= 1'000'000)
      o.perLaunch = int(n);
    else if (a == "--jobs" && n > 0 && n <= 256)
      o.jobs = int(n);
    else if (a == "--shrink-seconds" && n <= 86400)
      o.shrinkSeconds = int(n);
    else if (a == "--game-seed")
      o.gameSeed = n;
    else
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) return usage();
  char dirTemplate[] = "/tmp/vexalo-soak-XXXXXX";
  if (!::mkdtemp(dirTemplate)) {
    std::perror("vexalo-soak: temporary folder");
    return 2;
  }
  const std::string dir = dirTemplate;
  auto cleanup = [&] { std::filesystem::remove_all(dir); };

  if (!o.replay.empty()) {
    std::ifstream in(o.replay);
    if (!in) {
      std::cerr << "vexalo-soak: cannot read " << o.replay << "\n";
      cleanup();
      return 2;
    }
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
      if (!l.empty() && l[0] != '#') lines.push_back(l);
    Outcome r = replay(lines, o.gameSeed, dir, false);
    cleanup();
    std::cout << (r.failed ? r.what.substr(1) : "no finding") << "\n";
    return r.failed ? 1 : 0;
  }

  const auto started = std::chrono::steady_clock::now();
  const long launches = (o.actions + o.perLaunch - 1) / o.perLaunch;
  std::map<pid_t, long> running;  // child -> launch
  std::set<std::string> shown;
  long next = 0, done = 0;
  std::optional<std::pair<long, Outcome>> failure;
  while ((next < launches && !failure) || !running.empty()) {
    while (next < launches && !failure && running.size() < size_t(o.jobs)) {
      const long k = next++;
      const int actions = int(std::min<long>(o.perLaunch, o.actions - k * o.perLaunch));
      const uint64_t seed = mix(o.seed * 1'000'003 + uint64_t(k));
      running[spawn(tempFile(dir, int(k)), false, [&](int fd) { playLaunch(seed, actions, fd); })] =
          k;
    }
    int status = 0;
    pid_t pid = ::waitpid(-1, &status, 0);
    if (pid < 0) break;
    auto it = running.find(pid);
    if (it == running.end()) continue;
    const long k = it->second;
    running.erase(it);
    Outcome r = outcome(status, tempFile(dir, int(k)));
    ::unlink(tempFile(dir, int(k)).c_str());
    ++done;
    if (r.failed) {
      if (!failure || k < failure->first) failure = std::make_pair(k, std::move(r));
      continue;
    }
    if (!r.lines.empty() && r.lines.back().rfind("!shown", 0) == 0) {
      std::istringstream names(r.lines.back().substr(6));
      for (std::string n; names >> n;) shown.insert(n);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  if (failure) {
    const long k = failure->first;
    const uint64_t seed = mix(o.seed * 1'000'003 + uint64_t(k));
    Outcome& r = failure->second;
    std::cout << "vexalo-soak: seed " << o.seed << ", launch " << k << " (game seed " << seed
              << "), line " << r.lines.size() << ": " << r.what.substr(1) << "\n";
    std::vector<std::string> shortest = shrink(r.lines, seed, kind(r.what), dir, o.shrinkSeconds);
    Outcome last = replay(shortest, seed, dir, false);
    std::cout << "the shortest action list found (" << shortest.size() << " of " << r.lines.size()
              << " lines) fails with: " << last.what.substr(1) << "\n"
              << "replay: vexalo-soak --replay FILE --game-seed " << seed
              << " (or vexalo-sim --seed " << seed << " FILE)\n";
    for (const std::string& l : shortest) std::cout << l << "\n";
    cleanup();
    return 1;
  }
  std::string missing;
  const std::vector<std::string> scenes = Session(sessionOptions(1)).stage.content().sceneNames();
  size_t unseen = 0;
  for (const std::string& sc : scenes)
    if (!shown.count(sc) && ++unseen <= 12) missing += " " + sc;
  if (unseen > 12) missing += " …";
  std::printf(
      "vexalo-soak: %ld actions in %ld launches, seed %llu, %.1f s: no finding; "
      "%zu of %zu scenes shown%s%s\n",
      o.actions, launches, static_cast<unsigned long long>(o.seed), seconds, shown.size(),
      scenes.size(), missing.empty() ? "" : ", not shown:", missing.c_str());
  cleanup();
  return 0;
}
