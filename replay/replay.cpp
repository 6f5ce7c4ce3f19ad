#include "replay/replay.h"

#include "director/director.h"
#include "platform/headless/headless.h"
#include "platform/runtime/reasons.h"
#include "ranking/answers.h"
#include "ranking/ticket.h"

namespace vexalo {

namespace {

// Every scene read up front, so that replays on several threads share it without a lock.
const vx::Content& content() {
  static const vx::Content c = vx::Content::parseBuiltIn();
  return c;
}

// Keeps the game's ranking submit; nothing is ever answered.
class SubmitCatcher final : public vx::Http {
 public:
  void post(const std::string& url, const std::string& body,
            std::function<void(const vx::HttpResponse&)>) override {
    if (!sent && url.ends_with("/phpranking/ranking.php")) sent = true, this->body = body;
  }
  bool sent = false;
  std::string body;
};

std::string twoDigits(int v) {
  return (v < 10 ? "0" : "") + std::to_string(v);
}

}  // namespace

DecodedRun decodeForReplay(std::string_view text, const vx::RunLimits& limits) {
  DecodedRun d;
  d.run = vx::decodeRun(text, d.error, limits, &d.offsets, &d.malformed);
  return d;
}

ReplayResult replayRun(std::string_view text, const ReplayOptions& o) {
  return replayRun(text, decodeForReplay(text, o.limits), o);
}

ReplayResult replayRun(std::string_view text, const DecodedRun& decoded, const ReplayOptions& o) {
  const bool setUp = o.setUp;
  ReplayResult out;
  const std::optional<vx::RunRecord>& run = decoded.run;
  const std::vector<size_t>& offsets = decoded.offsets;
  if (!run) {
    out.record = !decoded.malformed;
    out.refusal = decoded.error;
    return out;
  }
  out.record = true;
  if (run->build != vx::buildId() && !o.anyBuild) {
    out.refusal = vx::reason("anotherBuild");
    return out;
  }
  if (!setUp && !run->draws.empty()) {
    out.refusal = vx::reason("forcedDraws");
    return out;
  }
  vx::Stage stage(content());
  vx::Random random;
  random.replay(*run);
  vx::RecordingAudio audio;
  audio.clock = [&stage] { return stage.now(); };
  vx::MemoryStore store;
  SubmitCatcher http;
  vx::RecordingLinks links;
  vx::ReplayedAds ads(run->adAnswers);
  vx::RecordingLog log;
  vx::Host host{audio, store, http, links, ads, log};
  SceneDirector game(stage, host, Settings{}, random);
  game.launch();
  size_t playEnd = 0;
  // A game whose stopwatch passed the claim is not the game claimed, but a later game of the
  // launch may be: a press still to come can end this one and start the next. The replay gives
  // up on the claim once no press is left, or when the game over its claim is won.
  size_t next = 0, pressesUntil = 0;
  for (size_t i = 0; i < run->events.size(); ++i)
    if (run->events[i].kind == vx::RunKind::FingerDown ||
        run->events[i].kind == vx::RunKind::TouchBegin)
      pressesUntil = i + 1;
  HumanCheck human;
  // The scene is looked at again only once a frame has been shown since.
  uint64_t shown = UINT64_MAX;
  bool winShown = false;
  auto seen = [&] {
    if (stage.frameGeneration() == shown) return;
    shown = stage.frameGeneration();
    if (o.humanLimits) human.scene(stage.scene(), stage.now());
    winShown = SceneDirector::baseOf(stage.scene()) == "Ganhou";
  };
  auto won = [&] { return seen(), winShown; };
  int64_t deadlineUs = INT64_MAX;  // game time the tickets seen allow
  // After each step of game time: the scene seen, and whether the replay may go on.
  auto stepped = [&] {
    seen();
    const TrackState& t = game.track();
    const int64_t ticks = int64_t(t.min) * 3600 + t.seg * 60 + t.mil;
    if (o.claimedTicks >= 0 && ticks > o.claimedTicks && (next >= pressesUntil || won()))
      out.refusal = vx::reason("pastClaim");
    else if (stage.now() > deadlineUs)
      out.refusal = vx::reason("pastTicket");
    return out.refusal.empty();
  };
  // Game time up to `frames` frames and `ms` on, a frame at a time, so that scene changes are
  // seen when they come and a run that cannot prove its claim stops as soon as that shows.
  auto advance = [&](uint64_t frames, int ms) {
    for (uint64_t f = 0; f < frames; ++f) {
      stage.replayEnd(1, 0);
      if (!stepped()) return false;
    }
    stage.replayEnd(0, ms);
    return stepped();
  };
  for (size_t i = 0; i < run->events.size() && !http.sent; ++i) {
    const vx::RunEvent& e = run->events[i];
    next = i;
    if (!setUp && e.kind == vx::RunKind::Other && e.other == vx::RunOther::SetUp) {
      out.refusal = vx::reason("setUp");
      break;
    }
    if (!advance(e.frames, e.ms)) break;
    if (o.humanLimits) out.refusal = human.input(e, stage.now());
    if (!out.refusal.empty()) break;
    if (e.kind == vx::RunKind::Other && e.other == vx::RunOther::Ticket && o.nowMs >= 0) {
      if (auto t = Ticket::read(e.text))
        deadlineUs = std::min(deadlineUs, stage.now() + (o.nowMs - t->issuedMs + o.slackMs) * 1000);
    }
    const bool wasWon = won();
    out.shownEvents = i;
    vx::RunEvent now = e;  // its time has come
    now.frames = 0, now.ms = 0;
    stage.replay(now);
    seen();
    if (!wasWon && won()) playEnd = offsets[i];
    if (random.outOfRange) {
      out.refusal = vx::reason("drawOutOfRange");
      break;
    }
  }
  next = run->events.size();
  if (!http.sent && out.refusal.empty()) advance(run->endFrames, run->endMs);
  out.scene = stage.scene();
  out.vidas = game.Vidas;
  const TrackState& t = game.track();
  out.stopwatch = twoDigits(t.min) + " : " + twoDigits(t.seg) + " : " + twoDigits(t.mil);
  out.ticket = game.runTicket();
  if (!out.refusal.empty()) return out;
  if (!http.sent) {
    out.refusal = vx::reason("noSubmit");
    return out;
  }
  for (size_t at = 0; at <= http.body.size();) {
    size_t amp = http.body.find('&', at);
    if (amp == std::string::npos) amp = http.body.size();
    const std::string pair = http.body.substr(at, amp - at);
    at = amp + 1;
    const size_t eq = pair.find('=');
    std::string value;
    if (eq == std::string::npos || !formDecode(pair.substr(eq + 1), value)) continue;
    if (pair.compare(0, eq, "PlayerName") == 0) out.name = value;
    if (pair.compare(0, eq, "PlayerScore") == 0) out.score = value;
  }
  auto bytes = vx::runBytes(text);
  out.play = bytes->substr(0, playEnd);
  return out;
}

}  // namespace vexalo
