#include "levels/level.h"

#include <algorithm>

#include "director/director.h"
#include "levels/entries.h"

namespace vexalo {

using vx::Event;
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

Level::Level(SceneDirector& g, const LevelRow& row) : game(g), stage(g.stage()), row_(row) {}

Level::~Level() {
  retire();
}

void Level::retire() {
  if (retired_) return;
  retired_ = true;
  for (const vx::HandlerKey& k : ticks_) stage.removeTick(k);
  for (int& t : timers_) stage.clearTimer(t);
  ticks_.clear();
  timers_.clear();
  if (!row_.sound.empty()) game.host().audio.stopSound(row_.sound);
}

size_t Level::ticking() const {
  return std::count_if(ticks_.begin(), ticks_.end(),
                       [&](const vx::HandlerKey& k) { return stage.hasTick(k); });
}

void Level::stopTimer(int& handle) {
  stage.clearTimer(handle);
  handle = 0;
}

void Level::leave(const std::string& base) {
  if (!row_.sound.empty()) game.host().audio.stopSound(row_.sound);
  game.gotoScene(base);
}

void Level::next() {
  const LevelRow* n = nextRow(row_);
  leave(n ? n->scene : "Ganhou");
}

void Level::lose(const std::string& control) {
  leave(!row_.designated.empty() && control == row_.designated ? row_.designatedTarget
                                                               : row_.failure);
}

void Level::lifeRule(const std::string& control) {
  if (game.Vidas == 0)
    lose(control);
  else
    game.loseLife();
}

// opcoesfase1ENGLISH / opcoesfase1, and every control answered by its row's rule.
void Level::answer(const Event& e) {
  if (names(row_.right, e.target) || row_.rule == Rule::ContinueOnly)
    next();
  else if (row_.rule == Rule::NoLives)
    lose(e.target);
  else
    lifeRule(e.target);
}

void Level::livesOn() {
  game.armLives();
}

void Level::livesOff() {
  game.livesOff();
}

void Level::bindControls(const std::vector<std::string>& paths, const vx::EventHandler& handler,
                         EventType type) {
  for (const std::string& path : paths) {
    vx::ElementRef c = stage.find(path);
    c.setTouches(true);
    c.bind(type, handler);
  }
}

void Level::bindControls(std::initializer_list<const char*> paths, const vx::EventHandler& handler,
                         EventType type) {
  bindControls(std::vector<std::string>(paths.begin(), paths.end()), handler, type);
}

EventType Level::pressOrTap() const {
  return row_.press ? EventType::Press : EventType::Tap;
}

void Level::bindAnswers(const std::vector<std::string>& paths) {
  bindControls(paths, on(&Level::answer), pressOrTap());
}

void Level::bindAnswers() {
  std::vector<std::string> controls = row_.right;
  if (row_.rule != Rule::ContinueOnly)
    controls.insert(controls.end(), row_.wrong.begin(), row_.wrong.end());
  bindAnswers(controls);
}

// Every finger already arrives as its own touch point, with the first one also as the pointer,
// so the scene's controls keep taking taps while a drag is under way: there is no input mode to
// switch. A drag keeps the grab offset and has no bounds: the element may leave the screen.
void Level::makeDraggable(const std::string& path) {
  vx::ElementRef el = stage.find(path);
  el.setTouches(true);
  el.bind(EventType::TouchBegin, on(&Level::drag));
  el.bind(EventType::TouchEnd, on(&Level::release));
}

// The draggable elements hold no touchable children, so the element touched is the one to drag.
void Level::drag(const Event& e) {
  stage.startTouchDrag(e.element, e.touchId);
}

void Level::release(const Event& e) {
  stage.stopTouchDrag(e.element, e.touchId);
}

void ChoiceLevel::shown(int) {
  bindAnswers();
  for (const std::string& d : row().draggable) makeDraggable(d);
}

void registerLevelKinds(SceneDirector& game) {
  registerRandomDisplayKinds(game);
  registerCountingKinds(game);
  registerAnimatedKinds(game);
  registerCupsKinds(game);
}

namespace entries {
const LevelEntry choice = levelEntry<ChoiceLevel>(kAnswers | kDraggable);
}  // namespace entries

}  // namespace vexalo
