// The level entry routine and the answer rule of choice levels, driven by the level table, and
// the three levels with steps or a hint.
#include <algorithm>

#include "director/director.h"

namespace vexalo {

using vx::EventType;

namespace {

std::string lastPart(const std::string& path) {
  size_t dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(dot + 1);
}

bool names(const std::vector<std::string>& paths, const std::string& name) {
  return std::any_of(paths.begin(), paths.end(),
                     [&](const std::string& p) { return lastPart(p) == name; });
}

}  // namespace

void SceneDirector::bindAnswers(const LevelRow& row, const std::vector<std::string>& controls,
                                vx::EventHandler handler) {
  for (const std::string& path : controls) {
    ElementRef c = stage_.find(path);
    c.setTouches(true);
    c.bind(row.press ? EventType::Press : EventType::Tap, handler);
  }
}

void SceneDirector::levelEntry() {
  const LevelRow& row = *row_;
  TrackState& t = track();
  if (!row.sound.empty()) host_.audio.playSound(row.sound, passaro_, 2);
  if (row.lives) {
    armLives();
  }
  std::vector<std::string> controls = row.right;
  if (row.rule != Rule::ContinueOnly)
    controls.insert(controls.end(), row.wrong.begin(), row.wrong.end());
  bindAnswers(row, controls, vx::on(this, &SceneDirector::opcoes));
  if (row.startsStopwatch) startStopwatch();
  for (const Cue& c : row.cues) c.raise ? aumentavolume(c.track) : baixavolume(c.track);
  if (!t.english)
    for (const Cue& c : row.cuesPortuguese) c.raise ? aumentavolume(c.track) : baixavolume(c.track);
  if (row.stopsTimerOf == "fase9") stage_.clearTimer(t.levelTimer9);
  if (row.stopsTimerOf == "fase13") stage_.clearTimer(t.levelTimer13);
  if (row.stopsTimerOf == "fase20") stage_.clearTimer(t.levelTimer20);
  if (row.stopsTimerOf == "fase45") stage_.clearTimer(t.levelTimer45);
  if (row.stopsTimerOf == "fase66") stage_.clearTimer(t.levelTimer66);
}

void SceneDirector::leaveLevel(const std::string& base) {
  if (row_ && !row_->sound.empty()) host_.audio.stopSound(row_->sound);
  gotoScene(base);
}

void SceneDirector::lose(const LevelRow& row, const std::string& control) {
  leaveLevel(!row.designated.empty() && control == row.designated ? row.designatedTarget
                                                                  : row.failure);
}

// opcoesfase1ENGLISH / opcoesfase1, and every level answered by its row's rule.
void SceneDirector::opcoes(const Event& e) {
  if (!row_) return;
  const LevelRow& row = *row_;
  if (names(row.right, e.target) || row.rule == Rule::ContinueOnly) {
    const LevelRow* next = nextRow(row);
    leaveLevel(next ? next->scene : "Ganhou");
  } else if (row.rule == Rule::NoLives || Vidas == 0) {
    lose(row, e.target);
  } else {
    loseLife();
  }
}

// fase3: after the second wrong answer a hint plays and wrong answers cost nothing more.
void SceneDirector::fase3() {
  const LevelRow& row = *row_;
  stage_.find("AjudaOBurro").setTouches(false);
  track().ConfereBurro = 0;
  for (const std::string& w : row.wrong)
    stage_.find(w).bind(EventType::Tap, vx::on(this, &SceneDirector::HelpFunction));
  armLives();
  std::vector<std::string> controls = row.right;
  controls.insert(controls.end(), row.wrong.begin(), row.wrong.end());
  bindAnswers(row, controls, vx::on(this, &SceneDirector::opcoes));
}

void SceneDirector::HelpFunction(const Event&) {
  if (++track().ConfereBurro != 2) return;
  stage_.find("AjudaOBurro").play();
  // The answer handler still runs for this tap: the handlers of the tapped control were fixed
  // when the tap reached it.
  for (const std::string& w : row_->wrong)
    stage_.find(w).unbind(EventType::Tap, vx::keyOf(this, &SceneDirector::opcoes));
}

// fase8: nine steps in one scene; steps 2 to 8 are questions whose right answer shows the next.
void SceneDirector::fase8() {
  static const std::vector<std::vector<std::string>> wrongOfStep = {{},
                                                                    {"Bt1", "Bt3"},
                                                                    {"Bt5", "Bt6"},
                                                                    {"Bt7", "Bt9"},
                                                                    {"Bt10", "Bt11"},
                                                                    {"Bt13", "Bt14"},
                                                                    {"Bt17", "Bt18"},
                                                                    {"Bt19", "Bt21"},
                                                                    {}};
  const int step = stage_.frame();
  // Each step's frame places three hearts afresh: step 1 syncs them through the level entry's
  // tick, the later steps at once, so no step shows a life the player has already lost.
  if (step == 1)
    armLives();
  else
    PerdeVida();
  std::vector<std::string> controls = {"correct"};
  if (step >= 1 && step <= 9)
    controls.insert(controls.end(), wrongOfStep[step - 1].begin(), wrongOfStep[step - 1].end());
  bindAnswers(*row_, controls, vx::on(this, &SceneDirector::opcoesfase8));
}

// opcoesfase8ENGLISH / opcoesfase8 and the handlers of the later steps (…qwe, …b, …t, … …g).
void SceneDirector::opcoesfase8(const Event& e) {
  const int step = stage_.frame();
  if (e.target == "correct") {
    if (step < stage_.frameCountOfScene())
      stage_.gotoFrame(step + 1);
    else
      leaveLevel(nextRow(*row_)->scene);
  } else if (Vidas == 0) {
    lose(*row_, e.target);
  } else {
    loseLife();
  }
}

// fase57: look at something for as long as wanted, then answer a question about it.
void SceneDirector::fase57() {
  armLives();
  if (stage_.frame() == 1) {
    stage_.find("memorizeibt").bind(EventType::Tap, vx::on(this, &SceneDirector::goto57Frame2));
  } else {
    std::vector<std::string> controls = row_->right;
    controls.insert(controls.end(), row_->wrong.begin(), row_->wrong.end());
    bindAnswers(*row_, controls, vx::on(this, &SceneDirector::opcoes));
  }
}

void SceneDirector::goto57Frame2(const Event&) {
  stage_.gotoFrame(2);
}

}  // namespace vexalo
