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

namespace {

std::string fitLine(const std::string& para, float limit, LineBreaks& out,
                    const std::function<float(const std::string&)>& measure) {
  if (measure(para) <= limit) return para;
  out.ellipsized = true;
  std::string kept = "\u2026";
  for (size_t end = 0; end < para.size();) {
    end = characterEnd(para, end);
    std::string candidate = para.substr(0, end);
    while (!candidate.empty() && candidate.back() == ' ') candidate.pop_back();
    candidate += "\u2026";
    if (measure(candidate) > limit) break;
    kept = std::move(candidate);
  }
  return kept;
}

void wrapInto(std::string_view para, float limit, LineBreaks& out,
              const std::function<float(const std::string&)>& measure) {
  std::vector<std::string> words;
  for (size_t i = 0; i < para.size();) {
    size_t sp = para.find(' ', i);
    if (sp == std::string::npos) sp = para.size();
    if (sp > i) words.emplace_back(para.substr(i, sp - i));
    i = sp + 1;
  }
  std::string line;
  for (std::string& word : words) {
    std::string candidate = line.empty() ? word : line + " " + word;
    if (measure(candidate) <= limit) {
      line = std::move(candidate);
      continue;
    }
    if (!line.empty()) out.lines.push_back(std::move(line));
    line.clear();
    while (measure(word) > limit) {
      out.brokenWord = true;
      // The longest run of whole characters that fits, at least one.
      size_t cut = characterEnd(word, 0);
      for (size_t next; cut < word.size(); cut = next) {
        next = characterEnd(word, cut);
        if (measure(word.substr(0, next)) > limit) break;
      }
      out.lines.push_back(word.substr(0, cut));
      word.erase(0, cut);
      if (word.empty()) break;
    }
    line = std::move(word);
  }
  if (!line.empty() || words.empty()) out.lines.push_back(std::move(line));
}

}  // namespace

LineBreaks breakLines(std::string_view text, float width, bool wrap,
                      const std::function<float(const std::string&)>& measure) {
  LineBreaks out;
  if (text.empty()) return out;
  const float limit = width + 0.01f;
  for (size_t start = 0; start <= text.size();) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string_view para = text.substr(start, nl - start);
    if (wrap)
      wrapInto(para, limit, out, measure);
    else
      out.lines.push_back(fitLine(std::string(para), limit, out, measure));
    start = nl + 1;
  }
  return out;
}

}  // namespace vx
