// What the shown frame says to a player who does not see it, and a control tapped for them.
#include "platform/runtime/access.h"

#include <gtest/gtest.h>

#include "platform/runtime/stage.h"

namespace vx {
namespace {

// Two answers on one row drawn right to left, a question above them drawn last, a title with its
// shadow, a star drawn only as art, decoration, a hidden control, a covered one, a name field.
const char* kScene = R"({
  "scene": {"en": "qENGLISH", "pt": "q"},
  "frames": [{"elements": [
    {"kind": "graphic", "art": [{"rect": [0, 0, 480, 800], "fill": "#fff"},
                                {"text": "?", "box": [0, 0, 40, 40]}]},
    {"kind": "graphic", "art": [
      {"text": {"en": "Level 1", "pt": "Fase 1", "es": "Nivel 1"}, "box": [12, 12, 200, 40], "color": "#0004"},
      {"text": {"en": "Level 1", "pt": "Fase 1", "es": "Nivel 1"}, "box": [10, 10, 200, 40], "size": 30}]},
    {"name": "right", "button": {"en": "Yes", "pt": "Sim", "es": "Sí"}, "x": 260, "y": 400, "w": 200, "h": 80,
     "size": 18},
    {"name": "left", "button": {"en": "No", "pt": "Não", "es": "No"}, "x": 20, "y": 410, "w": 200, "h": 80,
     "art": [{"text": {"en": "No", "pt": "Não", "es": "No"}, "box": [10, 6, 180, 70]}]},
    {"name": "question", "kind": "text", "x": 20, "y": 100, "box": [0, 0, 440, 100],
     "text": {"en": "Is it?\nReally?", "pt": "É?\nMesmo?", "es": "¿Sí?\n¿De veras?"}},
    {"name": "star", "kind": "control", "label": {"en": "A star", "pt": "Uma estrela", "es": "Una estrella"},
     "x": 200, "y": 600, "art": [{"ellipse": [0, 0, 40, 40], "fill": "#fc0"}]},
    {"name": "hidden", "button": "7", "x": 0, "y": 700, "visible": false},
    {"name": "under", "button": "8", "x": 300, "y": 600, "w": 80, "h": 80},
    {"kind": "graphic", "touches": true, "x": 290, "y": 590,
     "art": [{"rect": [0, 0, 100, 100], "fill": "#000"}]},
    {"name": "field", "kind": "input", "x": 0, "y": 750, "box": [0, 0, 200, 40]}
  ]}]
})";

struct Taps {
  std::vector<std::string> seen;
  void tap(const Event& e) { seen.push_back("tap:" + e.target); }
  void press(const Event& e) { seen.push_back("press:" + e.target); }
};

TEST(Access, TextsAndControlsInReadingOrderNamedInTheTrack) {
  const Content content = Content::parse({{"scenes/q.json", kScene}});
  Stage stage(content);
  struct Want {
    bool control;
    std::string name;
  };
  for (auto [scene, wanted] :
       std::vector<std::pair<std::string, std::vector<Want>>>{{"qENGLISH",
                                                               {{false, "Level 1"},
                                                                {false, "Is it? Really?"},
                                                                {true, "No"},
                                                                {true, "Yes"},
                                                                {true, "A star"}}},
                                                              {"q",
                                                               {{false, "Fase 1"},
                                                                {false, "É? Mesmo?"},
                                                                {true, "Não"},
                                                                {true, "Sim"},
                                                                {true, "Uma estrela"}}}}) {
    ASSERT_TRUE(stage.gotoScene(scene));
    const std::vector<AccessNode> nodes = accessNodes(stage);
    ASSERT_EQ(nodes.size(), wanted.size()) << scene;
    for (size_t i = 0; i < nodes.size(); ++i) {
      EXPECT_EQ(nodes[i].control, wanted[i].control) << scene << " " << i;
      EXPECT_EQ(nodes[i].name, wanted[i].name) << scene << " " << i;
    }
    // Where each is drawn, and where a finger taps a control: its centre.
    EXPECT_EQ(nodes[0].box, (Rect{10, 10, 200, 40}));
    EXPECT_EQ(nodes[0].fontSize, 30);
    EXPECT_EQ(nodes[3].box, (Rect{260, 400, 200, 80}));
    EXPECT_EQ(nodes[3].touch, (Point{360, 440}));
    EXPECT_EQ(nodes[3].fontSize, 18);
  }
  // Shown, moved, uncovered: the next look says so.
  ASSERT_TRUE(stage.gotoScene("qENGLISH"));
  stage.find("hidden").setVisible(true);
  stage.find("star").setPosition(10, 300);
  stage.find("under").setPosition(300, 300);
  std::vector<std::string> names;
  for (const AccessNode& n : accessNodes(stage)) names.push_back(n.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Level 1", "Is it? Really?", "A star", "8", "No",
                                             "Yes", "7"}));
}

TEST(Access, ActivatingAControlTapsItLikeAFingerAndIsRecorded) {
  const Content content = Content::parse({{"scenes/q.json", kScene}});
  Stage stage(content);
  RunRecord record;
  stage.recordInto(&record);
  ASSERT_TRUE(stage.gotoScene("qENGLISH"));
  Taps taps;
  stage.find("right").bind(EventType::Tap, on(&taps, &Taps::tap));
  stage.find("right").bind(EventType::Press, on(&taps, &Taps::press));
  const uint64_t right = stage.find("right").id();
  EXPECT_TRUE(activate(stage, right, 9));
  EXPECT_EQ(taps.seen, (std::vector<std::string>{"press:right", "tap:right"}));
  EXPECT_FALSE(activate(stage, stage.find("under").id(), 9));  // covered: nothing to touch
  EXPECT_FALSE(activate(stage, stage.find("hidden").id(), 9));
  EXPECT_EQ(taps.seen.size(), 2u);

  // The record holds the tap: played again, the same handlers see it.
  Stage again(content);
  ASSERT_TRUE(again.gotoScene("qENGLISH"));
  Taps replayed;
  again.find("right").bind(EventType::Tap, on(&replayed, &Taps::tap));
  for (const RunEvent& e : record.events) again.replay(e);
  EXPECT_EQ(replayed.seen, (std::vector<std::string>{"tap:right"}));
}

TEST(Access, AClipThatAnswersTouchesIsAControl) {
  const Content content = Content::parse({{"scenes/c.json", R"({
    "scene": {"en": "cENGLISH", "pt": "c"},
    "frames": [{"elements": [
      {"name": "bomb", "kind": "clip", "x": 100, "y": 100,
       "frames": [{"art": [{"ellipse": [0, 0, 60, 60], "fill": "#222"},
                           {"text": {"en": "Boom", "pt": "Bum", "es": "Bum"}, "box": [0, 0, 60, 60]}]}]},
      {"name": "plain", "kind": "clip", "x": 300, "y": 100,
       "frames": [{"art": [{"text": {"en": "Hi", "pt": "Oi", "es": "Hola"}, "box": [0, 0, 60, 60]}]}]}
    ]}]
  })"}});
  Stage stage(content);
  ASSERT_TRUE(stage.gotoScene("cENGLISH"));
  Taps taps;
  stage.find("bomb").bind(EventType::Tap, on(&taps, &Taps::tap));
  const std::vector<AccessNode> nodes = accessNodes(stage);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_TRUE(nodes[0].control);
  EXPECT_EQ(nodes[0].name, "Boom");
  EXPECT_FALSE(nodes[1].control);  // no handler: a text to read
  EXPECT_EQ(nodes[1].name, "Hi");
}

}  // namespace
}  // namespace vx
