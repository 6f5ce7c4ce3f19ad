// The web game's files, served from --static: types, caching, and nothing outside the folder.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <set>
#include <thread>

#include "harness.h"

namespace vexalo::test {
namespace {

void write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string contentTypeOf(const std::string& name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  return "application/wasm";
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
  write(web / "vexalo.3f2a9c1b.wasm", "hashed");
  write(web / "notes.3f2a9c1.txt", "seven hex digits only");
  write(web / ".env", "SECRET");
  write(web / ".git" / "config", "SECRET");
  write(dir.path() / "secret.txt", "SECRET");
  write(dir.path() / "outside" / "index.html", "SECRET");
  std::filesystem::create_symlink(dir.path() / "secret.txt", web / "escape.txt");
  std::filesystem::create_symlink(dir.path() / "outside", web / "away");
  std::filesystem::create_symlink(web / "vexalo.js", web / "alias.js");
  std::filesystem::create_symlink(web / "help", web / "aide");
  std::filesystem::create_symlink(web, web / "help" / "loop");
  ServerProcess server(dir.path() / "data", {"--static", web.string()});

  struct Case {
    const char* path;
    int status;
    const char* type;  // nullptr: not checked
    const char* body;  // nullptr: not checked
    const char* cache = "no-cache";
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
      {"/escape.txt", 404, nullptr, nullptr},  // a link out of the folder does not exist
      {"/away", 404, nullptr, nullptr},
      {"/away/", 404, nullptr, nullptr},
      {"/away/index.html", 404, nullptr, nullptr},
      {"/alias.js", 200, nullptr, "start()"},  // a link that stays inside is followed
      {"/aide/", 200, nullptr, "help page"},
      {"/help/loop/vexalo.js", 404, nullptr, nullptr},  // a link back up is not entered
      {"/aide/loop/vexalo.js", 404, nullptr, nullptr},
      {"/index.html/", 404, nullptr, nullptr},
      {"/.env", 404, nullptr, nullptr},
      {"/.git/config", 404, nullptr, nullptr},
      {"/.git", 404, nullptr, nullptr},
      {"/vexalo.3f2a9c1b.wasm", 200, "application/wasm", "hashed",
       "public, max-age=31536000, immutable"},
      {"/notes.3f2a9c1.txt", 200, nullptr, nullptr},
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
      EXPECT_EQ(r->header("cache-control"), k.cache) << k.path;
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

std::string gzip(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string brotli(const std::string& in) {
  std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
  std::string out(size, '\0');
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                        in.size(), reinterpret_cast<const uint8_t*>(in.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// The body as the browser reads it, undoing the Content-Encoding; "<undecodable>" if it fails.
std::string decoded(const Response& r) {
  auto encoding = r.header("content-encoding");
  std::string out(1 << 22, '\0');
  if (encoding == "gzip") {
    z_stream z{};
    inflateInit2(&z, 16 + MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(r.body.data()));
    z.avail_in = static_cast<uInt>(r.body.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    bool ok = inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_in == 0;
    out.resize(z.total_out);
    inflateEnd(&z);
    return ok ? out : "<undecodable>";
  }
  if (encoding == "br") {
    std::size_t size = out.size();
    if (BrotliDecoderDecompress(r.body.size(), reinterpret_cast<const uint8_t*>(r.body.data()),
                                &size, reinterpret_cast<uint8_t*>(out.data())) !=
        BROTLI_DECODER_RESULT_SUCCESS)
      return "<undecodable>";
    out.resize(size);
    return out;
  }
  return encoding.empty() ? r.body : "<unknown encoding>";
}

// Bytes that look like a build's output: text that compresses well, and a binary part.
std::string sample(int kb, unsigned seed) {
  std::string s;
  while (s.size() < static_cast<std::size_t>(kb) * 1024) {
    seed = seed * 1103515245u + 12345u;
    s +=
        "function f" + std::to_string(seed % 997) + "() { return " + std::to_string(seed) + "; }\n";
    s += static_cast<char>(seed >> 24);
  }
  return s;
}

TEST(StaticFiles, EachEncodingDecodesToTheFileItself) {
  TempDir dir;
  auto web = dir.path() / "web";
  struct File {
    const char* name;
    std::string bytes;
    bool gz, br;
  } files[] = {
      {"index.html", "<!doctype html>" + sample(3, 1), true, true},
      {"vexalo.wasm", std::string("\0asm\1\0\0\0", 8) + sample(700, 2), true, true},
      {"vexalo.js", sample(40, 3), true, false},
      {"sw.js", sample(2, 4), false, false},
  };
  for (const auto& f : files) {
    write(web / f.name, f.bytes);
    if (f.gz) write(web / (std::string(f.name) + ".gz"), gzip(f.bytes));
    if (f.br) write(web / (std::string(f.name) + ".br"), brotli(f.bytes));
  }
  // Twins that do not stand for their file's bytes are never sent.
  write(web / "stale.js", "new bytes");
  write(web / "stale.js.gz", gzip("old bytes"));
  write(web / "stale.js.br", brotli("new bytes, and more"));
  write(web / "cut.js", sample(20, 5));
  write(web / "cut.js.gz", gzip(sample(20, 5)).substr(0, 100));
  write(web / "cut.js.br", "not brotli at all");
  write(dir.path() / "outside.gz", gzip("<!doctype html>"));
  write(web / "linked.html", "<!doctype html>");
  std::filesystem::create_symlink(dir.path() / "outside.gz", web / "linked.html.gz");
  ServerProcess server(dir.path() / "data", {"--static", web.string()});
  Connection c(server.port());

  // Each Accept-Encoding with the codings it prefers, best first; identity when none is there.
  struct Accept {
    const char* header;  // nullptr: none sent
    std::vector<std::string> prefers;
  } accepts[] = {
      {nullptr, {}},
      {"gzip, deflate, br", {"br", "gzip"}},
      {"br;q=0.5, gzip", {"gzip", "br"}},
      {"deflate;q=1, gzip;q=0.5", {"gzip"}},
      {"gzip;q=0, br;q=0", {}},
      {"br;q=0", {}},
      {"*", {"br", "gzip"}},
      {"*;q=0.1, gzip;q=0.2", {"gzip", "br"}},
      {"identity, gzip;q=0.5", {}},
      {"GZIP", {"gzip"}},
      {"gzip;q=0.000", {}},
  };
  auto get = [&](const std::string& name, const char* accept) {
    std::string req = "GET /" + name + " HTTP/1.1\r\nHost: x\r\n";
    if (accept) req += std::string("Accept-Encoding: ") + accept + "\r\n";
    return c.request(req + "\r\n");
  };
  std::vector<File> all(std::begin(files), std::end(files));
  all.push_back({"stale.js", "new bytes", false, false});
  all.push_back({"cut.js", sample(20, 5), false, false});
  all.push_back({"linked.html", "<!doctype html>", false, false});
  for (const auto& f : all) {
    std::set<std::string> etags;
    for (const auto& a : accepts) {
      auto what = std::string(f.name) + " with " + (a.header ? a.header : "no Accept-Encoding");
      auto r = get(f.name, a.header);
      ASSERT_TRUE(r) << what;
      EXPECT_EQ(r->status, 200) << what;
      std::string expected;
      for (const auto& p : a.prefers)
        if ((p == "br" && f.br) || (p == "gzip" && f.gz)) {
          expected = p;
          break;
        }
      EXPECT_EQ(r->header("content-encoding"), expected) << what;
      EXPECT_TRUE(decoded(*r) == f.bytes) << what;
      EXPECT_EQ(r->header("vary"), "Accept-Encoding") << what;
      EXPECT_EQ(r->header("content-type"), contentTypeOf(f.name)) << what;
      etags.insert(r->header("etag") + "|" + expected);
    }
    // One tag per encoding, so a cache never answers one encoding's revalidation with another.
    std::set<std::string> tags;
    for (const auto& e : etags) tags.insert(e.substr(0, e.find('|')));
    EXPECT_EQ(tags.size(), etags.size()) << f.name;
  }
}

TEST(StaticFiles, AChangedFileIsServedAnewAndNeverWithItsOldTwin) {
  TempDir dir;
  auto web = dir.path() / "web";
  std::string v1 = "<!doctype html>" + sample(4, 7), v2 = "<!doctype html>" + sample(5, 8);
  write(web / "index.html", v1);
  write(web / "index.html.gz", gzip(v1));
  write(web / "index.html.br", brotli(v1));
  write(web / "vexalo.js", "start()");
  ServerProcess server(dir.path() / "data", {"--static", web.string()});
  Connection c(server.port());
  auto get = [&](const std::string& path) {
    auto r = c.request("GET " + path + " HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip, br\r\n\r\n");
    EXPECT_TRUE(r) << path;
    return r ? *r : Response{};
  };
  // Polls until `done` holds (bounded); every answer on the way must be whole and consistent.
  auto until = [&](const std::string& path, auto done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      auto r = get(path);
      if (done(r) || std::chrono::steady_clock::now() > deadline) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  EXPECT_EQ(get("/index.html").header("content-encoding"), "br");

  // Edited in place: the new page, and no twin until one is made from the new bytes.
  write(web / "index.html", v2);
  bool mixed = false, seenV2 = false;
  auto r = until("/index.html", [&](const Response& r) {
    auto body = decoded(r);
    if (body != v1 && body != v2) mixed = true;
    if (body == v2) seenV2 = true;
    if (seenV2 && !r.header("content-encoding").empty()) mixed = true;
    return body == v2;
  });
  EXPECT_FALSE(mixed);
  EXPECT_EQ(decoded(r), v2);
  EXPECT_EQ(r.header("content-encoding"), "");
  write(web / "index.html.gz", gzip(v2));
  r = until("/index.html", [](const Response& r) { return !r.header("content-encoding").empty(); });
  EXPECT_EQ(r.header("content-encoding"), "gzip");
  EXPECT_EQ(decoded(r), v2);

  // Files that come and go.
  write(web / "levels" / "more.js", "more()");
  r = until("/levels/more.js", [](const Response& r) { return r.status == 200; });
  EXPECT_EQ(r.body, "more()");
  std::filesystem::remove(web / "vexalo.js");
  r = until("/vexalo.js", [](const Response& r) { return r.status == 404; });
  EXPECT_EQ(r.status, 404);
}

// A large body goes out by sendfile, outside the stream's own timer: a client that stops
// reading is still cut off at the request deadline, and a deadline of an answer that went out
// whole never closes the connection later.
TEST(StaticFiles, ALargeBodyKeepsTheRequestDeadline) {
  TempDir dir;
  auto web = dir.path() / "web";
  std::string big = sample(8 * 1024, 9);  // far more than the socket buffers hold
  write(web / "vexalo.wasm", big);
  ServerProcess server(dir.path() / "data", {"--static", web.string()},
                       {{"VEXALO_REQUEST_TIMEOUT_MS", "500"}});
  const std::string get = "GET /vexalo.wasm HTTP/1.1\r\nHost: x\r\n\r\n";

  Connection reader(server.port());
  for (int i = 0; i < 2; ++i) {
    auto r = reader.request(get);
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->body, big) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // past the deadline, idle
  }
  auto again = reader.request(get);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body.size(), big.size());

  Connection stalled(server.port());
  ASSERT_TRUE(stalled.send(get));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(stalled.read(false, std::chrono::seconds(5)));  // closed partway through
}

// A large answer goes out corked: its last segment and the small answers after it on the
// connection must leave at once, not when the kernel's cork ceiling (200 ms) runs out.
TEST(StaticFiles, ALargeBodyHoldsNothingBack) {
  TempDir dir;
  auto web = dir.path() / "web";
  std::string big = sample(300, 4);  // several sendfile pieces, its size no multiple of one
  write(web / "levels.bin", big);
  write(web / "index.html", "<!doctype html>game");
  ServerProcess server(dir.path() / "data", {"--static", web.string()});
  Connection c(server.port());
  auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 8; ++i) {
    auto large = c.request("GET /levels.bin HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(large) << i;
    EXPECT_EQ(large->body, big) << i;
    auto small = c.request("GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(small) << i;
    EXPECT_EQ(small->status, 200) << i;
  }
  // Held back, each round would wait at least 400 ms: 3.2 s in all.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1500));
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
