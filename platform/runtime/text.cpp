/*
 * Groups UTF-8 code points into whole characters, so that text can be cut only between them.
 * decode does the reading for every walk here and moves at least one byte per call, even on broken
 * input, so the loops end. characterEnd finds where one character stops, and firstCharacters
 * repeats it until the limit is passed.
 */
#include "platform/runtime/text.h"

namespace vx {

namespace {

// The code point at byte `i` and the byte after it; a broken byte reads as itself, one long.
char32_t decode(std::string_view s, size_t i, size_t& next) {
  const unsigned char c = s[i];
  const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // Takes i below s.size() on trust; a sequence cut short by the end of the text also reads as one
  // byte.
  if (len <= 1 || i + len > s.size()) {
    next = i + 1;
    return c;
  }
  // For the bytes C3 A9, 0xC3 & 0x1F gives 3, then 3 << 6 | 0x29 gives 0xE9.
  char32_t cp = c & (0x7f >> len);
  for (size_t k = 1; k < len; ++k) {
    const unsigned char b = s[i + k];
    if ((b & 0xC0) != 0x80) {
      next = i + 1;
      return c;
    }
    cp = (cp << 6) | (b & 0x3f);
  }
  next = i + len;
  return cp;
}

// Code points that never stand alone: they belong to the character before them.
bool extends(char32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
         (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) ||
         (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
         (cp >= 0xE0020 && cp <= 0xE007F) || (cp >= 0xE0100 && cp <= 0xE01EF);
}

bool regionalIndicator(char32_t cp) {
  return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}

constexpr char32_t kZeroWidthJoiner = 0x200D;

}  // namespace

size_t codePointCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0, next = 0; i < s.size(); i = next, ++n) decode(s, i, next);
  return n;
}

size_t characterEnd(std::string_view s, size_t i) {
  if (i >= s.size()) return s.size();
  size_t end = 0;
  const char32_t first = decode(s, i, end);
  // Pairs at most two indicators, so a third one starts the next character.
  if (regionalIndicator(first) && end < s.size()) {
    size_t after = 0;
    if (regionalIndicator(decode(s, end, after))) end = after;
  }
  while (end < s.size()) {
    size_t after = 0;
    const char32_t cp = decode(s, end, after);
    if (extends(cp)) {
      end = after;
    } else if (cp == kZeroWidthJoiner) {
      end = after;
      if (end < s.size()) decode(s, end, end);  // the part it joins on
    } else {
      break;
    }
  }
  return end;
}

std::string firstCharacters(std::string_view s, size_t maxCodePoints) {
  size_t kept = 0, count = 0;
  while (kept < s.size()) {
    const size_t end = characterEnd(s, kept);
    count += codePointCount(s.substr(kept, end - kept));
    // An e with a combining accent counts 2, so a limit of 1 gives an empty string.
    if (count > maxCodePoints) break;
    kept = end;
  }
  return std::string(s.substr(0, kept));
}

}  // namespace vx
