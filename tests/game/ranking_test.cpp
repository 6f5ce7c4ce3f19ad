// The win scene's submit and the two ranking pages, against a scripted server.
#include <unistd.h>

#include <filesystem>

#include "platform/runtime/text.h"
#include "ranking/player_name.h"
#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

std::string answer(int rows) {
  std::string a;
  for (int i = 1; i <= rows; ++i)
    a += (i > 1 ? "&" : "") + std::string("player") + std::to_string(i) + "=name+" +
         std::to_string(i) + "&time" + std::to_string(i) + "=00+%3A+01+%3A+" + (i < 10 ? "0" : "") +
         std::to_string(i);
  return a;
}

TEST_F(GameTest, TheWinSceneSendsNameAndTimeAndGoesToPageOne) {
  tap("btEnglish");
  s.game.track().min = 3, s.game.track().seg = 7, s.game.track().mil = 45;
  go("GanhouENGLISH");
  s.wait(500);
  s.stage.find("txtPlayerName").setText("Ana & Zé = 1st");
  s.http.mode = vx::ScriptedHttp::Mode::Hold;
  tap("btrankingsubmit");
  EXPECT_EQ(scene(), "RankingENGLISH");
  ASSERT_EQ(sentToRanking().size(), 2u);  // the submit, then page 1's fetch
  EXPECT_EQ(sentToRanking()[0].url, "http://127.0.0.1:8080/phpranking/ranking.php");
  // The run record goes last, as base64url text (the form needs no escapes for it).
  const std::string head =
      "PlayerName=Ana+%26+Z%C3%A9+%3D+1st&PlayerScore=03+%3A+07+%3A+45&PlayerLanguage=en&"
      "PlayerRun=";
  ASSERT_EQ(sentToRanking()[0].body.substr(0, head.size()), head);
  std::string error;
  EXPECT_TRUE(vx::decodeRun(sentToRanking()[0].body.substr(head.size()), error)) << error;
  EXPECT_EQ(sentToRanking()[1].url, "http://127.0.0.1:8080/phpranking/mostraranking.php");
  EXPECT_EQ(sentToRanking()[1].body, "");
}

TEST_F(GameTest, AnEmptyNameIsSentEmptyAndBackSendsNothing) {
  tap("btPortugues");
  go("Ganhou");
  s.wait(500);
  s.http.mode = vx::ScriptedHttp::Mode::Answer;  // ranked: nothing is left to send again
  s.http.answer = "stored";
  tap("btrankingsubmit");
  EXPECT_EQ(sentToRanking().at(0).body.rfind("PlayerName=&PlayerScore=", 0), 0u);
  s.http.sent.clear();
  go("Ganhou");
  s.wait(500);
  tap("btback");
  EXPECT_EQ(scene(), "Inicio");
  EXPECT_TRUE(sentToRanking().empty());
  EXPECT_TRUE(s.store->get("tempofinal"));  // the best time was updated all the same
}

class WinScene : public TrackTest {};

// The last level's winning control lies over the win scene's controls: in the scene's first half
// second they take no tap, and a tap whose finger went down on the scene before is none.
TEST_P(WinScene, ItsControlsWaitHalfASecondAndIgnoreATapBegunBefore) {
  for (const char* control : {"btback", "btrankingsubmit"}) {
    SCOPED_TRACE(control);
    chooseLanguage();
    s.http.sent.clear();
    go(in("Ganhou"));
    tap(control);
    s.wait(499);
    tap(control);
    EXPECT_EQ(scene(), in("Ganhou"));
    EXPECT_TRUE(s.http.sent.empty());
    const vx::Point p = *s.stage.touchPoint(s.stage.find(control));
    go(in("fase100"));  // the finger goes down on the last level, and is lifted on the win
    s.stage.fingerDown(1, p);
    go(in("Ganhou"));
    s.wait(600);
    s.stage.fingerUp(1, p);
    EXPECT_EQ(scene(), in("Ganhou"));
    EXPECT_TRUE(s.http.sent.empty());
    s.wait(1);
    tap(control);  // the half second is over
    EXPECT_NE(scene(), in("Ganhou"));
  }
}

VEXALO_EVERY_TRACK(WinScene);

