// Stopwatch and best time, menu, countdown, links, music, mute and ads.
#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

// ---- a menu whose content is still on its way (the web game fetches a track's part later)

TEST(HeldMenu, APickedTrackShowsItsMenuOnceItsPartIsIn) {
  const vx::Content all = vx::Content::parseBuiltIn();
  const vx::Content::Parts parts = all.packInParts();
  for (vx::TrackId t = 0; t < vx::kTracks.size(); ++t) {
    vx::Content c = vx::Content::unpack(parts.first, true);
    SessionOptions options;
    options.content = &c;
    Session s(options);
    std::string error;
    ASSERT_TRUE(s.tap(std::string(vx::kTracks[t].startControl), error)) << error;
    EXPECT_EQ(s.stage.scene(), vx::kSharedScene);
    EXPECT_EQ(s.game.heldScene(), "Inicio");
    const vx::TrackId other = (t + 1) % vx::kTracks.size();
    c.unpackMore(parts.tracks[other].second);  // another track's part: still held
    s.game.contentAdded();
    EXPECT_EQ(s.game.heldScene(), "Inicio");
    c.unpackMore(parts.tracks[t].second);
    s.game.contentAdded();
    EXPECT_EQ(s.stage.scene(), SceneDirector::sceneIn("Inicio", t));
    EXPECT_EQ(s.game.heldScene(), "");
    ASSERT_TRUE(s.tap("BtComecar", error)) << error;
    s.wait(3000);
    EXPECT_EQ(s.stage.scene(), SceneDirector::sceneIn(catalogue().front().scene, t));
  }
}

// ---- stopwatch, final time, best time

TEST_F(GameTest, TheStopwatchCountsTicksAndRollsOverAtSixty) {
  startGame(kEn);
  go("fase1ENGLISH");  // entering the first level starts the stopwatch from 00 : 00 : 00
  const TrackState& t = s.game.trackState(kEn);
  s.wait(590);
  EXPECT_EQ(t.mil, 59);
  EXPECT_EQ(t.seg, 0);
  s.wait(10);
  EXPECT_EQ(t.mil, 0);
  EXPECT_EQ(t.seg, 1);
  s.wait(36000 - 600);
  EXPECT_EQ(t.min, 1);
  EXPECT_EQ(t.seg, 0);
  for (vx::TrackId other = 0; other < vx::kTracks.size(); ++other)  // the others' never run
    if (other != kEn) EXPECT_EQ(s.game.trackState(other).mil, 0);
}

// From the win scene's first frame: the time as the ranking takes it, and kept as the best.
TEST_F(GameTest, TheWinSceneShowsTheFinalTimeInTwelveCharacters) {
  struct Case {
    int min, seg, mil;
    std::string final;
  };
  const Case cases[] = {{3, 7, 45, "03 : 07 : 45"},
                        {12, 34, 56, "12 : 34 : 56"},
                        {0, 0, 5, "00 : 00 : 05"},
                        {100, 1, 2, "99 : 99 : 99"}};
  tap("btEnglish");
  for (const Case& c : cases) {
    static_cast<vx::MemoryStore&>(*s.store).values.clear();
    TrackState& t = s.game.track();
    t.min = c.min, t.seg = c.seg, t.mil = c.mil;
    go("GanhouENGLISH");
    EXPECT_EQ(s.stage.find("txtPlayerScore").text(), c.final);
    EXPECT_EQ(s.game.tempofinal, c.final);
    EXPECT_EQ(s.store->get("tempofinal"), c.final);
    EXPECT_EQ(s.stage.tickCount(), 0u);
  }
}

