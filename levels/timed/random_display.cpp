#include "levels/timed/random_display.h"

#include "director/director.h"
#include "levels/entries.h"

namespace vexalo {

using vx::ElementRef;
using vx::Event;
using vx::EventType;

namespace {

// A right-answer clip: the press on its control goes on to the next level.
class RightAnswer final : public vx::ClipKind {
 public:
  RightAnswer(SceneDirector& d, std::string control) : d_(d), control_(std::move(control)) {}
  void frameReached(const ElementRef& self, int frame) override {
    if (frame != 1) return;
    self.stop();
    ElementRef c = self.child(control_);
    c.setTouches(true);
    c.bind(EventType::Press, vx::on(this, &RightAnswer::pressed));
  }
  void pressed(const Event&) {
    if (Level* l = d_.level()) l->next();
  }

 private:
  SceneDirector& d_;
  std::string control_;
};

// The kinds whose clips run WrongAnswer: the level finds the clip's code by its kind, as the
// web build carries no run-time type information.
constexpr std::string_view kWrongAnswer[] = {"bterro13", "btwrong"};

bool isWrongAnswer(const vx::Element* e) {
  return e && e->clip && (e->clip->kind == kWrongAnswer[0] || e->clip->kind == kWrongAnswer[1]);
}

// The wrong-answer clip (`bterro13` in fase13 and fase45, `btwrong` in fase16): it keeps the
// lives count itself (`VidasCertas` and its twins), taken from the game's as its level begins,
// and the level copies it back.
class WrongAnswer final : public vx::ClipKind {
 public:
  WrongAnswer(SceneDirector& d, std::string control) : d_(d), control_(std::move(control)) {}
  void frameReached(const ElementRef& self, int frame) override {
    if (frame != 1) return;
    self.stop();
    ElementRef c = self.child(control_);
    c.setTouches(true);
    c.bind(EventType::Press, vx::on(this, &WrongAnswer::pressed));
    count = d_.Vidas;
  }
  void pressed(const Event&) {
    if (count == 0) {
      if (Level* l = d_.level()) l->lose();
      return;
    }
    count -= 1;
    // The 1 ms copy-back would carry the count over before the finger is lifted, but a quick
    // tap can arrive as press and release in one go; take it back now, so that the stage tap
    // handler always sees the life already gone and animates the right icon.
    d_.Vidas = count;
  }
  int count = 0;

 private:
  SceneDirector& d_;
  std::string control_;
};

// A container whose children named after one of its frame labels are there on that frame only
// (`Bolas20`: the ball can be caught on some of its frames).
class FrameChildren final : public vx::ClipKind {
 public:
  void frameReached(const ElementRef& self, int frame) override {
    vx::Element* e = self.get();
    if (!e || !e->clip) return;
    for (auto& c : e->children) {
      int f = e->clip->frameOfLabel(c->name);
      if (f) c->visible = f == frame;
    }
  }
};

}  // namespace

void registerRandomDisplayKinds(SceneDirector& d) {
  vx::Stage& stage = d.stage();
  auto right = [&](const std::string& kind, std::string control) {
    stage.registerClipKind(kind,
                           [&d, control] { return std::make_shared<RightAnswer>(d, control); });
  };
  right("acertou13", "BtAcertou13");
  right("acertou45", "BtAcertou13");
  right("acertou20", "BtAcertou20");
  right("clique16", "Clique");
  stage.registerClipKind(std::string(kWrongAnswer[0]),
                         [&d] { return std::make_shared<WrongAnswer>(d, "BtErrou13"); });
  stage.registerClipKind(std::string(kWrongAnswer[1]),
                         [&d] { return std::make_shared<WrongAnswer>(d, "NaoClique"); });
  stage.registerClipKind("FrameChildren", [] { return std::make_shared<FrameChildren>(); });
}

ClipLives::ClipLives(SceneDirector& game, const LevelRow& row, std::string wrongClip)
    : Level(game, row), wrongClip_(std::move(wrongClip)) {}

void ClipLives::shown(int) {
  copyBack = everyCopying(1, &ClipLives::copyLives);
}

// Every millisecond while the level shows; a clip that is gone leaves the lives as they are. It
// only copies, so the firings between two other happenings run it once.
void ClipLives::copyLives() {
  if (seen_ != stage.treeGeneration()) {
    seen_ = stage.treeGeneration();
    vx::Element* e = stage.find(wrongClip_).get();
    wrong_ = isWrongAnswer(e) ? e->code.get() : nullptr;
  }
  if (wrong_) game.Vidas = static_cast<const WrongAnswer*>(wrong_)->count;
}

RandomDisplay::RandomDisplay(SceneDirector& game, const LevelRow& row, Draw draw)
    : ClipLives(game, row, "Cores13.bterro13"), draw_(draw) {}

void RandomDisplay::shown(int frame) {
  if (draw_.answers) bindAnswers();
  if (draw_.clipLives) ClipLives::shown(frame);
  redraw = every(row().redrawMs, &RandomDisplay::drawAgain);
}

// A fresh draw every time, which may repeat the frame already shown.
void RandomDisplay::drawAgain() {
  const int n = game.randomNumber(1, draw_.max) + draw_.offset;
  stage.find(draw_.clip).gotoAndStop(draw_.label + std::to_string(n));
}

namespace {

// Each entry's draw, the clip it shows and whether the row's controls or the clip answer.
template <const RandomDisplay::Draw& draw>
class Drawn final : public RandomDisplay {
 public:
  Drawn(SceneDirector& game, const LevelRow& row) : RandomDisplay(game, row, draw) {}
};

class SixteenthLevel final : public ClipLives {
 public:
  SixteenthLevel(SceneDirector& game, const LevelRow& row) : ClipLives(game, row) {}
};

// The eight pictures of fase9 and fase66, on labels "2" to "9", answered on the press.
constexpr RandomDisplay::Draw kPictures{"correct", "", 8, 1, false, true};
// The twenty colours of fase13 and fase45, over a clip that holds the lives.
constexpr RandomDisplay::Draw kColours{"Cores13", "Cor", 20, 0, true, false};
// The ball of fase20, caught only on some of its colours.
constexpr RandomDisplay::Draw kBall{"Bolas20", "Cor", 20, 0, false, false};

}  // namespace

namespace entries {
const LevelEntry pictureDraw = levelEntry<Drawn<kPictures>>(kAnswers | kRedraw);
const LevelEntry colourDraw = levelEntry<Drawn<kColours>>(kRedraw | kFailure);
const LevelEntry ballDraw = levelEntry<Drawn<kBall>>(kRedraw);
const LevelEntry clipLives = levelEntry<SixteenthLevel>(kFailure);
}  // namespace entries

}  // namespace vexalo