TEST_F(GameTest, EachPageShowsItsOwnTwentyRows) {
  tap("btEnglish");
  s.http.mode = vx::ScriptedHttp::Mode::Answer;
  s.http.answer = answer(25);
  go("RankingENGLISH");
  EXPECT_EQ(s.stage.find("player1txt").text(), "name 1");
  EXPECT_EQ(s.stage.find("time20txt").text(), "00 : 01 : 20");
  EXPECT_FALSE(present("player21txt"));
  tap("btadvanceranking");
  ASSERT_EQ(scene(), "RankingENGLISH2");
  EXPECT_EQ(s.stage.find("player21txt").text(), "name 21");
  EXPECT_EQ(s.stage.find("time25txt").text(), "00 : 01 : 25");
  // Rows missing from the answer show the placed text, as after a failed fetch.
  EXPECT_EQ(s.stage.find("player26txt").text(), "-");
  EXPECT_EQ(s.stage.find("time40txt").text(), "-");
  tap("btbackranking");
  EXPECT_EQ(scene(), "RankingENGLISH");
  EXPECT_EQ(sentToRanking().size(), 3u);  // every arrival fetches anew
  tap("btback");
  EXPECT_EQ(scene(), "Start");
}

// The name field takes the same number of characters as the server, and drops whole
// characters only: what is sent is never half an emoji.
TEST_F(GameTest, TheNameFieldKeepsTheServersLimitInWholeCharacters) {
  tap("btEnglish");
  go("GanhouENGLISH");
  const vx::ElementRef field = s.stage.find("txtPlayerName");
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  field.setText(std::string(37, 'a') + family + "b");  // 37 + 5 + 1 code points
  EXPECT_EQ(field.text(), std::string(37, 'a'));
  field.setText(std::string(35, 'a') + family + "bcd");
  EXPECT_EQ(field.text(), std::string(35, 'a') + family);
  EXPECT_EQ(vx::codePointCount(field.text()), kMaxPlayerNameCodePoints);
  s.wait(500);
  tap("btrankingsubmit");
  ASSERT_EQ(sentToRanking().size(), 2u);  // the submit, then page 1's fetch
  EXPECT_EQ(sentToRanking()[0].body.substr(0, 11 + 35), "PlayerName=" + std::string(35, 'a'));
  EXPECT_NE(sentToRanking()[0].body.find(formEncode(family) + "&"), std::string::npos);
}

TEST_F(GameTest, AFailedOrUndecodableAnswerLeavesThePlacedTexts) {
  tap("btPortugues");
  for (auto [mode, body] : {std::pair{vx::ScriptedHttp::Mode::Fail, ""},
                            std::pair{vx::ScriptedHttp::Mode::Answer, "player1=%zz&time1=1"},
                            std::pair{vx::ScriptedHttp::Mode::Answer, "player1&&=="}}) {
    s.http.mode = mode;
    s.http.answer = body;
    go("Ranking");
    EXPECT_EQ(s.stage.find("player1txt").text(), "-") << body;
    tap("btadvanceranking");  // the controls keep working
    EXPECT_EQ(scene(), "Ranking2");
  }
}

TEST_F(GameTest, AnAnswerForAPageThatWasLeftIsIgnored) {
  tap("btEnglish");
  s.autoDeliver = false;
  s.http.mode = vx::ScriptedHttp::Mode::Answer;
  s.http.answer = answer(40);
  go("RankingENGLISH");  // page 1's fetch is under way
  tap("btadvanceranking");
  s.http.deliver();  // both answers arrive on page 2
  EXPECT_EQ(s.stage.find("player21txt").text(), "name 21");
  go("RankingENGLISH");
  go("Start");
  s.http.deliver();  // nothing to fill, nothing broken
  go("RankingENGLISH");
  EXPECT_EQ(s.stage.find("player1txt").text(), "-");
}

// What the ranking pages say of the last submit ("" when they say nothing).
std::string submitStatus(Session& s) {
  vx::ElementRef panel = s.stage.find("submitStatus");
  return Session::shows(panel) ? s.stage.find("submitStatus.txtSubmitStatus").text() : "";
}

void winAndSubmit(Session& s, vx::TrackId track) {
  std::string error;
  ASSERT_TRUE(s.tap(std::string(vx::kTracks[track].startControl), error)) << error;
  s.game.track().min = 1, s.game.track().seg = 2, s.game.track().mil = 3;
  ASSERT_TRUE(s.gotoScene(SceneDirector::sceneIn("Ganhou", track), error)) << error;
  s.wait(500);  // the win takes no tap in its first half second
  s.stage.find("txtPlayerName").setText("Ana");
  ASSERT_TRUE(s.tap("btrankingsubmit", error)) << error;
}