TEST_F(GameTest, TheBestTimeIsKeptOnlyWhenSmaller) {
  struct Case {
    std::optional<std::string> stored;
    std::string finished, kept;
  };
  const Case cases[] = {
      {std::nullopt, "99 : 99 : 99", "99 : 99 : 99"},    // the first game saves whatever it is
      {"02 : 10 : 00", "01 : 50 : 00", "01 : 50 : 00"},  // fewer minutes, more seconds
      {"02 : 10 : 00", "02 : 09 : 59", "02 : 09 : 59"},
      {"02 : 10 : 30", "02 : 10 : 29", "02 : 10 : 29"},
      {"02 : 10 : 00", "02 : 10 : 00", "02 : 10 : 00"},  // equal: not saved
      {"02 : 10 : 00", "03 : 00 : 00", "02 : 10 : 00"},
      {"02 : 10 : 00", "99 : 99 : 99", "02 : 10 : 00"},
      // A damaged store holds no best time: the next finished game replaces it.
      {"garbage", "05 : 00 : 00", "05 : 00 : 00"},
      {"1 : 2 : 3", "05 : 00 : 00", "05 : 00 : 00"},
      {"0a : 00 : 00", "05 : 00 : 00", "05 : 00 : 00"},
  };
  for (const Case& c : cases) {
    auto& mem = static_cast<vx::MemoryStore&>(*s.store);
    mem.values.clear();
    if (c.stored) mem.values["tempofinal"] = *c.stored;
    s.log.lines.clear();
    s.game.arruma(c.finished);
    EXPECT_EQ(mem.values["tempofinal"], c.kept) << c.finished;
    EXPECT_EQ(logged("salvando o ip:" + c.finished), c.kept == c.finished && c.stored != c.kept);
  }
}

TEST_F(GameTest, TheMenuShowsTheStoredBestTimeOnlyWhenThereIsOne) {
  tap("btPortugues");
  EXPECT_FALSE(s.stage.find("besttime").visible());
  static_cast<vx::MemoryStore&>(*s.store).values["tempofinal"] = "not a time";
  go("Inicio");
  EXPECT_FALSE(s.stage.find("besttime").visible());
  static_cast<vx::MemoryStore&>(*s.store).values["tempofinal"] = "01 : 02 : 03";
  go("Perdeu");
  tap("OkPerdedor");
  EXPECT_TRUE(s.stage.find("besttime").visible());
  EXPECT_EQ(s.stage.find("mostratempo").text(), "01 : 02 : 03");
}

TEST(BestTime, SurvivesARestartInADirectoryStore) {
  auto dir = std::filesystem::temp_directory_path() / ("vexalo-best-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  {
    Session s({.storeDir = dir});
    std::string e;
    ASSERT_TRUE(s.tap("btEnglish", e)) << e;
    s.game.track().min = 4;
    ASSERT_TRUE(s.gotoScene("GanhouENGLISH", e)) << e;
    s.frames(1);
  }
  Session again({.storeDir = dir});
  EXPECT_EQ(again.store->get("tempofinal"), "04 : 00 : 00");
  std::filesystem::remove_all(dir);
}

// ---- menu, countdown, instructions, banner, links

TEST_F(GameTest, TheCountdownStartsTheGameEvenWhenHiddenByTheInstructions) {
  tap("btEnglish");
  tap("BtComecar");
  EXPECT_TRUE(s.stage.find("Contando").visible());
  s.frames(40);
  tap("BtComecar");  // a second tap starts the count again
  s.frames(40);
  tap("BtInstrucoes");
  EXPECT_FALSE(s.stage.find("Contando").visible());
  EXPECT_TRUE(s.stage.find("Instrucoes").visible());
  s.frames(42);
  EXPECT_EQ(scene(), "Start");
  s.frames(1);  // frame 85 of the count, 83 frames after the restart
  EXPECT_EQ(scene(), "fase1ENGLISH");
  EXPECT_EQ(s.stage.timerCount(), 1u);  // the stopwatch
}

TEST_F(GameTest, InstructionsOpenAndCloseAndTheMenuComesBackClean) {
  tap("btPortugues");
  tap("BtInstrucoes");
  tap("BtOk");
  EXPECT_FALSE(s.stage.find("Instrucoes").visible());
  tap("BtInstrucoes");  // the overlay covers the menu: leave by another way
  go("Ranking");
  tap("btback");
  EXPECT_FALSE(s.stage.find("Instrucoes").visible());
  EXPECT_FALSE(s.stage.find("Contando").visible());
}

class Menu : public TrackTest {};

