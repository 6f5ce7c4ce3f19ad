// The riddles whose answer is read off their own words (a letter count, the fourth word, a word
// read backwards, number names hidden in words, initials, a last letter, which noun comes first):
// in every language the content is written in, the answer computed from the text is the one on
// the right control, and no wrong control holds it. A translation that changes a word and forgets
// the answer fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime/content.h"

namespace {

using json = nlohmann::ordered_json;

// The languages of the track table, by code.
const std::vector<std::string> kLanguages = [] {
  std::vector<std::string> codes;
  for (const vx::TrackRow& t : vx::kTracks) codes.emplace_back(t.code);
  return codes;
}();

// Number names from zero to ten, as the riddles spell them.
const std::map<std::string, std::vector<std::string>> kNumberNames = {
    {"en", {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"}},
    {"pt",
     {"zero", "um", "dois", "três", "quatro", "cinco", "seis", "sete", "oito", "nove", "dez"}},
    {"es",
     {"cero", "uno", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho", "nueve", "diez"}},
};

json scene(const std::string& file) {
  for (const vx::Content::File& f : vx::builtInContentFiles())
    if (f.path == "scenes/" + file + ".json") return json::parse(f.text);
  ADD_FAILURE() << "no scenes/" << file << ".json";
  return json::object();
}

std::string in(const json& text, const std::string& language) {
  return text.is_string() ? text.get<std::string>() : text.value(language, std::string());
}

// The text shown by the element `name` of frame `frame` (a text field or a button).
std::string textOf(const json& s, size_t frame, const std::string& name,
                   const std::string& language) {
  for (const json& e : s["frames"][frame]["elements"])
    if (e.value("name", "") == name)
      return in(e.contains("button") ? e["button"] : e["text"], language);
  ADD_FAILURE() << "no element " << name;
  return {};
}

// The texts drawn in the frame's unnamed graphics (picture tiles).
std::vector<std::string> tilesOf(const json& s, const std::string& language) {
  std::vector<std::string> out;
  for (const json& e : s["frames"][0]["elements"])
    if (!e.contains("name"))
      for (const json& a : e.value("art", json::array()))
        if (a.contains("text")) out.push_back(in(a["text"], language));
  return out;
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The words of a sentence without the punctuation around them (¿ ¡ “ ” included); a no-break
// space separates words too.
std::vector<std::string> words(std::string s) {
  for (const std::string sep : {"\u00a0", "¿", "¡", "“", "”"})
    for (size_t at; (at = s.find(sep)) != std::string::npos;) s.replace(at, sep.size(), " ");
  std::vector<std::string> out;
  std::string w;
  for (char c : s + " ") {
    if (c == ' ') {
      while (!w.empty() && std::ispunct(static_cast<unsigned char>(w.back()))) w.pop_back();
      while (!w.empty() && std::ispunct(static_cast<unsigned char>(w.front()))) w.erase(0, 1);
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  return out;
}

// The words written in capitals (two letters or more): the words a riddle asks about.
std::vector<std::string> capitalWords(const std::string& s) {
  std::vector<std::string> out;
  for (const std::string& w : words(s))
    if (w.size() > 1 &&
        std::all_of(w.begin(), w.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
      out.push_back(w);
  return out;
}

size_t lettersIn(const std::string& s) {
  return size_t(std::count_if(s.begin(), s.end(),
                              [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }));
}

TEST(RiddleWords, TheLetterCountOfTheCapitalWordIsOnTheRightControl) {
  const json s = scene("fase7");
  for (const std::string& l : kLanguages) {
    SCOPED_TRACE(l);
    const auto caps = capitalWords(textOf(s, 0, "question", l));
    ASSERT_EQ(caps.size(), 1u);
    const std::string word = caps[0];
    const std::string count = std::to_string(std::count(word.begin(), word.end(), 'E'));
    EXPECT_EQ(textOf(s, 0, "correct", l), count) << word;
    for (const char* wrong : {"wrong", "wrong2", "wrong3"})
      EXPECT_NE(textOf(s, 0, wrong, l), count);
  }
  // The lightning round's fifth question counts the letters between the quotation marks.
  const json round = scene("fase8");
  for (const std::string& l : kLanguages) {
    SCOPED_TRACE(l);
    const std::string q = textOf(round, 5, "question", l);
    const size_t open = q.find("“"), close = q.find("”");
    ASSERT_TRUE(open != std::string::npos && close != std::string::npos) << q;
    const std::string quoted = q.substr(open + 3, close - open - 3);
    const std::string count = std::to_string(lettersIn(quoted));
    EXPECT_EQ(textOf(round, 5, "correct", l), count) << quoted;
    for (const char* wrong : {"Bt13", "Bt14"}) EXPECT_NE(textOf(round, 5, wrong, l), count);
  }
}

TEST(RiddleWords, AnswersReadOffTheQuestionsOwnWords) {
  for (const std::string& l : kLanguages) {
    SCOPED_TRACE(l);
    // The fourth word of the question.
    const json fourth = scene("fase39");
    const auto w = words(textOf(fourth, 0, "question", l));
    ASSERT_GE(w.size(), 4u);
    EXPECT_EQ(textOf(fourth, 0, "correct", l), w[3]);

    // The one word that reads the same backwards.
    const json backwards = scene("fase41");
    auto palindrome = [](const std::string& word) {
      const std::string a = lower(word);
      return std::equal(a.begin(), a.end(), a.rbegin());
    };
    EXPECT_TRUE(palindrome(textOf(backwards, 0, "correct", l)));
    for (const char* wrong : {"wrong", "wrong2", "wrong3"})
      EXPECT_FALSE(palindrome(textOf(backwards, 0, wrong, l))) << textOf(backwards, 0, wrong, l);

    // What is at the end of the rainbow: the last letter of its name.
    const json rainbow = scene("fase99");
    const std::string last = words(textOf(rainbow, 0, "question", l)).back();
    const std::string answer = textOf(rainbow, 0, "correct", l);
    EXPECT_EQ(upper(last.substr(last.size() - 1)), answer.substr(answer.size() - 1)) << last;

    // Which comes first in the question: the noun on the right control.
    const json first = scene("fase47");
    const std::string q = lower(textOf(first, 0, "question", l));
    auto noun = [&](const char* name) { return lower(words(textOf(first, 0, name, l)).back()); };
    ASSERT_NE(q.find(noun("correct")), std::string::npos);
    ASSERT_NE(q.find(noun("wrong")), std::string::npos);
    EXPECT_LT(q.find(noun("correct")), q.find(noun("wrong")));
  }
}

TEST(RiddleWords, NumberNamesHiddenInWordsAndTheirInitials) {
  for (const std::string& l : kLanguages) {
    SCOPED_TRACE(l);
    const auto& names = kNumberNames.at(l);
    // Both right controls name a number hidden in one of the two words; the picture tiles are
    // the words' letter counts, and no tile's name hides in them.
    const json hidden = scene("fase70");
    const auto caps = capitalWords(textOf(hidden, 0, "question", l));
    ASSERT_EQ(caps.size(), 2u);
    auto hides = [&](const std::string& number) {
      const std::string name = upper(names.at(size_t(std::stoi(number))));
      return caps[0].find(name) != std::string::npos || caps[1].find(name) != std::string::npos;
    };
    for (const char* right : {"correct2", "correct3"})
      EXPECT_TRUE(hides(textOf(hidden, 0, right, l))) << textOf(hidden, 0, right, l);
    std::multiset<std::string> tiles, counts;
    for (const std::string& t : tilesOf(hidden, l)) {
      tiles.insert(t);
      EXPECT_FALSE(hides(t)) << t;
    }
    for (const std::string& c : caps) counts.insert(std::to_string(c.size()));
    EXPECT_EQ(tiles, counts);

    // The initials of one to seven, then the initial of eight on the right control.
    const json initials = scene("fase56");
    std::string shown;
    for (const json& e : initials["frames"][0]["elements"])
      if (!e.contains("name") && e.contains("text")) {
        const std::string t = in(e["text"], l);
        if (t.find('?') != std::string::npos && t.find("  ") != std::string::npos)
          for (char c : t)
            if (c >= 'A' && c <= 'Z') shown += c;
      }
    std::string expected;
    for (size_t n = 1; n <= 7; ++n) expected += upper(names[n].substr(0, 1));
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(textOf(initials, 0, "correct", l), upper(names[8].substr(0, 1)));
  }
}

}  // namespace
