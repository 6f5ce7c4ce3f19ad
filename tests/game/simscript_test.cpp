// vexalo-sim's script runner as the program runs it: set-up lines read before the launch, every
// hostile script refused with its line and what is wrong, and what each command says it does.
#include "apps/simscript.h"

#include <sstream>

#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

struct Outcome {
  int code;
  std::string out, err;
};

// A script played on a fresh session that has not launched yet, as vexalo-sim plays it.
Outcome play(Session& s, const std::string& script) {
  std::istringstream in(script);
  std::ostringstream out, err;
  int code = runScript(s, in, out, err);
  return {code, out.str(), err.str()};
}

Session::Options unlaunched() {
  Session::Options o;
  o.launch = false;
  return o;
}

Outcome play(const std::string& script) {
  Session s(unlaunched());
  return play(s, script);
}

TEST(SimScript, HostileScriptsStopWithTheirLineAndWhatIsWrong) {
  struct Case {
    const char* script;
    int code;
    const char* message;
  };
  const Case cases[] = {
      // Forced draws outside the range of the draw they meet.
      {"en\nrandom 11\ngoto faseSenhaENGLISH", 2,
       "line 2: random 11 is outside the range 1 to 10 of the draw it met (in faseSenhaENGLISH, "
       "at line 3)"},
      {"random 9\nen\ngoto fase9ENGLISH\nwait 500", 2,
       "line 1: random 9 is outside the range 1 to 8 of the draw it met (in fase9ENGLISH, at line "
       "4)"},
      {"random 3 0\npt\ngoto fase9\nwait 1000", 2, "line 1: random 0 is outside the range 1 to 8"},
      // Words the runner cannot read.
      {"en\nfly away", 2, "line 2: unknown command \"fly\""},
      {"en\nexpect text title \"open", 2, "line 2: unterminated text"},
      {"en\ntap \"BtComecar\"", 2, "line 2: a path is not quoted"},
      {"en\nexpect weather sunny", 2, "line 2: unknown expectation \"weather\""},
      {"ad sometimes", 2, "line 1: ad unavailable|none|fail|ready"},
      {"en\ntouch sideways 1 3 4", 2, "line 2: touch begin|move|end ID X Y"},
      {"http answer unquoted", 2, "line 1: a text is written in double quotes"},
      {"en\nscreenshot", 2, "line 2: screenshot takes 1 argument"},
      // Numbers out of what the command takes.
      {"en\nwait 99999999999999999999", 2,
       "line 2: \"99999999999999999999\" is not a whole number"},
      {"en\nwait -5", 2, "line 2: wait takes 0 to 3600000, not -5"},
      {"en\nframes 100000000", 2, "line 2: frames takes 0 to 108000, not 100000000"},
      {"en\ntapat nan 3", 2, "line 2: \"nan\" is not a number"},
      {"en\ntouch begin 1 inf 3", 2, "line 2: \"inf\" is not a number"},
      {"en\ndrag BtComecar 10 10 0", 2, "line 2: STEPS is 1 to 10000"},
      {"random x", 2, "line 1: \"x\" is not a whole number"},
      {"en\nset vidas 99", 2, "line 2: vidas is 0 to "},  // to the lives a game starts with
      {"en\nexpect icons 99", 2, "line 2: expect takes 0 to "},
      // Things the game does not have where the script is.
      {"en\ntap nothingHere", 2, "line 2: no element nothingHere in Start"},
      {"pt\nen", 2, "line 2: the language is chosen on the start-up scene"},
      {"en\ngoto Nowhere", 2, "line 2: no scene Nowhere"},
      {"en\ntype BtComecar \"x\"", 2, "line 2: BtComecar is not an input field"},
      {"en\ngoto fase94ENGLISH\ntap continuarBt", 2,
       "line 3: continuarBt cannot be touched where it stands (hidden, covered or off the stage)"},
      // Expectations that do not hold.
      {"en\nexpect vidas 9", 1, "line 2: expected vidas 9, got "},
      {"en\ntap BtComecar\nwait 3000\ntap wrong\nexpect lost 2", 1,
       "line 5: expected lost 2, got 1"},
      {"en\nexpect alpha BtComecar 0.5", 1, "line 2: expected alpha 0.5, got 1"},
      // A lost life's icon left in the frame.
      {"en\ntap BtComecar\nwait 3000\nset vidas 1\nexpect icons lives", 1,
       "line 5: expected icons life1, got life1 life2"},
      {"en\ngoto fase95ENGLISH\nexpect icons 1", 1, "line 3: expected icons life1, got none"},
      {"en\nexpect scene fase1ENGLISH", 1, "line 2: expected scene fase1ENGLISH, got Start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Outcome r = play(c.script);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(SimScript, AForcedDrawInRangeIsTheDrawTheLevelMakes) {
  Outcome r = play("random 6\nen\ngoto faseSenhaENGLISH\nexpect text Senha \"C - 1\"");
  EXPECT_EQ(r.code, 0) << r.err;
}

// The four meanings of `ad`, set before the launch, through the menu, a lose scene, the menu
// again and a second loss.
TEST(SimScript, AdSettingsMeanWhatTheySayFromTheLaunchOn) {
  struct Case {
    const char* mode;
    bool initialised;
    int loads, shows;
    std::vector<std::string> log;  // the ad lines, in order
  };
  const std::string missed =
      "Nao tem interstitial para mostrar nem deu erro ao que parece, vou carregar";
  const Case cases[] = {
      {"unavailable", false, 0, 0, {}},
      {"none", true, 4, 0, {missed, missed}},
      {"fail",
       true,
       4,
       0,
       {"Ad failed to load.", missed, "Ad failed to load.", "Ad failed to load.", missed,
        "Ad failed to load."}},
      {"ready",
       true,
       2,
       2,
       {"Interstitial has loaded", "Mostrei e carreguei", "Interstitial has loaded",
        "Mostrei e carreguei"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Session s(unlaunched());
    Outcome r = play(s, std::string("ad ") + c.mode +
                            "\nen\ngoto PerdeuENGLISH\ntap OkPerdedor\nexpect scene Start\n"
                            "goto PerdeuENGLISH\nexpect scene PerdeuENGLISH");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(!s.ads.initialisedWith.empty(), c.initialised);
    EXPECT_EQ(s.ads.loads, c.loads);
    EXPECT_EQ(s.ads.shows, c.shows);
    std::vector<std::string> adLines;
    for (const std::string& l : s.log.lines)
      if (l.find("nterstitial") != std::string::npos || l.find("Ad failed") != std::string::npos ||
          l == "Mostrei e carreguei")
        adLines.push_back(l);
    EXPECT_EQ(adLines, c.log);
  }
}

TEST(SimScript, VisibleMeansShownAndStateSaysBothFlagsAndAlpha) {
  Session s(unlaunched());
  // The banner's close mark hides the banner clip; what it holds keeps its own flag.
  Outcome r = play(s,
                   "en\nexpect visible banner.bCloseBanner\ntap banner.bCloseBanner\n"
                   "expect hidden banner.bCloseBanner\nexpect hidden banner\nstate");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("banner.bCloseBanner hidden own visible alpha 1.00"), std::string::npos)
      << r.out;
  // Every tenth move over the brain thins the dirt by 0.08.
  std::string rub = "en\ngoto fase94ENGLISH\n";
  for (int i = 0; i < 5; ++i) rub += "move 110 329\nmove 200 329\n";
  EXPECT_EQ(play(rub + "expect alpha sujeira 0.92\nexpect visible sujeira").code, 0);
}

TEST(SimScript, GotoLeavesTheLevelItLeavesAsAHandlerWould) {
  // Each random-display level starts its own timers; the stopwatch of the game runs on.
  Outcome r = play(
      "en\ngoto fase1ENGLISH\nexpect timers 1\ngoto fase9ENGLISH\nexpect timers 2\n"
      "goto fase13ENGLISH\nexpect timers 3\ngoto fase66ENGLISH\nexpect timers 2\n"
      "goto fase85ENGLISH\nexpect timers 2\ngoto fase86ENGLISH\nexpect timers 1");
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST(SimScript, TouchActsAsAFirstFingerAndDragCanHold) {
  // One finger written with `touch` presses and taps: the countdown starts.
  Session s(unlaunched());
  ASSERT_EQ(play(s, "en").code, 0);
  std::string error;
  auto at = s.touchPoint(s.find("BtComecar", error));
  ASSERT_TRUE(at) << error;
  std::ostringstream tap;
  tap << "touch begin 3 " << at->x << " " << at->y << "\ntouch end 3 " << at->x << " " << at->y
      << "\nwait 3000\nexpect scene fase1ENGLISH";
  Outcome r = play(s, tap.str());
  EXPECT_EQ(r.code, 0) << r.err;
  // A held drag keeps the stone under the finger until it is lifted.
  r = play(
      "en\ngoto fase14ENGLISH\ndrag Pedra 20 120 4 hold\nframes 10\nexpect at Pedra 20 120\n"
      "move 100 400\nexpect at Pedra 20 120\n");
  EXPECT_EQ(r.code, 1) << r.err;  // the finger moved, and the stone with it
  r = play(
      "en\ngoto fase14ENGLISH\ndrag Pedra 20 120 4 hold\nrelease\nmove 100 400\n"
      "expect at Pedra 20 120\ndrag Pedra 50 60 hold\ndrag Pedra 70 80\nexpect at Pedra 70 80");
  EXPECT_EQ(r.code, 0) << r.err;
}

}  // namespace
}  // namespace vexalo::testing
