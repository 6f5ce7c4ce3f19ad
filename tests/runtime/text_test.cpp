// Whole characters of UTF-8 text: a cut never splits what a player sees as one character.
#include "platform/runtime/text.h"

#include <gtest/gtest.h>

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

}  // namespace
