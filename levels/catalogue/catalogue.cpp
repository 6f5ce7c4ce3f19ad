#include "levels/catalogue/catalogue.h"

#include <map>

namespace vexalo {

const std::vector<LevelRow>& catalogue() {
  // clang-format off
  static const std::vector<LevelRow> rows = {
    {.position = 1, .scene = "fase1", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}, .startsStopwatch = true},
    {.position = 2, .scene = "fase2", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 3, .scene = "fase3", .rule = Rule::Own, .mechanism = "hint", .wrong = {"wrong", "wrong2", "wrong3", "wrong4"}, .failure = "PerdeuEspecial"},
    {.position = 4, .scene = "fase4", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 5, .scene = "fase5", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3", "wrong4"}, .cues = {{true, 3}}},
    {.position = 6, .scene = "fase6", .rule = Rule::ContinueOnly},
    {.position = 7, .scene = "fase7", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 8, .scene = "fase8", .rule = Rule::Own, .mechanism = "steps"},
    {.position = 9, .scene = "fase9", .rule = Rule::Own, .mechanism = "random display"},
    {.position = 10, .scene = "fase10", .rule = Rule::Own, .mechanism = "maze", .stopsTimerOf = "fase9"},
    {.position = 11, .scene = "fase11", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 12, .scene = "fase12", .rule = Rule::Own, .mechanism = "drag"},
    {.position = 13, .scene = "fase13", .rule = Rule::Own, .mechanism = "random display, clip-held lives"},
    {.position = 14, .scene = "fase14", .rule = Rule::Standard, .mechanism = "dragged stone", .wrong = {"wrong", "wrong2", "wrong3"}, .stopsTimerOf = "fase13"},
    {.position = 15, .scene = "fase15", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3", "wrong4"}, .cues = {{true, 2}, {false, 3}}},
    {.position = 16, .scene = "fase16", .rule = Rule::Own, .mechanism = "clip-held lives"},
    {.position = 17, .scene = "fase17", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 18, .scene = "fase18", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 19, .scene = "fase19", .rule = Rule::Standard, .wrong = {"wrong"}},
    {.position = 20, .scene = "fase20", .rule = Rule::Own, .mechanism = "random display"},
    {.position = 21, .scene = "fase21", .rule = Rule::Standard, .wrong = {"wrong", "wrong1", "wrong2", "wrong3", "wrong4", "wrong5"}, .stopsTimerOf = "fase20"},
    {.position = 22, .scene = "fase22", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 23, .scene = "fase23", .rule = Rule::Own, .mechanism = "arrangement"},
    {.position = 24, .scene = "fase24", .rule = Rule::Own, .mechanism = "bombs"},
    {.position = 25, .scene = "fase25", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}, .cues = {{true, 3}}},
    {.position = 26, .scene = "fase26", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 27, .scene = "fase27", .rule = Rule::Standard, .wrong = {"wrong", "wrong1", "wrong2", "wrong3", "wrong4", "wrong5", "wrong6"}, .designated = "wrong6", .designatedTarget = "PerdeuEspecial2"},
    {.position = 28, .scene = "fase28", .rule = Rule::Own, .mechanism = "boxes"},
    {.position = 29, .scene = "fase29", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 30, .scene = "fase30", .rule = Rule::Own, .mechanism = "arrangement"},
    {.position = 31, .scene = "fase31", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3", "wrong4", "wrong5", "wrong6"}},
    {.position = 32, .scene = "fase32", .rule = Rule::Standard, .wrong = {"wrong"}},
    {.position = 33, .scene = "fase33", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 34, .scene = "fase34", .rule = Rule::Standard, .wrong = {"wrong"}},
    {.position = 35, .scene = "fase35", .rule = Rule::Own, .mechanism = "bees", .cues = {{false, 1}, {true, 4}}},
    {.position = 36, .scene = "fase36", .rule = Rule::Own, .mechanism = "animated answer"},
    {.position = 37, .scene = "fase37", .rule = Rule::Own, .mechanism = "maze", .failure = "Inicio"},
    {.position = 38, .scene = "fase38", .rule = Rule::Own, .mechanism = "cups"},
    {.position = 39, .scene = "fase39", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 40, .scene = "fase40", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 41, .scene = "fase41", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 42, .scene = "fase42", .rule = Rule::Own, .mechanism = "stop the car with twenty presses", .press = true},
    {.position = 43, .scene = "fase43", .rule = Rule::Standard, .right = {"mc43.correct"}, .wrong = {"mc43.wrong"}, .press = true},
    {.position = 44, .scene = "fase44", .rule = Rule::Own, .mechanism = "drag"},
    {.position = 45, .scene = "fase45", .rule = Rule::Own, .mechanism = "random display, clip-held lives", .cues = {{false, 4}, {true, 1}}},
    {.position = 46, .scene = "fase46", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}, .stopsTimerOf = "fase45"},
    {.position = 47, .scene = "fase47", .rule = Rule::Standard, .wrong = {"wrong"}},
    {.position = 48, .scene = "fase48", .rule = Rule::Own, .mechanism = "arrangement"},
    {.position = 49, .scene = "fase49", .rule = Rule::Standard, .wrong = {"wrong"}},
    {.position = 50, .scene = "fase50", .rule = Rule::Own, .mechanism = "boxes"},
    {.position = 51, .scene = "fase51", .rule = Rule::Own, .mechanism = "arrangement of the life icons", .cues = {{false, 2}}},
    {.position = 52, .scene = "fase52", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 53, .scene = "faseSenha", .rule = Rule::Own, .mechanism = "password shown"},
    {.position = 54, .scene = "fase53", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 55, .scene = "fase54", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 56, .scene = "fase55", .rule = Rule::Standard, .wrong = {"wrong1", "wrong2", "wrong3", "wrong4", "wrong5", "wrong6", "wrong7", "wrong8", "wrong9", "wrong10", "wrong11", "wrong12", "wrong13", "wrong14", "wrong15", "wrong16", "wrong17", "wrong18", "wrong19", "wrong20", "wrong21", "wrong22", "wrong23", "wrong24", "wrong25", "wrong26", "wrong27", "wrong28", "wrong29", "wrong30", "wrong31", "wrong32", "wrong33", "wrong34", "wrong35", "wrong36", "wrong37", "wrong38", "wrong39", "wrong40", "wrong41"}},
    {.position = 57, .scene = "fase56", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}, .cues = {{true, 2}}},
    {.position = 58, .scene = "fase57", .rule = Rule::Own, .mechanism = "memorise", .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 59, .scene = "fase58", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 60, .scene = "fase59", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3", "wrong4", "wrong5"}},
    {.position = 61, .scene = "fase61", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 62, .scene = "fase62", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 63, .scene = "fase63", .rule = Rule::Standard, .mechanism = "dragged pieces", .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 64, .scene = "fase64", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3", "wrong4"}},
    {.position = 65, .scene = "fase65", .rule = Rule::Standard, .wrong = {"wrong"}},
    {.position = 66, .scene = "fase66", .rule = Rule::Own, .mechanism = "random display", .cues = {{false, 1}}},
    {.position = 67, .scene = "fase67", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}, .stopsTimerOf = "fase66"},
    {.position = 68, .scene = "fase68", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 69, .scene = "fase69", .rule = Rule::Own, .mechanism = "car"},
    {.position = 70, .scene = "fase70", .rule = Rule::ContinueOnly, .right = {"correct2", "correct3"}, .press = true},
    {.position = 71, .scene = "fase71", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 72, .scene = "fase72", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 73, .scene = "fase73", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 74, .scene = "fase74", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 75, .scene = "fase75", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 76, .scene = "fase76", .rule = Rule::Standard, .wrong = {"wrong"}, .cues = {{true, 4}, {true, 1}}},
    {.position = 77, .scene = "fase77", .rule = Rule::Own, .mechanism = "password grid"},
    {.position = 78, .scene = "fase78", .rule = Rule::Own, .mechanism = "pop the bubbles in order"},
    {.position = 79, .scene = "fase79", .rule = Rule::Standard, .wrong = {"wrong", "wrong2"}},
    {.position = 80, .scene = "fase80", .rule = Rule::Standard, .mechanism = "dragged magnifier", .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 81, .scene = "fase81", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 82, .scene = "fase82", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 83, .scene = "fase83", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}, .sound = "passaro"},
    {.position = 84, .scene = "fase84", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 85, .scene = "fase85", .rule = Rule::Own, .mechanism = "bouncing balls"},
    {.position = 86, .scene = "fase86", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 87, .scene = "fase87", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3", "wrong4"}},
    {.position = 88, .scene = "fase88", .rule = Rule::Own, .mechanism = "animated answer"},
    {.position = 89, .scene = "fase89", .rule = Rule::Standard, .mechanism = "light switch", .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 90, .scene = "fase90", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}},
    {.position = 91, .scene = "fase91", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3", "wrong4"}},
    {.position = 92, .scene = "fase92", .rule = Rule::Standard, .wrong = {"wrong", "wrong2", "wrong3"}, .cuesPortuguese = {{false, 2}, {false, 4}}},
    {.position = 93, .scene = "fase93", .rule = Rule::Standard, .wrong = {"wrong"}},
    {.position = 94, .scene = "fase94", .rule = Rule::Own, .mechanism = "rub the brain clean"},
    {.position = 0, .scene = "AvisoSemVidas", .rule = Rule::Own, .mechanism = "notice", .lives = false},
    {.position = 95, .scene = "fase95", .rule = Rule::NoLives, .wrong = {"wrong", "wrong2", "wrong3"}, .lives = false},
    {.position = 96, .scene = "fase97", .rule = Rule::ContinueOnly, .lives = false},
    {.position = 97, .scene = "fase98", .rule = Rule::NoLives, .wrong = {"wrong", "wrong2", "wrong3"}, .lives = false},
    {.position = 98, .scene = "fase99", .rule = Rule::NoLives, .wrong = {"wrong", "wrong2", "wrong3"}, .failure = "PerdeuEspecial3", .lives = false},
    {.position = 99, .scene = "fase100", .rule = Rule::Own, .mechanism = "tap a counter down from 100", .lives = false},
  };
  // clang-format on
  return rows;
}

const LevelRow* rowOf(const std::string& scene) {
  static const std::map<std::string, const LevelRow*> index = [] {
    std::map<std::string, const LevelRow*> m;
    for (const LevelRow& r : catalogue()) m[r.scene] = &r;
    return m;
  }();
  auto it = index.find(scene);
  return it == index.end() ? nullptr : it->second;
}

const LevelRow* nextRow(const LevelRow& row) {
  const auto& rows = catalogue();
  size_t i = &row - rows.data();
  return i + 1 < rows.size() ? &rows[i + 1] : nullptr;
}

}  // namespace vexalo
