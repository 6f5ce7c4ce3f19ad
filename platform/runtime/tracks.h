// The game's language tracks: one row per language, in the order the start-up scene offers them.
// The content reader, the director, the hosts, vexalo-sim, the random player and the tests loop
// over this table; adding a language is a row here, its texts in the content and its riddles.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

using TrackId = std::size_t;  // a row of kTracks

struct TrackRow {
  // Its texts' key in the content files ({"en": …}), and the vexalo-sim command that picks it.
  std::string_view code;
  // The page's language tag (the web page's `lang`).
  std::string_view htmlLang;
  // The start-up control that picks it.
  std::string_view startControl;
  // Scene names: a scene's base name (its Portuguese name) followed by this suffix, but for the
  // scenes renamed here (base, name).
  std::string_view sceneSuffix;
  std::array<std::pair<std::string_view, std::string_view>, 2> renamed{};
  // The track whose layout it shows: whose elements an element's "only" keeps, whose clip kinds
  // run its clips, and whose quirks of play it follows. A track of its own names itself.
  std::string_view layout;
  // What the names of elements and clip kinds of its layout end in ("bolha1ENGLISH").
  std::string_view nameSuffix;
};

inline constexpr std::array<TrackRow, 3> kTracks = {{
    {.code = "en",
     .htmlLang = "en",
     .startControl = "btEnglish",
     .sceneSuffix = "ENGLISH",
     .renamed = {{{"Inicio", "Start"}, {"Ranking2", "RankingENGLISH2"}}},
     .layout = "en",
     .nameSuffix = "ENGLISH"},
    {.code = "pt",
     .htmlLang = "pt-BR",
     .startControl = "btPortugues",
     .sceneSuffix = "",
     .layout = "pt",
     .nameSuffix = ""},
    {.code = "es",
     .htmlLang = "es-419",
     .startControl = "btEspanol",
     .sceneSuffix = "ESPANOL",
     .layout = "pt",
     .nameSuffix = ""},
}};

// The scene shown before a track is picked: one scene, the same name in every track.
inline constexpr std::string_view kSharedScene = "Startup";

// The track of a code ("en"), or kTracks.size() when there is none.
constexpr TrackId trackOf(std::string_view code) {
  TrackId t = 0;
  while (t < kTracks.size() && kTracks[t].code != code) ++t;
  return t;
}
// The track of a language tag: the one whose code is its first part ("pt-BR", "PT"), else the
// first track.
TrackId trackOfLanguage(std::string_view tag);
// The track whose names are the base names (no suffix).
inline constexpr TrackId kBaseTrack = [] {
  TrackId t = 0;
  while (!kTracks[t].sceneSuffix.empty()) ++t;
  return t;
}();
// The track a launch is in until one is picked.
inline constexpr TrackId kFirstTrack = 0;

// The layout track of `t`.
constexpr TrackId layoutOf(TrackId t) {
  return trackOf(kTracks[t].layout);
}

// The name in track `t` of the scene whose base name is `base`.
std::string sceneName(std::string_view base, TrackId t);
std::string sceneName(std::string_view base, bool) = delete;  // a track, not a flag
// The base name of a scene name of any track, and (in `track`) which track it belongs to; the
// shared scene, and a name of no track's rule, belong to the base track.
std::string baseName(std::string_view scene, TrackId* track = nullptr);

// What the names of elements and clip kinds end in, in each layout (each suffix once).
std::vector<std::string> nameSuffixes();

}  // namespace vx
