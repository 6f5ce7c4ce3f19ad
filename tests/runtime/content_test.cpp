// The content reader names the file and the element of every fault.
#include "platform/runtime/content.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "levels/catalogue/catalogue.h"

namespace vx {
namespace {

// Wraps the given elements in a one-frame scene file whose English track is `sENGLISH` and whose
// Portuguese track is `s`. The argument is pasted in as raw JSON, so several elements are
// separated by commas and carry no outer brackets.
std::string scene(const std::string& elements) {
  return R"({"scene": {"en": "sENGLISH", "pt": "s"}, "frames": [{"elements": [)" + elements +
         "]}]}";
}

// Turns a failed parse into its list of faults, so a test can look at the messages. An empty list
// means the files parsed; an exception of another type passes through and fails the test.
std::vector<std::string> problems(const std::vector<Content::File>& files) {
  try {
    Content::parse(files);
  } catch (const ContentError& e) {
    return e.problems();
  }
  return {};
}

TEST(Content, ReadsBothTracksOfAScene) {
  Content c = Content::parse(
      {{"scenes/s.json",
        scene(R"({"name": "correct", "button": {"en": "Yes", "pt": "Sim", "es": "Sí"}, "x": 10},
                 {"name": "only", "kind": "text", "box": [0, 0, 10, 10], "text": "7", "only": "pt"})")}});
  ASSERT_TRUE(c.scene("sENGLISH") && c.scene("s"));
  const ElementDef& en = c.scene("sENGLISH")->frames[0].elements[0];
  EXPECT_EQ(en.kind, ElementKind::Control);
  EXPECT_EQ(en.art.at(1).text, "Yes");
  EXPECT_EQ(c.scene("s")->frames[0].elements[0].art.at(1).text, "Sim");
  EXPECT_EQ(c.scene("sENGLISH")->frames[0].elements.size(), 1u);
  EXPECT_EQ(c.scene("s")->frames[0].elements.size(), 2u);
}

TEST(Content, EveryFaultNamesItsFileAndElement) {
  struct Case {
    std::string elements, expected;
  };
  const Case cases[] = {
      {R"({"name": "x", "kind": "button"})", "scenes/s.json: frame 1 > element 'x': unknown kind"},
      {R"({"name": "x"}, {"name": "x"})", "duplicate instance name 'x'"},
      {R"({"name": "q", "kind": "text", "box": [0, 0, 9, 9], "text": {"en": "Hello"}})",
       "element 'q': text lacks its \"pt\" version"},
      {R"({"name": "q", "kind": "text", "box": [0, 0, 9, 9], "text": "Hello"})",
       "element 'q': text \"Hello\" has words but only one language"},
      {R"({"name": "c", "kind": "clip", "clip": "nothing"})",
       "element 'c': no clip file for clip 'nothing'"},
      {R"({"name": "c", "kind": "clip", "frames": [{}], "frame": "missing"})",
       "element 'c': \"frame\" is not a frame of the clip"},
      {R"({"name": "r", "art": [{"rect": [0, 0, 5]}]})", "element 'r': a box must be [x, y, w, h]"},
      {R"({"name": "r", "art": [{"rect": [0, 0, 5, 5], "fill": "blue"}]})",
       "element 'r': bad colour \"blue\""},
      {R"({"name": "r", "x": "left"})", "element 'r': \"x\" must be a number"},
      {R"({"name": "r", "colour": "#fff"})", "element 'r': unknown key \"colour\""},
      {R"({"include": "nothing"})", "no group 'nothing' to include"},
      // A control drawn only as art says what it shows, in every track.
      {R"({"name": "b", "kind": "control", "art": [{"rect": [0, 0, 9, 9], "fill": "#fc0"}]})",
       "element 'b': a control that shows no text needs a \"label\""},
      {R"({"name": "b", "kind": "control", "label": {"en": "A star"}})",
       "element 'b': text lacks its \"pt\" version"},
      {R"({"name": "b", "kind": "control", "children": [{"kind": "text", "only": "en",
          "box": [0, 0, 9, 9], "text": {"en": "Go", "pt": "Vai", "es": "Ve"}}]})",
       "element 'b': a control that shows no text needs a \"label\""},
  };
  for (const Case& c : cases) {
    auto p = problems({{"scenes/s.json", scene(c.elements)}});
    ASSERT_FALSE(p.empty()) << c.elements;
    EXPECT_NE(p[0].find(c.expected), std::string::npos) << p[0];
  }
  // A control that takes no touch, or that shows a text or holds one, needs no label.
  EXPECT_TRUE(problems({{"scenes/s.json", scene(R"(
      {"name": "a", "kind": "control", "touches": false},
      {"name": "b", "kind": "control", "children": [{"kind": "text", "box": [0, 0, 9, 9], "text": "7"}]},
      {"name": "c", "kind": "control", "label": {"en": "A star", "pt": "Uma estrela", "es": "Una estrella"}})")}})
                  .empty());
  auto broken = problems({{"scenes/s.json", "{not json"}});
  EXPECT_EQ(broken, (std::vector<std::string>{"scenes/s.json: not valid JSON"}));
}

TEST(Content, TheHostsTextsComeInEveryTrack) {
  const Content c = Content::parse(
      {{"texts.json",
        R"({"lives": {"en": "Lives: {n}", "pt": "Vidas: {n}", "es": "Vidas: {n}"}})"}});
  EXPECT_EQ(c.text("lives", vx::trackOf("en")), "Lives: {n}");
  EXPECT_EQ(c.text("lives", vx::trackOf("pt")), "Vidas: {n}");
  EXPECT_EQ(c.text("missing", vx::trackOf("en")), "");
  EXPECT_EQ(c.text("lives", vx::trackOf("es")), "Vidas: {n}");
  // A text that one track lacks, whichever, is refused, naming the track.
  for (const vx::TrackRow& missing : vx::kTracks) {
    nlohmann::json text = nlohmann::json::object();
    for (const vx::TrackRow& t : vx::kTracks)
      if (t.code != missing.code) text[std::string(t.code)] = "Vidas";
    auto p = problems({{"texts.json", nlohmann::json{{"lives", text}}.dump()}});
    ASSERT_EQ(p.size(), 1u) << missing.code;
    EXPECT_EQ(p[0], "texts.json: \"lives\": text lacks its \"" + std::string(missing.code) +
                        "\" version");
  }
}

// A text names what the game knows ("{levels}"), filled as it is read, in every track and in
// texts.json; a placeholder that nothing fills is refused, naming the file and the element.
TEST(Content, FactsAreFilledAndAPlaceholderLeftUnfilledIsRefused) {
  const std::string text =
      R"({"name": "q", "kind": "text", "box": [0, 0, 9, 9], "text": {"en": "All {levels} levels",
          "pt": "As {levels} fases", "es": "Los {levels} niveles"}})";
  const std::string hosts =
      R"({"about": {"en": "{levels} riddles", "pt": "{levels} charadas", "es": "{levels} acertijos"},
          "lives": {"en": "Lives: {n}", "pt": "Vidas: {n}", "es": "Vidas: {n}"}})";
  const Content c =
      Content::parse({{"scenes/s.json", scene(text)}, {"texts.json", hosts}}, {{"levels", "7"}});
  EXPECT_EQ(c.scene("sENGLISH")->frames[0].elements[0].text, "All 7 levels");
  EXPECT_EQ(c.scene("s")->frames[0].elements[0].text, "As 7 fases");
  EXPECT_EQ(c.scene("sESPANOL")->frames[0].elements[0].text, "Los 7 niveles");
  EXPECT_EQ(c.text("about", trackOf("es")), "7 acertijos");
  EXPECT_EQ(c.text("lives", trackOf("en")), "Lives: {n}");  // the host fills it as it says it

