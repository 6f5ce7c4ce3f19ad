// The level table, walked row by row in both tracks, and the levels with rules of their own.
#include <cctype>
#include <functional>
#include <set>

#include "levels/entries.h"
#include "shell/music.h"
#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

// Rows whose levels have a mechanism of their own, tested with it (below, or in its own file).
bool testedElsewhere(const LevelRow& row) {
  static const std::set<std::string> own = {"steps",
                                            "memorise",
                                            "random display",
                                            "random display, clip-held lives",
                                            "clip-held lives",
                                            "maze",
                                            "drag",
                                            "arrangement",
                                            "arrangement of the life icons",
                                            "car",
                                            "bouncing balls",
                                            "bombs",
                                            "boxes",
                                            "bees",
                                            "animated answer",
                                            "cups",
                                            "dragged pieces",
                                            "stop the car with twenty presses",
                                            "pop the bubbles in order",
                                            "rub the brain clean",
                                            "tap a counter down from 100",
                                            "password shown",
                                            "password grid"};
  return own.count(row.mechanism) > 0;
}

// The scene a right answer of `row` leads to: the next row's, or the win scene.
std::string successOf(const LevelRow& row, vx::TrackId en) {
  const LevelRow* next = nextRow(row);
  return SceneDirector::sceneIn(next ? next->scene : "Ganhou", en);
}

TEST(Catalogue, HoldsNinetyNineLevelsInPlayOrder) {
  int position = 0;
  for (const LevelRow& row : catalogue()) {
    if (levelNumber(row) == 0) {
      EXPECT_EQ(row.scene, "AvisoSemVidas");
      EXPECT_EQ(position, 94);
      continue;
    }
    EXPECT_EQ(levelNumber(row), ++position) << row.scene;
  }
  EXPECT_EQ(position, levelCount());
  EXPECT_EQ(levelNumber(*rowOf("faseSenha")), 53);
  EXPECT_EQ(rowOf("fase60"), nullptr);
  EXPECT_EQ(rowOf("fase96"), nullptr);
}

// The table the game starts with is sound; a row whose rule needs an entry it lacks, or a field
// that its entry never reads, is named; the game refuses to start on a table with faults.
TEST(Catalogue, NamesRowsMissingAnEntryAndFieldsNothingReads) {
  EXPECT_EQ(catalogueFaults(catalogue()), std::vector<std::string>{});
  const std::vector<LevelRow> bad = {
      {.scene = "own", .rule = Rule::Own},
      {.scene = "press", .rule = Rule::Own, .entry = &entries::boxes, .press = true},
      {.scene = "drag", .entry = &entries::notice, .draggable = {"piece"}},
      {.scene = "redraw", .rule = Rule::Own, .entry = &entries::ballDraw},
      {.scene = "choice", .redrawMs = 400},
      {.scene = "choice", .wrong = {"wrong"}},
      {.scene = "trumpet", .sound = "trompete"},
      {.scene = "silent", .sound = "passaro", .soundPlays = 0},
  };
  EXPECT_EQ(catalogueFaults(bad), (std::vector<std::string>{
                                      "own: its rule needs an entry and it names none",
                                      "press: press is set but its entry never reads it",
                                      "drag: draggable is set but its entry never reads it",
                                      "redraw: its entry redraws and it names no period",
                                      "choice: redrawMs is set but its entry never reads it",
                                      "choice: listed twice",
                                      "trumpet: its sound \"trompete\" is no short sound of "
                                      "shell/music.h",
                                      "silent: its sound plays 0 times",
                                  }));
}

TEST(Catalogue, EveryRowHasItsSceneAndControlsInEveryTrack) {
  const vx::Content& content = vx::Content::builtIn();
  for (const LevelRow& row : catalogue()) {
    for (vx::TrackId en = 0; en < vx::kTracks.size(); ++en) {
      const std::string name = SceneDirector::sceneIn(row.scene, en);
      const vx::SceneDef* scene = content.scene(name);
      ASSERT_TRUE(scene) << "no content for " << name;
      if (testedElsewhere(row)) continue;
      Session s;
      s.stage.gotoScene(name);
      for (const auto& list : {row.right, row.wrong})
        for (const std::string& path : list)
          EXPECT_TRUE(s.stage.find(path)) << name << " places no " << path;
    }
  }
}

