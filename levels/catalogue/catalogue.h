// The level table: the 99 levels in play order (and the no-lives notice between positions 94
// and 95) as data. One generic answer routine of SceneDirector applies each row's rule.
#pragma once
#include <string>
#include <vector>

namespace vexalo {

enum class Rule {
  Standard,      // `correct` goes on; a wrong answer costs a life, or loses at 0 lives
  NoLives,       // a wrong answer loses at once; lives are neither read nor changed
  ContinueOnly,  // only the right controls react, and each goes on
  Own,           // the level has a mechanism of its own
};

struct Cue {
  bool raise;  // raise or lower
  int track;   // 1 to 4
};

struct LevelRow {
  int position = 0;  // 1 to 99 in play order; 0 for the no-lives notice
  std::string scene;  // the Portuguese scene name; the English one adds "ENGLISH"
  Rule rule = Rule::Standard;
  std::string mechanism;  // what a level with more than an answer rule does ("" for none)
  std::vector<std::string> right = {"correct"};  // paths in the scene ("mc43.correct")
  std::vector<std::string> wrong;
  std::string failure = "Perdeu";  // Portuguese name of where a loss leads
  std::string designated;          // a wrong control that loses elsewhere at 0 lives
  std::string designatedTarget;
  bool press = false;  // the answers react to the finger going down
  bool lives = true;   // registers the lives tick and the stage tap handler
  std::vector<Cue> cues;
  std::vector<Cue> cuesPortuguese;  // cues of the Portuguese track only
  std::string stopsTimerOf;         // the level whose redraw timer this entry stops
  bool startsStopwatch = false;
  std::string sound;  // a sound that plays on entry until the level is left
};

const std::vector<LevelRow>& catalogue();
// The row of a Portuguese scene name, or null.
const LevelRow* rowOf(const std::string& scene);
// The row after `row` in play order, or null after the last.
const LevelRow* nextRow(const LevelRow& row);
}  // namespace vexalo