  struct Case {
    std::vector<Content::File> files;
    std::string expected;
  };
  const Case cases[] = {
      {{{"scenes/s.json", scene(text)}},
       "scenes/s.json: frame 1 > element 'q': text \"All {levels} levels\" names {levels}, a fact "
       "of the game that this reading was not given"},
      {{{"texts.json", hosts}}, "texts.json: \"about\": text \"{levels} riddles\" names {levels}"},
      {{{"scenes/s.json",
         scene(R"({"name": "b", "kind": "control", "button": {"en": "Go {lvl}", "pt": "Vai",
                   "es": "Ve"}})")}},
       "element 'b': text \"Go {lvl}\" has {lvl}, which nothing fills"},
  };
  for (const Case& k : cases) {
    auto p = problems(k.files);
    ASSERT_FALSE(p.empty()) << k.expected;
    EXPECT_NE(p[0].find(k.expected), std::string::npos) << p[0];
  }
  // What is no placeholder stays as written.
  std::vector<std::string> unfilled;
  EXPECT_EQ(Content::fill("{ a } {} {x-y} {{levels}} {levels", {{"levels", "7"}}, unfilled),
            "{ a } {} {x-y} {7} {levels");
  EXPECT_TRUE(unfilled.empty());
}

// What a host fills as it says a text (a level's number, a refusal's time and reason) goes
// through the same routine: every "{NAME}" of a field is filled, and a value goes in as it is,
// even one that holds a "{NAME}" of another field (a reason told by a server, a player's name).
TEST(Content, FieldsFillEveryMatchAndNeverAValueInTurn) {
  struct Case {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"{n} of {n}", "7 of 7"},
      {"{reason} at {time}", "late: {time} at 00 : 20 : 36"},
      {"{time}{reason}", "00 : 20 : 36late: {time}"},
      {"{n}} {{n} {m} {n", "7} {7 {m} {n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        Content::fill(c.text, {{"n", "7"}, {"reason", "late: {time}"}, {"time", "00 : 20 : 36"}}),
        c.expected)
        << c.text;
}

