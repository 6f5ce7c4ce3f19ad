// Whole characters of UTF-8 text: what a player sees as one letter or one emoji, so that a cut
// never leaves half an accent, half a flag or a family without its last member.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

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

}  // namespace vx