// Offline at the win: the submit waits on the device, the ranking page says so, every visit
// tries again; the next launch sends it, and the page then says it is ranked.
TEST(SubmitsThatWait, AnOfflineSubmitIsKeptSentAgainAtTheNextLaunchAndThePlayerToldEachTime) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("vexalo-pending-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::string body;
  {
    Session s({.storeDir = dir});
    s.http.mode = vx::ScriptedHttp::Mode::Fail;
    winAndSubmit(s, kEn);
    ASSERT_EQ(s.stage.scene(), "RankingENGLISH");
    body = rankingRequests(s).at(0).body;
    EXPECT_EQ(submitStatus(s),
              "Your time 01 : 02 : 03 is waiting for the network: it will be sent as soon as "
              "the game is online.");
    s.http.sent.clear();
    std::string error;
    ASSERT_TRUE(s.tap("btback", error)) << error;  // the menu tries again
    ASSERT_EQ(rankingRequests(s).size(), 1u);
    EXPECT_EQ(rankingRequests(s)[0].body, body);
    s.stage.lifecycle(false);
    s.stage.lifecycle(true);  // and the app's return
    EXPECT_EQ(rankingRequests(s).size(), 2u);
  }
  Session s({.storeDir = dir, .launch = false});
  s.http.mode = vx::ScriptedHttp::Mode::Answer;
  s.http.answer = "stored";
  s.launch();
  s.frames(1);
  ASSERT_EQ(rankingRequests(s).size(), 1u);  // sent at the launch, before any touch
  EXPECT_EQ(rankingRequests(s)[0].body, body);
  EXPECT_EQ(s.store->get("rankingPending").value_or(""), "");
  std::string error;
  ASSERT_TRUE(s.tap("btPortugues", error)) << error;
  ASSERT_TRUE(s.tap("BtRanking", error)) << error;
  EXPECT_EQ(submitStatus(s), "Seu tempo 01 : 02 : 03 est\u00e1 no ranking.");
  EXPECT_EQ(rankingRequests(s).size(), 2u) << "only the fetch: nothing is sent twice";
  std::filesystem::remove_all(dir);
}

TEST_F(GameTest, EachAnswerToASubmitIsToldAndOnlyAnAnswerlessOrBusyOneIsKept) {
  struct Case {
    int status;  // 0: no answer
    const char* body;
    const char* said;
    bool kept;
    vx::TrackId track = kEn;
  } cases[] = {
      {200, "stored", "Your time 01 : 02 : 03 is in the ranking.", false},
      {422, "this play is in the ranking already", "Your time 01 : 02 : 03 is in the ranking.",
       false},
      {422, "the record is of another build of the game",
       "Your time 01 : 02 : 03 was not ranked: the record is of another build of the game.", false},
      {400, "PlayerRun is not a run record: cut short.",
       "Your time 01 : 02 : 03 was not ranked: PlayerRun is not a run record: cut short.", false},
      {403, "origin not allowed", "Your time 01 : 02 : 03 was not ranked: origin not allowed.",
       false},
      {0, "",
       "Your time 01 : 02 : 03 is waiting for the network: it will be sent as soon as the "
       "game is online.",
       true},
      {503, "busy, try again",
       "Your time 01 : 02 : 03 is waiting for the network: it will be "
       "sent as soon as the game is online.",
       true},
      {429, "too many submits, try again in a minute",
       "Your time 01 : 02 : 03 is waiting for "
       "the network: it will be sent as soon as the game is online.",
       true},
      // The server words a refusal in the track the submit names; the game shows it as it came.
      {422, "o registro \u00e9 de outra vers\u00e3o do jogo",
       "Seu tempo 01 : 02 : 03 n\u00e3o entrou no ranking: o registro \u00e9 de outra "
       "vers\u00e3o do jogo.",
       false, kPt},
      {429, "demasiados env\u00edos, vuelve a intentarlo en un minuto",
       "Tu tiempo 01 : 02 : 03 espera la conexi\u00f3n: se enviar\u00e1 en cuanto el juego "
       "est\u00e9 en l\u00ednea.",
       true, vx::trackOf("es")},
  };
  for (const Case& c : cases) {
    Session s;
    s.http.mode = c.status ? vx::ScriptedHttp::Mode::Answer : vx::ScriptedHttp::Mode::Fail;
    s.http.status = c.status;
    s.http.answer = c.body;
    winAndSubmit(s, c.track);
    ASSERT_FALSE(rankingRequests(s).empty());
    const std::string named = "&PlayerLanguage=" + std::string(vx::kTracks[c.track].code) + "&";
    EXPECT_NE(rankingRequests(s)[0].body.find(named), std::string::npos)
        << rankingRequests(s)[0].body;
    EXPECT_EQ(submitStatus(s), c.said) << c.status << " " << c.body;
    EXPECT_EQ(!s.store->get("rankingPending").value_or("").empty(), c.kept) << c.status;
  }
}