// No scene is given, so the clip file has to be checked on its own account and not when something
// places it. The repeated label `a` must give exactly one fault.
TEST(Content, ClipFilesAreCheckedToo) {
  auto p =
      problems({{"clips/c.json", R"({"clip": "c", "frames": [{"label": "a"}, {"label": "a"}]})"}});
  ASSERT_EQ(p.size(), 1u);
  EXPECT_NE(p[0].find("clips/c.json: frame label 'a' is empty or used twice"), std::string::npos);
}

TEST(Content, TheBuiltInContentIsSound) {
  try {
    const Content all = Content::parseBuiltIn();
    // The game reads scene files on first use; it finds the same scenes under the same names.
    const Content& lazy = Content::builtIn();
    EXPECT_EQ(lazy.sceneNames(), all.sceneNames());
    EXPECT_TRUE(lazy.scene("Startup") && lazy.scene("fase1ENGLISH") && lazy.scene("fase1"));
    EXPECT_EQ(lazy.scene("fase1")->frames.size(), all.scene("fase1")->frames.size());
    // Both are read with the level table's facts.
    const Content given = Content::parse(builtInContentFiles(), vexalo::contentFacts());
    for (TrackId t = 0; t < kTracks.size(); ++t)
      for (const Content* c : {&all, &lazy})
        EXPECT_EQ(c->text("page.rankingDescription", t), given.text("page.rankingDescription", t));
  } catch (const ContentError& e) {
    std::string all;
    for (const auto& p : e.problems()) all += p + "\n";
    FAIL() << all;
  }
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// Whether two placed elements draw alike, on every frame of every clip they hold.
bool sameArt(const ElementDef& a, const ElementDef& b) {
  // The two `!` reduce each clip pointer to whether it is set, so an element with a clip never
  // matches one without. Comparing the child counts here keeps the loop below within both lists.
  if (!(a.art == b.art) || a.children.size() != b.children.size() || !a.clip != !b.clip)
    return false;
  for (size_t i = 0; i < a.children.size(); ++i)
    if (!sameArt(a.children[i], b.children[i])) return false;
  if (!a.clip) return true;
  if (a.clip->frames.size() != b.clip->frames.size()) return false;
  for (size_t i = 0; i < a.clip->frames.size(); ++i)
    if (!(a.clip->frames[i].art == b.clip->frames[i].art)) return false;
  // A clip's children are a bare list, while this function takes elements. Two default elements,
  // alike in all but the children they are given, carry the lists into the recursion; having no
  // clip themselves, they end it at the early return above.
  ElementDef ca, cb;
  ca.children = a.clip->children, cb.children = b.clip->children;
  return sameArt(ca, cb);
}

TEST(PackedContent, HoldsWhatTheFilesSay) {
  const Content all = Content::parseBuiltIn();
  const std::string packed = all.pack();
  const Content again = Content::unpack(packed);
  EXPECT_EQ(again.sceneNames(), all.sceneNames());
  EXPECT_EQ(again.pack(), packed);  // nothing lost on the way
  const SceneDef* menu = again.scene("Start");
  ASSERT_TRUE(menu);
  ASSERT_FALSE(menu->frames.empty());
  EXPECT_EQ(menu->frames[0].elements.size(), all.scene("Start")->frames[0].elements.size());
  EXPECT_TRUE(again.clip("vida", vx::kFirstTrack));
  for (const ElementDef& e : again.scene("fase9")->frames[0].elements)
    if (e.name == "wrong") EXPECT_EQ(e.label, "Uma estrela");
  for (const std::string& name : all.sceneNames()) {
    const auto& frames = all.scene(name)->frames;
    for (size_t f = 0; f < frames.size(); ++f)
      for (size_t e = 0; e < frames[f].elements.size(); ++e)
        EXPECT_TRUE(sameArt(frames[f].elements[e], again.scene(name)->frames[f].elements[e]))
            << name << " frame " << f + 1 << " element " << e;
  }
  const Content lazily = Content::unpack(packed, true);  // each scene read when first shown
  EXPECT_EQ(lazily.sceneNames(), all.sceneNames());
  EXPECT_EQ(lazily.pack(), packed);
}

// Every clip a content holds, by where it is: placed in a scene (and in the clips it holds) or
// kept in the clip files of a track.
void clipsOf(const std::string& path, const std::vector<ElementDef>& elements,
             std::map<std::string, const ClipDef*>& out) {
  for (size_t i = 0; i < elements.size(); ++i) {
    // The key is built from positions, not names, because an element may have no name. Two
    // contents of the same shape therefore give the same keys, such as `Start 1/0/2` for child 2
    // of element 0 in frame 1.
    const std::string at = path + "/" + std::to_string(i);
    if (elements[i].clip) {
      out[at] = elements[i].clip.get();
      clipsOf(at, elements[i].clip->children, out);
    }
    clipsOf(at, elements[i].children, out);
  }
}

std::map<std::string, const ClipDef*> clipsOf(const Content& c) {
  std::map<std::string, const ClipDef*> out;
  for (const std::string& name : c.sceneNames())
    for (size_t f = 0; f < c.scene(name)->frames.size(); ++f)
      clipsOf(name + " " + std::to_string(f + 1), c.scene(name)->frames[f].elements, out);
  for (const Content::File& file : builtInContentFiles())
    if (file.path.rfind("clips/", 0) == 0)
      for (vx::TrackId t = 0; t < vx::kTracks.size(); ++t) {
        const std::string id = file.path.substr(6, file.path.size() - 11);
        if (auto clip = c.clip(id, t)) {
          out[file.path + " " + std::string(vx::kTracks[t].code)] = clip.get();
          clipsOf(file.path, clip->children, out);
        }
      }
  return out;
}

// Compares the label, stop flag and art of each frame, but not the clips' children. The `ASSERT`
// on the count keeps the indexing in range; when it fails it leaves this helper only, and the
// calling test goes on.
void expectSameFrames(const ClipDef& a, const ClipDef& b, const std::string& where) {
  ASSERT_EQ(a.frames.size(), b.frames.size()) << where;
  for (size_t i = 0; i < a.frames.size(); ++i) {
    EXPECT_EQ(a.frames[i].label, b.frames[i].label) << where << " frame " << i + 1;
    EXPECT_EQ(a.frames[i].stop, b.frames[i].stop) << where << " frame " << i + 1;
    EXPECT_TRUE(a.frames[i].art == b.frames[i].art) << where << " frame " << i + 1;
  }
}

TEST(PackedContent, EveryClipExpandsToTheFramesTheFilesExpandTo) {
  const Content all = Content::parseBuiltIn();
  const std::string packed = all.pack();
  const Content again = Content::unpack(packed);
  const auto want = clipsOf(all), got = clipsOf(again);
  ASSERT_EQ(got.size(), want.size());
  size_t keys = 0, frames = 0;
  for (const auto& [where, clip] : want) {
    ASSERT_TRUE(got.count(where)) << where;
    expectSameFrames(*clip, *got.at(where), where);
    keys += clip->keys.size(), frames += clip->frames.size();
  }
  EXPECT_LT(keys, frames);  // the animations are held as keyframes, not frame by frame

  // A clip with every way of writing a frame: a labelled span, tweens from the frame before
  // and from their own start, eases on one axis and both, a frame that stops.
  const std::string clip = R"({"name": "c", "kind": "clip", "frames": [
      {"label": "rest", "span": 3, "art": [{"rect": [0, 0, 10, 10], "fill": "#f00"}]},
      {"tween": 7, "art": [{"rect": [90, 40, 20, 10], "fill": "#f00", "ease": "inOut"}]},
      {"tween": 5, "from": [{"polygon": [[0, 0], [9, 0], [0, 9]]}, {"ellipse": [5, 5, 4, 4]}],
       "art": [{"polygon": [[30, 3], [39, 3], [30, 12]], "ease": ["in", "out"]},
               {"ellipse": [50, 5, 8, 8]}]},
      {"art": [], "stop": true, "span": 2}]})";
  const Content small = Content::parse({{"scenes/s.json", scene(clip)}});
  const Content unpacked = Content::unpack(small.pack());
  const ClipDef& a = *small.scene("s")->frames[0].elements[0].clip;
  EXPECT_EQ(a.frames.size(), 17u);
  expectSameFrames(a, *unpacked.scene("s")->frames[0].elements[0].clip, "small clip");
  EXPECT_EQ(unpacked.pack(), small.pack());
}

