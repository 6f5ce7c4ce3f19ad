// The shell game (fase38): one of eight shuffles is drawn when the scene opens, the cups are
// shuffled, and only then can one be picked. A wrong cup loses at once, lives or not.
#include "director/director.h"
#include "levels/entries.h"
#include "levels/level.h"

namespace vexalo {

using vx::ElementRef;
using vx::Event;
using vx::EventType;

namespace {

// The kind of the cup-game clip, in both tracks' names (the English one has a suffix); the level
// finds its clip by it, as the web build carries no run-time type information.
constexpr std::string_view kCupGame = "copos38";

// The cup-game clip: waits on frame 1 while its level draws a shuffle once per frame; each of
// its labelled frames "1" to "8" shows its own shuffle clip (`embaralha1` to `embaralha8`) and
// starts it.
class CupGame final : public vx::ClipKind {
 public:
  void frameReached(const ElementRef& self, int frame) override {
    vx::Element* e = self.get();
    if (!e) return;
    for (auto& c : e->children)
      if (c->name.starts_with("embaralha")) c->visible = false;
    if (frame == 1) {
      self.stop();
      return;
    }
    ElementRef shuffle = self.child("embaralha" + std::to_string(frame - 1));
    shuffle.setVisible(true);
    shuffle.gotoAndPlay(1);
  }
};

// A shuffle clip: the cups it holds take no touch until its last frame, where it stops.
class Shuffle final : public vx::ClipKind {
 public:
  Shuffle(SceneDirector& d, int lastFrame) : d_(d), last_(lastFrame) {}
  void frameReached(const ElementRef& self, int frame) override {
    const bool ready = frame == last_;
    if (ready) self.stop();
    for (const char* cup : {"correct", "wrong", "wrong2"}) {
      ElementRef c = self.child(cup);
      c.setVisible(ready);
      c.setTouches(ready);
      if (ready) c.bind(EventType::Tap, vx::on(this, &Shuffle::picked));
    }
  }
  void picked(const Event& e) {
    Level* l = d_.level();
    if (!l) return;
    if (e.target == "correct")
      l->next();
    else
      l->lose();
  }

 private:
  SceneDirector& d_;
  int last_;
};

// No lives in the shell game (its row turns them off): a wrong cup loses whatever is left.
class Cups final : public Level {
 public:
  using Level::Level;
  void shown(int) override {
    for (const ElementRef& c : stage.topLevel())
      if (c.get() && c.get()->clip && c.get()->clip->kind.starts_with(kCupGame)) game_ = c;
    tick(&Cups::draw);
  }

 private:
  // A draw of 0 waits for the next frame; 1 to 8 picks that shuffle, whose frame ends the draw.
  void draw() {
    const int n = game.randomNumber(0, 8);
    if (n == 0) return;
    untick(&Cups::draw);
    game_.gotoAndStop(std::to_string(n));
  }
  ElementRef game_;  // the cup-game clip
};

}  // namespace

void registerCupsKinds(SceneDirector& d) {
  vx::Stage& stage = d.stage();
  for (const std::string& sfx : vx::nameSuffixes()) {
    stage.registerClipKind(std::string(kCupGame) + sfx, [] { return std::make_shared<CupGame>(); });
    const int lastFrames[] = {51, 46, 51, 51};  // the four kinds of shuffle
    for (int k = 0; k < 4; ++k) {
      const int last = lastFrames[k];
      stage.registerClipKind("embaralhamento" + std::to_string(k + 1) + sfx,
                             [&d, last] { return std::make_shared<Shuffle>(d, last); });
    }
  }
}

namespace entries {
const LevelEntry cups = levelEntry<Cups>(kFailure);
}  // namespace entries

}  // namespace vexalo
