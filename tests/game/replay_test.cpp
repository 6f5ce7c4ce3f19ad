// Runs played through the game and played again from their records: the replay comes to the
// same submit, the same scene, lives and stopwatch, and proves nothing for a run that was set
// up from outside.
#include "replay/replay.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/simscript.h"
#include "ranking/ticket.h"
#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

std::string readScript(const std::string& name) {
  std::ifstream f(std::string(VEXALO_SOURCE_DIR) + "/tests/sim/" + name);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Plays a script in `s`; fails the test when it does not pass.
void play(Session& s, const std::string& script) {
  std::istringstream in(script);
  std::ostringstream out, err;
  ASSERT_EQ(runScript(s, in, out, err), 0) << err.str();
}

// The whole game of a track, sent to the ranking under `name` instead of leaving the win scene.
std::string wholeGameSubmitted(const std::string& file, const std::string& name) {
  std::string script = readScript(file);
  script = script.substr(0, script.rfind("tap btback"));
  return script + "type txtPlayerName \"" + name + "\"\ntap btrankingsubmit\n";
}

std::string runOf(const std::string& body) {
  const std::string key = "&PlayerRun=";
  const size_t at = body.find(key);
  return at == std::string::npos ? "" : body.substr(at + key.size());
}

class Replay : public TrackTest {
 protected:
  std::string wholeGame() const {
    return said({{"en", "whole-game-english.sim"},
                 {"pt", "whole-game-portuguese.sim"},
                 {"es", "whole-game-spanish.sim"}});
  }
  std::string firstEight() const {
    return said(
        {{"en", "first-eight.sim"}, {"pt", "first-eight-pt.sim"}, {"es", "first-eight-es.sim"}});
  }
};

TEST_P(Replay, AWholeGameReplaysToItsOwnSubmit) {
  play(s, wholeGameSubmitted(wholeGame(), "Zé & Ana"));
  ASSERT_EQ(sentToRanking().size(), 2u);  // the submit and page 1's fetch
  const std::string run = runOf(sentToRanking()[0].body);
  EXPECT_LE(run.size(), 16u * 1024) << "the submit of a whole game should stay small";
  // The script forces its draws: test set-up steps, which a replay plays only when told to.
  EXPECT_EQ(replayRun(run).refusal, "the run forced random draws: test set-up steps");
  const ReplayResult r = replayRun(run, {.setUp = true});
  EXPECT_EQ(r.refusal, "");
  EXPECT_EQ(r.name, "Zé & Ana");
  EXPECT_EQ(r.score, s.game.tempofinal);
  EXPECT_EQ(r.scene, scene());
  EXPECT_EQ(r.vidas, s.game.Vidas);
  EXPECT_FALSE(r.play.empty());
}

// Part of a game, stopped anywhere: the replay stands where the game stood.
TEST_P(Replay, APartOfAGameReplaysToTheSameSceneLivesAndStopwatch) {
  play(s, readScript(firstEight()));
  s.wait(1234);
  s.tapAt({13, 790});
  s.frames(2);
  const ReplayResult r = replayRun(s.stage.recordText(), {.setUp = true});
  EXPECT_TRUE(r.record);
  EXPECT_EQ(r.refusal, "the run does not reach a ranking submit from the win");
  EXPECT_EQ(r.scene, scene());
  EXPECT_EQ(r.vidas, s.game.Vidas);
  const TrackState& t = s.game.track();
  char time[16];
  std::snprintf(time, sizeof time, "%02d : %02d : %02d", t.min, t.seg, t.mil);
  EXPECT_EQ(r.stopwatch, time);
}

// A flick across the first maze's wall, between two frames: the game sees the wall touched, and
// so does the replay, which plays the same moves.
TEST_P(Replay, AFlickAcrossAMazeWallLosesInTheReplayToo) {
  std::string script = readScript(firstEight());
  script = script.substr(0, script.rfind("touch begin 1 55 680"));
  play(s, script +
              "touch begin 1 55 680\ntouch move 1 55 575\nframes 1\n"
              "touch end 1 55 575\ntap PerdeuBt2\n");
  ASSERT_EQ(scene(), in("Perdeu"));
  const ReplayResult r = replayRun(s.stage.recordText(), {.setUp = true});
  EXPECT_EQ(r.scene, scene());
  EXPECT_EQ(r.vidas, s.game.Vidas);
}

VEXALO_EVERY_TRACK(Replay);

// A ticket as the ranking server hands it out (the game never checks its signature).
std::string ticketWithSeed(uint64_t seed) {
  Ticket t;
  t.id = 77, t.seed = seed, t.issuedMs = 1'700'000'000'000;
  t.mac = std::string(Ticket::kMacBytes, 'x');
  return t.text();
}

// The ticket that came at launch is the first game's: its draws come from the ticket's seed,
// the next game asks for a new spare, and the replay of the record finds the same ticket.
TEST(Tickets, AGameDrawsFromItsTicketAndItsReplayFindsTheSameTicket) {
  SessionOptions o;
  o.ticket = ticketWithSeed(424242);
  Session s(o);
  std::string error;
  ASSERT_TRUE(s.tap("btEnglish", error) && s.tap("BtComecar", error)) << error;
  const size_t asked = s.http.sent.size();
  s.wait(3000);
  ASSERT_EQ(s.stage.scene(), "fase1ENGLISH");
  EXPECT_EQ(s.game.runTicket(), o.ticket);
  EXPECT_EQ(s.http.sent.size(), asked + 1) << "a new spare is asked for";
  EXPECT_TRUE(s.http.sent.back().url.ends_with("/phpranking/ticket.php"));
  vx::Random fromTicket(424242);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(s.random.randomNumber(1, 1 << 30), fromTicket.randomNumber(1, 1 << 30));
  s.frames(3);
  EXPECT_EQ(replayRun(s.stage.recordText()).ticket, o.ticket);
}

// A spare ticket taken online is kept in the store, so that the first game of a later launch
// made offline draws from it and its record carries it; it is used once, and one that the
// server said expires before the device's clock is not taken.
TEST(Tickets, TheSpareOutlivesTheLaunchOnceUnlessExpired) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("vexalo-spare-" + std::to_string(::getpid()));
  const std::string ticket = ticketWithSeed(515151);
  const int64_t expires = 2'000'000'000'000;  // ms since 1970
  struct Case {
    const char* what;
    int64_t deviceMs;  // the clock of the later launches
    bool taken;
  } cases[] = {{"not expired", expires - 1, true}, {"expired", expires, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir);
    {
      Session online({.storeDir = dir, .launch = false});
      online.http.mode = vx::ScriptedHttp::Mode::Answer;
      online.http.answer = "ticket=" + ticket + "&expires=" + std::to_string(expires);
      online.launch();
      online.frames(1);
      ASSERT_EQ(online.stage.scene(), "Startup");  // left before any game
    }
    for (bool first : {true, false}) {
      Session offline({.storeDir = dir, .launch = false});
      offline.host.wallMs = [&] { return c.deviceMs; };
      offline.launch();
      std::string error;
      ASSERT_TRUE(offline.tap("btEnglish", error) && offline.tap("BtComecar", error)) << error;
      offline.wait(3000);
      ASSERT_EQ(offline.stage.scene(), "fase1ENGLISH");
      const bool carries = c.taken && first;
      EXPECT_EQ(offline.game.runTicket(), carries ? ticket : "") << "launch " << (first ? 1 : 2);
      EXPECT_EQ(replayRun(offline.stage.recordText()).ticket, carries ? ticket : "");
      if (carries) {
        vx::Random fromTicket(515151);
        EXPECT_EQ(offline.random.randomNumber(1, 1 << 30), fromTicket.randomNumber(1, 1 << 30));
      }
    }
  }
  std::filesystem::remove_all(dir);
}

