#include "shell/announce.h"

#include "director/director.h"
#include "levels/catalogue/catalogue.h"

namespace vexalo {

namespace {

// A text of the track with its "{n}" filled in.
std::string say(const SceneDirector& game, const std::string& key, int n) {
  return game.say(key, {{"n", std::to_string(n)}});
}

}  // namespace

std::string Announcer::next(const SceneDirector& game) {
  const std::string& scene = game.stage().scene();
  const LevelRow* row = rowOf(SceneDirector::baseOf(scene));
  std::string out;
  if (scene != scene_) {
    if (row && levelNumber(*row) > 0) {
      out = say(game, "level", levelNumber(*row));
      if (row->lives) out += ". " + say(game, "lives", game.Vidas);
    }
  } else if (row && row->lives && game.Vidas < vidas_) {
    out = say(game, "lifeLost", game.Vidas);
  }
  scene_ = scene;
  vidas_ = game.Vidas;
  return out;
}

}  // namespace vexalo
