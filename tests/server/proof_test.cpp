// A time reaches the ranking only with the run that made it, played through a ticket of the
// ranking: whole games played by the game's headless session are ranked by the real server, and
// every forged, changed, cut or copied run is refused with its reason.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "apps/simscript.h"
#include "balancer.h"
#include "director/director.h"
#include "harness.h"
#include "levels/catalogue/catalogue.h"
#include "platform/runtime/run_record.h"
#include "postgres.h"
#include "ranking/answers.h"
#include "server/tickets.h"

namespace vexalo::test {
namespace {

// Binary mode keeps the bytes as they are. A file that can't be opened gives an empty string and
// no failure here, so a missing script or record shows up later, in the caller's checks.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The whole games of tests/sim, one a track.
constexpr const char* kWholeGames[] = {"english", "portuguese", "spanish"};

// The whole game `game` (whole-game-GAME.sim), sent to the ranking under `name` instead of
// leaving the win scene; empty when its script cannot be read or never leaves the win scene.
std::string wholeGame(const std::string& game, const std::string& name) {
  std::string s =
      readFile(std::string(VEXALO_SOURCE_DIR) + "/tests/sim/whole-game-" + game + ".sim");
  const size_t back = s.rfind("tap btback");
  if (back == std::string::npos) return {};
  return s.substr(0, back) + "type txtPlayerName \"" + name + "\"\ntap btrankingsubmit\n";
}

// The servers of these tests sign with this secret, so the tests can issue tickets themselves,
// at any time in the past.
const std::string kSecret = "the secret of the proof tests";
const std::vector<std::pair<std::string, std::string>> kSecretEnv{
    {"VEXALO_TICKET_SECRET", kSecret}};
constexpr int64_t kHour = 3'600'000;

std::string ticketIssued(int64_t agoMs, const std::string& secret = kSecret) {
  const server::TicketBook book(secret, std::chrono::hours(24), server::kTicketSlack);
  return book.issue(server::TicketBook::nowMs() - agoMs);
}

// The form body of the script's ranking submit, the game played by the headless session: with
// `ticket` given as from the server at launch, and the draws watched on the screen unless the
// script's own are forced. Empty, with `error` set, when the script fails or sends no submit.
std::string playScript(const std::string& script, const std::string& ticket, bool watch,
                       std::string& error) {
  SessionOptions o;
  o.launch = false;
  o.ticket = ticket;
  o.watchDraws = watch;
  Session s(o);
  std::istringstream in(script);
  std::ostringstream out, err;
  if (int code = runScript(s, in, out, err)) {
    error = "the script stopped (exit " + std::to_string(code) + "): " + err.str();
    return {};
  }
  for (const auto& r : s.http.sent)
    if (r.url.ends_with("/phpranking/ranking.php")) return r.body;
  error = "the game sent no ranking submit";
  return {};
}

std::string played(const std::string& script, const std::string& ticket, bool watch = true) {
  std::string error, body = playScript(script, ticket, watch, error);
  EXPECT_EQ(error, "");
  return body;
}

// text() joins the fields without encoding them, so a test that changes the name or score must put
// in an already encoded value, as the cases below do with formEncode.
struct Body {
  std::string name, score, run;  // as sent: name and score form-encoded, the run as it is
  std::string text() const {
    return "PlayerName=" + name + "&PlayerScore=" + score + "&PlayerRun=" + run;
  }
};

Body split(const std::string& body) {
  Body b;
  std::stringstream in(body);
  std::string pair;
  // Cuts at the first `=` and decodes nothing, so the fields go back out byte for byte through
  // text(). A key other than the two named ones lands in `run`.
  while (std::getline(in, pair, '&')) {
    auto eq = pair.find('=');
    std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
    (key == "PlayerName" ? b.name : key == "PlayerScore" ? b.score : b.run) = value;
  }
  return b;
}

// The run, changed.
std::string changed(const std::string& run, const std::function<void(vx::RunRecord&)>& change) {
  // The record goes through the real decoder and encoder, so the result is still readable and a
  // refusal is about what it says, not about its form.
  std::string error;
  auto r = vx::decodeRun(run, error);
  EXPECT_TRUE(r) << error;
  change(*r);
  return vx::encodeRun(*r);
}

// The same game with its first touch `frames` frames later: another play of the same time.
std::string later(const std::string& run, uint64_t frames) {
  return changed(run, [&](vx::RunRecord& r) { r.events.front().frames += frames; });
}

// Gives 0 when no answer came, which matches no HTTP status, so a dropped connection fails the
// caller's comparison.
int status(Connection& c, const std::string& body) {
  auto r = c.request(post("/phpranking/ranking.php", body));
  return r ? r->status : 0;
}

// Games made once for the whole suite, each with a ticket issued an hour ago. A game that cannot
// be made fails every test of the suite, naming why (a failure in SetUpTestSuite itself would
// only mark them skipped).
class Proof : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto make = [](const char* what, const std::string& script, bool watch = true) {
      std::string error, body;
      if (script.empty())
        error = "its script (tests/sim/whole-game-*.sim) cannot be read or has no tap btback";
      else
        body = playScript(script, ticketIssued(kHour), watch, error);
      if (!error.empty()) broken_ += std::string(what) + ": " + error + "\n";
      return new Body(split(body));
    };
    english_ = make("the English whole game", wholeGame("english", "Ana"));
    portuguese_ = make("the Portuguese whole game", wholeGame("portuguese", "Zé & Cia"));
    // Forced draws in a game long enough to pass for human.
    std::string slow = wholeGame("english", "Ana");
    const std::string fase1 = "expect scene fase1ENGLISH\n";
    if (slow.find(fase1) != std::string::npos)
      slow.insert(slow.find(fase1) + fase1.size(), "wait 40000\n");
    for (const std::string line : {"expect text txtPlayerScore", "expect store tempofinal"})
      if (const size_t at = slow.find(line); at != std::string::npos)
        slow.erase(at, slow.find('\n', at) + 1 - at);
    forced_ = make("the slow game with forced draws", slow, false);
  }
  static void TearDownTestSuite() {
    delete english_;
    delete portuguese_;
    delete forced_;
  }
  void SetUp() override {
    if (!broken_.empty()) FAIL() << "the suite's games could not be made:\n" << broken_;
  }
  static std::string broken_;  // why the suite's games could not be made, or empty
  // Submits of `count` plays of the forced game (another play each, to a server that takes
  // set-up steps), each on a connection of its own.
  static std::vector<std::unique_ptr<Connection>> sendPlays(const ServerProcess& server,
                                                            int count) {
    std::vector<std::unique_ptr<Connection>> conns;
    for (int i = 0; i < count; ++i) {
      Body b = *forced_;
      b.run = later(b.run, uint64_t(i + 1));
      conns.push_back(std::make_unique<Connection>(server.port()));
      EXPECT_TRUE(conns.back()->send(post("/phpranking/ranking.php", b.text())));
    }
    return conns;
  }
  static Body* english_;
  static Body* portuguese_;
  static Body* forced_;  // the script's own draws forced
  TempDir dir;
};
std::string Proof::broken_;
Body* Proof::english_ = nullptr;
Body* Proof::portuguese_ = nullptr;
Body* Proof::forced_ = nullptr;

