// A code to remember across levels: the code scene (faseSenha) shows one of ten cells of a grid,
// and twenty-three levels later the grid (fase77) takes only that cell. The draw is the track's.
#include <array>

#include "director/director.h"
#include "levels/entries.h"
#include "levels/level.h"

namespace vexalo {

using vx::ElementRef;
using vx::Event;
using vx::EventType;

namespace {

struct Code {
  const char* shown;  // as the code scene writes it
  const char* cell;   // the grid cell it names
};

constexpr std::array<Code, 10> kCodes = {{
    {"A - 3", "A3"},
    {"A - 4", "A4"},
    {"B - 2", "B2"},
    {"B - 5", "B5"},
    {"C - 3", "C3"},
    {"C - 1", "C1"},
    {"D - 1", "D1"},
    {"D - 4", "D4"},
    {"E - 5", "E5"},
    {"E - 2", "E2"},
}};

const Code* codeOf(int draw) {
  return draw >= 1 && draw <= 10 ? &kCodes[draw - 1] : nullptr;
}

// Only something to read (its row turns the lives off): no answer here can cost a life.
class PasswordShown final : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    const int draw = game.track().password = game.randomNumber(1, 10);
    stage.find("Senha").setText(codeOf(draw)->shown);
    stage.find("correct").bind(EventType::Tap, on(&PasswordShown::goOn));
  }

 private:
  void goOn(const Event&) { next(); }
};

class PasswordGrid final : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    std::vector<std::string> cells = row().right;
    for (char r = 'A'; r <= 'E'; ++r)
      for (char col = '1'; col <= '5'; ++col) cells.push_back(std::string{r, col});
    bindAnswers(cells);
    const int draw = game.track().password;
    game.host().log.write("senha sorteada: " + std::to_string(draw));
    // A game always passes the code scene first; a grid opened without a draw (a test jumping
    // straight here) keeps the right cell where the scene places it.
    if (const Code* code = codeOf(draw)) {
      const vx::Point at = stage.find(code->cell).position();
      stage.find("correct").setPosition(at.x, at.y);
    }
  }
};

}  // namespace

namespace entries {
const LevelEntry passwordShown = levelEntry<PasswordShown>(0);
const LevelEntry passwordGrid = levelEntry<PasswordGrid>(kAnswers);
}  // namespace entries

}  // namespace vexalo
