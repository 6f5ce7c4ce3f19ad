#include "server/form.h"

#include <algorithm>

#include "platform/runtime/reasons.h"
#include "platform/text/encoding.h"
#include "ranking/player_name.h"
#include "server/settings.h"

namespace vexalo::server {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<RaceTime> parseRaceTime(std::string_view t) {
  // Positions: 01 : 34 : 67 -> digits at 0,1 5,6 10,11; " : " between.
  if (t.size() != 12) return std::nullopt;
  for (int i : {0, 1, 5, 6, 10, 11})
    if (!isDigit(t[i])) return std::nullopt;
  if (t.substr(2, 3) != " : " || t.substr(7, 3) != " : ") return std::nullopt;
  auto two = [&](int at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); };
  RaceTime time{two(0), two(5), two(10)};
  // Must precede the range check, which would refuse 99 seconds. Minutes need no check, as two
  // digits cannot exceed 99.
  if (time == RaceTime{99, 99, 99}) return time;
  if (time.seconds > 59 || time.ticks > 59) return std::nullopt;
  return time;
}

// Overwrites the digits of a fixed template, so each field must be 0 to 99: 7 gives "07", while
// 100 would put a non-digit in the tens place.
std::string formatRaceTime(const RaceTime& time) {
  std::string out = "00 : 00 : 00";
  auto put = [&](int at, int value) {
    out[at] = static_cast<char>('0' + value / 10);
    out[at + 1] = static_cast<char>('0' + value % 10);
  };
  put(0, time.minutes);
  put(5, time.seconds);
  put(10, time.ticks);
  return out;
}

std::optional<std::string> formDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both hex digits must lie inside the text: "%41" has size 3 and passes at i = 0, "%4" has
      // size 2 and is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = vx::hexDigit(text[i + 1]);
      int lo = vx::hexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::vector<std::pair<std::string, std::string>>> parseForm(std::string_view body) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!body.empty()) {
    auto amp = body.find('&');
    // Splitting comes before decoding, so an escaped "%26" or "%3D" stays part of a name or value.
    // Empty items, as in "a=1&&b=2", are skipped, and an item without "=" gets an empty value.
    auto item = body.substr(0, amp);
    if (!item.empty()) {
      auto eq = item.find('=');
      auto key = formDecode(item.substr(0, eq));
      auto value =
          formDecode(eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1));
      if (!key || !value) return std::nullopt;
      pairs.emplace_back(std::move(*key), std::move(*value));
    }
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return pairs;
}

std::string formEncode(std::string_view text) {
  return vx::percentEncode(text, "-._~");
}

std::optional<std::size_t> countNameCodePoints(std::string_view text) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    std::uint32_t cp;
    std::size_t len;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F;
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F;
      len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07;
      len = 4;
    } else {
      return std::nullopt;  // continuation byte first, C0/C1 overlong lead, or past U+10FFFF
    }
    if (i + len > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
      auto cb = static_cast<unsigned char>(text[i + k]);
      if ((cb & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
      cp = (cp << 6) | (cb & 0x3F);
    }
    // Shortest form only, and no UTF-16 surrogates.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return std::nullopt;
    // Tested on the decoded value, since C1 controls arrive as two bytes (C2 80 to C2 9F).
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return std::nullopt;
    ++count;
    i += len;
  }
  return count;
}

std::string cleanName(std::string_view name) {
  std::string out;
  bool onBase = false;  // the last character kept draws something a mark can sit on
  std::size_t i = 0;
  while (i < name.size()) {
    auto b = static_cast<unsigned char>(name[i]);
    std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    len = std::min(len, name.size() - i);
    std::uint32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (name[i + k] & 0x3F);
    switch (nameCharacter(cp)) {
      case NameCharacter::kBlank:
        out += ' ';
        onBase = false;
        break;
      case NameCharacter::kNothing:
        break;
      case NameCharacter::kOnBase:
        if (onBase) out.append(name.substr(i, len));
        break;
      case NameCharacter::kShown:
        out.append(name.substr(i, len));
        onBase = true;
        break;
    }
    i += len;
  }
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

SubmissionResult parseSubmission(std::string_view body) {
  auto pairs = parseForm(body);
  if (!pairs) return {std::nullopt, vx::reason("badEscape")};
  const std::string* name = nullptr;
  const std::string* score = nullptr;
  const std::string* run = nullptr;
  for (const auto& [key, value] : *pairs) {
    const std::string** slot = key == "PlayerName"    ? &name
                               : key == "PlayerScore" ? &score
                               : key == "PlayerRun"   ? &run
                                                      : nullptr;
    if (!slot) continue;  // unknown fields are ignored, as form handlers usually do
    if (*slot) return {std::nullopt, vx::reason("givenTwice", {{"field", key}})};
    *slot = &value;
  }
  if (!name) return {std::nullopt, vx::reason("noName")};
  if (!score) return {std::nullopt, vx::reason("noScore")};
  auto time = parseRaceTime(*score);
  if (!time) return {std::nullopt, vx::reason("badScore")};
  auto length = countNameCodePoints(*name);
  if (!length) return {std::nullopt, vx::reason("badName")};
  if (*length > kMaxNameCodePoints)
    return {std::nullopt, vx::reason("longName", {{"n", std::to_string(kMaxNameCodePoints)}})};
  Submission s{*name, *score, *time, std::nullopt, {}};
  if (run) s.run = *run;
  return {std::move(s), {}};
}

vx::TrackId submitLanguage(std::string_view body) {
  // Looked for in every submit, however it is answered: a scan, not a parse of the whole form
  // (a language code needs no escapes).
  constexpr std::string_view kKey = "PlayerLanguage=";
  for (size_t at = 0; at < body.size();) {
    const size_t end = std::min(body.find('&', at), body.size());
    if (body.substr(at, end - at).starts_with(kKey))
      return vx::trackOfLanguage(body.substr(at + kKey.size(), end - at - kKey.size()));
    at = end + 1;
  }
  return vx::trackOf("en");
}

}  // namespace vexalo::server
