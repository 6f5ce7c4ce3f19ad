// The level table: the levels in play order (and the no-lives notice between the 94th and the
// 95th) as data. A row names its scene, its answer rule and the controls that rule reads, what
// every level does on entry (lives, music cues, a sound, the stopwatch) and, for a level with a
// mechanism of its own, the entry that builds it (levels/entries.h).
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vexalo {

class Level;
class SceneDirector;
struct LevelRow;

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

// The row fields that an entry may read, beyond those every level reads on entry (scene, rule,
// lives, cues, sound, stopwatch).
enum Reads : unsigned {
  kRight = 1u << 0,
  kWrong = 1u << 1,
  kFailure = 1u << 2,
  kDesignated = 1u << 3,
  kPress = 1u << 4,
  kDraggable = 1u << 5,
  kRedraw = 1u << 6,
  kAnswers = kRight | kWrong | kFailure | kDesignated | kPress,  // what the answer rule reads
};

// How a level is built when its scene is shown: the routine that makes its state, and the row
// fields it reads.
struct LevelEntry {
  std::unique_ptr<Level> (*make)(SceneDirector& game, const LevelRow& row);
  unsigned reads;
};

struct LevelRow {
  std::string scene;  // the Portuguese scene name; the English one adds "ENGLISH"
  Rule rule = Rule::Standard;
  const LevelEntry* entry = nullptr;             // null: a choice level answered by `rule`
  std::string mechanism;                         // what a level with more than an answer rule does
  std::vector<std::string> right = {"correct"};  // paths in the scene ("mc43.correct")
  std::vector<std::string> wrong;
  std::string failure = "Perdeu";  // Portuguese name of where a loss leads
  std::string designated;          // a wrong control that loses elsewhere at 0 lives
  std::string designatedTarget;
  bool press = false;    // the answers react to the finger going down
  bool lives = true;     // shows the lives (false: takes the lives tick and tap handler down)
  bool numbered = true;  // counts as a level (the notice does not)
  std::vector<std::string> draggable;  // elements the finger can move about
  int redrawMs = 0;                    // the period of a level that redraws a clip at random
  std::vector<Cue> cues;
  std::vector<Cue> cuesPortuguese;  // cues of the Portuguese track only
  bool startsStopwatch = false;
  std::string sound;   // a short sound (shell/music.h) that plays on entry until the level is left,
  int soundPlays = 1;  // this many times in a row
};

const std::vector<LevelRow>& catalogue();
// The row of a Portuguese scene name, or null.
const LevelRow* rowOf(const std::string& scene);
// The row after `row` in play order, or null after the last.
const LevelRow* nextRow(const LevelRow& row);
// 1 to levelCount() in play order, 0 for a row that is not a level (the notice).
int levelNumber(const LevelRow& row);
// The levels of a table (its numbered rows).
int levelCount(const std::vector<LevelRow>& rows = catalogue());
// What the content's texts may name (vx::Content::kFacts): "levels", the level count of `rows`,
// for "{levels} trick questions", and "lives", the lives a game starts with.
std::map<std::string, std::string> contentFacts(const std::vector<LevelRow>& rows = catalogue());
// The entry of a row: its own, or the choice level's.
const LevelEntry& entryOf(const LevelRow& row);
// Faults of a table, one line each: a row whose rule needs an entry and has none, a row field that
// its entry never reads, a scene listed twice, a sound that is no short sound or that plays less
// than once. Empty for a sound table.
std::vector<std::string> catalogueFaults(const std::vector<LevelRow>& rows);

}  // namespace vexalo