TEST_F(Proof, WholeGamesOfBothTracksAreRankedAndTheSubmittersFetchShowsTheirEntry) {
  ServerProcess server(dir.path(), {kProofRequired}, kSecretEnv);
  Connection a(server.port());
  auto first = a.request(post("/phpranking/ranking.php", english_->text()));
  ASSERT_EQ(first->status, 200) << first->body;
  // The game fetches page 1 while its submit is still being replayed: the fetch waits for it.
  Connection submit(server.port()), page(server.port());
  ASSERT_TRUE(submit.send(post("/phpranking/ranking.php", portuguese_->text())));
  // The game's fetch follows its submit; a replay takes far longer than this.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto got = rows(fetch(page));
  auto answer = submit.read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200) << answer->body;
  ASSERT_EQ(got.size(), 2u);
  std::map<std::string, std::string> byName(got.begin(), got.end());
  EXPECT_EQ(byName["Ana"], (*decodeAnswer("t=" + english_->score))["t"]);
  EXPECT_EQ(byName["Zé & Cia"], (*decodeAnswer("t=" + portuguese_->score))["t"]);
}

// A ranked run is kept with its entry: the ranking page links it, its run is handed out up to
// the submit (what a watcher sees), and the site's watch page is sent for it.
TEST_F(Proof, ARankedRunIsKeptAndCanBeWatchedFromTheRankingPage) {
  std::filesystem::create_directories(dir.path() / "site");
  std::ofstream(dir.path() / "site" / "watch.html") << "<!doctype html><p>watch</p>\n";
  ServerProcess server(dir.path() / "data",
                       {kProofRequired, "--static", (dir.path() / "site").string()}, kSecretEnv);
  Connection c(server.port());
  ASSERT_EQ(status(c, english_->text()), 200);
  auto page = c.request("GET /ranking HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(page);
  const std::regex link(R"re(<a href="watch\?run=([0-9]+)">)re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page->body, m, link)) << page->body;
  const std::string id = m[1];

  auto run = c.request("GET /ranking/run?id=" + id + " HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(run);
  ASSERT_EQ(run->status, 200) << run->body;
  auto form = decodeAnswer(run->body);
  ASSERT_TRUE(form);
  EXPECT_EQ((*form)["name"], "Ana");
  EXPECT_EQ((*form)["time"], (*decodeAnswer("t=" + english_->score))["t"]);
  EXPECT_EQ((*form)["rank"], "1");
  EXPECT_EQ((*form)["run"], english_->run);
  EXPECT_EQ(form->count("files"), 1u);
  EXPECT_EQ((*form)["files"], "") << "a run of the server's own build plays with the site's code";
  // Every event but the submit's own touch: the finger goes down on the submit, and the watch
  // ends before it lifts.
  std::string error;
  auto record = vx::decodeRun(english_->run, error);
  ASSERT_TRUE(record) << error;
  EXPECT_EQ((*form)["shown"], std::to_string(record->events.size() - 1));

  auto watch = c.request("GET /watch?run=" + id + " HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(watch);
  EXPECT_EQ(watch->status, 200);
  EXPECT_EQ(watch->body, "<!doctype html><p>watch</p>\n");
  EXPECT_EQ(watch->header("link"),
            "<ranking/run?id=" + id + ">; rel=preload; as=fetch; crossorigin")
      << "the run is asked for beside the page's script";
  const std::string csp = watch->header("content-security-policy");
  const auto script = csp.find("script-src");
  ASSERT_NE(script, std::string::npos) << csp;
  EXPECT_EQ(csp.substr(script, csp.find(';', script) - script),
            "script-src 'self' 'wasm-unsafe-eval'")
      << "the page's own files, never a script written into it";

  // The run stays with its entry across a restart.
  ASSERT_EQ(server.terminate(), 0);
  ServerProcess again(dir.path() / "data", {kProofRequired}, kSecretEnv);
  Connection d(again.port());
  auto kept = d.request("GET /ranking/run?id=" + id + " HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(kept);
  EXPECT_EQ((*decodeAnswer(kept->body))["run"], english_->run);
}

// A program, or a shell script, filed as a verifier in `dir` under `build`.
void fileVerifier(const std::filesystem::path& dir, const std::string& build,
                  const std::filesystem::path& program) {
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(program, dir / build,
                             std::filesystem::copy_options::overwrite_existing);
}
void scriptVerifier(const std::filesystem::path& dir, const std::string& build,
                    const std::string& shellScript) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / build) << "#!/bin/sh\n" << shellScript << "\n";
  std::filesystem::permissions(dir / build, std::filesystem::perms::owner_all);
}

// A game of this build, won before a deploy, is ranked by the next build's server, which keeps
// this build's verifier; a run of a build whose verifier is gone, or whose verifier is not what
// it says, breaks or hangs, gets its reason, and the server goes on.
TEST_F(Proof, ARunOfAnEarlierBuildIsRankedByALaterServerWithThatBuildsVerifier) {
  const std::string earlier = vx::buildIdText(vx::buildId());
  const auto verifiers = dir.path() / "verifiers";
  fileVerifier(verifiers, earlier, std::filesystem::path(VEXALO_VERIFIER));
  ServerProcess next(dir.path() / "data",
                     {kProofRequired, "--rate-limit", "0", "--verifiers", verifiers.string(),
                      "--verifier-deadline", "2000"},
                     kSecretEnv, true, 0, VEXALO_NEXT_SERVER);
  ASSERT_NE(
      next.log().find("verifiers of earlier builds in " + verifiers.string() + ": " + earlier),
      std::string::npos)
      << next.log();
  Connection c(next.port());
  auto ranked = c.request(post("/phpranking/ranking.php", english_->text()));
  ASSERT_TRUE(ranked);
  ASSERT_EQ(ranked->status, 200) << ranked->body << next.log();
  ASSERT_EQ(status(c, portuguese_->text()), 200) << "a second run on the same verifier";

  // Builds the server cannot verify: each named in the record of a play of its own.
  const std::string hangs = "00000000000000a1", crashes = "00000000000000a2",
                    liar = "00000000000000a3", junk = "00000000000000a4";
  const std::string greet = "printf '22\\nbuild=%s' ";
  scriptVerifier(verifiers, hangs, greet + hangs + "; exec sleep 30");
  scriptVerifier(verifiers, crashes, greet + crashes + "; head -c 1 >/dev/null; kill -SEGV $$");
  fileVerifier(verifiers, liar, std::filesystem::path(VEXALO_VERIFIER));
  scriptVerifier(verifiers, junk, "echo not a verifier");
  const struct {
    std::string build;
    int status;
    std::string reason;
  } cases[] = {
      {hangs, 422,
       "the run could not be replayed: its build's verifier did not answer in time (stopped by "
       "the server)"},
      {crashes, 422,
       "the run could not be replayed: its build's verifier stopped (killed by signal 11)"},
      {liar, 503, "the verifier of the record's build cannot run now, try again later"},
      {junk, 503, "the verifier of the record's build cannot run now, try again later"},
      {"00000000000000a5", 422, "the record is of another build of the game"},
  };
  for (const auto& k : cases) {
    Body b = *english_;
    b.run = changed(b.run, [&](vx::RunRecord& r) {
      for (size_t i = 0; i < r.build.size(); ++i)
        r.build[i] = uint8_t(std::stoi(k.build.substr(i * 2, 2), nullptr, 16));
    });
    auto r = c.request(post("/phpranking/ranking.php", b.text()));
    ASSERT_TRUE(r) << k.build;
    EXPECT_EQ(r->status, k.status) << k.build;
    EXPECT_EQ(r->body, k.reason + "\n") << k.build;
  }
  EXPECT_NE(next.log().find("is the verifier of build " + earlier + ", not " + liar),
            std::string::npos)
      << "the operator is told what is wrong";

  // The operator retires the earlier build: its runs are refused from then on.
  std::filesystem::remove(verifiers / earlier);
  Body again = *english_;
  again.run = later(again.run, 1);
  auto retired = c.request(post("/phpranking/ranking.php", again.text()));
  ASSERT_TRUE(retired);
  EXPECT_EQ(retired->status, 422);
  EXPECT_EQ(retired->body, "the record is of another build of the game\n");

  auto got = rows(fetch(c));
  ASSERT_EQ(got.size(), 2u) << "the two runs of the earlier build, nothing else";
}

// The watch page of a run of an earlier build is told where that build's code is: the files kept
// beside its verifier, served under /builds/<identity>/ from memory, for a year, by the strict
// identity and a plain file name only; once the build's folder is gone it is told none is kept.
TEST_F(Proof, AnEarlierBuildsWatchFilesAreServedByItsStrictIdentityUntilRetired) {
  const std::string earlier = vx::buildIdText(vx::buildId());
  const auto verifiers = dir.path() / "verifiers";
  fileVerifier(verifiers, earlier, std::filesystem::path(VEXALO_VERIFIER));
  const auto kept = verifiers / (earlier + ".watch");
  std::filesystem::create_directories(kept);
  const std::string manifest = "{\"build\": \"" + earlier +
                               "\", \"code\": \"player.0123456789.js\", \"wasm\": "
                               "\"player.0123456789.wasm\"}\n";
  std::ofstream(kept / "watch-code.json") << manifest;
  std::ofstream(kept / "player.0123456789.js") << "// the earlier build's player\n";
  // Outside the build's folder: never reachable through a /builds/ path.
  std::ofstream(verifiers / "secret.txt") << "not a build's file\n";
  std::filesystem::create_directories(dir.path() / "site");
  std::ofstream(dir.path() / "site" / "watch.html") << "<!doctype html><p>watch</p>\n";
  ServerProcess next(dir.path() / "data",
                     {kProofRequired, "--rate-limit", "0", "--verifiers", verifiers.string(),
                      "--static", (dir.path() / "site").string()},
                     kSecretEnv, true, 0, VEXALO_NEXT_SERVER);
  EXPECT_NE(next.log().find(": " + earlier + "; watch files of " + earlier), std::string::npos)
      << next.log();
  Connection c(next.port());
  ASSERT_EQ(status(c, english_->text()), 200) << next.log();
  std::string id;  // the run's, on the ranking page
  auto runOf = [&] {
    auto page = c.request("GET /ranking HTTP/1.1\r\nHost: x\r\n\r\n");
    std::smatch m;
    std::regex_search(page->body, m, std::regex(R"re(watch\?run=([0-9]+))re"));
    id = m[1].str();
    auto run = c.request("GET /ranking/run?id=" + id + " HTTP/1.1\r\nHost: x\r\n\r\n");
    return *decodeAnswer(run->body);
  };
  auto get = [&](const std::string& target, const std::string& more = "") {
    return *c.request("GET " + target + " HTTP/1.1\r\nHost: x\r\n" + more + "\r\n");
  };
  const std::string prefix = "/builds/" + earlier + "/";
  auto form = runOf();
  ASSERT_EQ(form.count("files"), 1u);
  EXPECT_EQ(form["files"], prefix.substr(1));
  // Its watch page's browser fetches the run and that build's player beside the page's script.
  const std::string link = get("/watch?run=" + id).header("link");
  EXPECT_NE(link.find("<" + prefix.substr(1) + "player.0123456789.js>; rel=preload; as=script"),
            std::string::npos)
      << link;

  auto code = get(prefix + "watch-code.json");
  EXPECT_EQ(code.status, 200);
  EXPECT_EQ(code.body, manifest);
  EXPECT_EQ(code.header("cache-control"), "public, max-age=31536000, immutable")
      << "a build's files never change under its identity";
  EXPECT_EQ(
      get(prefix + "watch-code.json", "If-None-Match: " + code.header("etag") + "\r\n").status,
      304);
  EXPECT_EQ(get(prefix + "player.0123456789.js").header("content-type"),
            "text/javascript; charset=utf-8");

  std::string upper = earlier;
  for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  const struct {
    std::string target;
    int status;
  } cases[] = {
      {"/builds/" + upper + "/watch-code.json", 403},
      {"/builds/" + earlier.substr(0, 15) + "/watch-code.json", 403},
      {"/builds/" + earlier + "0/watch-code.json", 403},
      {"/builds/../secret.txt", 403},
      {prefix + "../secret.txt", 403},
      {prefix + "..%2fsecret.txt", 403},
      {prefix + "%2e%2e/secret.txt", 403},
      {prefix + ".hidden", 403},
      {prefix, 403},
      {"/builds/" + earlier, 403},
      {"/builds/0000000000000000/watch-code.json", 404},  // a build not kept
      {prefix + "missing.js", 404},
  };
  for (const auto& k : cases) EXPECT_EQ(get(k.target).status, k.status) << k.target;
  auto posted = c.request(post(prefix + "watch-code.json", "x"));
  EXPECT_EQ(posted->status, 405);

  // A new copy of the folder put in its place (as a deploy does) is read anew.
  const auto copy = verifiers / ("." + earlier + ".watch.new");
  std::filesystem::copy(kept, copy);
  std::ofstream(copy / "watch-code.json") << "{}\n";
  std::filesystem::remove_all(kept);
  std::filesystem::rename(copy, kept);
  EXPECT_EQ(get(prefix + "watch-code.json").body, "{}\n");

  // Retired: its files removed. Its run stays ranked; its watch page is told none can play it.
  std::filesystem::remove_all(kept);
  EXPECT_EQ(get(prefix + "watch-code.json").status, 404);
  form = runOf();
  EXPECT_EQ(form.count("files"), 0u);
  EXPECT_EQ(form["run"], english_->run);
}

// A player who left a first game on its first level for five minutes, lost it and then won the
// next one in less: the first game's stopwatch passed the time claimed, and the
// launch is still ranked with the game it won. Its final time is the claim, no more.
TEST_F(Proof, AWinAfterALongerLostGameOfTheSameLaunchIsRanked) {
  const std::string whole = wholeGame("english", "Ana");
  const size_t play = whole.find("tap BtComecar");
  ASSERT_NE(play, std::string::npos);
  // A wrong answer for every life, and one more that loses.
  std::string lose;
  for (int i = 0; i <= vexalo::kLives; ++i)
    lose += std::string("tap ") +
            (i % 3 == 0   ? "wrong"
             : i % 3 == 1 ? "wrong2"
                          : "wrong3") +
            "\nwait 600\n";
  const std::string script = "http answer \"ticket=" + ticketIssued(kHour) + "\"\n" +
                             "en\nexpect scene Start\ntap BtComecar\nwait 2800\n"
                             "expect scene fase1ENGLISH\nwait 300000\n" +
                             lose +
                             "expect scene PerdeuENGLISH\nwait 1000\ntap OkPerdedor\n"
                             "expect scene Start\nwait 1000\n" +
                             whole.substr(play);
  const Body b = split(played(script, ticketIssued(kHour)));
  ASSERT_FALSE(b.run.empty());
  const std::string claimed = (*decodeAnswer("t=" + b.score))["t"];
  ASSERT_LT(claimed, "08 : 20 : 00") << "the game won is shorter than the one lost (300 s)";

  ServerProcess server(dir.path(), {kProofRequired, "--rate-limit", "0"}, kSecretEnv);
  Connection c(server.port());
  auto ranked = c.request(post("/phpranking/ranking.php", b.text()));
  ASSERT_TRUE(ranked);
  EXPECT_EQ(ranked->status, 200) << ranked->body << claimed;
  // A tick less than its final time still stops at the win it claims.
  Body less = b;
  const int ticks = std::stoi(claimed.substr(0, 2)) * 3600 + std::stoi(claimed.substr(5, 2)) * 60 +
                    std::stoi(claimed.substr(10, 2)) - 1;
  char tickLess[16];
  std::snprintf(tickLess, sizeof tickLess, "%02d : %02d : %02d", ticks / 3600, ticks / 60 % 60,
                ticks % 60);
  less.score = formEncode(tickLess);
  less.name = "Eve";
  auto refused = c.request(post("/phpranking/ranking.php", less.text()));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 422);
  EXPECT_NE(refused->body.find("passes the time it claims"), std::string::npos) << refused->body;
  EXPECT_EQ(rows(fetch(c)).size(), 1u);
}

TEST_F(Proof, ForgedChangedCutOrCopiedRunsAreRefusedWithTheirReasonAndNothingOfThemIsRanked) {
  ServerProcess server(dir.path(), {kProofRequired, "--rate-limit", "0"}, kSecretEnv);
  Connection c(server.port());
  ASSERT_EQ(status(c, english_->text()), 200);
  Session lost;  // a game lost at its first level
  {
    std::istringstream in(readFile(std::string(VEXALO_SOURCE_DIR) + "/tests/sim/lose-english.sim"));
    std::ostringstream out, err;
    ASSERT_EQ(runScript(lost, in, out, err), 0) << err.str();
  }
  const std::string gotoRun =
      split(played("en\ngoto GanhouENGLISH\nwait 500\ntype txtPlayerName \"Ana\"\n"
                   "tap btrankingsubmit\n",
                   ticketIssued(kHour)))
          .run;
  auto with = [](Body b, auto change) {
    change(b);
    return b.text();
  };
  auto withTicket = [](const std::string& ticket) {
    return split(played(wholeGame("english", "Ana"), ticket)).text();
  };
  // The final time, a tick less and a tick more.
  const std::string claimed = (*decodeAnswer("t=" + english_->score))["t"];
  const int ticks = std::stoi(claimed.substr(0, 2)) * 3600 + std::stoi(claimed.substr(5, 2)) * 60 +
                    std::stoi(claimed.substr(10, 2)) - 1;
  char tickLess[16];
  std::snprintf(tickLess, sizeof tickLess, "%02d : %02d : %02d", ticks / 3600, ticks / 60 % 60,
                ticks % 60);
  char tickMore[16];
  std::snprintf(tickMore, sizeof tickMore, "%02d : %02d : %02d", (ticks + 2) / 3600,
                (ticks + 2) / 60 % 60, (ticks + 2) % 60);
  // A finger pressed twice 20 ms apart in the first level, a fair while after it appeared.
  std::string twice;
  {
    SessionOptions o;
    o.ticket = ticketIssued(kHour);
    Session g(o);
    std::string error;
    ASSERT_TRUE(g.tap("btEnglish", error)) << error;
    g.wait(500);
    ASSERT_TRUE(g.tap("BtComecar", error)) << error;
    g.wait(4000);
    g.tapAt({20, 780});
    g.wait(20);
    g.tapAt({20, 780});
    twice = g.stage.recordText();
  }
  const Body& e = *english_;
  const std::string levels = std::to_string(vexalo::levelCount());
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::string why;  // in the answer
    // ...and in the answer to the same submit from a game of the Portuguese and of the Spanish
    // track: a play the ranking holds already, and what is refused before the body is read
    // (which names the track), are answered in English.
    std::array<std::string, 2> told;
  } cases[] = {
      {"the time one tick less",
       with(e, [&](Body& b) { b.score = formEncode(tickLess); }),
       422,
       "passes the time it claims",
       {"passa do tempo informado", "pasa del tiempo declarado"}},
      {"the time one tick more",
       with(e, [&](Body& b) { b.score = formEncode(tickMore); }),
       422,
       "final time is",
       {"o tempo final da partida \u00e9", "el tiempo final de la partida es"}},
      {"the name changed",
       with(e, [](Body& b) { b.name = "Eve"; }),
       422,
       "name",
       {"o nome na partida n\u00e3o \u00e9 o PlayerName",
        "el nombre de la partida no es PlayerName"}},
      {"the submit's touch moved",
       with(e,
            [](Body& b) {
              b.run = changed(b.run, [](vx::RunRecord& r) {
                for (size_t i = r.events.size() - 2; i < r.events.size(); ++i)
                  r.events[i].hx += 2000;
              });
            }),
       422,
       "does not reach",
       {"n\u00e3o chega a um envio ao ranking", "no llega a un env\u00edo al ranking"}},
      {"the language's touch dropped",
       with(e,
            [](Body& b) {
              b.run = changed(b.run, [](vx::RunRecord& r) {
                auto first = std::find_if(r.events.begin(), r.events.end(), [](auto& ev) {
                  return ev.kind == vx::RunKind::FingerDown;
                });
                r.events.erase(first, first + 2);  // its press and release
              });
            }),
       422,
       "does not reach",
       {"n\u00e3o chega a um envio ao ranking", "no llega a un env\u00edo al ranking"}},
      {"another build",
       with(e, [](Body& b) { b.run = changed(b.run, [](vx::RunRecord& r) { r.build[0] ^= 1; }); }),
       422,
       "another build",
       {"outra vers\u00e3o do jogo", "otra versi\u00f3n del juego"}},
      {"cut short",
       with(e, [](Body& b) { b.run.resize(b.run.size() / 2); }),
       400,
       "not a run",
       {"n\u00e3o \u00e9 uma partida gravada: o registro",
        "no es una partida grabada: el registro"}},
      {"garbage",
       with(e, [](Body& b) { b.run = "not+a+record"; }),
       400,
       "not a run",
       {"n\u00e3o \u00e9 uma partida gravada: o registro",
        "no es una partida grabada: el registro"}},
      {"its seed written as a longer varint",
       with(e,
            [](Body& b) {
              std::string bytes = *vx::unbase64url(b.run);
              ASSERT_EQ(bytes[9], '\x01');  // the launch's seed, 1
              b.run = vx::base64url(bytes.replace(9, 1, std::string("\x81\x00", 2)));
            }),
       400,
       "one encoding",
       {"o registro n\u00e3o est\u00e1 na sua \u00fanica codifica\u00e7\u00e3o",
        "el registro no est\u00e1 en su \u00fanica codificaci\u00f3n"}},
      {"a lost game",
       with(e, [&](Body& b) { b.run = lost.stage.recordText(); }),
       422,
       "ticket",
       {"n\u00e3o tinha bilhete deste ranking", "no ten\u00eda boleto de este ranking"}},
      {"a run shown the win by goto",
       with(e, [&](Body& b) { b.run = gotoRun; }),
       422,
       "set-up steps",
       {"passos de prepara\u00e7\u00e3o de teste", "pasos de preparaci\u00f3n de prueba"}},
      {"the draws forced",
       forced_->text(),
       422,
       "forced random draws",
       {"for\u00e7ou sorteios", "forz\u00f3 sorteos"}},
      {"the scripted player's 12.4 s",
       with(*forced_, [](Body& b) { b.score = formEncode("00 : 20 : 36"); }),
       422,
       "no one plays the " + levels + " levels in under 60 s",
       {"ningu\u00e9m joga as " + levels + " fases em menos de 60 s",
        "nadie juega los " + levels + " niveles en menos de 60 s"}},
      {"a scripted player that waits for nothing",
       with(e,
            [&](Body& b) {
              b.run = changed(forced_->run, [](vx::RunRecord& r) { r.draws.clear(); });
            }),
       422,
       "twice 0 ms apart",
       {"com 0 ms de intervalo", "con 0 ms de diferencia"}},
      {"a finger pressed twice 20 ms apart",
       with(e, [&](Body& b) { b.run = twice; }),
       422,
       "pressed one finger twice 20 ms apart in fase1",
       {"tocou duas vezes com o mesmo dedo, com 20 ms de intervalo (Fase 1)",
        "toc\u00f3 dos veces con el mismo dedo, con 20 ms de diferencia (Nivel 1)"}},
      {"a finger that jumps across the stage",
       with(e,
            [](Body& b) {
              b.run = changed(b.run, [](vx::RunRecord& r) {
                for (auto& ev : r.events)
                  if (ev.kind == vx::RunKind::FingerMove) {
                    ev.hx += 4000;
                    break;
                  }
              });
            }),
       422,
       "px/s",
       {"moveu um dedo a", "movi\u00f3 un dedo a"}},
      {"played without a ticket",
       withTicket(""),
       422,
       "no ticket",
       {"n\u00e3o tinha bilhete deste ranking", "no ten\u00eda boleto de este ranking"}},
      {"a ticket of another ranking",
       withTicket(ticketIssued(kHour, "another secret")),
       422,
       "not one of this ranking",
       {"n\u00e3o \u00e9 deste ranking", "no es de este ranking"}},
      {"a ticket past its lifetime",
       withTicket(ticketIssued(25 * kHour)),
       422,
       "expired",
       {"o bilhete da partida expirou", "el boleto de la partida venci\u00f3"}},
      {"a game longer than the time since its ticket",
       withTicket(ticketIssued(10'000)),
       422,
       "since its ticket was issued",
       {"desde que o bilhete foi emitido", "desde que se emiti\u00f3"}},
      {"the same run twice", e.text(), 422, "already", {kAlreadyRanked, kAlreadyRanked}},
      {"the same play typed under another name",
       with(e,
            [](Body& b) {
              b.name = "Bia";
              b.run = changed(b.run, [](vx::RunRecord& r) {
                for (auto& ev : r.events)
                  if (ev.other == vx::RunOther::Text && ev.text == "Ana") ev.text = "Bia";
              });
            }),
       422,
       "already",
       {kAlreadyRanked, kAlreadyRanked}},
      {"the same game started a frame later",
       with(e, [](Body& b) { b.run = later(b.run, 1); }),
       422,
       "already",
       {kAlreadyRanked, kAlreadyRanked}},
      {"far over the size cap",
       with(e, [](Body& b) { b.run = std::string(200000, 'A'); }),
       413,
       "",
       {"request body too large", "request body too large"}},
      {"over the record's cap",
       with(e, [](Body& b) { b.run = std::string(50000, 'A'); }),
       422,
       "larger than",
       {"o registro tem mais de", "el registro tiene m\u00e1s de"}},
      {"no run at all",
       "PlayerName=Ana&PlayerScore=00+%3A+40+%3A+00",
       422,
       "PlayerRun missing",
       {"falta o PlayerRun", "falta PlayerRun"}},
  };
  for (const Case& k : cases) {
    Connection conn(server.port());
    auto r = conn.request(post("/phpranking/ranking.php", k.body));
    ASSERT_TRUE(r) << k.what;
    EXPECT_EQ(r->status, k.status) << k.what << ": " << r->body;
    EXPECT_NE(r->body.find(k.why), std::string::npos) << k.what << ": " << r->body;
    for (size_t i = 0; i < 2; ++i) {
      const char* language = i == 0 ? "pt" : "es";
      Connection again(server.port());  // a refusal before the body is read closes its own
      auto told =
          again.request(post("/phpranking/ranking.php", k.body + "&PlayerLanguage=" + language));
      ASSERT_TRUE(told) << k.what << " (" << language << ")";
      EXPECT_EQ(told->status, k.status) << k.what << " (" << language << "): " << told->body;
      EXPECT_NE(told->body.find(k.told[i]), std::string::npos)
          << k.what << " (" << language << "): " << told->body;
    }
  }
  // The access log keeps to English, whatever the players read.
  EXPECT_NE(server.log().find("\"pressed one finger twice 20 ms apart in fase1\""),
            std::string::npos);
  EXPECT_EQ(server.log().find("tocou duas vezes"), std::string::npos);
  auto got = rows(fetch(c));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, "Ana");
}

// Tickets are handed out per address at a limited pace, signed with a secret made at the first
// start and kept (readable by its owner only), so a ticket outlives a restart.
TEST(Tickets, ASecretMadeAtFirstStartSignsTicketsRateLimitedPerAddress) {
  TempDir dir;
  auto take = [](Connection& c) {
    auto r = c.request(post("/phpranking/ticket.php", ""));
    return r ? *r : Response{};
  };
  std::string first;
  {
    ServerProcess server(dir.path(), {kProofRequired, "--tickets-per-minute", "2"});
    Connection c(server.port());
    Response r = take(c);
    ASSERT_EQ(r.status, 200);
    first = (*decodeAnswer(r.body))["ticket"];
    EXPECT_EQ(take(c).status, 200);
    EXPECT_EQ(take(c).status, 429) << "a third in the same minute";
    Connection other(server.port(), "127.0.0.2");
    EXPECT_EQ(take(other).status, 200) << "another address has its own allowance";
  }
  const auto file = dir.path() / "ticket.secret";
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const server::TicketBook book(readFile(file), std::chrono::hours(24), server::kTicketSlack);
  EXPECT_EQ(book.check(first, 0, server::TicketBook::nowMs()).refusal, "");
  ServerProcess again(dir.path(), {kProofRequired});
  EXPECT_EQ(readFile(file).size(), 43u) << "kept, not made anew";
}

// Replays are fair between addresses: one address's heavy records, each idling twenty minutes on
// a menu, wait their turns behind another address's game instead of holding it up.
TEST_F(Proof, OneAddressHasOneReplayUnderWayAndTakesTurnsWithTheOthers) {
  ServerProcess server(dir.path(), {kProofRequired, "--replay-threads", "1"}, kSecretEnv);
  SessionOptions o;
  o.ticket = ticketIssued(3 * kHour);
  Session idle(o);
  idle.wait(20 * 60 * 1000);
  const std::string heavy =
      "PlayerName=Eve&PlayerScore=03+%3A+00+%3A+00&PlayerRun=" + idle.stage.recordText();
  std::vector<std::unique_ptr<Connection>> attacker;
  for (int i = 0; i < 3; ++i) {
    attacker.push_back(std::make_unique<Connection>(server.port(), "127.0.0.2"));
    ASSERT_TRUE(attacker.back()->send(post("/phpranking/ranking.php", heavy)));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // all three are in
  Connection player(server.port(), "127.0.0.3");
  auto mine = player.request(post("/phpranking/ranking.php", english_->text()));
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->status, 200) << mine->body;
  EXPECT_FALSE(attacker.back()->read(false, std::chrono::milliseconds(0)))
      << "the attacker's third replay comes after the player's";
  for (auto& c : attacker) {
    auto r = c->read(false, std::chrono::seconds(60));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422) << r->body;
  }
}

TEST_F(Proof, AFullReplayQueueAnswers503AtOnceAndLosesNothingItTookIn) {
  // A test server: each copy a frame later is another play of the forced game.
  ServerProcess server(dir.path(),
                       {"--rate-limit", "0", "--replay-threads", "1", "--replay-queue", "1"});
  constexpr int kPlays = 8;
  auto conns = sendPlays(server, kPlays);
  std::vector<int> busy;
  int stored = 0;
  for (int i = 0; i < kPlays; ++i) {
    auto r = conns[i]->read(false, std::chrono::seconds(60));
    ASSERT_TRUE(r) << i;
    if (r->status == 503)
      busy.push_back(i);
    else
      EXPECT_EQ(r->status, 200) << r->body;
    stored += r->status == 200;
  }
  EXPECT_FALSE(busy.empty()) << "one worker and a queue of one take in at most two at a time";
  Connection c(server.port());
  EXPECT_EQ(int(rows(fetch(c)).size()), stored);
  for (int i : busy) {  // sent again one by one, each is taken
    Body b = *forced_;
    b.run = later(b.run, uint64_t(i + 1));
    EXPECT_EQ(status(c, b.text()), 200);
  }
  EXPECT_EQ(int(rows(fetch(c)).size()), kPlays);
}

TEST_F(Proof, AStopWithReplaysQueuedFinishesThemOrAnswers503AndStoresOnlyWhatItAnswered200) {
  ServerProcess server(dir.path(), {"--rate-limit", "0", "--replay-threads", "1", "--replay-queue",
                                    "64", "--drain-timeout", "600"});
  constexpr int kPlays = 64;
  auto conns = sendPlays(server, kPlays);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::kill(server.pid(), SIGTERM);
  int stored = 0, refused = 0;
  for (int i = 0; i < kPlays; ++i) {
    auto r = conns[i]->read(false, std::chrono::seconds(10));
    ASSERT_TRUE(r) << i;
    EXPECT_TRUE(r->status == 200 || r->status == 503) << r->status << " " << r->body;
    stored += r->status == 200;
    refused += r->status == 503;
  }
  EXPECT_EQ(server.waitExit(std::chrono::seconds(5)), 0) << server.log();
  EXPECT_GT(stored, 0);
  EXPECT_GT(refused, 0) << "one worker cannot replay 64 runs before the cut";
  EXPECT_EQ(int(storedNames(dir.path() / "ranking.sqlite3").size()), stored);
}

TEST(Submits, OnlyTheGamesOwnPagesMaySubmitFromABrowser) {
  TempDir dir;
  const std::string body = submitBody("Ana", "01 : 00 : 00");
  struct Case {
    std::string headers;
    int code;
  };
  auto expect = [&](const std::vector<std::string>& args, const std::vector<Case>& cases) {
    ServerProcess server(dir.path(), args);
    Connection c(server.port());
    for (const auto& [headers, code] : cases) {
      auto r = c.request(post("/phpranking/ranking.php", body, headers));
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, code) << headers;
    }
  };
  expect({"--rate-limit", "0", "--cors-origin", "https://play.example"},
         {
             {"", 200},                              // no browser: the desktop game, curl
             {"Origin: http://127.0.0.1\r\n", 200},  // the page this server serves
             {"Origin: https://play.example\r\n", 200},
             {"Origin: https://evil.example\r\n", 403},
             {"Origin: null\r\n", 403},
             // Our own host under another scheme is another site.
             {"Origin: https://127.0.0.1\r\n", 403},
             {"Origin: ws://127.0.0.1\r\n", 403},
             // Only a proxy of ours tells the scheme.
             {"X-Forwarded-Proto: https\r\nOrigin: https://127.0.0.1\r\n", 403},
         });
  // Behind a TLS proxy the game's page is an https one, and a plain-http page is foreign.
  expect({"--rate-limit", "0", "--trusted-proxy", "127.0.0.1"},
         {
             {"X-Forwarded-Proto: https\r\nOrigin: https://127.0.0.1\r\n", 200},
             {"X-Forwarded-Proto: https\r\nOrigin: http://127.0.0.1\r\n", 403},
             {"Origin: http://127.0.0.1\r\n", 200},  // a plain-http proxy says nothing
         });
}

