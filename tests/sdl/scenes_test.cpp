// Every scene, the levels included, in every track: drawn as the desktop game
// and vexalo-sim draw them, saved under build/tests/sdl/screenshots for anyone to look at, and
// checked for what a program can see: the picture is not blank, every control lies on the stage,
// and every text fits the box it was given.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_set>

#include "apps/session.h"
#include "levels/catalogue/catalogue.h"
#include "platform/runtime/content.h"
#include "platform/runtime/reasons.h"
#include "platform/sdl/raster.h"

namespace {

using vexalo::Session;

struct SceneCase {
  std::string scene;
  std::string track;          // a track's code, or "" (the start-up scene, before the choice)
  std::string rankingAnswer;  // what the ranking server answers, if anything
};

std::string fullRanking(const std::string& name, const std::string& time) {
  std::string body;
  for (int i = 1; i <= 40; ++i) {
    if (i > 1) body += "&";
    body += "player" + std::to_string(i) + "=" + vexalo::formEncode(name) + "&time" +
            std::to_string(i) + "=" + vexalo::formEncode(time);
  }
  return body;
}

std::string label(const SceneCase& c) {
  return c.scene + (c.rankingAnswer.empty() ? "" : "-filled");
}

void PrintTo(const SceneCase& c, std::ostream* os) {
  *os << label(c);
}

std::unique_ptr<Session> show(const SceneCase& c) {
  auto s = std::make_unique<Session>();
  std::string error;
  if (!c.track.empty()) {
    const vx::TrackId t = vx::trackOf(c.track);
    EXPECT_TRUE(s->tap(std::string(vx::kTracks.at(t).startControl), error)) << error;
  }
  if (!c.rankingAnswer.empty()) {
    s->http.mode = vx::ScriptedHttp::Mode::Answer;
    s->http.answer = c.rankingAnswer;
  }
  if (s->stage.scene() != c.scene) {
    EXPECT_TRUE(s->gotoScene(c.scene, error)) << error;
  }
  s->frames(2);  // the win scene's final-time tick, answers, first clip frames
  return s;
}

// Every visible shape with the path of the element that draws it, in stage coordinates.
void walk(const vx::Element& e, float ox, float oy, const std::string& path,
          const std::function<void(const std::string&, const vx::Shape&)>& f) {
  if (!e.visible || e.alpha <= 0) return;
  const float x = ox + e.x, y = oy + e.y;
  e.forEachArt([&](const vx::Shape& s) { f(path, s.translated(x, y)); });
  if (e.kind == vx::ElementKind::Text || e.kind == vx::ElementKind::Input) {
    vx::Shape t = e.textStyle;
    t.type = vx::ShapeType::Text;
    t.text = e.text;
    f(path, t.translated(x, y));
  }
  for (const auto& c : e.children)
    walk(*c, x, y, c->name.empty() ? path : (path.empty() ? "" : path + ".") + c->name, f);
}

std::string describe(const vx::Rect& r) {
  char b[96];
  std::snprintf(b, sizeof b, "[%.1f, %.1f, %.1f x %.1f]", r.x, r.y, r.w, r.h);
  return b;
}

// The smallest text a player must be able to read: 11 CSS pixels on a phone 390 pixels wide,
// where the stage is drawn 390 pixels wide, in stage units.
constexpr float kNarrowPhoneWidth = 390, kSmallestCssPx = 11;
constexpr float kSmallestText = kSmallestCssPx * vx::Stage::kWidth / kNarrowPhoneWidth;

// What is wrong with a drawn text that is too small to read or does not fit its box (a cut word,
// lines too wide or too many), or empty when it is fine or draws nothing.
std::string misfit(vx::sdl::Painter& painter, const vx::Shape& t) {
  if (t.type != vx::ShapeType::Text || t.text.empty() || !t.fill.visible()) return {};
  if (t.fontSize < kSmallestText) {
    char size[96];
    std::snprintf(size, sizeof size, "at size %g is under %g CSS px on a %g-px-wide phone",
                  t.fontSize, kSmallestCssPx, kNarrowPhoneWidth);
    return "\"" + t.text + "\" " + size;
  }
  const vx::sdl::TextLayout l = painter.layout(t);
  float widest = 0;
  for (auto& line : l.lines) widest = std::max(widest, line.width);
  if (!l.brokenWord && !l.ellipsized && widest <= t.box.w + 0.5f && l.height() <= t.box.h + 1)
    return {};
  char need[96];
  std::snprintf(need, sizeof need, "needs %.0f x %.0f (%zu lines at size %g)", widest, l.height(),
                l.lines.size(), t.fontSize);
  return "\"" + t.text + "\" " + need + (l.brokenWord ? ", a word is cut" : "") +
         (l.ellipsized ? ", cut short" : "") + " in its box " + describe(t.box);
}

// The problems a player would see in the shown frame; empty when there are none.
std::vector<std::string> problemsOf(Session& s, vx::sdl::Painter& painter,
                                    const std::string& name) {
  std::vector<std::string> problems;
  vx::DrawList list;
  s.stage.draw(list);
  vx::sdl::Canvas canvas(480, 800);
  painter.paint(list, canvas, 1);

  std::map<uint32_t, size_t> colours;
  for (uint32_t p : canvas.pixels) ++colours[p];
  size_t most = 0;
  for (auto& [c, n] : colours) most = std::max(most, n);
  // Nearly all one colour: a level may leave much of its background plain, but not all of it.
  if (colours.size() < 64 || most > canvas.pixels.size() * 96 / 100)
    problems.push_back(name + ": looks blank (" + std::to_string(colours.size()) + " colours, " +
                       std::to_string(most * 100 / canvas.pixels.size()) + "% of one)");

  std::filesystem::create_directories(VEXALO_SHOT_DIR);
  std::string error;
  if (!vx::sdl::writePng(canvas, std::string(VEXALO_SHOT_DIR) + "/" + name + ".png", error))
    problems.push_back(error);

  const vx::Rect stage{0, 0, vx::Stage::kWidth, vx::Stage::kHeight};
  for (const vx::ElementRef& top : s.stage.topLevel()) {
    std::function<void(const vx::ElementRef&)> controls = [&](const vx::ElementRef& r) {
      const vx::Element* e = r.get();
      if (!e->visible) return;
      const vx::Rect b = r.bounds();
      if (e->kind == vx::ElementKind::Control && !e->name.empty() && !b.empty() &&
          (b.x < -0.5f || b.y < -0.5f || b.right() > stage.w + 0.5f || b.bottom() > stage.h + 0.5f))
        problems.push_back(name + ": control " + r.path() + " " + describe(b) +
                           " leaves the stage");
      for (auto& c : e->children) controls(vx::ElementRef(&s.stage, c->id));
    };
    controls(top);
    walk(*top.get(), 0, 0, top.name(), [&](const std::string& path, const vx::Shape& t) {
      if (std::string m = misfit(painter, t); !m.empty())
        problems.push_back(name + ": " + (path.empty() ? "(unnamed)" : path) + " text " + m);
    });
  }
  return problems;
}

class SceneScreenshot : public testing::TestWithParam<SceneCase> {};

TEST_P(SceneScreenshot, ReadableAndInsideItsFields) {
  static vx::sdl::Painter painter;
  std::string error;
  ASSERT_TRUE(painter.ready(error)) << error;
  auto s = show(GetParam());
  ASSERT_EQ(s->stage.scene(), GetParam().scene);
  for (const std::string& p : problemsOf(*s, painter, label(GetParam()))) ADD_FAILURE() << p;
}

std::vector<SceneCase> cases() {
  std::vector<SceneCase> out{{"Startup", "", ""}};
  std::vector<std::string> bases = {
      "Inicio", "Perdeu",  "PerdeuEspecial", "PerdeuEspecial2", "PerdeuEspecial3",
      "Ganhou", "Ranking", "Ranking2",       "AvisoSemVidas",   "fase1"};
  // Every level as it is entered.
  for (const vexalo::LevelRow& row : vexalo::catalogue())
    if (row.scene != "fase1" && vexalo::levelNumber(row) != 0) bases.push_back(row.scene);
  // Ranking pages as the server fills them: a long name (with accents) in every row.
  const std::string answer = fullRanking("Beatriz Conceição", "99 : 99 : 99");
  for (vx::TrackId t = 0; t < vx::kTracks.size(); ++t) {
    const std::string code(vx::kTracks[t].code);
    for (const std::string& base : bases)
      out.push_back({vexalo::SceneDirector::sceneIn(base, t), code, ""});
    for (const char* base : {"Ranking", "Ranking2"})
      out.push_back({vexalo::SceneDirector::sceneIn(base, t), code, answer});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(EveryTrack, SceneScreenshot, testing::ValuesIn(cases()),
                         [](const auto& info) {
                           std::string n = label(info.param);
                           std::erase(n, '-');
                           return n;
                         });

// Every text of `files`, on every frame of every scene and clip of both tracks (the frames a
// screenshot of a scene's entry does not reach included), is large enough to read and fits its
// box without a cut word.
void expectEveryTextFits(const std::vector<vx::Content::File>& files) {
  static vx::sdl::Painter painter;
  std::string error;
  ASSERT_TRUE(painter.ready(error)) << error;
  const vx::Content all = vx::Content::parse(files, vexalo::contentFacts());
  std::set<const vx::ClipDef*> seen;
  auto check = [&](const std::string& where, const vx::Shape& t) {
    if (std::string m = misfit(painter, t); !m.empty()) ADD_FAILURE() << where << ": " << m;
  };
  std::function<void(const vx::ElementDef&, const std::string&)> element =
      [&](const vx::ElementDef& e, const std::string& where) {
        const std::string here = where + (e.name.empty() ? "" : "." + e.name);
        for (const vx::Shape& s : e.art) check(here, s);
        if (e.kind == vx::ElementKind::Text || e.kind == vx::ElementKind::Input) {
          vx::Shape t = e.textStyle;
          t.type = vx::ShapeType::Text;
          t.text = e.text;
          check(here, t);
        }
        for (const vx::ElementDef& c : e.children) element(c, here);
        if (!e.clip || !seen.insert(e.clip.get()).second) return;
        for (size_t f = 0; f < e.clip->frames.size(); ++f)
          for (const vx::Shape& s : e.clip->frames[f].art)
            check(here + " (clip frame " + std::to_string(f + 1) + ")", s);
        for (const vx::ElementDef& c : e.clip->children) element(c, here);
      };
  for (const std::string& name : all.sceneNames()) {
    const auto& frames = all.scene(name)->frames;
    for (size_t f = 0; f < frames.size(); ++f)
      for (const vx::ElementDef& e : frames[f].elements)
        element(e, name + " frame " + std::to_string(f + 1));
  }
}

TEST(ContentTexts, EveryTextFitsItsBox) {
  expectEveryTextFits(vx::builtInContentFiles());
}

// The content files with every text in its Spanish wording in the place of both others, so that
// the same layout runs over the Spanish texts at their boxes and sizes. A text without a Spanish
// wording fails, naming its file and where it is; the names under "scene", "kind" and "kindName"
// are names, not texts.
std::vector<vx::Content::File> inSpanish(const std::vector<vx::Content::File>& files) {
  using json = nlohmann::ordered_json;
  std::function<void(json&, const std::string&, const std::string&)> swap =
      [&](json& j, const std::string& file, const std::string& where) {
        if (j.is_array()) {
          for (size_t i = 0; i < j.size(); ++i) swap(j[i], file, where + "/" + std::to_string(i));
          return;
        }
        if (!j.is_object()) return;
        if (j.contains("en") && j.contains("pt") && j["en"].is_string()) {
          const std::string key = where.substr(where.rfind('/') + 1);
          if (key == "scene" || key == "kind" || key == "kindName") return;
          if (!j.contains("es") || !j["es"].is_string()) {
            ADD_FAILURE() << file << " " << where << ": no Spanish for " << j["en"];
            return;
          }
          j["en"] = j["pt"] = j["es"];
          return;
        }
        for (auto& [k, v] : j.items()) swap(v, file, where + "/" + k);
      };
  std::vector<vx::Content::File> out;
  for (const vx::Content::File& f : files) {
    json j = json::parse(f.text);
    swap(j, f.path, "");
    out.push_back({f.path, j.dump()});
  }
  return out;
}

TEST(ContentTexts, EverySpanishTextFitsItsBox) {
  expectEveryTextFits(inSpanish(vx::builtInContentFiles()));
}

// Every refusal the ranking server may give, told in each track's words with its widest figures
// (the highest level, five-digit times), fits the ranking pages' status panel: the sentence the
// panel shows holds it with the time.
TEST(ContentTexts, EveryRefusalFitsTheRankingPanelInEveryTrack) {
  static vx::sdl::Painter painter;
  std::string error;
  ASSERT_TRUE(painter.ready(error)) << error;
  const vx::Content content = vx::Content::parseBuiltIn();
  const auto reasons = content.textsStartingWith(vx::Content::kReasonWords).at("en");
  const std::map<std::string, std::string> widest = {{"scene", "fase100"},
                                                     {"ms", "99999"},
                                                     {"speed", "9999999"},
                                                     {"n", "99999"},
                                                     {"s", "99999"},
                                                     {"least", "99999"},
                                                     {"version", "255"},
                                                     {"expected", "255"},
                                                     {"run", "99 : 99 : 99"},
                                                     {"claimed", "99 : 99 : 99"},
                                                     {"field", "PlayerScore"},
                                                     {"reason", vx::reason("notCanonical")},
                                                     {"detail", "stopped (killed by signal 11)"}};
  for (vx::TrackId t = 0; t < vx::kTracks.size(); ++t) {
    const vx::SceneDef* ranking = content.scene(vexalo::SceneDirector::sceneIn("Ranking", t));
    ASSERT_TRUE(ranking);
    const auto& elements = ranking->frames.at(0).elements;
    auto panel = std::find_if(elements.begin(), elements.end(),
                              [](const vx::ElementDef& e) { return e.name == "submitStatus"; });
    ASSERT_TRUE(panel != elements.end() && panel->clip && !panel->clip->children.empty());
    const vx::ElementDef& field = panel->clip->children[0];
    for (const auto& [key, wording] : reasons) {
      std::string english = wording;
      for (const std::string& name : vx::figureNames(wording))
        if (size_t at = english.find("{" + name + "}"); at != std::string::npos)
          english.replace(at, name.size() + 2, widest.at(name));
      vx::Shape shown = field.textStyle;
      shown.type = vx::ShapeType::Text;
      shown.text = content.text("submitRefused", t);
      for (const auto& [mark, value] :
           {std::pair<std::string, std::string>{"{time}", "99 : 99 : 99"},
            {"{reason}", vx::tellReason(english, t)}})
        shown.text.replace(shown.text.find(mark), mark.size(), value);
      if (std::string m = misfit(painter, shown); !m.empty())
        ADD_FAILURE() << key << " in " << vx::kTracks[t].code << ": " << m;
    }
  }
}

// vexalo-sim's `screenshot` goes through the same drawing and writes a real 480 x 800 PNG.
TEST(SimScreenshot, WritesThePngOfTheShownFrame) {
  const auto dir = std::filesystem::temp_directory_path() / "vexalo-sim-shot";
  std::filesystem::create_directories(dir);
  const auto script = dir / "shot.txt", png = dir / "menu.png";
  std::filesystem::remove(png);
  std::ofstream(script) << "en\nscreenshot " << png.string() << "\n";
  ASSERT_EQ(std::system((std::string(VEXALO_SIM_BIN) + " " + script.string()).c_str()), 0);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str())) << image.message;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
  EXPECT_EQ(image.width, 480u);
  EXPECT_EQ(image.height, 800u);
  std::unordered_set<uint32_t> colours;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    colours.insert(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
  EXPECT_GT(colours.size(), 64u);
  std::filesystem::remove_all(dir);
}

}  // namespace
