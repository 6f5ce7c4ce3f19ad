// The shell game (fase38): one of eight shuffles is drawn when the scene opens, the cups are
// shuffled, and only then can one be picked. A wrong cup loses at once, lives or not.
#include "director/director.h"

namespace vexalo {

using vx::EventType;

namespace {

// The cup-game clip: waits on frame 1 while the director draws a shuffle once per frame; each of
// its labelled frames "1" to "8" shows its own shuffle clip (`embaralha1` to `embaralha8`) and
// starts it.
class CupGame final : public vx::ClipKind {
 public:
  explicit CupGame(SceneDirector& d) : d_(d) {}
  void frameReached(const ElementRef& self, int frame) override {
    vx::Element* e = self.get();
    if (!e) return;
    for (auto& c : e->children)
      if (c->name.starts_with("embaralha")) c->visible = false;
    if (frame == 1) {
      self.stop();
      d_.copos38 = self;
      d_.stage().addTick(vx::callback(&d_, &SceneDirector::sorteioCopos));
      return;
    }
    d_.stage().removeTick(vx::keyOf(&d_, &SceneDirector::sorteioCopos));
    ElementRef shuffle = self.child("embaralha" + std::to_string(frame - 1));
    shuffle.setVisible(true);
    shuffle.gotoAndPlay(1);
  }

 private:
  SceneDirector& d_;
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
  void picked(const Event& e) { d_.gotoScene(e.target == "correct" ? "fase39" : "Perdeu"); }

 private:
  SceneDirector& d_;
  int last_;
};

}  // namespace

void SceneDirector::registerCupsKinds() {
  for (const std::string sfx : {"ENGLISH", ""}) {
    stage_.registerClipKind("copos38" + sfx, [this] { return std::make_shared<CupGame>(*this); });
    const int lastFrames[] = {51, 46, 51, 51};  // the four kinds of shuffle
    for (int k = 0; k < 4; ++k) {
      const int last = lastFrames[k];
      stage_.registerClipKind("embaralhamento" + std::to_string(k + 1) + sfx,
                              [this, last] { return std::make_shared<Shuffle>(*this, last); });
    }
  }
}

// No lives in the shell game: a wrong cup loses whatever is left.
void SceneDirector::fase38() {
  stage_.removeTick(vx::keyOf(this, &SceneDirector::PerdeVida));
  stage_.removeStageTap(vx::keyOf(this, &SceneDirector::PerdeVidaCeta));
}

// A draw of 0 waits for the next frame; 1 to 8 picks that shuffle, whose frame ends the draw.
void SceneDirector::sorteioCopos() {
  if (!copos38) {  // the scene was left before a shuffle was drawn
    stage_.removeTick(vx::keyOf(this, &SceneDirector::sorteioCopos));
    return;
  }
  const int n = randomNumber(0, 8);
  if (n > 0) copos38.gotoAndStop(std::to_string(n));
}

}  // namespace vexalo
