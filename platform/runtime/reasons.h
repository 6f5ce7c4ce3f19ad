// Why the ranking refuses a submit, worded once in the content's texts.json: each reason is a
// text under "reason.", in every track, whose "{field}"s are its figures (a level, a time in ms,
// a size). Every part of the ranking (the record's reader, the replay, the server's checks)
// writes its reasons in English with `reason`, which is what a client that names no language
// reads; the server puts them in the words of the track a submit names with `tellReason`.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime/tracks.h"

namespace vx {

using Figures = std::initializer_list<std::pair<std::string_view, std::string>>;

// The English words of the reason "reason." + `key`, its figures filled in; the key itself when
// the content has no such reason (a build without those texts: the web game leaves them out).
std::string reason(std::string_view key, Figures figures = {});

// `english` (a reason as `reason` wrote it, maybe by another build) in `track`'s words: its
// figures are read back from the English wording and written into the track's, a figure that is
// a reason itself ("{reason}") is told in turn, and a level ("{scene}" = "fase9") is named as
// the track names levels. A text that is no reason of this build's content stays as it is.
std::string tellReason(std::string_view english, TrackId track);

// The "{field}" names of a text, in order.
std::vector<std::string> figureNames(std::string_view text);

}  // namespace vx
