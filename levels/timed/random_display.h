// Levels whose display changes while the player looks at it: a repeating timer shows a random
// labelled frame of one clip (fase9, fase13, fase20, fase45, fase66), and the levels whose
// wrong-answer clip keeps its own copy of the lives (fase13, fase45, fase16), which the level
// copies back every millisecond.
#pragma once
#include <string>

#include "levels/level.h"

namespace vexalo {

// A level whose wrong-answer clip at `wrongClip` holds the lives count.
class ClipLives : public Level {
 public:
  ClipLives(SceneDirector& game, const LevelRow& row, std::string wrongClip = "mc16.btwrong");
  void shown(int frame) override;
  int copyBack = 0;  // the 1 ms copy-back timer

 private:
  void copyLives();
  std::string wrongClip_;
  // The clip's code found at the stage's tree generation `seen_`: looked up again only once an
  // element has come or gone.
  uint64_t seen_ = UINT64_MAX;
  const vx::ClipKind* wrong_ = nullptr;
};

// The clip `clip` shows `label` + a draw of 1 to `max` every `redrawMs` of the row.
class RandomDisplay : public ClipLives {
 public:
  struct Draw {
    const char* clip;
    const char* label;  // "" for the draw's number itself
    int max;
    int offset;      // added to the draw
    bool clipLives;  // the wrong-answer clip `Cores13.bterro13` holds the lives
    bool answers;    // the row's controls answer
  };
  RandomDisplay(SceneDirector& game, const LevelRow& row, Draw draw);
  void shown(int frame) override;
  int redraw = 0;  // the redraw timer

 private:
  void drawAgain();
  Draw draw_;
};

}  // namespace vexalo
