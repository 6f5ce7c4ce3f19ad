#include "server/pages.h"

#include <charconv>
#include <cstdlib>
#include <map>

#include "platform/runtime/content.h"
#include "platform/text/ascii.h"

namespace vexalo::server {
namespace {

// The pages' words, by language: the content's "page." texts of each track.
using Words = std::map<std::string, std::string>;
const std::map<std::string, Words>& allWords() {
  static const auto words = vx::Content::builtIn().textsStartingWith(vx::Content::kPageWords);
  return words;
}

const Words& wordsOf(const PageLanguage& l) {
  auto it = allWords().find(l);
  return it != allWords().end() ? it->second : allWords().at("en");
}

// A word of a language (empty should the content lack it: the content check refuses that).
std::string word(const Words& w, const char* key) {
  auto it = w.find(key);
  return it == w.end() ? std::string() : htmlEscape(it->second);
}

// A language's tag for a page's lang attribute ("pt-BR").
std::string langOf(const PageLanguage& l) {
  const vx::TrackId t = vx::trackOf(l);
  return t < vx::kTracks.size() ? std::string(vx::kTracks[t].htmlLang) : l;
}

std::optional<PageLanguage> languageOfTag(std::string_view tag) {
  const auto primary = tag.substr(0, tag.find('-'));
  for (const auto& [code, words] : allWords())
    if (vx::iequals(primary, code)) return code;
  return std::nullopt;
}

// The q of one Accept-Language item ("pt-BR;q=0.8"), 1 when it names none, 0 when unreadable.
double quality(std::string_view params) {
  for (std::size_t at = 0; at < params.size();) {
    auto semi = params.find(';', at);
    if (semi == std::string_view::npos) semi = params.size();
    auto p = vx::trim(params.substr(at, semi - at));
    at = semi + 1;
    if (p.size() < 2 || (p[0] | 0x20) != 'q' || p[1] != '=') continue;
    std::string value(p.substr(2));
    char* end = nullptr;
    double q = std::strtod(value.c_str(), &end);
    return end && *end == '\0' && q >= 0 && q <= 1 ? q : 0;
  }
  return 1;
}

constexpr const char* kHead =
    "<!doctype html>\n<html lang=\"%LANG%\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<meta name=\"theme-color\" content=\"#120d24\">\n";

constexpr const char* kStyle =
    "<style>\n"
    "body{margin:0;background:#120d24;color:#fff;font:16px \"DejaVu Sans\",Arial,sans-serif}\n"
    "main{max-width:34em;margin:0 auto;padding:1em}\n"
    "h1{font-size:1.5em;color:#ffd84a}\n"
    "a{color:#9fd0ff}\n"
    "table{width:100%;border-collapse:collapse}\n"
    "th,td{padding:.35em .3em;text-align:left;border-bottom:1px solid #ffffff22}\n"
    "td.n{overflow-wrap:anywhere}\n"
    "td.t{font-variant-numeric:tabular-nums;white-space:nowrap}\n"
    "nav{margin:1em 0;display:flex;gap:1.5em}\n"
    "</style>\n";

std::string start(const PageLanguage& l, const Words& w, const char* title) {
  std::string out = kHead;
  out.replace(out.find("%LANG%"), 6, langOf(l));
  out += "<title>" + word(w, title) + "</title>\n";
  return out;
}

}  // namespace

PageLanguage pageLanguage(std::string_view target, std::string_view acceptLanguage) {
  if (auto lang = queryValue(target, "lang"))
    if (auto l = languageOfTag(*lang)) return *l;
  std::optional<PageLanguage> best;
  double bestQ = 0;
  for (std::size_t at = 0; at < acceptLanguage.size();) {
    auto comma = acceptLanguage.find(',', at);
    if (comma == std::string_view::npos) comma = acceptLanguage.size();
    auto item = vx::trim(acceptLanguage.substr(at, comma - at));
    at = comma + 1;
    auto semi = item.find(';');
    auto l = languageOfTag(vx::trim(item.substr(0, semi)));
    double q = semi == std::string_view::npos ? 1 : quality(item.substr(semi + 1));
    if (l && q > bestQ) best = l, bestQ = q;
  }
  return best.value_or("en");
}

std::optional<std::string> queryValue(std::string_view target, std::string_view key) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  auto query = target.substr(q + 1);
  for (std::size_t at = 0; at <= query.size();) {
    auto amp = query.find('&', at);
    if (amp == std::string_view::npos) amp = query.size();
    auto pair = query.substr(at, amp - at);
    at = amp + 1;
    auto eq = pair.find('=');
    if (pair.substr(0, eq) != key) continue;
    return eq == std::string_view::npos ? std::string() : formDecode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string rankingPage(const std::vector<Entry>& board, const PageLanguage& language) {
  const Words& w = wordsOf(language);
  std::string out = start(language, w, "rankingTitle");
  out += "<meta name=\"description\" content=\"" + word(w, "rankingDescription") + "\">\n";
  out += "<meta property=\"og:title\" content=\"" + word(w, "rankingTitle") + "\">\n";
  out += "<meta property=\"og:description\" content=\"" + word(w, "rankingDescription") + "\">\n";
  for (const auto& [code, other] : allWords())
    out += "<link rel=\"alternate\" hreflang=\"" + langOf(code) + "\" href=\"ranking?lang=" + code +
           "\">\n";
  out += kStyle;
  out += "</head>\n<body>\n<main>\n<h1>" + word(w, "rankingHeading") + "</h1>\n";
  out += "<nav><a href=\"./\">" + word(w, "playGame") + "</a>";
  for (const auto& [code, other] : allWords())
    if (code != language)
      out += "<a href=\"ranking?lang=" + code + "\" hreflang=\"" + langOf(code) + "\">" +
             word(other, "language") + "</a>";
  out += "</nav>\n";
  if (board.empty()) {
    out += "<p>" + word(w, "empty") + "</p>\n";
  } else {
    out += "<table>\n<thead><tr><th>#</th><th>" + word(w, "name") + "</th><th>" + word(w, "time") +
           "</th><th></th></tr></thead>\n<tbody>\n";
    int row = 0;
    for (const Entry& e : board) {
      out += "<tr><td>" + std::to_string(++row) + "</td><td class=\"n\">";
      out += e.name.empty() ? "<i>" + word(w, "unnamed") + "</i>" : htmlEscape(e.name);
      out += "</td><td class=\"t\">" + formatRaceTime(e.time) + "</td><td>";
      if (!e.run.empty())
        out += "<a href=\"watch?run=" + std::to_string(e.id) + "\">" + word(w, "watch") + "</a>";
      out += "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
  }
  out += "</main>\n</body>\n</html>\n";
  return out;
}

std::string missingRunPage(const PageLanguage& language) {
  const Words& w = wordsOf(language);
  std::string out = start(language, w, "runMissingTitle");
  out += "<meta name=\"robots\" content=\"noindex\">\n";
  out += kStyle;
  out += "</head>\n<body>\n<main>\n<h1>" + word(w, "runMissingTitle") + "</h1>\n<p>" +
         word(w, "runMissing") + "</p>\n<nav><a href=\"ranking?lang=" + language + "\">" +
         word(w, "seeRanking") + "</a></nav>\n</main>\n</body>\n</html>\n";
  return out;
}

const Entry* watchable(const std::vector<Entry>& board, std::string_view id) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
  if (ec != std::errc() || end != id.data() + id.size() || id.empty()) return nullptr;
  for (const Entry& e : board)
    if (e.id == n && !e.run.empty()) return &e;
  return nullptr;
}

std::string runAnswer(const std::vector<Entry>& board, const Entry& entry,
                      const std::optional<std::string>& files) {
  const auto rank = &entry - board.data() + 1;
  std::string out = "name=" + formEncode(entry.name) +
                    "&time=" + formEncode(formatRaceTime(entry.time)) +
                    "&rank=" + std::to_string(rank) +
                    "&shown=" + std::to_string(entry.shownEvents) + "&run=" + entry.run;
  if (files) out += "&files=" + formEncode(*files);
  return out;
}

}  // namespace vexalo::server