// The server holds a fetch for the submit of the same player only so long: when the rows come
// first, the page asks for them again once the submit is ranked, so the player sees the entry.
TEST_F(GameTest, RowsThatCameBeforeTheSubmitWasRankedAreFetchedAgain) {
  s.autoDeliver = false;
  s.http.mode = vx::ScriptedHttp::Mode::Answer;
  s.http.answer = "stored";  // the submit's answer, and a fetch answered without the entry
  winAndSubmit(s, kEn);
  s.http.answer = answer(1);
  s.http.deliver();
  EXPECT_EQ(s.stage.find("player1txt").text(), "-");
  s.http.deliver();
  EXPECT_EQ(s.stage.find("player1txt").text(), "name 1");
  size_t fetches = 0;
  for (const auto& r : s.http.sent) fetches += r.url.ends_with("/mostraranking.php");
  EXPECT_EQ(fetches, 2u);
  EXPECT_EQ(submitStatus(s), "Your time 01 : 02 : 03 is in the ranking.");
}

TEST_F(GameTest, AnAnswerAwaitedIsNotAskedForAgainAndTheStatusShowsOnBothPages) {
  s.http.mode = vx::ScriptedHttp::Mode::Hold;
  winAndSubmit(s, kPt);
  EXPECT_EQ(submitStatus(s), "Enviando seu tempo 01 : 02 : 03 ao ranking\u2026");
  tap("btadvanceranking");
  EXPECT_EQ(submitStatus(s), "Enviando seu tempo 01 : 02 : 03 ao ranking\u2026");
  tap("btback");
  size_t submits = 0;
  for (const auto& r : s.http.sent) submits += r.url.ends_with("/ranking.php");
  EXPECT_EQ(submits, 1u);
}

// Every track submits to the one ranking, and its pages say in the track's words what became of
// the submit: sent, kept for the network, ranked, refused with the server's reason.
class RankingWords : public TrackTest {};

TEST_P(RankingWords, OneRankingAndTheSubmitStatusInTheTracksWords) {
  const std::string time = "01 : 02 : 03";
  struct Case {
    vx::ScriptedHttp::Mode mode;
    int status;
    std::string body;
    std::map<std::string, std::string> said;
  };
  const Case cases[] = {
      {vx::ScriptedHttp::Mode::Hold,
       200,
       "",
       {{"en", "Sending your time " + time + " to the ranking\u2026"},
        {"pt", "Enviando seu tempo " + time + " ao ranking\u2026"},
        {"es", "Enviando tu tiempo " + time + " al ranking\u2026"}}},
      {vx::ScriptedHttp::Mode::Fail,
       200,
       "",
       {{"en", "Your time " + time +
                   " is waiting for the network: it will be sent as soon as the game is online."},
        {"pt", "Seu tempo " + time +
                   " aguarda a conex\u00e3o: ser\u00e1 enviado assim que o jogo estiver online."},
        {"es", "Tu tiempo " + time +
                   " espera la conexi\u00f3n: se enviar\u00e1 en cuanto el juego est\u00e9 en "
                   "l\u00ednea."}}},
      {vx::ScriptedHttp::Mode::Answer,
       200,
       "stored",
       {{"en", "Your time " + time + " is in the ranking."},
        {"pt", "Seu tempo " + time + " est\u00e1 no ranking."},
        {"es", "Tu tiempo " + time + " est\u00e1 en el ranking."}}},
      {vx::ScriptedHttp::Mode::Answer,
       403,
       "origin not allowed",
       {{"en", "Your time " + time + " was not ranked: origin not allowed."},
        {"pt", "Seu tempo " + time + " n\u00e3o entrou no ranking: origin not allowed."},
        {"es", "Tu tiempo " + time + " no entr\u00f3 en el ranking: origin not allowed."}}},
  };
  for (const Case& c : cases) {
    Session t;
    t.http.mode = c.mode;
    t.http.status = c.status;
    t.http.answer = c.body;
    winAndSubmit(t, track());
    EXPECT_EQ(t.stage.scene(), in("Ranking"));
    ASSERT_FALSE(rankingRequests(t).empty());
    EXPECT_EQ(rankingRequests(t)[0].url, t.game.settings().rankingBase + "/phpranking/ranking.php");
    EXPECT_EQ(submitStatus(t), said(c.said)) << c.body;
  }
}

VEXALO_EVERY_TRACK(RankingWords);

}  // namespace
}  // namespace vexalo::testing