// Every level in both tracks: the right answer goes on, a wrong answer costs a life or
// loses as the row's rule says, and nothing leads into the other track.
class Walk : public ::testing::TestWithParam<vx::TrackId> {};

TEST_P(Walk, EveryRowFollowsItsRule) {
  const vx::TrackId en = GetParam();
  for (const LevelRow& row : catalogue()) {
    if (testedElsewhere(row)) continue;
    SCOPED_TRACE(SceneDirector::sceneIn(row.scene, en));
    Session s;
    std::string e;
    ASSERT_TRUE(s.tap(std::string(vx::kTracks[en].startControl), e));
    // Right answers, with lives and without.
    for (int lives : {2, 0}) {
      s.game.Vidas = lives;
      ASSERT_TRUE(s.gotoScene(SceneDirector::sceneIn(row.scene, en), e)) << e;
      const std::string right =
          row.rule == Rule::Own && row.mechanism == "notice" ? "correct" : row.right[0];
      if (row.press)
        ASSERT_TRUE(s.press(right, e)) << e;
      else
        ASSERT_TRUE(s.tap(right, e)) << e;
      s.release();
      EXPECT_EQ(s.stage.scene(), successOf(row, en));
      EXPECT_EQ(s.game.Vidas, lives);
    }
    // A wrong answer with a life left, and at 0 lives.
    for (const std::string& wrong : row.wrong) {
      for (int lives : {1, 0}) {
        s.game.Vidas = lives;
        ASSERT_TRUE(s.gotoScene(SceneDirector::sceneIn(row.scene, en), e)) << e;
        if (row.press)
          ASSERT_TRUE(s.press(wrong, e)) << e;
        else
          ASSERT_TRUE(s.tap(wrong, e)) << e;
        s.release();
        const std::string target = SceneDirector::sceneIn(
            wrong == row.designated ? row.designatedTarget : row.failure, en);
        if (row.rule == Rule::NoLives) {
          EXPECT_EQ(s.stage.scene(), target) << wrong;
          EXPECT_EQ(s.game.Vidas, lives);
        } else if (lives == 1) {
          EXPECT_EQ(s.stage.scene(), SceneDirector::sceneIn(row.scene, en)) << wrong;
          EXPECT_EQ(s.game.Vidas, 0);
        } else {
          EXPECT_EQ(s.stage.scene(), target) << wrong;
        }
      }
    }
  }
}

VEXALO_EVERY_TRACK(Walk);

// Every level's label reads its place in play order (the notice is no level), in the track's
// words, on every frame of its scene.
class Labels : public TrackTest {};

TEST_P(Labels, EveryLevelIsLabelledWithItsPlaceInPlayOrder) {
  const std::string word = said({{"en", "Level "}, {"pt", "Fase "}, {"es", "Nivel "}});
  chooseLanguage();
  int place = 0;
  for (const LevelRow& row : catalogue()) {
    if (row.scene == "AvisoSemVidas") continue;
    ++place;
    go(in(row.scene));
    const vx::SceneDef* def = s.stage.content().scene(scene());
    ASSERT_TRUE(def);
    for (int frame = 1; frame <= int(def->frames.size()); ++frame) {
      if (frame > 1) s.stage.gotoFrame(frame);
      const auto labels = s.stage.findAll("levelNumber");
      EXPECT_FALSE(labels.empty()) << scene() << " frame " << frame;
      for (const vx::ElementRef& label : labels)
        EXPECT_EQ(label.text(), word + std::to_string(place)) << scene() << " frame " << frame;
    }
  }
  EXPECT_EQ(place, levelCount());
}

VEXALO_EVERY_TRACK(Labels);