// A scene file with pieces and one element holding `art`.
std::string withPieces(const std::string& pieces, const std::string& element) {
  // `pieces` is pasted in as raw JSON, which lets the fault tests pass a value of the wrong form,
  // such as a list where an object belongs.
  return R"({"scene": {"en": "sENGLISH", "pt": "s"}, "pieces": )" + pieces +
         R"(, "frames": [{"elements": [)" + element + "]}]}";
}

TEST(Content, APieceStandsForItsShapesMoved) {
  // A bee of two shapes, a hive that holds a bee; used once, at several places, and in a tween
  // with an ease; the same clip spelled out shape by shape.
  const std::string pieces = R"({
      "bee": [{"ellipse": [0, 0, 10, 6], "fill": "#fc0"}, {"line": [[2, 0], [2, 6]]}],
      "hive": [{"rect": [0, 0, 20, 20]}, {"piece": "bee", "at": [5, 5]}]})";
  // Offsets add up through nested pieces: the hive at [100, 50] holds a bee at [5, 5], so that
  // bee's ellipse lands at [105, 55]. A list of points in "at" places the piece once per point.
  const std::string used = R"({"name": "c", "kind": "clip", "frames": [
      {"art": [{"piece": "hive", "at": [100, 50]}, {"piece": "bee", "at": [[0, 0], [30.5, 7]]}]},
      {"tween": 4, "art": [{"piece": "hive", "at": [100, 50]},
                           {"piece": "bee", "at": [[40, 0], [70.5, 7]], "ease": "inOut"}]}]})";
  // The order of shapes matters as well as their places: the hive's rectangle, the bee inside it,
  // then the other bees in the order of their points. An "ease" on a piece's use is repeated on
  // each shape it stands for.
  const std::string spelled = R"({"name": "c", "kind": "clip", "frames": [
      {"art": [{"rect": [100, 50, 20, 20]},
               {"ellipse": [105, 55, 10, 6], "fill": "#fc0"}, {"line": [[107, 55], [107, 61]]},
               {"ellipse": [0, 0, 10, 6], "fill": "#fc0"}, {"line": [[2, 0], [2, 6]]},
               {"ellipse": [30.5, 7, 10, 6], "fill": "#fc0"}, {"line": [[32.5, 7], [32.5, 13]]}]},
      {"tween": 4, "art": [{"rect": [100, 50, 20, 20]},
               {"ellipse": [105, 55, 10, 6], "fill": "#fc0"}, {"line": [[107, 55], [107, 61]]},
               {"ellipse": [40, 0, 10, 6], "fill": "#fc0", "ease": "inOut"},
               {"line": [[42, 0], [42, 6]], "ease": "inOut"},
               {"ellipse": [70.5, 7, 10, 6], "fill": "#fc0", "ease": "inOut"},
               {"line": [[72.5, 7], [72.5, 13]], "ease": "inOut"}]}]})";
  const Content a = Content::parse({{"scenes/s.json", withPieces(pieces, used)}});
  const Content b = Content::parse({{"scenes/s.json", scene(spelled)}});
  const ClipDef& got = *a.scene("s")->frames[0].elements[0].clip;
  // One frame for the first entry and four for the tween.
  EXPECT_EQ(got.frames.size(), 5u);
  expectSameFrames(got, *b.scene("s")->frames[0].elements[0].clip, "pieces");
  // The unpacked content is a temporary. It lives until the end of this full expression, so the
  // clip reference taken from it stays valid for the whole call.
  expectSameFrames(got, *Content::unpack(a.pack()).scene("s")->frames[0].elements[0].clip,
                   "packed");
}

