// Levels with several pieces to move: four pieces into their slots (fase23), a button hidden
// under the pieces (fase30), four pieces joined into a ring (fase48) and the three life icons put
// on their spots (fase51). The choice level under four covers (fase63) is a row with draggables.
#include <algorithm>

#include "director/director.h"
#include "levels/entries.h"
#include "levels/level.h"

namespace vexalo {

using vx::ElementRef;
using vx::Event;
using vx::EventType;

namespace {

bool overlap(const vx::Stage& stage, const char* a, const char* b) {
  return vx::overlaps(stage.find(a).bounds(), stage.find(b).bounds());
}

constexpr const char* kPieces[] = {"wrong2", "wrong", "wrong3", "wrong4"};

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

constexpr Slot kSpots51[] = {
    {"lifeSpot1", "life1", {82.3f, 665.7f}},
    {"lifeSpot2", "life2", {225.55f, 665.7f}},
    {"lifeSpot3", "life3", {377.65f, 665.7f}},
};

// fase23: the pieces in their slots. The check runs before the pull in every frame, so the frame
// in which the last piece lands on its slot is the one that shows the way on.
class Arrangement final : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    tick(&Arrangement::check);
    tick(&Arrangement::pull);
    stage.find("correct").bind(EventType::Tap, on(&Arrangement::goOn));
    for (const char* p : kPieces) makeDraggable(p);
  }

 private:
  // The slots and pieces, in the orders the pull and the check look at them, found again once an
  // element has come or gone (both run every frame).
  static constexpr const char* kPulled[] = {"wrong", "wrong2", "wrong3", "wrong4"};
  void findAgain() {
    if (seen_ == stage.treeGeneration()) return;
    seen_ = stage.treeGeneration();
    for (size_t i = 0; i < std::size(kSlots23); ++i) {
      slots_[i] = stage.find(kSlots23[i].slot);
      owners_[i] = stage.find(kSlots23[i].piece);
      pulled_[i] = stage.find(kPulled[i]);
    }
  }
  // A slot pulls a piece only while that piece is alone on it; each test sees the moves made
  // before it in the same pass.
  void pull() {
    findAgain();
    for (size_t i = 0; i < std::size(kSlots23); ++i) {
      const vx::Rect slot = slots_[i].bounds();
      const ElementRef* alone = nullptr;
      int on = 0;
      for (const ElementRef& p : pulled_)
        if (vx::overlaps(p.bounds(), slot)) ++on, alone = &p;
      if (on == 1) alone->setPosition(kSlots23[i].snap.x, kSlots23[i].snap.y);
    }
  }
  void check() {
    findAgain();
    for (size_t i = 0; i < std::size(kSlots23); ++i)
      if (!vx::overlaps(owners_[i].bounds(), slots_[i].bounds())) return;
    stage.find("correct").setVisible(true);
    untick(&Arrangement::check);
  }
  void goOn(const Event&) { next(); }
  uint64_t seen_ = UINT64_MAX;
  ElementRef slots_[std::size(kSlots23)], owners_[std::size(kSlots23)],
      pulled_[std::size(kSlots23)];
};

// fase30: the pieces hide a button that must be tapped three times.
class HiddenButton final : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    stage.find("correct").bind(EventType::Tap, on(&Level::answer));
    stage.find("btfase30").bind(EventType::Tap, on(&HiddenButton::tapped));
    tick(&HiddenButton::check);
    for (const char* p : kPieces) makeDraggable(p);
  }

 private:
  void tapped(const Event&) { ++taps_; }
  void check() {
    if (taps_ != 3) return;
    stage.find("correct").setVisible(true);
    untick(&HiddenButton::check);
  }
  int taps_ = 0;  // Fase30Contador
};

// fase48: four pieces in a ring, each touching the next; the way on appears beside the ring.
class Ring final : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    tick(&Ring::check);
    stage.find("correct").bind(EventType::Tap, on(&Level::answer));
    for (const char* p : kPieces) makeDraggable(p);
  }

 private:
  void check() {
    if (!overlap(stage, "wrong", "wrong2") || !overlap(stage, "wrong2", "wrong4") ||
        !overlap(stage, "wrong4", "wrong3") || !overlap(stage, "wrong3", "wrong"))
      return;
    const vx::Point at = stage.find("wrong3").position();
    ElementRef c = stage.find("correct");
    c.setPosition(at.x - 115, at.y - 50);
    c.setVisible(true);
    // Partly off the stage it can still be touched, so it stays there (the scene draws it over
    // the pieces). A ring closed so far off that none of it would show brings it in, just onto
    // the stage.
    const vx::Rect b = c.bounds();
    if (!vx::overlaps(b, {0, 0, vx::Stage::kWidth, vx::Stage::kHeight})) {
      const float dx = std::max(0.0f, -b.x) - std::max(0.0f, b.right() - vx::Stage::kWidth);
      const float dy = std::max(0.0f, -b.y) - std::max(0.0f, b.bottom() - vx::Stage::kHeight);
      c.setPosition(at.x - 115 + dx, at.y - 50 + dy);
    }
    untick(&Ring::check);
  }
};

// fase51: the life icons are the pieces. The lives tick of the first frame removes the icons of
// lives already lost, so only a player with all three lives can finish; the others can give up.
class LifeIcons final : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    tick(&LifeIcons::check);
    stage.find("btcontinuar").bind(EventType::Tap, on(&LifeIcons::goOn));
    for (const Slot& s : kSpots51) makeDraggable(s.piece);
    stage.find("btperdeufase51").bind(EventType::Tap, on(&LifeIcons::giveUp));
    stage.find("gobuy3").bind(EventType::Tap, vx::on(&game, &SceneDirector::goBuyPremium));
  }

 private:
  // A piece on its spot is put back on the snap position every frame, held or not. In a track laid
  // out as the English one, a piece that has reached its spot cannot be picked up again (a drag
  // under way goes on until its finger is lifted), so one that finger carried off goes back to
  // its spot once let go: left elsewhere it could never be taken back. In the others it can be
  // taken again.
  void check() {
    bool all = true;
    for (const Slot& s : kSpots51) {
      ElementRef piece = stage.find(s.piece), spot = stage.find(s.slot);
      if (game.laidOutAs("en") && piece && spot.frame() == 2 && !stage.dragging(piece))
        piece.setPosition(s.snap.x, s.snap.y);
      if (piece && vx::overlaps(piece.bounds(), spot.bounds())) {
        piece.setPosition(s.snap.x, s.snap.y);
        spot.gotoAndStop(2);
        if (game.laidOutAs("en")) piece.unbind(EventType::TouchBegin, key(&LifeIcons::drag));
      }
    }
    for (const Slot& s : kSpots51) all = all && overlap(stage, s.piece, s.slot);
    if (!all) return;
    stage.find("btcontinuar").setVisible(true);
    untick(&LifeIcons::check);
  }
  void goOn(const Event&) { next(); }
  void giveUp(const Event&) {
    game.Vidas = 0;
    untick(&LifeIcons::check);
    lose();
  }
};

}  // namespace

namespace entries {
const LevelEntry arrangement = levelEntry<Arrangement>(0);
const LevelEntry hiddenButton = levelEntry<HiddenButton>(kRight);
const LevelEntry ring = levelEntry<Ring>(kRight);
const LevelEntry lifeIcons = levelEntry<LifeIcons>(kFailure);
}  // namespace entries

}  // namespace vexalo
