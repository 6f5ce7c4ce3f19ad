// A level while its scene is shown: made from its row when the scene's first frame is shown, and
// retired when another scene (or the first frame again) is shown. Everything a level registers on
// the stage through this class (ticks, timers) goes when it is retired, so leaving a level leaves
// none of its code running; what it binds to the scene's elements goes with the elements.
//
// The class is also the toolkit every level family uses: controls, the lives, the life rule, the
// answer rule of the row and the ways out of a level.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "levels/catalogue/catalogue.h"
#include "platform/runtime/stage.h"

namespace vexalo {

class SceneDirector;

class Level {
 public:
  Level(SceneDirector& game, const LevelRow& row);
  virtual ~Level();
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  // Each frame of the scene, from the first (after the row's entry: lives, cues, sound).
  virtual void shown(int frame) = 0;

  // Takes down the ticks and timers the level made and stops the row's sound; after this the
  // level registers nothing more.
  void retire();
  bool retired() const { return retired_; }
  size_t ticking() const;  // how many of its ticks still run
  const LevelRow& row() const { return row_; }

  // The ways out: the next level of the table (the win scene after the last), where the row
  // says a loss leads (for `control`, its designated target if it is the designated control),
  // or any scene by its Portuguese name.
  void next();
  void lose(const std::string& control = "");
  void leave(const std::string& base);
  // The life rule: at 0 lives the level is lost, otherwise one life goes.
  void lifeRule(const std::string& control = "");
  // The row's answer rule for a tap or press on one of its controls.
  void answer(const vx::Event& e);

 protected:
  SceneDirector& game;
  vx::Stage& stage;

  // The lives icons and the tap handler that animates a lost one, on or off.
  void livesOn();
  void livesOff();
  // Makes each control touchable and binds `handler` to it.
  void bindControls(const std::vector<std::string>& paths, const vx::EventHandler& handler,
                    vx::EventType type = vx::EventType::Tap);
  void bindControls(std::initializer_list<const char*> paths, const vx::EventHandler& handler,
                    vx::EventType type = vx::EventType::Tap);
  // What the row's controls react to: the finger going down, or a tap.
  vx::EventType pressOrTap() const;
  // The row's right and wrong controls bound to the answer rule, on press or tap as it says.
  void bindAnswers();
  void bindAnswers(const std::vector<std::string>& paths);
  // The finger drags each of these elements (keeping the grab offset, with no bounds).
  void makeDraggable(const std::string& path);
  void drag(const vx::Event& e);     // touch-begin on a draggable element
  void release(const vx::Event& e);  // touch-end on it

  // Handlers of this level (their identity is the level and the member function).
  template <class L>
  vx::EventHandler on(void (L::*f)(const vx::Event&)) {
    return vx::on(static_cast<L*>(this), f);
  }
  template <class L>
  vx::HandlerKey key(void (L::*f)(const vx::Event&)) {
    return vx::keyOf(static_cast<L*>(this), f);
  }
  // Per-frame ticks and timers owned by the level.
  template <class L>
  void tick(void (L::*f)()) {
    if (retired_) return;
    stage.addTick(vx::callback(static_cast<L*>(this), f));
    ticks_.push_back(vx::keyOf(static_cast<L*>(this), f));
  }
  template <class L>
  void untick(void (L::*f)()) {
    stage.removeTick(vx::keyOf(static_cast<L*>(this), f));
  }
  template <class L>
  int every(int ms, void (L::*f)()) {
    return retired_ ? 0 : own(stage.setInterval(ms, vx::callback(static_cast<L*>(this), f)));
  }
  // A timer whose routine only copies state (Stage::setIdempotentInterval).
  template <class L>
  int everyCopying(int ms, void (L::*f)()) {
    return retired_ ? 0
                    : own(stage.setIdempotentInterval(ms, vx::callback(static_cast<L*>(this), f)));
  }
  template <class L>
  int after(int ms, void (L::*f)()) {
    return retired_ ? 0 : own(stage.setTimeout(ms, vx::callback(static_cast<L*>(this), f)));
  }
  void stopTimer(int& handle);  // and sets it to 0

 private:
  int own(int timer) {
    timers_.push_back(timer);
    return timer;
  }
  const LevelRow& row_;
  bool retired_ = false;
  std::vector<vx::HandlerKey> ticks_;
  std::vector<int> timers_;
};

// A level of the table's answer rules alone, and the base of levels that add to them: the row's
// controls answer, and its draggable elements move.
class ChoiceLevel : public Level {
 public:
  using Level::Level;
  void shown(int frame) override;
};

}  // namespace vexalo

namespace vexalo {

// The entry of a level class: makes it from its row. `reads` lists the row fields it reads.
template <class L>
constexpr LevelEntry levelEntry(unsigned reads) {
  return {[](SceneDirector& game, const LevelRow& row) -> std::unique_ptr<Level> {
            return std::make_unique<L>(game, row);
          },
          reads};
}

}  // namespace vexalo