// Every text of a reading of the content (each scene's frames, each clip's, the hosts' texts) by
// where it stands.
std::map<std::string, std::string> textsOf(const vx::Content& c) {
  std::map<std::string, std::string> out;
  std::function<void(const std::string&, const std::vector<vx::Shape>&)> art =
      [&](const std::string& where, const std::vector<vx::Shape>& shapes) {
        for (size_t i = 0; i < shapes.size(); ++i)
          if (!shapes[i].text.empty()) out[where + " art " + std::to_string(i)] = shapes[i].text;
      };
  std::function<void(const std::string&, const vx::ElementDef&)> element =
      [&](const std::string& where, const vx::ElementDef& e) {
        const std::string here = where + "." + e.name;
        out[here + " text"] = e.text;
        out[here + " label"] = e.label;
        art(here, e.art);
        for (size_t i = 0; i < e.children.size(); ++i)
          element(here + "/" + std::to_string(i), e.children[i]);
        if (!e.clip) return;
        for (size_t f = 0; f < e.clip->frames.size(); ++f)
          art(here + " clip frame " + std::to_string(f + 1), e.clip->frames[f].art);
        for (size_t i = 0; i < e.clip->children.size(); ++i)
          element(here + " clip/" + std::to_string(i), e.clip->children[i]);
      };
  for (const std::string& name : c.sceneNames()) {
    const auto& frames = c.scene(name)->frames;
    for (size_t f = 0; f < frames.size(); ++f)
      for (size_t i = 0; i < frames[f].elements.size(); ++i)
        element(name + " frame " + std::to_string(f + 1) + " #" + std::to_string(i),
                frames[f].elements[i]);
  }
  for (const auto& [track, texts] : c.textsStartingWith(""))
    for (const auto& [key, text] : texts) out["texts.json " + track + " " + key] = text;
  return out;
}

// Whether `text` holds the number `n` (not as a part of a longer one).
bool tells(const std::string& text, const std::string& n) {
  for (size_t at = text.find(n); at != std::string::npos; at = text.find(n, at + 1))
    if ((at == 0 || !std::isdigit(uint8_t(text[at - 1]))) &&
        (at + n.size() == text.size() || !std::isdigit(uint8_t(text[at + n.size()]))))
      return true;
  return false;
}

// A text that tells how many levels there are (the start-up's, the menu's, the win's, the
// ranking page's) says the table's count: a table of another length changes each of them, and in
// them only the number, and no text keeps telling the old count.
TEST(Catalogue, EveryTextTellsTheTablesLevelCount) {
  const std::vector<LevelRow> shorter(catalogue().begin(), catalogue().begin() + 20);
  const std::string n = std::to_string(levelCount()), m = std::to_string(levelCount(shorter));
  ASSERT_EQ(m, "20");
  const auto real = textsOf(vx::Content::parseBuiltIn());
  const auto other = textsOf(vx::Content::parse(vx::builtInContentFiles(), contentFacts(shorter)));
  ASSERT_EQ(real.size(), other.size());
  std::set<std::string> changed;
  for (const auto& [where, text] : real) {
    std::string expected = text;
    for (size_t at = expected.find(n); at != std::string::npos;
         at = expected.find(n, at + m.size()))
      expected.replace(at, n.size(), m);
    const std::string& shown = other.at(where);
    if (shown != text) changed.insert(where.substr(0, where.find(' ')));
    EXPECT_FALSE(tells(shown, n)) << where << ": " << shown;
    if (shown != text) EXPECT_EQ(shown, expected) << where;
  }
  std::set<std::string> expected = {"Startup", "texts.json"};
  for (vx::TrackId t = 0; t < vx::kTracks.size(); ++t)
    for (const char* scene : {"Inicio", "Ganhou"}) expected.insert(vx::sceneName(scene, t));
  EXPECT_EQ(changed, expected);
}

TEST_F(GameTest, ContinueOnlyLevelsReactToNothingElse) {
  tap("btEnglish");
  go("fase6ENGLISH");
  for (float y = 100; y < 800; y += 50) s.tapAt({240, y});  // a sweep that misses nothing
  // Every tap either found the hidden way on or did nothing at all.
  EXPECT_TRUE(scene() == "fase6ENGLISH" || scene() == "fase7ENGLISH");
  EXPECT_EQ(s.game.Vidas, kLives);
}

