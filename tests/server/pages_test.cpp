// The ranking's web pages: /ranking lists, without any script, what the game's fetch lists,
// in the reader's language, with every name shown as the text it is.
#include "server/pages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "harness.h"
#include "server/build_files.h"

namespace vexalo::test {
namespace {

using server::PageLanguage;

std::string unescaped(std::string s) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (auto [entity, c] : kEntities)
    for (size_t at; (at = s.find(entity)) != std::string::npos;) s.replace(at, strlen(entity), c);
  return s;
}

// The rows of a ranking page as (name, time), names unescaped; an unnamed row reads "".
std::vector<std::pair<std::string, std::string>> pageRows(const std::string& html) {
  static const std::regex row(
      R"(<td class="n">(<i>[^<]*</i>|[^<]*)</td><td class="t">([^<]*)</td>)");
  std::vector<std::pair<std::string, std::string>> out;
  for (std::sregex_iterator it(html.begin(), html.end(), row), end; it != end; ++it)
    out.emplace_back((*it)[1].str().starts_with("<i>") ? "" : unescaped((*it)[1]), (*it)[2]);
  return out;
}

std::string get(const std::string& target, const std::string& headers = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n";
}

TEST(PageLanguage, ALangParameterWinsThenTheBestAcceptedLanguageThenEnglish) {
  struct Case {
    const char* target;
    const char* accept;
    PageLanguage want;
  } cases[] = {
      {"/ranking", "", "en"},
      {"/ranking", "pt-BR,pt;q=0.9,en;q=0.8", "pt"},
      {"/ranking", "en-US,en;q=0.9,pt;q=0.5", "en"},
      {"/ranking", "fr-FR, de;q=0.9, PT;q=0.3", "pt"},
      {"/ranking", "fr, de", "en"},
      {"/ranking", "pt;q=0, en;q=0.1", "en"},
      {"/ranking", "en;q=0.2, pt-PT;q=0.7", "pt"},
      {"/ranking", "pt;q=bad, en;q=0.5", "en"},
      {"/ranking?lang=en", "pt-BR", "en"},
      {"/ranking?lang=pt-BR", "en", "pt"},
      {"/ranking?x=1&lang=pt", "", "pt"},
      {"/ranking?lang=xx", "pt", "pt"},
      {"/ranking?lang=%zz", "pt", "pt"},
      {"/ranking", "es-MX,es;q=0.9,en;q=0.5", "es"},
      {"/ranking?lang=es", "pt-BR", "es"},
      {"/ranking", "fr, es-419;q=0.4, pt;q=0.3", "es"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(server::pageLanguage(c.target, c.accept), c.want) << c.target << " / " << c.accept;
}

TEST(WatchablePages, OnlyARowWithARunIsWatchableAndOnlyByItsExactId) {
  std::vector<server::Entry> board(3);
  board[0].id = 7, board[0].run = "AQID";
  board[1].id = 9;  // ranked unproven: no run
  board[2].id = 12, board[2].run = "BAUG", board[2].shownEvents = 40;
  struct Case {
    const char* id;
    int row;  // -1: none
  } cases[] = {{"7", 0},   {"12", 2},  {"9", -1},
               {"8", -1},  {"", -1},   {"7x", -1},
               {" 7", -1}, {"-7", -1}, {"99999999999999999999", -1}};
  for (const auto& c : cases) {
    const server::Entry* e = server::watchable(board, c.id);
    EXPECT_EQ(e ? e - board.data() : -1, c.row) << "'" << c.id << "'";
  }
  // Where the code that plays it is: the site's own, an earlier build's kept files, or none kept.
  const std::string answer = "name=&time=00%20%3A%2000%20%3A%2000&rank=3&shown=40&run=BAUG";
  EXPECT_EQ(server::runAnswer(board, board[2], ""), answer + "&files=");
  EXPECT_EQ(server::runAnswer(board, board[2], "builds/0123456789abcdef/"),
            answer + "&files=builds%2F0123456789abcdef%2F");
  EXPECT_EQ(server::runAnswer(board, board[2], std::nullopt), answer);
}

// The watch page's browser is told to fetch the player a build's watch-code.json names, and only
// plain file names of it, under the prefix the server made.
TEST(WatchablePages, ThePlayerPreloadedIsWhatTheManifestNamesAsPlainFiles) {
  const std::string prefix = "builds/0123456789abcdef/";
  EXPECT_EQ(server::playerPreloads(R"({"code": "player.1.js", "wasm": "player.1.wasm"})", ""),
            "<player.1.js>; rel=preload; as=script, <player.1.wasm>; rel=preload; as=fetch; "
            "crossorigin");
  EXPECT_EQ(server::playerPreloads(R"({"code": "player.1.js", "wasm": "player.1.wasm"})", prefix),
            "<" + prefix + "player.1.js>; rel=preload; as=script, <" + prefix +
                "player.1.wasm>; rel=preload; as=fetch; crossorigin, <" + prefix +
                "watch-code.json>; rel=preload; as=fetch; crossorigin");
  for (const char* manifest : {
           "",
           "not json",
           "[]",
           R"({"code": "player.1.js"})",
           R"({"code": 7, "wasm": "player.1.wasm"})",
           R"({"code": "../player.1.js", "wasm": "player.1.wasm"})",
           R"({"code": "player.1.js", "wasm": "x>; rel=preload; as=script, <evil.js"})",
           R"({"code": ".player.js", "wasm": "player.1.wasm"})",
       })
    EXPECT_EQ(server::playerPreloads(manifest, prefix), "") << manifest;
}

// Names as players may type them, markup included: each reads as typed and runs nothing.
TEST(RankingPage, ListsWhatTheFetchListsWithEveryNameAsItsTextAndNoScript) {
  TempDir dir;
  ServerProcess server(dir.path());
  const std::vector<std::pair<std::string, std::string>> typed = {
      {"<img src=x onerror=alert(1)>", "01 : 00 : 00"},
      {"\"><script>alert(1)</script>", "01 : 00 : 01"},
      {"</a></td></tr></table>", "01 : 00 : 02"},
      {"Zé & 'Cia'", "01 : 00 : 03"},
      {"", "01 : 00 : 04"},
  };
  Connection c(server.port());
  for (const auto& [name, time] : typed) ASSERT_EQ(submit(c, name, time), 200) << name;
  const auto fetched = rows(fetch(c));
  ASSERT_EQ(fetched, typed);

  auto page = c.request(get("/ranking"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->header("content-type"), "text/html; charset=utf-8");
  const std::string csp = page->header("content-security-policy");
  EXPECT_NE(csp.find("default-src 'none'"), std::string::npos) << csp;
  EXPECT_EQ(csp.find("script-src"), std::string::npos) << "no script of any kind: " << csp;
  EXPECT_EQ(pageRows(page->body), fetched);
  for (const char* markup : {"<img", "<script", "onerror=alert(1)>", "</a></td></tr></table>"})
    EXPECT_EQ(page->body.find(markup), std::string::npos) << markup;
  EXPECT_EQ(page->body.find("watch?run="), std::string::npos) << "unproven rows have no run";

  // The reader's language, and the lang parameter over it.
  auto pt = c.request(get("/ranking", "Accept-Language: pt-BR,pt;q=0.9\r\n"));
  ASSERT_TRUE(pt);
  EXPECT_NE(pt->body.find("<html lang=\"pt-BR\">"), std::string::npos);
  EXPECT_NE(pt->body.find("Os 40 melhores tempos"), std::string::npos);
  EXPECT_EQ(pt->header("vary"), "Accept-Language, Accept-Encoding");
  auto en = c.request(get("/ranking?lang=en", "Accept-Language: pt-BR\r\n"));
  ASSERT_TRUE(en);
  EXPECT_NE(en->body.find("The 40 best times"), std::string::npos);
  EXPECT_EQ(pageRows(pt->body), fetched);
  // Every language of the game, each page linking to the others.
  auto es = c.request(get("/ranking?lang=es"));
  ASSERT_TRUE(es);
  EXPECT_NE(es->body.find("<html lang=\"es-419\">"), std::string::npos);
  EXPECT_NE(es->body.find("Los 40 mejores tiempos"), std::string::npos);
  for (const char* link : {"<a href=\"ranking?lang=en\" hreflang=\"en\">In English</a>",
                           "<a href=\"ranking?lang=pt\" hreflang=\"pt-BR\">Em portugu\u00eas</a>"})
    EXPECT_NE(es->body.find(link), std::string::npos) << link;
  EXPECT_EQ(es->body.find("En espa\u00f1ol</a>"), std::string::npos) << "no link to itself";
  EXPECT_EQ(pageRows(es->body), fetched);

  auto post = c.request("POST /ranking HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
}

TEST(RankingPage, AnEmptyRankingSaysSoAndAnUnknownRunSaysItIsNotThere) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "site");
  std::ofstream(dir.path() / "site" / "watch.html") << "<!doctype html><p>watch</p>\n";
  ServerProcess server(dir.path() / "data", {"--static", (dir.path() / "site").string()});
  Connection c(server.port());
  auto page = c.request(get("/ranking"));
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("No time has been ranked yet."), std::string::npos);
  for (const char* target : {"/watch?run=1", "/watch?run=abc", "/watch", "/watch?run=1&lang=pt"}) {
    auto r = c.request(get(target));
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->status, 404) << target;
    EXPECT_EQ(r->header("content-type"), "text/html; charset=utf-8") << target;
    EXPECT_NE(r->body.find(std::string(target).ends_with("pt") ? "Jogo n\u00e3o encontrado"
                                                               : "Run not found"),
              std::string::npos)
        << target;
  }
  auto run = c.request(get("/ranking/run?id=1"));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, 404);
}

}  // namespace
}  // namespace vexalo::test
