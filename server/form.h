// Form encoding as the game speaks it: application/x-www-form-urlencoded, UTF-8, both ways.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime/tracks.h"

namespace vexalo::server {

// A finished game's time: the win scene's "MM : SS : CC", kept as three numbers so the
// ranking order is plain integer order.
struct RaceTime {
  int minutes = 0;
  int seconds = 0;
  int ticks = 0;
  auto operator<=>(const RaceTime&) const = default;
};

// Exactly "DD : DD : DD" with ASCII digits, the seconds and the stopwatch's third field at most
// 59 (the stopwatch never shows more), or "99 : 99 : 99" (a game past 99 minutes); anything
// else is refused.
std::optional<RaceTime> parseRaceTime(std::string_view text);
std::string formatRaceTime(const RaceTime& time);

// Decodes one form component: "+" and "%20" both become a blank. Refuses a malformed escape.
std::optional<std::string> formDecode(std::string_view text);

// Splits a form body into decoded name/value pairs. Refuses malformed escapes.
std::optional<std::vector<std::pair<std::string, std::string>>> parseForm(std::string_view body);

// Percent-encodes everything but the unreserved characters (A-Z a-z 0-9 - . _ ~), blanks as
// %20 so that decoders that ignore "+" still read them right.
std::string formEncode(std::string_view text);

// Number of code points when text is well-formed UTF-8 (no overlongs, no surrogates, nothing
// past U+10FFFF) without control characters (C0, DEL, C1); nullopt otherwise.
std::optional<std::size_t> countNameCodePoints(std::string_view text);

// The name as it is stored: what draws nothing taken out (zero-width characters, bidi and
// other format controls, and combining marks, variation selectors and tags with no character
// to sit on), every other kind of blank made a plain space, and blanks trimmed at both ends
// (ranking/player_name.h says which character is which). A name that shows nothing is stored
// empty, as the game sends a name that was never typed. `name` must be well-formed UTF-8.
std::string cleanName(std::string_view name);

struct Submission {
  std::string name;   // as the player typed it
  std::string score;  // as the game showed it
  RaceTime time;
  std::optional<std::string> run;  // the run record (PlayerRun), if the game sent one
  std::string play;                // the play's key once the run is proven, else empty
  std::size_t shownEvents = 0;     // the run's events before its submit, once proven
};

// Either a submission or the reason the body was refused, worded for the client.
struct SubmissionResult {
  std::optional<Submission> submission;
  std::string error;
};

SubmissionResult parseSubmission(std::string_view body);

// The track whose words a submit's refusal is told in: the one its game was played in, which the
// game names as PlayerLanguage ("pt"); English for a game that names none (an older one).
vx::TrackId submitLanguage(std::string_view body);

}  // namespace vexalo::server
