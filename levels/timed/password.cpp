// A code to remember across levels: the code scene (faseSenha) shows one of ten cells of a grid,
// and twenty-three levels later the grid (fase77) takes only that cell.
#include <array>

#include "director/director.h"

namespace vexalo {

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

}  // namespace

int& SceneDirector::myNumberSenha() {
  return english_ ? myNumberSenhaENGLISH_ : myNumberSenha_;
}

void SceneDirector::faseSenha() {
  // Only something to read: no answer here can cost a life.
  stage_.removeTick(vx::keyOf(this, &SceneDirector::PerdeVida));
  stage_.removeStageTap(vx::keyOf(this, &SceneDirector::PerdeVidaCeta));
  const int draw = myNumberSenha() = randomNumber(1, 10);
  stage_.find("Senha").setText(codeOf(draw)->shown);
  stage_.find("correct").bind(EventType::Tap, vx::on(this, &SceneDirector::gotoFase53));
}

void SceneDirector::gotoFase53(const Event&) {
  leaveLevel("fase53");
}

void SceneDirector::fase77() {
  armLives();
  ElementRef right = stage_.find("correct");
  right.setTouches(true);
  right.bind(EventType::Tap, vx::on(this, &SceneDirector::opcoes));
  for (char row = 'A'; row <= 'E'; ++row)
    for (char col = '1'; col <= '5'; ++col) {
      ElementRef cell = stage_.find(std::string{row, col});
      cell.setTouches(true);
      cell.bind(EventType::Tap, vx::on(this, &SceneDirector::opcoes));
    }
  const int draw = myNumberSenha();
  host_.log.write("senha sorteada: " + std::to_string(draw));
  // A game always passes the code scene first; a grid opened without a draw (a test jumping
  // straight here) keeps the right cell where the scene places it.
  if (const Code* code = codeOf(draw)) {
    const vx::Point at = stage_.find(code->cell).position();
    right.setPosition(at.x, at.y);
  }
}

}  // namespace vexalo
