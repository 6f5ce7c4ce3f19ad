// Whole characters of UTF-8 text: a cut never splits what a player sees as one character.
#include "platform/runtime/text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

TEST(Characters, ACutKeepsWholeCharactersOnly) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 5 code points
  const std::string wave = "\U0001F44B\U0001F3FD";                          // hand, skin tone
  const std::string flag = "\U0001F1E7\U0001F1F7";                          // a country's flag
  const std::string accent = "e\u0301";                                     // e + combining acute
  struct Case {
    std::string text;
    size_t max;
    std::string kept;
  } cases[] = {
      {"Conceição", 40, "Conceição"},
      {"Conceição", 5, "Conce"},
      {"ab" + family, 6, "ab"},  // the family needs 5 more, only 4 are left
      {"ab" + family, 7, "ab" + family},
      {"a" + wave + "b", 2, "a"},
      {"a" + wave + "b", 3, "a" + wave},
      {flag + flag, 3, flag},
      {"Zo" + accent, 3, "Zo"},
      {"\xff"
       "ab",
       2,
       "\xff"
       "a"},  // a broken byte counts as one
      {"", 3, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(vx::firstCharacters(c.text, c.max), c.kept) << c.text;
  EXPECT_EQ(vx::codePointCount("ab" + family), 7u);
  EXPECT_EQ(vx::characterEnd(family + "x", 0), family.size());
}

// The table of line-breaking cases that the web page's JS is tested on too, with its made-up
// font: each code point as wide as the table says.
TEST(TextLayout, BreaksLinesAsTheTableOfCasesSays) {
  std::ifstream in(std::string(VEXALO_SOURCE_DIR) + "/tests/runtime/data/text_layout.json");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json table = nlohmann::json::parse(text.str());
  std::map<std::string, float> advance;
  for (auto& [cp, width] : table["advances"].items()) advance[cp] = width.get<float>();
  auto measure = [&](const std::string& line) {
    float w = 0;
    for (size_t i = 0; i < line.size();) {
      size_t n = i + 1;  // one code point
      while (n < line.size() && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) ++n;
      auto it = advance.find(line.substr(i, n - i));
      w += it == advance.end() ? advance.at("other") : it->second;
      i = n;
    }
    return w;
  };
  ASSERT_GT(table["cases"].size(), 10u);
  for (const auto& c : table["cases"]) {
    const std::string name = c["name"];
    const vx::LineBreaks b = vx::breakLines(c["text"].get<std::string>(), c["width"].get<float>(),
                                            c["wrap"].get<bool>(), measure);
    EXPECT_EQ(b.lines, c["lines"].get<std::vector<std::string>>()) << name;
    EXPECT_EQ(b.brokenWord, c["brokenWord"].get<bool>()) << name;
    EXPECT_EQ(b.ellipsized, c["ellipsized"].get<bool>()) << name;
  }
}

}  // namespace
