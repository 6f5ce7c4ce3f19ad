// How the server is started: options, environment, defaults.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "harness.h"

namespace vexalo::test {
namespace {

// Runs the binary to completion; returns its exit code and what it printed.
std::pair<int, std::string> run(const std::string& args) {
  // popen captures stdout alone, so stderr is joined to it to catch the error messages. The shell
  // splits `args` into words.
  std::string cmd = std::string(VEXALO_SERVER_BINARY) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int status = pclose(p);
  // pclose has waited for the process and returned its wait status. An end by a signal becomes -1,
  // which no case expects.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Settings, BadOptionsStopWithAMessage) {
  TempDir dir;
  auto db = (dir.path() / "r.sqlite3").string();
  struct Case {
    std::string args;
    int code;
    const char* says;
  } cases[] = {
      {"--help", 0, "usage: vexalo-server"},
      {"--port abc", 2, "port must be a whole number"},
      {"--port 70000", 2, "port must be a whole number"},
      {"--rate-limit -1", 2, "rate limit"},
      {"--first-byte-timeout 5", 2, "first byte timeout (ms) must be a whole number from 100"},
      {"--max-connections-per-address many", 2, "connections per address must be"},
      {"--frobnicate", 2, "unknown option"},
      {"--db", 2, "needs a value"},
      {"--port 0 --db /dev/null/r.sqlite3", 1, "cannot create folder"},
      {"--port 0 --bind no.such.host.invalid --db " + db, 1, "not an IP address"},
      {"--port 0 --static " + (dir.path() / "nowhere").string() + " --db " + db, 1,
       "is not a folder"},
      {"--port 0 --trusted-proxy proxy.example --db " + db, 1, "not an IP address"},
      {"--port 0 --verifiers " + (dir.path() / "nowhere").string() + " --db " + db, 1,
       "is not a folder"},
      {"--verifier-deadline 5", 2, "verifier deadline (ms) must be a whole number from 10"},
  };
  for (const auto& c : cases) {
    auto [code, out] = run(c.args);
    EXPECT_EQ(code, c.code) << c.args << ": " << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
  }
}

TEST(Settings, DefaultsToLoopbackAndTheUsersDataFolder) {
  TempDir dir;
  {
    ServerProcess server(dir.path() / "log1", {},
                         {{"XDG_DATA_HOME", (dir.path() / "xdg").string()}}, false);
    EXPECT_EQ(server.address(), "127.0.0.1");
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "xdg" / "vexalo" / "ranking.sqlite3"));
  {
    // Here HOME leads to the file: .local/share below it is the default place in the XDG
    // convention.
    ServerProcess server(dir.path() / "log2", {},
                         {{"XDG_DATA_HOME", ""}, {"HOME", (dir.path() / "home").string()}}, false);
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "home" / ".local" / "share" / "vexalo" /
                                      "ranking.sqlite3"));
}

TEST(Settings, EnvironmentWorksLikeOptionsAndOptionsWin) {
  TempDir dir;
  auto envDb = dir.path() / "from-env.sqlite3";
  {
    ServerProcess server(dir.path() / "a", {}, {{"VEXALO_DB", envDb.string()}});
    Connection c(server.port());
    EXPECT_EQ(submit(c, "env", "01 : 00 : 00"), 200);
  }
  // The server was given no --db here, so an entry in this file shows that the variable was read.
  EXPECT_EQ(storedNames(envDb).size(), 1u);
  auto argDb = dir.path() / "from-arg.sqlite3";
  {
    ServerProcess server(dir.path() / "b", {"--db", argDb.string()},
                         {{"VEXALO_DB", envDb.string()}});
    Connection c(server.port());
    EXPECT_EQ(submit(c, "arg", "01 : 00 : 00"), 200);
  }
  // Still one entry: the option replaced the variable, so the second submit went to argDb and left
  // this file alone.
  EXPECT_EQ(storedNames(envDb).size(), 1u);
  EXPECT_EQ(storedNames(argDb).size(), 1u);
}

}  // namespace
}  // namespace vexalo::test