TEST(Submits, NamesThatShowNothingOrReorderTheRowAreCleaned) {
  TempDir dir;
  ServerProcess server(dir.path(), {"--rate-limit", "0"});
  Connection c(server.port());
  const std::pair<std::string, std::string> names[] = {
      {"   ", ""},
      {"\u200B\u200B\u2060", ""},
      {"\u202Eevil", "evil"},
      {"\u2066Ana\u2069 Clara", "Ana Clara"},
      {" Zé\u00A0Maria\u3000", "Zé Maria"},
      // Characters that draw nothing alone.
      {"\u00AD\u00AD", ""},                    // soft hyphens
      {"\u2800\u2800\u2800", ""},              // Braille blanks
      {"\uFE0F\uFE0E\U000E0100", ""},          // variation selectors
      {"\U000E0067\U000E0062\U000E007F", ""},  // tag characters
      {"\U0001D173\U0001D17A", ""},            // musical beams and phrases
      {"\u0301\u0308\u05B0\u064B\u20DD", ""},  // combining marks with no base
      {"\u00A0\u0301 \u0489", ""},             // a blank is no base
      // On a character they belong to it, and stay.
      {"Jose\u0301 Ana\u00ADClara", "Jose\u0301 AnaClara"},
      {"\u2764\uFE0F", "\u2764\uFE0F"},
      {"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F",
       "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},
      {"A\u2800B", "A B"},
  };
  int i = 0;
  for (const auto& [sent, stored] : names) {
    char score[16];
    std::snprintf(score, sizeof score, "00 : %02d : 00", i++);
    EXPECT_EQ(submit(c, sent, score), 200) << sent;
  }
  auto got = rows(fetch(c));
  ASSERT_EQ(got.size(), std::size(names));
  for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].first, names[k].second) << k;
}

