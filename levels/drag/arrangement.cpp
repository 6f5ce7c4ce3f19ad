// Levels with several pieces to move: four pieces into their slots (fase23), a button hidden
// under the pieces (fase30), four pieces joined into a ring (fase48), the three life icons put on
// their spots (fase51) and a choice level under four covers (fase63).
#include "director/director.h"

namespace vexalo {

using vx::EventType;

namespace {

bool overlap(const vx::Stage& stage, const char* a, const char* b) {
  return vx::overlaps(stage.find(a).bounds(), stage.find(b).bounds());
}

struct Slot {
  const char* slot;
  const char* piece;  // the piece that belongs in it
  vx::Point snap;     // where a piece pulled in has its origin
};

// Left to right, which is also the order the pull looks at them in.
constexpr Slot kSlots23[] = {
    {"wrong4parent", "wrong4", {89, 321}},
    {"wrong2parent", "wrong2", {168, 321}},
    {"wrong3parent", "wrong3", {247, 321}},
    {"wrongparent", "wrong", {327, 321}},
};
constexpr const char* kPieces[] = {"wrong", "wrong2", "wrong3", "wrong4"};

struct Spot {
  const char* spot;
  const char* piece;
  vx::Point snap;
};
constexpr Spot kSpots51[] = {
    {"lifeSpot1", "life1", {82.3f, 665.7f}},
    {"lifeSpot2", "life2", {225.55f, 665.7f}},
    {"lifeSpot3", "life3", {377.65f, 665.7f}},
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// fase23: the pieces in their slots. The check runs before the pull in every frame, so the
// frame in which the last piece lands on its slot is the one that shows the way on.

void SceneDirector::fase23() {
  armLives();
  stage_.addTick(vx::callback(this, &SceneDirector::Bateub));
  stage_.addTick(vx::callback(this, &SceneDirector::Puxa));
  stage_.find("correct").bind(EventType::Tap, vx::on(this, &SceneDirector::correctfase23));
  for (const char* p : {"wrong2", "wrong", "wrong3", "wrong4"}) makeDraggable(p);
}

// A slot pulls a piece only while that piece is alone on it; each test sees the moves made
// before it in the same pass.
void SceneDirector::Puxa() {
  for (const Slot& s : kSlots23) {
    const vx::Rect slot = stage_.find(s.slot).bounds();
    const char* alone = nullptr;
    int on = 0;
    for (const char* p : kPieces)
      if (vx::overlaps(stage_.find(p).bounds(), slot)) ++on, alone = p;
    if (on == 1) stage_.find(alone).setPosition(s.snap.x, s.snap.y);
  }
}

void SceneDirector::Bateub() {
  for (const Slot& s : kSlots23)
    if (!overlap(stage_, s.piece, s.slot)) return;
  stage_.find("correct").setVisible(true);
  stage_.removeTick(vx::keyOf(this, &SceneDirector::Bateub));
}

void SceneDirector::correctfase23(const Event&) {
  stage_.removeTick(vx::keyOf(this, &SceneDirector::Puxa));
  gotoScene("fase24");
}

// ---------------------------------------------------------------------------------------------
// fase30: the pieces hide a button that must be tapped three times.

void SceneDirector::fase30() {
  Fase30Contador = 0;
  armLives();
  stage_.find("correct").bind(EventType::Tap, vx::on(this, &SceneDirector::opcoes));
  stage_.find("btfase30").bind(EventType::Tap, vx::on(this, &SceneDirector::btfase30));
  stage_.addTick(vx::callback(this, &SceneDirector::Conferefase30));
  for (const char* p : {"wrong2", "wrong", "wrong3", "wrong4"}) makeDraggable(p);
}

void SceneDirector::btfase30(const Event&) {
  ++Fase30Contador;
}

void SceneDirector::Conferefase30() {
  if (Fase30Contador != 3) return;
  stage_.find("correct").setVisible(true);
  stage_.removeTick(vx::keyOf(this, &SceneDirector::Conferefase30));
}

// ---------------------------------------------------------------------------------------------
// fase48: four pieces in a ring, each touching the next; the way on appears beside the ring.

void SceneDirector::fase48() {
  stage_.addTick(vx::callback(this, &SceneDirector::Bateu));
  armLives();
  stage_.find("correct").bind(EventType::Tap, vx::on(this, &SceneDirector::opcoes));
  for (const char* p : {"wrong2", "wrong", "wrong3", "wrong4"}) makeDraggable(p);
}

void SceneDirector::Bateu() {
  if (!overlap(stage_, "wrong", "wrong2") || !overlap(stage_, "wrong2", "wrong4") ||
      !overlap(stage_, "wrong4", "wrong3") || !overlap(stage_, "wrong3", "wrong"))
    return;
  const vx::Point at = stage_.find("wrong3").position();
  ElementRef c = stage_.find("correct");
  c.setPosition(at.x - 115, at.y - 50);
  c.setVisible(true);
  stage_.removeTick(vx::keyOf(this, &SceneDirector::Bateu));
}

// ---------------------------------------------------------------------------------------------
// fase51: the life icons are the pieces. The lives tick of the first frame removes the icons of
// lives already lost, so only a player with all three lives can finish; the others can give up.

void SceneDirector::fase51() {
  armLives();
  stage_.addTick(vx::callback(this, &SceneDirector::Confere51));
  for (const Cue& c : row_->cues) c.raise ? aumentavolume(c.track) : baixavolume(c.track);
  stage_.find("btcontinuar").bind(EventType::Tap, vx::on(this, &SceneDirector::btcontinuar51));
  for (const Spot& s : kSpots51) makeDraggable(s.piece);
  stage_.find("btperdeufase51").bind(EventType::Tap, vx::on(this, &SceneDirector::btperdeufase51));
  stage_.find("gobuy3").bind(EventType::Tap, vx::on(this, &SceneDirector::goBuyPremium));
}

// A piece on its spot is put back on the snap position every frame, held or not. In the English
// game a piece that has reached its spot cannot be picked up again (a drag under way goes on
// until its finger is lifted); in the Portuguese game it can.
void SceneDirector::Confere51() {
  bool all = true;
  for (const Spot& s : kSpots51) {
    ElementRef piece = stage_.find(s.piece), spot = stage_.find(s.spot);
    if (piece && vx::overlaps(piece.bounds(), spot.bounds())) {
      piece.setPosition(s.snap.x, s.snap.y);
      spot.gotoAndStop(2);
      if (english_) piece.unbind(EventType::TouchBegin, vx::keyOf(this, &SceneDirector::arrasta));
    }
  }
  for (const Spot& s : kSpots51) all = all && overlap(stage_, s.piece, s.spot);
  if (!all) return;
  stage_.find("btcontinuar").setVisible(true);
  stage_.removeTick(vx::keyOf(this, &SceneDirector::Confere51));
}

void SceneDirector::btcontinuar51(const Event&) {
  gotoScene("fase52");
}

void SceneDirector::btperdeufase51(const Event&) {
  Vidas = 0;
  stage_.removeTick(vx::keyOf(this, &SceneDirector::Confere51));
  gotoScene("Perdeu");
}

// ---------------------------------------------------------------------------------------------
// fase63: a choice level whose answers lie under four covers.

void SceneDirector::fase63() {
  levelEntry();
  for (const char* p : {"obj1", "obj2", "obj3", "obj4"}) makeDraggable(p);
}

}  // namespace vexalo
