// vexalo-sim [options] SCRIPT: plays one launch of the game on the headless host as a script
// says, and checks what it shows (`vexalo-sim --help` lists the options and the commands).
#include <chrono>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "apps/simscript.h"
#include "ranking/ticket.h"
#include "replay/replay.h"
#ifdef VEXALO_SCREENSHOTS
#include "platform/sdl/raster.h"
#endif
#ifdef VEXALO_LIVE_HTTP
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sdl/services.h"

namespace {

// The desktop's HTTP client, counting what is under way so that a script can wait for answers.
class LiveHttp final : public vx::Http {
 public:
  void post(const std::string& url, const std::string& body,
            std::function<void(const vx::HttpResponse&)> done) override {
    ++pending_;
    curl_.post(url, body, [this, done](const vx::HttpResponse& r) {
      --pending_;
      if (done) done(r);
    });
  }
  size_t poll() {
    curl_.deliver();
    return pending_;
  }
  // One request, waited for.
  vx::HttpResponse postAndWait(const std::string& url, const std::string& body) {
    vx::HttpResponse got;
    bool done = false;
    post(url, body, [&](const vx::HttpResponse& r) { got = r, done = true; });
    while (!done) {
      poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
  }

 private:
  vx::sdl::CurlHttp curl_;
  size_t pending_ = 0;
};

}  // namespace
#endif

namespace {

// The program's options: the flags of a script's launch, and the flags that do a thing alone.
struct Flag {
  const char* name;
  const char* value;    // the value it takes, or null
  const char* meaning;  // for a flag that does a thing alone
};
constexpr Flag kPlayFlags[] = {
    {"--store", "DIR", nullptr},     {"--seed", "N", nullptr},
    {"--settings", "FILE", nullptr}, {"--live-http", nullptr, nullptr},
    {"--ticket", "URL", nullptr},    {"--watch-draws", nullptr, nullptr},
    {"--record", "FILE", nullptr},
};
constexpr Flag kAloneFlags[] = {
    {"--replay", "FILE",
     "a run record, or the submit body that --record wrote: where its replay stands"},
    {"--replay-any-build", "FILE", "the same for a record of any build, and what it submitted"},
    {"--commands-markdown", nullptr, "the table of script commands, as docs/SIMSCRIPT.md shows it"},
    {"--tracks-json", nullptr, "the language tracks, as JSON, for tests outside the C++"},
    {"--help", nullptr, "this usage"},
};

// The usage: how the program is called, one way a line.
std::string synopsis() {
  std::string play = "usage: vexalo-sim";
  for (const Flag& f : kPlayFlags)
    play += std::string(" [") + f.name + (f.value ? std::string(" ") + f.value : "") + "]";
  std::string out = play + " SCRIPT|-\n";
  for (const Flag& f : kAloneFlags)
    out += std::string("       vexalo-sim ") + f.name +
           (f.value ? std::string(" ") + f.value : "") + "   (" + f.meaning + ")\n";
  return out;
}

int usage(std::ostream& out, int code) {
  out << synopsis() << "\nSCRIPT: one command a line (docs/SIMSCRIPT.md):\n"
      << vexalo::commandsText();
  return code;
}
int usage() {
  return usage(std::cerr, 2);
}

// The track table (platform/runtime/tracks.h), for the tests
// that drive the game from outside (the browser's): {"tracks": [{"code": "en", "htmlLang": "en",
// "startControl": "btEnglish", "sceneSuffix": "ENGLISH", "renamed": {"Inicio": "Start", ...}},
// ...], "sharedScene": "Startup"}.
std::string tracksJson() {
  nlohmann::ordered_json tracks = nlohmann::ordered_json::array();
  for (const vx::TrackRow& t : vx::kTracks) {
    nlohmann::ordered_json renamed = nlohmann::ordered_json::object();
    for (const auto& [base, name] : t.renamed)
      if (!base.empty()) renamed[std::string(base)] = name;
    tracks.push_back({{"code", t.code},
                      {"htmlLang", t.htmlLang},
                      {"startControl", t.startControl},
                      {"sceneSuffix", t.sceneSuffix},
                      {"renamed", renamed}});
  }
  return nlohmann::ordered_json{{"tracks", tracks}, {"sharedScene", vx::kSharedScene}}.dump(1) +
         "\n";
}

// The run record in a file: the record itself, or the form body of a ranking submit (what
// --record writes), whose PlayerRun field it is.
std::string runOf(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (!text.starts_with("PlayerName=") && text.find("&PlayerRun=") == std::string::npos)
    return text;
  std::istringstream fields(text);
  for (std::string field; std::getline(fields, field, '&');)
    if (field.starts_with("PlayerRun=")) return field.substr(field.find('=') + 1);
  return {};  // a submit without its run
}

}  // namespace

int main(int argc, char** argv) {
  vexalo::Session::Options o;
  o.launch = false;  // the script's set-up lines come first
  std::string script;
  std::string record;  // where the form body of the game's ranking submit goes
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--store") {
      const char* v = value();
      if (!v) return usage();
      o.storeDir = v;
    } else if (a == "--seed") {
      const char* v = value();
      if (!v) return usage();
      o.seed = std::strtoull(v, nullptr, 10);
    } else if (a == "--settings") {
      const char* v = value();
      if (!v) return usage();
      std::ifstream f(v);
      std::stringstream ss;
      ss << f.rdbuf();
      std::string error;
      if (!f || !o.settings.parse(ss.str(), error)) {
        std::cerr << (f ? error : std::string("cannot read ") + v) << "\n";
        return 2;
      }
    } else if (a == "--replay" || a == "--replay-any-build") {
      // A run record (as a game's submit carries it) played again: where the game stood.
      const char* v = value();
      if (!v) return usage();
      std::ifstream f(v, std::ios::binary);
      std::stringstream text;
      text << f.rdbuf();
      std::string run = runOf(text.str());
      if (f && run.empty()) {
        std::cerr << v << ": no run record in it (a submit without PlayerRun, or nothing)\n";
        return 2;
      }
      const bool anyBuild = a == "--replay-any-build";
      const vexalo::ReplayResult r = vexalo::replayRun(run, {.setUp = true, .anyBuild = anyBuild});
      if (!f || !r.record) {
        std::cerr << (f ? r.refusal : std::string("cannot read ") + v) << "\n";
        return 2;
      }
      std::cout << "scene " << r.scene << "\nvidas " << r.vidas << "\nstopwatch " << r.stopwatch
                << "\n";
      if (!r.refusal.empty()) std::cout << "proves nothing: " << r.refusal << "\n";
      if (anyBuild && r.refusal.empty())
        std::cout << "submitted " << r.name << "\nscore " << r.score << "\n";
      return 0;
    } else if (a == "--help") {
      return usage(std::cout, 0);
    } else if (a == "--commands-markdown") {
      std::cout << vexalo::commandsMarkdown();
      return 0;
    } else if (a == "--tracks-json") {
      std::cout << tracksJson();
      return 0;
    } else if (a == "--watch-draws") {
      o.watchDraws = true;
    } else if (a == "--record") {
      const char* v = value();
      if (!v) return usage();
      record = v;
    } else if (a == "--ticket") {
      // A run ticket from the ranking server at URL, which the game gets as it launches.
      const char* v = value();
      if (!v) return usage();
#ifdef VEXALO_LIVE_HTTP
      static LiveHttp client;
      const vx::HttpResponse r = client.postAndWait(std::string(v) + "/phpranking/ticket.php", "");
      const std::string prefix = "ticket=";
      std::string ticket = r.body.starts_with(prefix) ? r.body.substr(prefix.size()) : "";
      ticket = ticket.substr(0, ticket.find('&'));  // the expiry follows
      if (r.status != 200 || !vexalo::Ticket::read(ticket)) {
        std::cerr << "--ticket: " << v << " gave no ticket (HTTP " << r.status << ")\n";
        return 2;
      }
      o.ticket = ticket;
#else
      std::cerr << "this build of vexalo-sim has no HTTP client\n";
      return 2;
#endif
    } else if (a == "--live-http") {
#ifdef VEXALO_LIVE_HTTP
      static LiveHttp live;
      o.liveHttp = &live;
      o.pollLiveHttp = [] { return live.poll(); };
#else
      std::cerr << "this build of vexalo-sim has no HTTP client\n";
      return 2;
#endif
    } else if (script.empty() && (a == "-" || a[0] != '-')) {
      script = a;
    } else {
      return usage();
    }
  }
  if (script.empty()) return usage();
  std::ifstream file;
  if (script != "-") {
    file.open(script);
    if (!file) {
      std::cerr << "cannot read " << script << "\n";
      return 2;
    }
  }
  try {
    vx::Content::parseBuiltIn();  // every fault named before anything plays
  } catch (const vx::ContentError& e) {
    for (const auto& p : e.problems()) std::cerr << p << "\n";
    return 2;
  }
  vexalo::Session session(o);
  vexalo::ScreenshotFn shot;
#ifdef VEXALO_SCREENSHOTS
  shot = [](vexalo::Session& s, const std::string& f, std::string& error) {
    vx::DrawList list;
    s.stage.draw(list);
    return vx::sdl::writePng(list, f, error);
  };
#endif
  const int code =
      vexalo::runScript(session, script == "-" ? std::cin : file, std::cout, std::cerr, shot);
  if (record.empty() || code != 0) return code;
  // The body of the last ranking submit, exactly as the game sent it (name, time and run).
  const std::string* body = nullptr;
  for (const auto& r : session.http.sent)
    if (r.url.ends_with("/phpranking/ranking.php")) body = &r.body;
  if (!body) {
    std::cerr << "--record: the game sent no ranking submit\n";
    return 2;
  }
  session.awaitTicketWallTime();
  std::ofstream out(record, std::ios::binary | std::ios::trunc);
  out << *body;
  if (!out.flush()) {
    std::cerr << "--record: cannot write " << record << "\n";
    return 2;
  }
  return 0;
}