TEST(Submits, TheSubmitLimitCountsAnIPv6Slash64AsOneAddress) {
  TempDir dir;
  // The test's own address is declared a proxy, so the forwarded address is counted; otherwise the
  // three submits would count as one client.
  ServerProcess server(dir.path(), {"--rate-limit", "1", "--trusted-proxy", "127.0.0.1"});
  Connection c(server.port());
  auto from = [&](const std::string& address, const std::string& score) {
    return submit(c, "Ana", score, "X-Forwarded-For: " + address + "\r\n");
  };
  EXPECT_EQ(from("2001:db8:1:2::1", "01 : 00 : 00"), 200);
  // A /64 is the first four groups, here 2001:db8:1:2 as in the submit before, so the allowance of
  // one is already used up.
  EXPECT_EQ(from("2001:db8:1:2:ffff::9", "01 : 00 : 01"), 429);  // the same /64
  EXPECT_EQ(from("2001:db8:1:3::1", "01 : 00 : 02"), 200);       // the next one
}

// Three servers on one PostgreSQL behind nginx set up as the README says, one killed with SIGKILL
// while players submit whole games, each played through a ticket of its own: the submits the
// dead server had in hand are ranked by a live one, no player gets a 502, and each game is
// stored exactly once (a resend of one the dead server had stored is told it is ranked already).
TEST(Balanced, GamesSubmittedWhileAServerIsKilledAreEachRankedOnce) {
  constexpr int kClients = 6, kGamesEach = 4;
  std::vector<std::vector<std::string>> games(kClients);
  for (int t = 0; t < kClients; ++t)
    for (int i = 0; i < kGamesEach; ++i)
      games[t].push_back(
          played(wholeGame(kWholeGames[t % 3], "P" + std::to_string(t) + "-" + std::to_string(i)),
                 ticketIssued(kHour)));
  TempDir dir;
  TestDb db(StoreKind::kPostgres, dir.path());
  std::vector<std::string> args = db.args();
  args.insert(args.begin(), kProofRequired);
  args.insert(args.end(), {"--trusted-proxy", "127.0.0.1", "--rate-limit", "0"});
  ServerProcess a(dir.path() / "a", args, kSecretEnv), b(dir.path() / "b", args, kSecretEnv),
      c(dir.path() / "c", args, kSecretEnv);
  Balancer nginx({a.port(), b.port(), c.port()});

  std::mutex mutex;
  std::map<std::string, int> answers;  // status and body
  int answered = 0;
  std::vector<std::thread> players;
  for (int t = 0; t < kClients; ++t)
    players.emplace_back([&, t] {
      const auto from = "127.0.3." + std::to_string(t + 1);  // one replay at a time per address
      Connection conn(nginx.port(), from.c_str());
      for (const auto& game : games[t]) {
        auto r = conn.request(post("/phpranking/ranking.php", game));
        std::lock_guard lock(mutex);
        ++answered;
        ++answers[r ? std::to_string(r->status) + " " + r->body : "no answer"];
      }
    });
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);;
       std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
    std::lock_guard lock(mutex);
    if (answered >= kClients || std::chrono::steady_clock::now() > deadline) break;
  }
  a.kill9();
  for (auto& p : players) p.join();

  for (const auto& [answer, count] : answers)
    EXPECT_TRUE(answer.starts_with("200 ") ||
                (answer.starts_with("422 ") && answer.find(kAlreadyRanked) != std::string::npos))
        << count << " x " << answer;
  std::map<std::string, int> stored;
  for (const auto& n : db.names()) ++stored[n];
  for (int t = 0; t < kClients; ++t)
    for (int i = 0; i < kGamesEach; ++i)
      EXPECT_EQ(stored["P" + std::to_string(t) + "-" + std::to_string(i)], 1) << t << "-" << i;
  EXPECT_EQ(db.names().size(), std::size_t(kClients * kGamesEach));
}

}  // namespace
}  // namespace vexalo::test
