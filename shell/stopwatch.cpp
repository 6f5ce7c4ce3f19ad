// The stopwatch of each track, the final time on the win scene, and the best time in the store.
#include "director/director.h"
#include "ranking/player_name.h"

namespace vexalo {

namespace {

std::string twoDigits(int v) {
  return (v < 10 ? "0" : "") + std::to_string(v);
}

int number(const std::string& t, size_t at) {
  return (t[at] - '0') * 10 + (t[at + 1] - '0');
}

}  // namespace

void SceneDirector::startStopwatch() {
  startTicketedRun();
  TrackState& t = track();
  t.mil = 0, t.seg = 0, t.min = 0;
  // Real time: a stalled page or a trip to the background counts in full.
  t.stopwatch = stage_.setRealTimeInterval(10, vx::counting(this, &SceneDirector::tempo));
}

void SceneDirector::stopStopwatch() {
  stage_.clearTimer(track().stopwatch);
}

// tempo / tempo2: `firings` firings of the 10 ms timer, each a tick. `mil` rolls over at 60: one
// unit of `seg` is 60 ticks.
void SceneDirector::tempo(int firings) {
  TrackState& t = track();
  if (int64_t(t.mil) + firings < 60 && t.seg < 60) {  // no count rolls over: most firings
    t.mil += firings;
    return;
  }
  // A tick at a time while a count is out of its range (as a set-up step may leave it)...
  for (; firings > 0 && (t.mil < 0 || t.mil >= 60 || t.seg < 0 || t.seg >= 60); --firings) {
    if (++t.mil >= 60) t.mil = 0, ++t.seg;
    if (t.seg >= 60) t.seg = 0, ++t.min;
  }
  // ...and the rest at once.
  const int64_t mil = int64_t(t.mil) + firings, seg = t.seg + mil / 60;
  t.mil = int(mil % 60), t.seg = int(seg % 60), t.min += int(seg / 60);
}

// "MM : SS : CC", two digits each.
bool SceneDirector::wellFormedTime(const std::string& t) {
  if (t.size() != 12) return false;
  for (size_t i : {0, 1, 5, 6, 10, 11})
    if (t[i] < '0' || t[i] > '9') return false;
  return t.substr(2, 3) == " : " && t.substr(7, 3) == " : ";
}

// The win scene. The final time is written in its twelve-character form and the best time
// stored at once, so that a submit, or leaving, in the scene's first frame sends and keeps the
// time as the ranking takes it.
void SceneDirector::ganhou() {
  stage_.removeTick(vx::keyOf(this, &SceneDirector::PerdeVida));
  stopStopwatch();
  contagemfinal();
  winSettledAt_ = stage_.now() + kWinSettleUs;
  stage_.find("txtNoTicket").setVisible(ticket_.empty());
  stage_.find("txtPlayerName").setMaxLength(kMaxPlayerNameCodePoints);
  stage_.find("btrankingsubmit")
      .bind(vx::EventType::Tap, vx::on(this, &SceneDirector::submitranking));
  stage_.find("btback").bind(vx::EventType::Tap, vx::on(this, &SceneDirector::btbackGanhou));
}

// The last level's winning control lies over the win scene's controls: a double tap on it must
// not skip the win and its submit, so the win scene's controls take no tap in its first half
// second. (A tap whose finger went down on the scene before is no tap on this scene at all.)
bool SceneDirector::winSettling() const {
  return stage_.now() < winSettledAt_;
}

void SceneDirector::btbackGanhou(const Event& e) {
  if (!winSettling()) btback(e);
}

// contagemfinal / contagemfinalbb: the final time in its twelve-character form, and the best
// time kept.
void SceneDirector::contagemfinal() {
  const TrackState& t = track();
  std::string text = t.min > 99
                         ? "99 : 99 : 99"
                         : twoDigits(t.min) + " : " + twoDigits(t.seg) + " : " + twoDigits(t.mil);
  stage_.find("txtPlayerScore").setText(text);
  arruma(text);
}

// arruma / arrumaPT: keeps the smaller of the final time and the stored best. A stored value
// that is not a well-formed time (a damaged store) counts as no best time and is replaced.
void SceneDirector::arruma(const std::string& finalTime) {
  const int newMin = number(finalTime, 0), newSeg = number(finalTime, 5),
            newMil = number(finalTime, 10);
  auto stored = host_.store.get("tempofinal");
  tempofinal = finalTime;
  if (stored && wellFormedTime(*stored)) {
    const int oldMin = number(*stored, 0), oldSeg = number(*stored, 5),
              oldMil = number(*stored, 10);
    if (newMin < oldMin) saveIp();
    if (newMin <= oldMin && newSeg < oldSeg) saveIp();
    if (newMin <= oldMin && newSeg <= oldSeg && newMil < oldMil) saveIp();
  } else {
    saveIp();
  }
}

void SceneDirector::saveIp() {
  host_.store.set("tempofinal", tempofinal);
  if (!host_.store.flush()) host_.log.write("nao consegui salvar o tempo");
  host_.log.write("salvando o ip:" + tempofinal);
}

void SceneDirector::loadIp() {
  auto stored = host_.store.get("tempofinal");
  if (!stored || !wellFormedTime(*stored)) return;
  stage_.find("besttime").setVisible(true);
  stage_.find("mostratempo").setText(*stored);
}

}  // namespace vexalo