// Offline, no ticket came: the game plays as ever, and its win scene says that the online
// ranking cannot take the time; with a ticket it says nothing of the kind.
TEST(Tickets, TheWinSceneOfAGameWithoutATicketSaysTheRankingCannotTakeItsTime) {
  for (bool ticketed : {false, true}) {
    SessionOptions o;
    if (ticketed) o.ticket = ticketWithSeed(1);
    Session s(o);
    std::string error;
    ASSERT_TRUE(s.tap("btPortugues", error) && s.tap("BtComecar", error)) << error;
    s.wait(3000);
    ASSERT_TRUE(s.gotoScene("Ganhou", error)) << error;
    s.frames(1);
    EXPECT_EQ(Session::shows(s.stage.find("txtNoTicket")), !ticketed);
  }
}

// A page frozen for ten seconds (a debugger, a stopped process, the background): the live clock
// cuts the pause out of everything but the stopwatch, which counts all of it, and so does the
// replay of the record.
TEST_F(GameTest, AFrozenPageAddsItsWholeLengthToTheStopwatchAndItsReplayAlike) {
  startGame(kEn);
  const auto ticks = [&] {
    const TrackState& t = s.game.track();
    return t.min * 3600 + t.seg * 60 + t.mil;
  };
  const int before = ticks();
  s.stage.advanceLive(s.stage.now() + 10'000'000);
  EXPECT_EQ(ticks() - before, 1000);
  EXPECT_EQ(scene(), "fase1ENGLISH");
  const ReplayResult r = replayRun(s.stage.recordText());
  const TrackState& t = s.game.track();
  char time[16];
  std::snprintf(time, sizeof time, "%02d : %02d : %02d", t.min, t.seg, t.mil);
  EXPECT_EQ(r.stopwatch, time);
}

TEST_F(GameTest, ARunWithATestSetUpStepProvesNothing) {
  tap("btEnglish");
  go("GanhouENGLISH");
  s.wait(500);
  tap("btrankingsubmit");
  const ReplayResult r = replayRun(runOf(sentToRanking()[0].body));
  EXPECT_EQ(r.refusal, "the run was changed by test set-up steps");
}

}  // namespace
}  // namespace vexalo::testing