TEST(Content, APieceFaultNamesTheFileAndWhere) {
  struct Case {
    std::string pieces, art, expected;
  };
  const std::string bee = R"({"bee": [{"rect": [0, 0, 4, 4]}]})";
  // Where `art` is empty the fault lies in the piece itself, so a piece is checked even when no
  // element uses it. In the two-piece loop the circle is reported once, not once for each piece in
  // it.
  const Case cases[] = {
      {bee, R"({"piece": "wasp", "at": [0, 0]})", "element 'r': no piece 'wasp' in this file"},
      {bee, R"({"piece": "bee"})", "element 'r': a piece's use needs \"at\""},
      {bee, R"({"piece": "bee", "at": [[0, 0], [1]]})",
       "element 'r': \"at\" must be [x, y] or a list of [x, y]"},
      {bee, R"({"piece": "bee", "at": [0, 0], "scale": 2})",
       "element 'r': a piece's use takes \"piece\", \"at\" and \"ease\", not \"scale\""},
      {R"({"bee": [{"piece": "bee", "at": [1, 0]}]})", "", "piece 'bee': uses itself"},
      {R"({"a": [{"piece": "b", "at": [0, 0]}], "b": [{"piece": "a", "at": [0, 0]}]})", "",
       "piece 'b': uses itself (through piece 'a')"},
      {R"({"bee": [{"rect": [0, 0, 4]}]})", "", "piece 'bee': a box must be [x, y, w, h]"},
      {R"({"bee": []})", "", "piece 'bee': a piece is a non-empty list of shapes"},
      {R"([{"rect": [0, 0, 4, 4]}])", "", "scenes/s.json: \"pieces\" must be {NAME: [SHAPE, ...]"},
  };
  for (const Case& c : cases) {
    // A case's `art` goes between the brackets of the element's list, so an empty one makes a
    // valid element with nothing to draw.
    auto p = problems(
        {{"scenes/s.json", withPieces(c.pieces, R"({"name": "r", "art": [)" + c.art + "]}")}});
    ASSERT_EQ(p.size(), 1u) << c.expected;
    EXPECT_NE(p[0].find(c.expected), std::string::npos) << p[0];
  }
  // A group is shared by scenes: it sees none of the pieces of the scene that includes it.
  auto p = problems({{"groups/g.json", R"([{"art": [{"piece": "bee", "at": [0, 0]}]}])"},
                     {"scenes/s.json", withPieces(bee, R"({"include": "g"})")}});
  ASSERT_EQ(p.size(), 1u);
  // The group's element has no name and is shown as '?'. The including scene does define `bee`, so
  // this message proves that its pieces stay out of the group's reach.
  EXPECT_NE(p[0].find("(group g) > element '?': no piece 'bee'"), std::string::npos) << p[0];
}

