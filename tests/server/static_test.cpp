// The web game's files, served from --static: types, caching, and nothing outside the folder.
#include <gtest/gtest.h>

#include <fstream>

#include "harness.h"

namespace vexalo::test {
namespace {

void write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

TEST(StaticFiles, ServesTheGameAndNothingElse) {
  TempDir dir;
  auto web = dir.path() / "web";
  write(web / "index.html", "<!doctype html>game");
  write(web / "vexalo.wasm", std::string("\0asm\1\0\0\0", 8));
  write(web / "vexalo.js", "start()");
  write(web / "data.json", "{}");
  write(web / "manifest.webmanifest", "{\"name\":\"Vexalo\"}");
  write(web / "icons" / "icon-192.png", "\x89PNG");
  write(web / "art.svg", "<svg/>");
  write(web / "help" / "index.html", "help page");
  write(dir.path() / "secret.txt", "SECRET");
  std::filesystem::create_symlink(dir.path() / "secret.txt", web / "escape.txt");
  ServerProcess server(dir.path() / "data", {"--static", web.string()});

  struct Case {
    const char* path;
    int status;
    const char* type;  // nullptr: not checked
    const char* body;  // nullptr: not checked
  } cases[] = {
      {"/", 200, "text/html; charset=utf-8", "<!doctype html>game"},
      {"/index.html?v=3", 200, "text/html; charset=utf-8", "<!doctype html>game"},
      {"/vexalo.wasm", 200, "application/wasm", nullptr},
      {"/vexalo.js", 200, "text/javascript; charset=utf-8", "start()"},
      {"/data.json", 200, "application/json", "{}"},
      {"/manifest.webmanifest", 200, "application/manifest+json", nullptr},
      {"/icons/icon-192.png", 200, "image/png", nullptr},
      {"/art.svg", 200, "image/svg+xml", nullptr},
      {"/help/", 200, nullptr, "help page"},
      {"/help", 301, nullptr, nullptr},
      {"/missing.js", 404, nullptr, nullptr},
      {"/etc/passwd", 404, nullptr, nullptr},
      {"/../secret.txt", 403, nullptr, nullptr},
      {"/%2e%2e/secret.txt", 403, nullptr, nullptr},
      {"/help/..%2f..%2fsecret.txt", 403, nullptr, nullptr},
      {"/help/%2E%2E/%2E%2E/secret.txt", 403, nullptr, nullptr},
      {"/escape.txt", 403, nullptr, nullptr},
      {"/index.html%00.png", 403, nullptr, nullptr},
      {"/%zz", 403, nullptr, nullptr},
  };
  Connection c(server.port());  // one keep-alive connection for all of them
  for (const auto& k : cases) {
    auto r = c.request(std::string("GET ") + k.path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(r) << k.path;
    EXPECT_EQ(r->status, k.status) << k.path;
    if (k.type) {
      EXPECT_EQ(r->header("content-type"), k.type) << k.path;
    }
    if (k.body) {
      EXPECT_EQ(r->body, k.body) << k.path;
    }
    EXPECT_EQ(r->body.find("SECRET"), std::string::npos) << k.path;
    if (r->status == 200) {
      EXPECT_EQ(r->header("cache-control"), "no-cache") << k.path;
    }
    if (r->status == 301) {
      EXPECT_EQ(r->header("location"), "/help/");
    }
  }

  // HEAD: the headers of a GET, no body (the next answer on the connection proves it).
  auto head = c.request("HEAD /vexalo.js HTTP/1.1\r\nHost: x\r\n\r\n", true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("content-length"), "7");
  // Revalidation: an unchanged file answers 304 to its ETag.
  auto etag = head->header("etag");
  ASSERT_FALSE(etag.empty());
  auto again =
      c.request("GET /vexalo.js HTTP/1.1\r\nHost: x\r\nIf-None-Match: " + etag + "\r\n\r\n");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  EXPECT_TRUE(again->body.empty());
  auto post = c.request("POST /index.html HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  // The ranking still answers next to the files.
  EXPECT_TRUE(rows(fetch(c)).empty());
}

TEST(StaticFiles, BrowsersThatTakeGzipGetTheTwin) {
  TempDir dir;
  auto web = dir.path() / "web";
  write(web / "vexalo.js", "start()");
  write(web / "vexalo.js.gz", "GZ-BYTES");
  write(web / "index.html", "<!doctype html>");
  write(dir.path() / "outside.gz", "SECRET");
  std::filesystem::create_symlink(dir.path() / "outside.gz", web / "index.html.gz");
  ServerProcess server(dir.path() / "data", {"--static", web.string()});
  Connection c(server.port());
  struct Case {
    const char* path;
    const char* accept;  // nullptr: no Accept-Encoding
    const char* body;
    bool gzip;
  } cases[] = {
      {"/vexalo.js", "gzip, deflate, br", "GZ-BYTES", true},
      {"/vexalo.js", "deflate;q=1, gzip;q=0.5", "GZ-BYTES", true},
      {"/vexalo.js", "gzip;q=0", "start()", false},
      {"/vexalo.js", "br", "start()", false},
      {"/vexalo.js", nullptr, "start()", false},
      {"/index.html", "gzip", "<!doctype html>", false},  // a twin that leaves the folder
  };
  for (const auto& k : cases) {
    std::string req = std::string("GET ") + k.path + " HTTP/1.1\r\nHost: x\r\n";
    if (k.accept) req += std::string("Accept-Encoding: ") + k.accept + "\r\n";
    auto r = c.request(req + "\r\n");
    ASSERT_TRUE(r) << k.path;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, k.body) << (k.accept ? k.accept : "none");
    EXPECT_EQ(r->header("content-encoding"), k.gzip ? "gzip" : "") << k.path;
    EXPECT_EQ(r->header("vary"), "Accept-Encoding");
    if (std::string(k.path) == "/vexalo.js") {
      EXPECT_EQ(r->header("content-type"), "text/javascript; charset=utf-8");
    }
  }
}

TEST(StaticFiles, WithoutStaticFolderOnlyTheRankingAnswers) {
  TempDir dir;
  ServerProcess server(dir.path());
  Connection c(server.port());
  auto r = c.request("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
}

}  // namespace
}  // namespace vexalo::test
