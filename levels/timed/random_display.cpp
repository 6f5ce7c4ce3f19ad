// Levels whose display changes while the player looks at it: a repeating timer shows a random
// labelled frame of one clip (fase9, fase13, fase20, fase45, fase66), and the levels whose
// wrong-answer clip keeps its own copy of the lives (fase13, fase45, fase16), which the director
// hands over on entry and copies back every millisecond.
#include <cstdlib>

#include "director/director.h"

namespace vexalo {

using vx::EventType;

namespace {

// A right-answer clip: the press on its control stops the level's copy-back, where the level has
// one, and goes on to the next level, whose entry stops the redraw.
class RightAnswer final : public vx::ClipKind {
 public:
  // `copyBack` points at the track's copy-back handle to stop, or is null.
  RightAnswer(SceneDirector& d, std::string control, std::string next, int TrackState::*copyBack)
      : d_(d), control_(std::move(control)), next_(std::move(next)), copyBack_(copyBack) {}
  void frameReached(const ElementRef& self, int frame) override {
    if (frame != 1) return;
    self.stop();
    ElementRef c = self.child(control_);
    c.setTouches(true);
    c.bind(EventType::Press, vx::on(this, &RightAnswer::pressed));
  }
  void pressed(const Event&) {
    if (copyBack_) d_.stage().clearTimer(d_.track().*copyBack_);
    d_.gotoScene(next_);
  }

 private:
  SceneDirector& d_;
  std::string control_, next_;
  int TrackState::*copyBack_;
};

// The wrong-answer clip (`bterro13` in fase13 and fase45, `btwrong` in fase16): it keeps the
// lives count itself (`VidasCertas` and its twins) and the director copies it back.
class WrongAnswer final : public vx::ClipKind {
 public:
  WrongAnswer(SceneDirector& d, std::string control, int TrackState::*copyBack,
              void (SceneDirector::*takeBack)())
      : d_(d), control_(std::move(control)), copyBack_(copyBack), takeBack_(takeBack) {}
  void frameReached(const ElementRef& self, int frame) override {
    if (frame != 1) return;
    self.stop();
    ElementRef c = self.child(control_);
    c.setTouches(true);
    c.bind(EventType::Press, vx::on(this, &WrongAnswer::pressed));
    count = std::strtod(d_.track().VidasMain.c_str(), nullptr);
  }
  void pressed(const Event&) {
    if (count == 0) {
      d_.stage().clearTimer(d_.track().*copyBack_);
      d_.gotoScene("Perdeu");
      return;
    }
    count -= 1;
    // The 1 ms copy-back would carry the count over before the finger is lifted, but a quick
    // tap can arrive as press and release in one go; take it back now, so that the stage tap
    // handler always sees the life already gone and animates the right icon.
    (d_.*takeBack_)();
  }
  double count = 0;

