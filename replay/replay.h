// Plays a run record again with the game's own code on the headless host: no picture, no sound,
// game time as fast as the CPU goes. What the replayed game submitted to the ranking is what the
// run proves.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/run_record.h"
#include "replay/human_limits.h"

namespace vexalo {

struct ReplayResult {
  // Not a record at all (garbage, cut short): the rest is empty.
  bool record = false;
  // Why the run proves nothing, worded for the client; empty when the replayed game submitted.
  std::string refusal;
  // What the replayed game sent on its ranking submit.
  std::string name, score;
  // The record's bytes from its start to the event that showed the win scene last before the
  // submit: the play itself, whatever name is typed after it.
  std::string play;
  // How many of the record's events come before the one that sent the submit: a watcher of the
  // run sees these, from the start-up scene to the win with the name typed.
  size_t shownEvents = 0;
  // Where the replay stood at the submit, or at the record's end.
  std::string scene;
  int vidas = 0;
  std::string stopwatch;  // the track's stopwatch as "MM : SS : CC"
  // The run ticket of the game that was submitted; empty for a game that had none.
  std::string ticket;
};

struct ReplayOptions {
  vx::RunLimits limits;
  // Whether a record with test set-up steps (a scene shown or a value set from outside, forced
  // draws) is played on instead of refused at once.
  bool setUp = false;
  // Whether what no human does (human_limits.h) is refused.
  bool humanLimits = false;
  // The replay stops, refused, as soon as the stopwatch passes this many ticks (the time the
  // submit claims)...
  int64_t claimedTicks = -1;
  // ...or as soon as the game has gone on after a ticket longer than the wall time from the
  // ticket's issue to `nowMs` (ms since 1970, when the submit came) and `slackMs`.
  int64_t nowMs = -1;
  int64_t slackMs = 0;
  // Plays a record of another build of the game too (the golden runs, kept across code changes,
  // show how a change plays them); the ranking never does.
  bool anyBuild = false;
};

ReplayResult replayRun(std::string_view text, const ReplayOptions& options = {});

// A record read once for the replay and for what looks at it before (the ranking's check of its
// tickets).
struct DecodedRun {
  std::optional<vx::RunRecord> run;  // none: not a record, or one past the limits (`error`)
  std::string error;
  bool malformed = true;        // no record at all
  std::vector<size_t> offsets;  // per event, the record's bytes up to and including it
};
DecodedRun decodeForReplay(std::string_view text, const vx::RunLimits& limits = {});
// The replay of `text`, read as `decoded` with the options' limits.
ReplayResult replayRun(std::string_view text, const DecodedRun& decoded,
                       const ReplayOptions& options = {});

}  // namespace vexalo
