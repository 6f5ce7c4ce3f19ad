// Hex digits and percent-encoding: the one decoder of a hex digit and the one percent-encoder
// that the game, its hosts, the ranking server and the tests share.
#pragma once
#include <string>
#include <string_view>

namespace vx {

// The value of a hex digit (either case), or -1 for any other character.
constexpr int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-encodes `text`: ASCII letters, digits and the characters of `keep` stay as they are, a
// space becomes "+" when `spaceAsPlus`, and every other byte becomes "%XX" (upper-case hex).
inline std::string percentEncode(std::string_view text, std::string_view keep,
                                 bool spaceAsPlus = false) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       keep.find(char(c)) != std::string_view::npos;
    if (plain) {
      out += char(c);
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace vx