 private:
  SceneDirector& d_;
  std::string control_;
  int TrackState::*copyBack_;
  void (SceneDirector::*takeBack_)();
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

WrongAnswer* wrongAnswerAt(const vx::Stage& stage, std::string_view path) {
  vx::Element* e = stage.find(path).get();
  return e ? dynamic_cast<WrongAnswer*>(e->code.get()) : nullptr;
}

}  // namespace

void SceneDirector::registerRandomDisplayKinds() {
  auto right = [this](const std::string& kind, std::string control, std::string next,
                      int TrackState::*copyBack) {
    stage_.registerClipKind(
        kind, [=, this] { return std::make_shared<RightAnswer>(*this, control, next, copyBack); });
  };
  right("acertou13", "BtAcertou13", "fase14", &TrackState::vidasInterval);
  right("acertou45", "BtAcertou13", "fase46", &TrackState::vidasInterval);
  right("acertou20", "BtAcertou20", "fase21", nullptr);
  right("clique16", "Clique", "fase17", &TrackState::vidasIntervalb);
  stage_.registerClipKind("bterro13", [this] {
    return std::make_shared<WrongAnswer>(*this, "BtErrou13", &TrackState::vidasInterval,
                                         &SceneDirector::arrumaVidas);
  });
  stage_.registerClipKind("btwrong", [this] {
    return std::make_shared<WrongAnswer>(*this, "NaoClique", &TrackState::vidasIntervalb,
                                         &SceneDirector::arrumaVidasb);
  });
  stage_.registerClipKind("FrameChildren", [] { return std::make_shared<FrameChildren>(); });
}

// ---------------------------------------------------------------------------------------------
// Redraw ticks: a fresh draw every time, which may repeat the frame already shown.

void SceneDirector::GeradorFase9() {
  stage_.find("correct").gotoAndStop(std::to_string(randomNumber(1, 8) + 1));
}
void SceneDirector::GeradorFase() {
  stage_.find("Cores13").gotoAndStop("Cor" + std::to_string(randomNumber(1, 20)));
}
void SceneDirector::GeradorFase2() {
  stage_.find("Bolas20").gotoAndStop("Cor" + std::to_string(randomNumber(1, 20)));
}
void SceneDirector::GeradorFase45() {
  GeradorFase();  // the same colour clip as fase13
}
void SceneDirector::GeradorFase66() {
  GeradorFase9();  // the same eight-picture draw as fase9
}

// ---------------------------------------------------------------------------------------------
// Copy-back ticks, every millisecond while the level shows.

void SceneDirector::arrumaVidas() {
  track().VidasMain = std::to_string(Vidas);
  if (WrongAnswer* w = wrongAnswerAt(stage_, "Cores13.bterro13")) Vidas = int(w->count);
}
void SceneDirector::arrumaVidas45() {
  arrumaVidas();
}
void SceneDirector::arrumaVidasb() {
  if (WrongAnswer* w = wrongAnswerAt(stage_, "mc16.btwrong")) Vidas = int(w->count);
}

// ---------------------------------------------------------------------------------------------
// Entries

namespace {

// The answer clips ran their first frame before the entry routine; showing it again lets the
// wrong-answer clip take the count that the entry has just published.
void handOver(vx::Stage& stage, std::string_view wrongClip) {
  stage.find(wrongClip).gotoAndStop(1);
}

}  // namespace

void SceneDirector::fase9() {
  armLives();
  for (const char* c : {"correct", "wrong", "wrong2", "wrong3", "wrong4"}) {
    ElementRef e = stage_.find(c);
    e.setTouches(true);
    e.bind(EventType::Press, vx::on(this, &SceneDirector::opcoes));
  }
  track().levelTimer9 = stage_.setInterval(480, vx::callback(this, &SceneDirector::GeradorFase9));
}

void SceneDirector::fase66() {
  baixavolume(1);
  armLives();
  for (const char* c :
       {"correct", "wrong", "wrong2", "wrong3", "wrong4", "wrong5", "wrong6", "wrong7", "wrong8"}) {
    ElementRef e = stage_.find(c);
    e.setTouches(true);
    e.bind(EventType::Press, vx::on(this, &SceneDirector::opcoes));
  }
  track().levelTimer66 = stage_.setInterval(400, vx::callback(this, &SceneDirector::GeradorFase66));
}

void SceneDirector::fase20() {
  armLives();
  track().levelTimer20 = stage_.setInterval(500, vx::callback(this, &SceneDirector::GeradorFase2));
}

void SceneDirector::fase13() {
  TrackState& t = track();
  armLives();
  t.VidasMain = std::to_string(Vidas);
  handOver(stage_, "Cores13.bterro13");
  t.vidasInterval = stage_.setInterval(1, vx::callback(this, &SceneDirector::arrumaVidas));
  t.levelTimer13 = stage_.setInterval(1200, vx::callback(this, &SceneDirector::GeradorFase));
}

void SceneDirector::fase45() {
  TrackState& t = track();
  baixavolume(4);
  aumentavolume(1);
  armLives();
  t.VidasMain = std::to_string(Vidas);
  handOver(stage_, "Cores13.bterro13");
  t.vidasInterval = stage_.setInterval(1, vx::callback(this, &SceneDirector::arrumaVidas45));
  t.levelTimer45 = stage_.setInterval(630, vx::callback(this, &SceneDirector::GeradorFase45));
}

void SceneDirector::fase16() {
  TrackState& t = track();
  t.VidasMain = std::to_string(Vidas);
  handOver(stage_, "mc16.btwrong");
  armLives();
  t.vidasIntervalb = stage_.setInterval(1, vx::callback(this, &SceneDirector::arrumaVidasb));
}

}  // namespace vexalo
