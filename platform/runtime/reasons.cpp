#include "platform/runtime/reasons.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "platform/runtime/content.h"

namespace vx {

namespace {

constexpr TrackId kEnglish = trackOf("en");

using Filled = std::vector<std::pair<std::string, std::string>>;

// The reasons of the built-in content, by track code and key.
const std::map<std::string, std::map<std::string, std::string>>& words() {
  static const auto all = Content::builtIn().textsStartingWith(Content::kReasonWords);
  return all;
}

const std::map<std::string, std::string>& wordsOf(TrackId track) {
  static const std::map<std::string, std::string> none;
  auto it = words().find(std::string(kTracks[track].code));
  return it == words().end() ? none : it->second;
}

// A wording cut at its figures: the text before the first, then each figure's name and the
// text that follows it.
struct Pattern {
  std::string head;
  std::vector<std::pair<std::string, std::string>> parts;
  size_t fixed = 0;  // characters outside the figures: the more, the surer a match
};

Pattern patternOf(std::string_view text) {
  Pattern p;
  std::string* literal = &p.head;
  for (size_t i = 0; i < text.size();) {
    const size_t close = text[i] == '{' ? text.find('}', i) : std::string_view::npos;
    if (close == std::string_view::npos) {
      *literal += text[i++];
      ++p.fixed;
      continue;
    }
    p.parts.emplace_back(std::string(text.substr(i + 1, close - i - 1)), "");
    literal = &p.parts.back().second;
    i = close + 1;
  }
  return p;
}

// The figures of `text` when it is worded as `p`: each figure at least one character, up to the
// first place where the text after it follows (the last one up to the text's own end).
std::optional<Filled> readBack(const Pattern& p, std::string_view text) {
  if (!text.starts_with(p.head)) return std::nullopt;
  Filled out;
  size_t at = p.head.size();
  for (size_t i = 0; i < p.parts.size(); ++i) {
    const auto& [name, after] = p.parts[i];
    size_t end;
    if (i + 1 == p.parts.size()) {
      if (!text.ends_with(after) || text.size() < at + 1 + after.size()) return std::nullopt;
      end = text.size() - after.size();
    } else {
      end = after.empty() ? std::string_view::npos : text.find(after, at + 1);
      if (end == std::string_view::npos) return std::nullopt;
    }
    out.emplace_back(name, std::string(text.substr(at, end - at)));
    at = end + after.size();
  }
  if (at != text.size()) return std::nullopt;
  return out;
}

// "fase9" as the track names its levels ("Fase 9", "Nivel 9"); any other scene as it is.
std::string sceneIn(const std::string& scene, TrackId track) {
  const std::string digits = scene.starts_with("fase") ? scene.substr(4) : "";
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return scene;
  std::string level = Content::builtIn().text("level", track);
  return level.empty() ? scene : Content::fill(level, {{"n", digits}});
}

// The English wordings cut at their figures, by key: made once.
const std::map<std::string, Pattern>& englishPatterns() {
  static const auto all = [] {
    std::map<std::string, Pattern> out;
    for (const auto& [key, wording] : wordsOf(kEnglish)) out.emplace(key, patternOf(wording));
    return out;
  }();
  return all;
}

}  // namespace

std::string reason(std::string_view key, Figures figures) {
  const auto& english = wordsOf(kEnglish);
  auto it = english.find(std::string(key));
  if (it == english.end()) return std::string(key);
  return Content::fill(it->second, figures);
}

std::string tellReason(std::string_view english, TrackId track) {
  if (track >= kTracks.size() || track == kEnglish) return std::string(english);
  const auto& told = wordsOf(track);
  const std::string* best = nullptr;
  Filled figures;
  size_t fixed = 0;
  for (const auto& [key, p] : englishPatterns()) {
    if (best && p.fixed <= fixed) continue;
    auto read = readBack(p, english);
    auto words = told.find(key);
    if (!read || words == told.end()) continue;
    best = &words->second, figures = std::move(*read), fixed = p.fixed;
  }
  if (!best) return std::string(english);
  for (auto& [name, value] : figures) {
    if (name == "reason") value = tellReason(value, track);
    if (name == "scene") value = sceneIn(value, track);
  }
  return Content::fill(*best, [&](std::string_view name) -> const std::string* {
    for (const auto& [figure, value] : figures)
      if (figure == name) return &value;
    return nullptr;
  });
}

std::vector<std::string> figureNames(std::string_view text) {
  std::vector<std::string> names;
  for (const auto& part : patternOf(text).parts) names.push_back(part.first);
  return names;
}

}  // namespace vx