// The first thing a new player sees: the banner, and every control of the menu still touchable
// beside it (the best time stays readable too).
TEST_P(Menu, TheBannerCoversNoControlAndNotTheBestTime) {
  static_cast<vx::MemoryStore&>(*s.store).values["tempofinal"] = "01 : 02 : 03";
  chooseLanguage();
  const vx::Rect banner = s.stage.find("banner").bounds();
  ASSERT_FALSE(banner.empty());
  for (const char* name : {"BtComecar", "BtInstrucoes", "BtRanking", "testFB_btn", "ratebt",
                           "btsom", "besttime", "mostratempo"}) {
    EXPECT_FALSE(vx::overlaps(banner, s.stage.find(name).bounds())) << name;
  }
}

VEXALO_EVERY_TRACK(Menu);

TEST_F(GameTest, TheBannerShowsOnceALaunchAndItsLinkOpensOnce) {
  tap("btEnglish");
  ASSERT_TRUE(s.stage.find("banner").visible());
  tap("banner.banner");
  EXPECT_FALSE(s.stage.find("banner").visible());
  ASSERT_EQ(s.links.opened.size(), 1u);
  EXPECT_EQ(s.links.opened[0].url, s.game.settings().promotedApp);
  EXPECT_TRUE(s.links.opened[0].newWindow);
  go("Start");
  EXPECT_FALSE(s.stage.find("banner").visible());
  Session next;  // a new launch
  std::string e;
  ASSERT_TRUE(next.tap("btPortugues", e));
  EXPECT_TRUE(next.stage.find("banner").visible());
  ASSERT_TRUE(next.tap("bCloseBanner", e)) << e;
  EXPECT_FALSE(next.stage.find("banner").visible());
  EXPECT_TRUE(next.links.opened.empty());
}

TEST_F(GameTest, LinksOpenTheirSettings) {
  tap("btEnglish");
  tap("testFB_btn");
  tap("ratebt");
  go("Inicio");
  tap("testFB_btn");
  ASSERT_EQ(s.links.opened.size(), 3u);
  const std::string u = "?u=https%3A%2F%2Fapps.apple.com%2Fapp%2Fvexalo%2Fid0000000000";
  EXPECT_EQ(s.links.opened[0].url, "https://www.facebook.com/sharer.php" + u + "&t=App+Vexalo%21");
  EXPECT_TRUE(s.links.opened[0].newWindow);
  EXPECT_EQ(s.links.opened[1].url, s.game.settings().appPageAndroid);
  EXPECT_FALSE(s.links.opened[1].newWindow);
  EXPECT_EQ(s.links.opened[2].url,
            "https://www.facebook.com/sharer.php" + u + "&t=App+Vexalo+-+Recomendado%21");
}

TEST_F(GameTest, TheRateControlHoversOnItsLook) {
  tap("btEnglish");
  go("Start");  // the banner of the first menu is gone
  vx::Rect r = s.stage.find("ratebt").bounds();
  s.move({r.x + r.w / 2, r.y + r.h / 2});
  EXPECT_EQ(s.stage.find("rates").frame(), 2);
  s.move({2, 2});
  EXPECT_EQ(s.stage.find("rates").frame(), 1);
}

// ---- music, mute, life-cycle

TEST_F(GameTest, FadesTakeSevenSecondsAndSkipRaisesWhileMuted) {
  tap("btEnglish");
  go("fase5ENGLISH");  // raise track 3
  s.wait(3500);
  EXPECT_NEAR(s.game.Transform[2], 0.5, 0.02);
  EXPECT_NEAR(s.audio.channel[2], 0.5, 0.02);
  s.wait(3600);
  EXPECT_EQ(s.game.Transform[2], 1);
  EXPECT_TRUE(logged("aumentou o volume 3"));
  go("Start");
  tap("btsom");  // mute
  EXPECT_EQ(s.audio.master, 0);
  EXPECT_EQ(s.stage.find("btsom").frame(), 2);
  go("fase15ENGLISH");  // raise track 2 (skipped), lower track 3
  s.wait(7100);
  EXPECT_EQ(s.game.Transform[1], 0);
  EXPECT_EQ(s.game.Transform[2], 0);
  EXPECT_TRUE(logged("baixou o volume 3"));
  go("Start");
  EXPECT_EQ(s.stage.find("btsom").frame(), 2);
  tap("btsom");
  EXPECT_EQ(s.audio.master, 1);
  EXPECT_EQ(s.game.Transform[1], 0);  // the menu cue lowered it again after the skipped raise
}

