// Whole characters of UTF-8 text: what a player sees as one letter or one emoji, so that a cut
// never leaves half an accent, half a flag or a family without its last member.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Code points of `s` (a broken byte counts as one).
size_t codePointCount(std::string_view s);
// The byte just after the character that starts at byte `i`: its code point with every mark,
// variation selector, skin tone, tag and zero-width-joined part that belongs to it, and both
// halves of a flag.
size_t characterEnd(std::string_view s, size_t i);
// The longest run of whole characters from the start of `s` holding at most `maxCodePoints`
// code points.
std::string firstCharacters(std::string_view s, size_t maxCodePoints);

// A text broken into lines for a box `width` wide, by the rules every renderer follows (the web
// page's JS too; tests/text_layout_cases.json holds the cases both are tested on): one line per
// '\n'; a line that may wrap breaks greedily at spaces (runs of spaces count as one), and a word
// wider than the box is cut between whole characters; a line that may not wrap and is too wide
// keeps the whole characters that fit with "…" after them (spaces before it dropped). An empty
// text has no lines. `measure` gives a line's width.
struct LineBreaks {
  std::vector<std::string> lines;
  bool brokenWord = false;  // a word wider than the box had to be cut
  bool ellipsized = false;  // a line was cut and ends in "…"
};
LineBreaks breakLines(std::string_view text, float width, bool wrap,
                      const std::function<float(const std::string&)>& measure);

}  // namespace vx
