#include "levels/catalogue/catalogue.h"

#include <algorithm>
#include <map>
#include <set>

#include "director/director.h"
#include "levels/entries.h"
#include "platform/runtime/content.h"
#include "shell/music.h"

namespace vexalo {

const std::vector<LevelRow>& catalogue() {
  // clang-format off
  static const std::vector<LevelRow> rows = {
    {.scene = "fase1", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}, .startsStopwatch = true},
    {.scene = "fase2", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase3", .rule = Rule::Own, .entry = &entries::hint, .mechanism = "hint", .wrong = {"wrong", "wrong2", "wrong3", "wrong4"}, .failure = "PerdeuEspecial"},
    {.scene = "fase4", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase5", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3", "wrong4"}, .cues = {{true, 3}}},
    {.scene = "fase6", .rule = Rule::ContinueOnly},
    {.scene = "fase7", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase8", .rule = Rule::Own, .entry = &entries::steps, .mechanism = "steps"},
    {.scene = "fase9", .rule = Rule::Own, .entry = &entries::pictureDraw, .mechanism = "random display", .wrong = {"wrong", "wrong2", "wrong3", "wrong4"}, .press = true, .redrawMs = 480},
    {.scene = "fase10", .rule = Rule::Own, .entry = &entries::maze, .mechanism = "maze", .lives = false},
    {.scene = "fase11", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase12", .rule = Rule::Own, .entry = &entries::ballOnTargets, .mechanism = "drag"},
    {.scene = "fase13", .rule = Rule::Own, .entry = &entries::colourDraw, .mechanism = "random display, clip-held lives", .redrawMs = 1200},
    {.scene = "fase14", .rule = Rule::Standard, .mechanism = "dragged stone", .wrong = {"wrong", "wrong2", "wrong3"}, .draggable = {"Pedra"}},
    {.scene = "fase15", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3", "wrong4"}, .cues = {{true, 2}, {false, 3}}},
    {.scene = "fase16", .rule = Rule::Own, .entry = &entries::clipLives, .mechanism = "clip-held lives"},
    {.scene = "fase17", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase18", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase19", .rule = Rule::Standard, .wrong = {"wrong"}},
    {.scene = "fase20", .rule = Rule::Own, .entry = &entries::ballDraw, .mechanism = "random display", .redrawMs = 500},
    {.scene = "fase21", .rule = Rule::Standard, .wrong = {"wrong", "wrong1", "wrong2", "wrong3", "wrong4", "wrong5"}},
    {.scene = "fase22", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase23", .rule = Rule::Own, .entry = &entries::arrangement, .mechanism = "arrangement"},
    {.scene = "fase24", .rule = Rule::Own, .entry = &entries::bombs, .mechanism = "bombs", .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase25", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}, .cues = {{true, 3}}},
    {.scene = "fase26", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase27", .rule = Rule::Standard, .wrong = {"wrong", "wrong1", "wrong2", "wrong3", "wrong4", "wrong5", "wrong6"}, .designated = "wrong6", .designatedTarget = "PerdeuEspecial2"},
    {.scene = "fase28", .rule = Rule::Own, .entry = &entries::boxes, .mechanism = "boxes"},
    {.scene = "fase29", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase30", .rule = Rule::Own, .entry = &entries::hiddenButton, .mechanism = "arrangement"},
    {.scene = "fase31", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3", "wrong4", "wrong5", "wrong6"}},
    {.scene = "fase32", .rule = Rule::Standard, .wrong = {"wrong"}},
    {.scene = "fase33", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase34", .rule = Rule::Standard, .wrong = {"wrong"}},
    {.scene = "fase35", .rule = Rule::Own, .entry = &entries::bees, .mechanism = "bees", .wrong = {"wrong", "wrong2", "wrong3"}, .cues = {{false, 1}, {true, 4}}},
    {.scene = "fase36", .rule = Rule::Own, .entry = &entries::animatedAnswer, .mechanism = "animated answer", .wrong = {"wrong", "wrong2", "wrong3", "wrong4"}},
    {.scene = "fase37", .rule = Rule::Own, .entry = &entries::signedMaze, .mechanism = "maze", .failure = "Inicio", .lives = false},
    {.scene = "fase38", .rule = Rule::Own, .entry = &entries::cups, .mechanism = "cups", .lives = false},
    {.scene = "fase39", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase40", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase41", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase42", .rule = Rule::Own, .entry = &entries::stopTheCar, .mechanism = "stop the car with twenty presses", .press = true, .lives = false},
    {.scene = "fase43", .rule = Rule::Standard, .right = {"mc43.correct"}, .wrong = {"mc43.wrong"}, .press = true},
    {.scene = "fase44", .rule = Rule::Own, .entry = &entries::draggedNumber, .mechanism = "drag"},
    {.scene = "fase45", .rule = Rule::Own, .entry = &entries::colourDraw, .mechanism = "random display, clip-held lives", .redrawMs = 630, .cues = {{false, 4}, {true, 1}}},
    {.scene = "fase46", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase47", .rule = Rule::Standard, .wrong = {"wrong"}},
    {.scene = "fase48", .rule = Rule::Own, .entry = &entries::ring, .mechanism = "arrangement"},
    {.scene = "fase49", .rule = Rule::Standard, .wrong = {"wrong"}},
    {.scene = "fase50", .rule = Rule::Own, .entry = &entries::breakableBox, .mechanism = "boxes", .wrong = {"btperdeufase50", "btperdeufase50b"}},
    {.scene = "fase51", .rule = Rule::Own, .entry = &entries::lifeIcons, .mechanism = "arrangement of the life icons", .cues = {{false, 2}}},
    {.scene = "fase52", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "faseSenha", .rule = Rule::Own, .entry = &entries::passwordShown, .mechanism = "password shown", .lives = false},
    {.scene = "fase53", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase54", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase55", .rule = Rule::Standard, .wrong = {"wrong1", "wrong2", "wrong3", "wrong4", "wrong5", "wrong6", "wrong7", "wrong8", "wrong9", "wrong10", "wrong11", "wrong12", "wrong13", "wrong14", "wrong15", "wrong16", "wrong17", "wrong18", "wrong19", "wrong20", "wrong21", "wrong22", "wrong23", "wrong24", "wrong25", "wrong26", "wrong27", "wrong28", "wrong29", "wrong30", "wrong31", "wrong32", "wrong33", "wrong34", "wrong35", "wrong36", "wrong37", "wrong38", "wrong39", "wrong40", "wrong41"}},
    {.scene = "fase56", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}, .cues = {{true, 2}}},
    {.scene = "fase57", .rule = Rule::Own, .entry = &entries::memorise, .mechanism = "memorise", .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase58", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase59", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3", "wrong4", "wrong5"}},
    {.scene = "fase61", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase62", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase63", .rule = Rule::Standard, .mechanism = "dragged pieces", .wrong = {"wrong", "wrong2", "wrong3"}, .draggable = {"obj1", "obj2", "obj3", "obj4"}},
    {.scene = "fase64", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3", "wrong4"}},
    {.scene = "fase65", .rule = Rule::Standard, .wrong = {"wrong"}},
    {.scene = "fase66", .rule = Rule::Own, .entry = &entries::pictureDraw, .mechanism = "random display", .wrong = {"wrong", "wrong2", "wrong3", "wrong4", "wrong5", "wrong6", "wrong7", "wrong8"}, .press = true, .redrawMs = 400, .cues = {{false, 1}}},
    {.scene = "fase67", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase68", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase69", .rule = Rule::Own, .entry = &entries::car, .mechanism = "car", .lives = false},
    {.scene = "fase70", .rule = Rule::ContinueOnly, .right = {"correct2", "correct3"}, .press = true},
    {.scene = "fase71", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase72", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase73", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase74", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase75", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase76", .rule = Rule::Standard, .wrong = {"wrong"}, .cues = {{true, 4}, {true, 1}}},
    {.scene = "fase77", .rule = Rule::Own, .entry = &entries::passwordGrid, .mechanism = "password grid"},
    {.scene = "fase78", .rule = Rule::Own, .entry = &entries::bubbles, .mechanism = "pop the bubbles in order"},
    {.scene = "fase79", .rule = Rule::Standard, .wrong = {"wrong", "wrong2"}},
    {.scene = "fase80", .rule = Rule::Own, .entry = &entries::magnifier, .mechanism = "dragged magnifier", .wrong = {"wrong", "wrong2", "wrong3"}, .draggable = {"lupa"}},
    {.scene = "fase81", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase82", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase83", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}, .sound = "passaro", .soundPlays = 2},
    {.scene = "fase84", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase85", .rule = Rule::Own, .entry = &entries::bouncingBalls, .mechanism = "bouncing balls"},
    {.scene = "fase86", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase87", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3", "wrong4"}},
    {.scene = "fase88", .rule = Rule::Own, .entry = &entries::animatedAnswer, .mechanism = "animated answer", .wrong = {"wrong", "wrong2", "wrong3", "wrong4"}},
    {.scene = "fase89", .rule = Rule::Standard, .entry = &entries::lightSwitch, .mechanism = "light switch", .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase90", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.scene = "fase91", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3", "wrong4"}},
    {.scene = "fase92", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}, .cuesPortuguese = {{false, 2}, {false, 4}}},
    {.scene = "fase93", .rule = Rule::Standard, .wrong = {"wrong"}},
    {.scene = "fase94", .rule = Rule::Own, .entry = &entries::brain, .mechanism = "rub the brain clean"},
    {.scene = "AvisoSemVidas", .rule = Rule::Own, .entry = &entries::notice, .mechanism = "notice", .lives = false, .numbered = false},
    {.scene = "fase95", .rule = Rule::NoLives, .wrong = {"wrong", "wrong2", "wrong3"}, .lives = false},
    {.scene = "fase97", .rule = Rule::ContinueOnly, .lives = false},
    {.scene = "fase98", .rule = Rule::NoLives, .wrong = {"wrong", "wrong2", "wrong3"}, .lives = false},
    {.scene = "fase99", .rule = Rule::NoLives, .wrong = {"wrong", "wrong2", "wrong3"}, .failure = "PerdeuEspecial3", .lives = false},
    {.scene = "fase100", .rule = Rule::Own, .entry = &entries::countdown100, .mechanism = "tap a counter down from 100", .lives = false},
  };
  // clang-format on
  return rows;
}

// The match is exact and on the Portuguese name alone, so a name with "ENGLISH" added finds
// nothing unless the caller strips it first. The returned pointer is into catalogue() itself and
// can be passed on to nextRow and levelNumber.
const LevelRow* rowOf(const std::string& scene) {
  // The index is filled on the first call and reused, so later lookups cost a map search instead
  // of a walk through the table.
  static const std::map<std::string, const LevelRow*> index = [] {
    std::map<std::string, const LevelRow*> m;
    // The loop variable must stay a reference: the address of a copy would dangle once the loop
    // moved on. If a scene were listed twice, the later row would replace the earlier one here.
    for (const LevelRow& r : catalogue()) m[r.scene] = &r;
    return m;
  }();
  // find is used because operator[] would add a null row for an unknown name, and the index is
  // const.
  auto it = index.find(scene);
  return it == index.end() ? nullptr : it->second;
}

// The row must be an element of catalogue(), not a copy of one, because its place is worked out
// from its address. The notice is a row like the rest, so the walk goes from fase94 to
// AvisoSemVidas and then to fase95.
const LevelRow* nextRow(const LevelRow& row) {
  const auto& rows = catalogue();
  // Subtracting the start of the array gives the index: fase3 is at index 2, so the row returned
  // is the one at index 3, fase4. For a row held elsewhere the subtraction has no defined result.
  size_t i = &row - rows.data();
  return i + 1 < rows.size() ? &rows[i + 1] : nullptr;
}

// The number is counted from the table, not read from the scene name, and the two can differ.
// faseSenha is the 53rd level, so fase53 is number 54; there is no fase60, so fase61 is number 61
// again; there is no fase96, so fase97 is number 96 and fase100 is number 99.
int levelNumber(const LevelRow& row) {
  // Without this early return the notice would match in the loop below and come back with the
  // number of the level before it, 94.
  if (!row.numbered) return 0;
  int n = 0;
  for (const LevelRow& r : catalogue()) {
    // Adds one for a level and nothing for the notice. Counting comes before the comparison, so
    // the first row gives 1, not 0.
    n += r.numbered;
    // Rows are compared by address, so two rows with equal contents are still told apart.
    if (&r == &row) return n;
  }
  // Reached only by a numbered row that is not an element of catalogue(), such as a copy.
  return 0;
}

int levelCount(const std::vector<LevelRow>& rows) {
  return static_cast<int>(
      std::count_if(rows.begin(), rows.end(), [](auto& r) { return r.numbered; }));
}

std::map<std::string, std::string> contentFacts(const std::vector<LevelRow>& rows) {
  return {{"levels", std::to_string(levelCount(rows))}, {"lives", std::to_string(kLives)}};
}

namespace {
// The built-in content's texts tell the table's facts ("{levels} trick questions"). Given as the
// program starts: any program that plays the game has this table, and nothing reads the content
// before main().
[[maybe_unused]] const bool kFactsGiven =
    (vx::Content::useBuiltInFacts([] { return contentFacts(); }), true);
}  // namespace

// The choice depends on the entry pointer alone and not on the rule: fase89 has the Standard rule
// but is still built by its light switch entry. Unlike the two functions above, this one works for
// a row of any table.
const LevelEntry& entryOf(const LevelRow& row) {
  return row.entry ? *row.entry : entries::choice;
}

std::vector<std::string> catalogueFaults(const std::vector<LevelRow>& rows) {
  std::vector<std::string> faults;
  std::set<std::string> scenes;
  const LevelRow plain;
  for (const LevelRow& r : rows) {
    auto fault = [&](const std::string& what) { faults.push_back(r.scene + ": " + what); };
    if (!scenes.insert(r.scene).second) fault("listed twice");
    if (r.rule == Rule::Own && !r.entry) fault("its rule needs an entry and it names none");
    const unsigned reads = entryOf(r).reads;
    const struct {
      const char* field;
      bool set;
      unsigned read;
    } fields[] = {
        {"right", r.right != plain.right, kRight},
        {"wrong", !r.wrong.empty(), kWrong},
        {"failure", r.failure != plain.failure, kFailure},
        {"designated", !r.designated.empty() || !r.designatedTarget.empty(), kDesignated},
        {"press", r.press, kPress},
        {"draggable", !r.draggable.empty(), kDraggable},
        {"redrawMs", r.redrawMs != 0, kRedraw},
    };
    for (const auto& f : fields)
      if (f.set && !(reads & f.read))
        fault(std::string(f.field) + " is set but its entry never reads it");
    if ((reads & kRedraw) && r.redrawMs <= 0) fault("its entry redraws and it names no period");
    const auto sounds = vx::shortSounds();
    if (!r.sound.empty() &&
        std::none_of(sounds.begin(), sounds.end(),
                     [&](const vx::ShortSound& s) { return r.sound == s.name; }))
      fault("its sound \"" + r.sound + "\" is no short sound of shell/music.h");
    if (r.soundPlays < 1) fault("its sound plays " + std::to_string(r.soundPlays) + " times");
  }
  return faults;
}

}  // namespace vexalo