// The menu cue's raise of track 1 falls into the muted time; unmuting on that menu plays it.
TEST_F(GameTest, UnmutingPlaysWhatTheLastCueOfEachTrackAskedFor) {
  tap("btEnglish");
  tap("btsom");
  go("fase35ENGLISH");  // lower track 1, raise track 4 (skipped)
  s.wait(7100);
  EXPECT_EQ(s.game.Transform, (std::array<float, 4>{0, 0, 0, 0}));
  go("Start");  // lower 2, 3 and 4, raise track 1 (skipped)
  s.wait(7100);
  tap("btsom");
  s.wait(7100);
  EXPECT_EQ(s.game.Transform, (std::array<float, 4>{1, 0, 0, 0}));
  EXPECT_EQ(s.audio.channel[0], 1);
  tap("btsom");  // mute and unmute again: nothing was skipped, nothing changes
  tap("btsom");
  s.wait(7100);
  EXPECT_EQ(s.game.Transform, (std::array<float, 4>{1, 0, 0, 0}));
}

TEST_F(GameTest, TheBackgroundSilencesAndTheReturnRestoresTrackOne) {
  tap("btEnglish");
  go("fase25ENGLISH");
  s.wait(7100);
  go("fase15ENGLISH");  // a fade under way while the app goes away is dropped
  s.wait(1000);
  s.game.onDeactivate();
  s.wait(7000);
  EXPECT_EQ(s.audio.channel, (std::vector<float>{0, 0, 0, 0}));
  EXPECT_TRUE(s.game.jafechou);
  s.game.onActivate();
  EXPECT_EQ(s.audio.channel, (std::vector<float>{1, 0, 0, 0}));
  EXPECT_EQ(s.game.Transform[2], 0);
  // While muted, the return restores nothing and the mark stays; the unmute restores track 1.
  go("Start");
  tap("btsom");
  s.game.onDeactivate();
  s.game.onActivate();
  EXPECT_TRUE(s.game.jafechou);
  EXPECT_EQ(s.audio.channel, (std::vector<float>{0, 0, 0, 0}));
  tap("btsom");
  EXPECT_FALSE(s.game.jafechou);
  EXPECT_EQ(s.audio.channel, (std::vector<float>{1, 0, 0, 0}));
  // Unmuted while still away (a click on a window in the background): the return restores it.
  tap("btsom");
  s.game.onDeactivate();
  tap("btsom");
  EXPECT_EQ(s.audio.channel, (std::vector<float>{0, 0, 0, 0}));
  s.game.onActivate();
  EXPECT_EQ(s.audio.channel, (std::vector<float>{1, 0, 0, 0}));
}

// ---- ads

TEST_F(GameTest, AnAdIsAskedForOnEveryMenuAndShownOnALaterLoss) {
  Session ads;
  ads.ads.mode = vx::ScriptedAds::Mode::Ready;
  ads.autoDeliver = false;
  ads.game.launch();  // a launch that finds the service
  std::string e;
  ASSERT_TRUE(ads.tap("btEnglish", e));
  EXPECT_EQ(ads.ads.loads, 1);
  ASSERT_TRUE(ads.gotoScene("PerdeuENGLISH", e));  // the menu's load has not come back
  EXPECT_EQ(ads.ads.shows, 0);
  EXPECT_EQ(ads.ads.loads, 2);
  ads.settle();
  ads.autoDeliver = true;
  ads.settle();
  ASSERT_TRUE(ads.gotoScene("PerdeuEspecialENGLISH", e));
  EXPECT_EQ(ads.ads.shows, 1);
  ASSERT_GE(ads.log.lines.size(), 2u);
  EXPECT_NE(std::find(ads.log.lines.begin(), ads.log.lines.end(), "Mostrei e carreguei"),
            ads.log.lines.end());
  EXPECT_NE(std::find(ads.log.lines.begin(), ads.log.lines.end(), "Interstitial has loaded"),
            ads.log.lines.end());
}

TEST_F(GameTest, WithoutAnAdServiceNothingIsAsked) {
  tap("btEnglish");
  go("PerdeuENGLISH");
  EXPECT_EQ(s.ads.loads, 0);
  EXPECT_FALSE(logged("interstitial"));
}

}  // namespace
}  // namespace vexalo::testing