TEST(PackedContent, InPartsTheFirstHoldsTheStartAndEachTrackItsOwnRest) {
  const Content all = Content::parseBuiltIn();
  const Content::Parts parts = all.packInParts();
  Content c = Content::unpack(parts.first, true);
  std::vector<std::string> early;
  for (const std::string& n : all.sceneNames())
    if (all.scene(n)->firstDownload) early.push_back(n);
  EXPECT_EQ(c.sceneNames(), early);
  ASSERT_TRUE(c.scene(std::string(vx::kSharedScene)));
  EXPECT_FALSE(c.scene("Start"));         // a menu comes with its track
  EXPECT_FALSE(c.scene("fase1ENGLISH"));  // not yet
  ASSERT_EQ(parts.tracks.size(), vx::kTracks.size());
  for (vx::TrackId t = 0; t < vx::kTracks.size(); ++t) {
    // Every track's texts shown before a track's part is in; the others come with it.
    for (std::string_view key : Content::kFirstTexts)
      EXPECT_EQ(c.text(std::string(key), t), all.text(std::string(key), t)) << key;
    EXPECT_EQ(c.text("level", t), "");
    EXPECT_EQ(parts.tracks[t].first, vx::kTracks[t].code);
    EXPECT_LT(parts.first.size() * 5, parts.tracks[t].second.size());

    // A track's part alone: its scenes and clip files, nothing of another track.
    Content one = Content::unpack(parts.first, true);
    one.unpackMore(parts.tracks[t].second);
    for (vx::TrackId u = 0; u < vx::kTracks.size(); ++u) {
      const std::string fase1 = vx::sceneName("fase1", u);
      EXPECT_EQ(one.scene(fase1) != nullptr, u == t) << fase1;
      EXPECT_EQ(one.clip("vida", u) != nullptr, u == t) << vx::kTracks[u].code;
      EXPECT_EQ(one.scene(vx::sceneName("Inicio", u)) != nullptr, u == t);
      EXPECT_EQ(one.text("level", u) == all.text("level", u), u == t);
    }
    const std::string fase1 = vx::sceneName("fase1", t);
    EXPECT_EQ(one.scene(fase1)->frames.size(), all.scene(fase1)->frames.size());
  }

  // Every part, in any order: the same content as in one.
  for (auto it = parts.tracks.rbegin(); it != parts.tracks.rend(); ++it) c.unpackMore(it->second);
  EXPECT_EQ(c.sceneNames(), all.sceneNames());
  EXPECT_EQ(c.pack(), all.pack());
  EXPECT_EQ(c.scene("fase1")->background, Backdrop::Stretch);

  // Damaged bytes, and a track's part without the first one it builds on.
  const std::string& english = parts.tracks[0].second;
  EXPECT_THROW(c.unpackMore(english.substr(0, english.size() / 2)), ContentError);
  try {
    Content::unpack(english);
    ADD_FAILURE() << "a track's part read on its own";
  } catch (const ContentError& e) {
    EXPECT_NE(e.problems()[0].find("another first part"), std::string::npos) << e.problems()[0];
  }
}

