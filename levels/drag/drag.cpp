// Levels whose mechanism is one dragged element: the ball on four targets (fase12), the level
// number over the answer (fase44) and the magnifier that reads the labels (fase80). The stone
// (fase14) is a choice level whose row names a draggable element.
#include "director/director.h"
#include "levels/entries.h"
#include "levels/level.h"

namespace vexalo {

using vx::Event;
using vx::EventType;

namespace {

class BallOnTargets final : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    makeDraggable("ballfase12");
    tick(&BallOnTargets::check);
    stage.find("Continuarfase12").bind(EventType::Tap, on(&BallOnTargets::goOn));
  }

 private:
  // Judged on the ball's place in each frame, so it counts while the finger still holds it.
  void check() {
    const vx::Rect ball = stage.find("ballfase12").bounds();
    for (const char* target : {"objt1", "objt2", "objt4", "objt3"})
      if (!vx::overlaps(ball, stage.find(target).bounds())) return;
    stage.find("Continuarfase12").setVisible(true);
    untick(&BallOnTargets::check);
  }
  void goOn(const Event&) { next(); }
};

// fase44: the level number covers the answer; `correct` passes whenever it is touched.
class DraggedNumber final : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    makeDraggable("NumeroFase44");
    bindAnswers(row().right);
  }
};

// fase80: the bottles' labels are too small to read; the glass shows the word of the bottle
// under the middle of its lens, large enough to read. Where the glass lies decides nothing.
class Magnifier final : public ChoiceLevel {
 public:
  using ChoiceLevel::ChoiceLevel;
  void shown(int frame) override {
    ChoiceLevel::shown(frame);
    tick(&Magnifier::look);
  }

 private:
  void look() {
    const vx::ElementRef glass = stage.find("lupa");
    const vx::Point at = glass.position();
    const vx::Point middle{at.x + kLensMiddle, at.y + kLensMiddle};
    std::string word;
    for (const std::vector<std::string>* controls : {&row().right, &row().wrong})
      for (const std::string& bottle : *controls)
        if (const vx::ElementRef b = stage.find(bottle); b.bounds().contains(middle))
          word = b.child("rotulo").text();
    glass.child("lente").setText(word);
  }
  static constexpr float kLensMiddle = 60;  // the lens is a 120-unit ring at the glass's origin
};

}  // namespace

namespace entries {
const LevelEntry ballOnTargets = levelEntry<BallOnTargets>(0);
const LevelEntry draggedNumber = levelEntry<DraggedNumber>(kAnswers);
const LevelEntry magnifier = levelEntry<Magnifier>(kAnswers | kDraggable);
}  // namespace entries

}  // namespace vexalo
