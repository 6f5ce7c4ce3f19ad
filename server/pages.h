// The ranking as web pages, made by the server: /ranking lists the best times for anyone (no
// script needed, for search engines and for sharing), and each proven row links to a page that
// plays its run in the game's own renderer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/entry_store.h"

namespace vexalo::server {

inline constexpr const char* kRankingPagePath = "/ranking";
inline constexpr const char* kRunPath = "/ranking/run";  // ?id=N: the run to watch, as a form
inline constexpr const char* kWatchPath = "/watch";      // ?run=N: the page that plays it
inline constexpr const char* kWatchFile = "watch.html";  // that page, in the web game's site

// What the pages may load: nothing of another origin, and no script written into a page, so a
// name can never run as code. The ranking page needs no script at all; the watch page runs the
// game's own files.
inline constexpr const char* kRankingPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";
inline constexpr const char* kWatchPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// A language the pages speak: the code of one of the game's tracks ("en", "pt", ...), whose
// words are the content's texts.json "page." texts.
using PageLanguage = std::string;

// A `lang` parameter ("en", "pt", "pt-BR") wins; else the best of the Accept-Language list that
// the game speaks; else English.
PageLanguage pageLanguage(std::string_view target, std::string_view acceptLanguage);

// The decoded value of `key` in the target's query, if it is there and well-formed.
std::optional<std::string> queryValue(std::string_view target, std::string_view key);

// <, >, &, " and ' as entities: what a name holds is shown as text.
std::string htmlEscape(std::string_view text);

std::string rankingPage(const std::vector<Entry>& board, const PageLanguage& language);
// The page of a run that is not (or no longer) among the ranking's rows.
std::string missingRunPage(const PageLanguage& language);

// The entry of the ranking's rows whose run can be watched under `id` (the text after ?run=).
const Entry* watchable(const std::vector<Entry>& board, std::string_view id);
// What the watch page reads: name, time, rank, shown (events), run; form-encoded. Then `files`,
// where the code that plays the run is: empty for the site's own build, "builds/<identity>/"
// for an earlier build's kept files; left out when no code that can play it is kept.
std::string runAnswer(const std::vector<Entry>& board, const Entry& entry,
                      const std::optional<std::string>& files);

}  // namespace vexalo::server