TEST_F(GameTest, PressLevelsAnswerWhenTheFingerGoesDown) {
  tap("btPortugues");
  go("fase43");
  press("mc43.wrong");
  EXPECT_EQ(s.game.Vidas, kLives - 1);  // before the finger is lifted
  s.release();
  press("mc43.correct");
  EXPECT_NE(scene(), "fase43");
  for (const char* right : {"correct2", "correct3"}) {
    go("fase70");
    press(right);
    EXPECT_EQ(scene(), "fase71") << right;
    s.release();
  }
}

TEST_F(GameTest, TheClosingStretchHasNoLives) {
  tap("btEnglish");
  s.game.Vidas = 2;
  go("AvisoSemVidasENGLISH");
  EXPECT_FALSE(s.stage.hasTick(vx::keyOf(&s.game, &SceneDirector::PerdeVida)));
  tap("correct");
  EXPECT_EQ(scene(), "fase95ENGLISH");
  EXPECT_FALSE(s.stage.hasStageTap(vx::keyOf(&s.game, &SceneDirector::PerdeVidaCeta)));
  EXPECT_FALSE(present("life1"));
  tap("wrong");
  EXPECT_EQ(scene(), "PerdeuENGLISH");  // with lives left, at once
  EXPECT_EQ(s.game.Vidas, 2);
  go("fase99ENGLISH");
  tap("wrong3");
  EXPECT_EQ(scene(), "PerdeuEspecial3ENGLISH");
}

// The row names the sound and how many times it plays: the bird song, twice in a row, as long
// as the level is shown.
TEST_F(GameTest, ARowsSoundPlaysWhatItsRowSaysAsOftenAsItSays) {
  const LevelRow& row = *rowOf("fase83");
  ASSERT_EQ(row.sound, "passaro");
  ASSERT_EQ(row.soundPlays, 2);
  const vx::Pcm bird = vx::makePassaro();
  const int once = int(int64_t(bird.frames()) * 1000 / bird.sampleRate);
  tap("btEnglish");
  go("fase83ENGLISH");
  s.wait(row.soundPlays * once - 20);
  EXPECT_TRUE(s.soundPlaying("passaro"));
  s.wait(40);
  EXPECT_FALSE(s.soundPlaying("passaro"));
}

TEST_F(GameTest, TheBirdSingsUntilTheLevelIsLeft) {
  tap("btEnglish");
  go("fase83ENGLISH");
  EXPECT_TRUE(s.soundPlaying("passaro"));
  tap("wrong");
  EXPECT_TRUE(s.soundPlaying("passaro"));  // a wrong answer with lives left lets it sing
  tap("correct");
  EXPECT_FALSE(s.soundPlaying("passaro"));
  EXPECT_EQ(scene(), "fase84ENGLISH");
  s.game.Vidas = 0;
  go("fase83ENGLISH");
  tap("wrong2");
  EXPECT_FALSE(s.soundPlaying("passaro"));
  EXPECT_EQ(scene(), "PerdeuENGLISH");
}

TEST_F(GameTest, MusicCuesFollowTheTrack) {
  for (vx::TrackId en = 0; en < vx::kTracks.size(); ++en) {
    Session t;
    std::string e;
    ASSERT_TRUE(t.tap(std::string(vx::kTracks[en].startControl), e));
    ASSERT_TRUE(t.gotoScene(SceneDirector::sceneIn("fase76", en), e));  // all four up
    t.wait(7100);
    ASSERT_TRUE(t.gotoScene(SceneDirector::sceneIn("fase92", en), e));
    t.wait(7100);
    // fase76 raised tracks 4 and 1; only fase92 laid out as the Portuguese lowers 2 and 4 again.
    EXPECT_EQ(t.game.Transform,
              (vx::kTracks[en].layout == "pt" ? std::array<float, 4>{1, 0, 0, 0}
                                              : std::array<float, 4>{1, 0, 0, 1}));
  }
}

// ---- the hint, the steps, the memory level

