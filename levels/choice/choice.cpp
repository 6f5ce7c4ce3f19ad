// Choice levels with something more: the hint after two wrong answers (fase3), nine steps in one
// scene (fase8), something to memorise before the question (fase57), a light switch (fase89), and
// the no-lives notice.
#include "director/director.h"
#include "levels/entries.h"
#include "levels/level.h"

namespace vexalo {

using vx::Event;
using vx::EventType;

namespace {

// fase3: after the second wrong answer a hint plays and wrong answers cost nothing more.
class Hint final : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    stage.find("AjudaOBurro").setTouches(false);
    for (const std::string& w : row().wrong) stage.find(w).bind(EventType::Tap, on(&Hint::wrong));
    bindAnswers();
  }

 private:
  void wrong(const Event&) {
    if (++wrongAnswers_ != 2) return;
    stage.find("AjudaOBurro").play();
    // The answer rule still runs for this tap: the handlers of the tapped control were fixed
    // when the tap reached it.
    for (const std::string& w : row().wrong)
      stage.find(w).unbind(EventType::Tap, key(&Level::answer));
  }
  int wrongAnswers_ = 0;  // ConfereBurro2 / ConfereBurro
};

// fase8: nine steps in one scene; steps 2 to 8 are questions whose right answer shows the next.
class Steps final : public Level {
 public:
  using Level::Level;
  void shown(int step) override {
    static const std::vector<std::vector<std::string>> wrongOfStep = {{},
                                                                      {"Bt1", "Bt3"},
                                                                      {"Bt5", "Bt6"},
                                                                      {"Bt7", "Bt9"},
                                                                      {"Bt10", "Bt11"},
                                                                      {"Bt13", "Bt14"},
                                                                      {"Bt17", "Bt18"},
                                                                      {"Bt19", "Bt21"},
                                                                      {}};
    // Each step's frame places three hearts afresh: step 1 syncs them through the level entry's
    // tick, the later steps at once, so no step shows a life the player has already lost.
    if (step > 1) game.PerdeVida();
    std::vector<std::string> controls = {"correct"};
    if (step >= 1 && step <= 9)
      controls.insert(controls.end(), wrongOfStep[step - 1].begin(), wrongOfStep[step - 1].end());
    bindControls(controls, on(&Steps::answerStep));
  }

 private:
  // opcoesfase8ENGLISH / opcoesfase8 and the handlers of the later steps (…qwe, …b, …t, … …g).
  void answerStep(const Event& e) {
    const int step = stage.frame();
    if (e.target != "correct")
      lifeRule(e.target);
    else if (step < stage.frameCountOfScene())
      stage.gotoFrame(step + 1);
    else
      next();
  }
};

// fase57: look at something for as long as wanted, then answer a question about it.
class Memorise final : public Level {
 public:
  using Level::Level;
  void shown(int frame) override {
    if (frame == 1) {
      stage.find("memorizeibt").bind(EventType::Tap, on(&Memorise::ready));
      return;
    }
    livesOn();  // the question's frame places the icons afresh
    bindAnswers();
  }

 private:
  void ready(const Event&) { stage.gotoFrame(2); }
};

// fase89: a choice level in the dark, with a light switch that costs nothing.
class LightSwitch final : public ChoiceLevel {
 public:
  using ChoiceLevel::ChoiceLevel;
  void shown(int frame) override {
    bindControls({"acendeluz"}, on(&LightSwitch::toggle));
    ChoiceLevel::shown(frame);
  }

 private:
  void toggle(const Event&) {
    vx::ElementRef luz = stage.find("luz");
    luz.setVisible(!luz.visible());
  }
};

// The notice before the levels without lives: only the way on.
class Notice final : public Level {
 public:
  using Level::Level;
  void shown(int) override { stage.find("correct").bind(EventType::Tap, on(&Notice::goOn)); }

 private:
  void goOn(const Event&) { next(); }
};

}  // namespace

namespace entries {
const LevelEntry hint = levelEntry<Hint>(kAnswers);
const LevelEntry steps = levelEntry<Steps>(kFailure | kDesignated);
const LevelEntry memorise = levelEntry<Memorise>(kAnswers);
const LevelEntry lightSwitch = levelEntry<LightSwitch>(kAnswers | kDraggable);
const LevelEntry notice = levelEntry<Notice>(0);
}  // namespace entries

}  // namespace vexalo