TEST(Content, ABackgroundIsTheFirstElementAndSaysHowItExtends) {
  const std::string head = R"({"scene": {"en": "sENGLISH", "pt": "s"}, )";
  const std::string frames =
      R"("frames": [{"elements": [{"art": [{"rect": [0, 0, 480, 800]}]}]}]})";
  struct Case {
    std::string keys, fault;
    Backdrop background;
  };
  const Case cases[] = {
      {R"("background": "repeat", )", "", Backdrop::Repeat},
      {R"("background": "wide", )", "", Backdrop::Wide},
      {R"("background": "stretch", )", "", Backdrop::Stretch},
      {"", "", Backdrop::None},
      {R"("background": "tile", )", "\"background\" is \"stretch\", \"repeat\" or \"wide\"",
       Backdrop::None},
      {R"("firstDownload": 1, )", "\"firstDownload\" is true or false", Backdrop::None},
  };
  for (const Case& c : cases) {
    const std::string text = head + c.keys + frames;
    if (c.fault.empty()) {
      EXPECT_EQ(Content::parse({{"scenes/s.json", text}}).scene("s")->background, c.background)
          << c.keys;
    } else {
      auto p = problems({{"scenes/s.json", text}});
      ASSERT_EQ(p.size(), 1u) << c.keys;
      EXPECT_NE(p[0].find(c.fault), std::string::npos) << p[0];
    }
  }
  auto p = problems({{"scenes/s.json",
                      head + R"("background": "stretch", )" +
                          R"("frames": [{"elements": [{"name": "correct", "button": "1"}]}]})"}});
  ASSERT_EQ(p.size(), 1u);
  EXPECT_NE(p[0].find("scenes/s.json: frame 1: a scene with a \"background\" begins each frame"),
            std::string::npos)
      << p[0];
}

TEST(PackedContent, DamagedBytesAreRefused) {
  const std::string packed = Content::parseBuiltIn().pack();
  for (size_t cut : {size_t(0), size_t(3), packed.size() / 2, packed.size() - 1})
    EXPECT_THROW(Content::unpack(packed.substr(0, cut)), ContentError) << cut;

  std::string huge = "VXC3";
  huge += std::string("\xff\xff\xff\x7f", 4);  // a count far beyond the bytes that follow
  EXPECT_THROW(Content::unpack(huge), ContentError);
}

}  // namespace
}  // namespace vx