TEST_F(GameTest, TheHintComesWithTheSecondWrongAnswerAndThenWrongAnswersAreFree) {
  tap("btEnglish");
  go("fase3ENGLISH");
  tap("wrong");
  tap("wrong");  // the counter does not care which wrong control
  EXPECT_EQ(s.game.Vidas, kLives - 2);
  EXPECT_TRUE(s.stage.find("AjudaOBurro").playing());
  for (const char* w : {"wrong2", "wrong3", "wrong4", "wrong"}) tap(w);
  EXPECT_EQ(s.game.Vidas, kLives - 2);
  s.frames(200);
  vx::ElementRef hint = s.stage.find("AjudaOBurro");
  EXPECT_FALSE(hint.playing());
  EXPECT_EQ(hint.frame(), hint.frameCount());  // it holds its last frame
  tap("correct");
  EXPECT_EQ(scene(), "fase4ENGLISH");
}

TEST_F(GameTest, TheHintLevelLosesToItsOwnLoseScene) {
  tap("btPortugues");
  for (int lives : {1, 0}) {
    s.game.Vidas = lives;
    go("fase3");
    tap("wrong");
    if (lives == 1) tap("wrong2");
    EXPECT_EQ(scene(), "PerdeuEspecial") << lives;
  }
}

TEST_F(GameTest, TheHintClipTakesNoTouches) {
  tap("btEnglish");
  go("fase3ENGLISH");
  vx::Rect r = s.stage.find("AjudaOBurro").bounds();
  vx::ElementRef hit = s.stage.hitTest({r.x + r.w / 2, r.y + r.h / 2});
  EXPECT_NE(hit.name(), "AjudaOBurro");
}

TEST_F(GameTest, TheNineStepsGoForwardOnlyAndStartAgainOnTheNextVisit) {
  const std::vector<std::vector<std::string>> wrongs = {{},
                                                        {"Bt1", "Bt3"},
                                                        {"Bt5", "Bt6"},
                                                        {"Bt7", "Bt9"},
                                                        {"Bt10", "Bt11"},
                                                        {"Bt13", "Bt14"},
                                                        {"Bt17", "Bt18"},
                                                        {"Bt19", "Bt21"},
                                                        {}};
  tap("btEnglish");
  go("fase8ENGLISH");
  for (int step = 1; step <= 9; ++step) {
    ASSERT_EQ(s.stage.frame(), step);
    for (const std::string& w : wrongs[step - 1]) ASSERT_TRUE(present(w)) << step << " " << w;
    if (step == 5) {
      tap("Bt10");
      EXPECT_EQ(s.stage.frame(), 5);
      EXPECT_EQ(s.game.Vidas, kLives - 1);
    }
    tap("correct");
  }
  EXPECT_EQ(scene(), successOf(*rowOf("fase8"), kEn));
  s.game.Vidas = 0;
  go("fase8ENGLISH");
  for (int step = 1; step < 7; ++step) tap("correct");
  tap("Bt17");
  EXPECT_EQ(scene(), "PerdeuENGLISH");
  go("fase8ENGLISH");
  EXPECT_EQ(s.stage.frame(), 1);
}

class NineSteps : public TrackTest {};

// Every step shows the hearts the player has left, not the three that its frame places.
TEST_P(NineSteps, EveryStepShowsTheLivesLeft) {
  enter("fase8");
  tap("correct");
  tap("Bt1");  // a life lost in step 2
  tap("correct");
  for (int step = 3; step <= 9; ++step) {
    ASSERT_EQ(s.stage.frame(), step);
    s.frames(1);
    for (int n = 1; n <= kLives; ++n) EXPECT_EQ(present(lifeIcon(n)), n < kLives) << step << n;
    tap("correct");
  }
  s.game.Vidas = 1;
  go(in("fase8"));
  tap("correct");
  EXPECT_TRUE(present("life1"));
  EXPECT_FALSE(present("life2") || present("life3"));
}

VEXALO_EVERY_TRACK(NineSteps);

TEST_F(GameTest, TheMemoryLevelAsksOnlyAfterTheButton) {
  tap("btPortugues");
  go("fase57");
  s.tapAt({5, 790});
  EXPECT_EQ(s.stage.frame(), 1);
  tap("memorizeibt");
  EXPECT_EQ(s.stage.frame(), 2);
  tap("wrong");
  EXPECT_EQ(s.game.Vidas, kLives - 1);
  tap("correct");
  EXPECT_EQ(scene(), "fase58");
}

}  // namespace
}  // namespace vexalo::testing
