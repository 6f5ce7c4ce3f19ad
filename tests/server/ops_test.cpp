// The server as an operator runs it: a stop under load answers what it took, a restart that
// takes over the port refuses nobody, /healthz follows the database, /metrics speaks the
// Prometheus text format.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "harness.h"
#include "postgres.h"

namespace vexalo::test {
namespace {

using namespace std::chrono;

// Players submitting as fast as the server answers, each submit under a name of its own, until
// stopped; every outcome is kept. With keepAlive they reuse their connection while the server
// keeps it, otherwise each submit opens a new one (and a refused connect is counted).
class SubmitLoad {
 public:
  struct Outcome {
    std::string name;
    int status;  // 0: no answer
  };

  SubmitLoad(int port, int clients, bool keepAlive) {
    for (int i = 0; i < clients; ++i)
      threads_.emplace_back([this, port, i, keepAlive] { play(port, i, keepAlive); });
  }
  ~SubmitLoad() { stop(); }

  void stop() {
    done_ = true;
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }
  std::vector<Outcome> outcomes() {
    std::lock_guard lock(mutex_);
    return outcomes_;
  }
  int refused() const { return refused_; }

 private:
  void play(int port, int client, bool keepAlive) {
    std::unique_ptr<Connection> c;
    for (int n = 0; !done_; ++n) {
      if (!c) {
        try {
          c = std::make_unique<Connection>(port);
        } catch (const std::exception&) {
          ++refused_;
          std::this_thread::sleep_for(milliseconds(5));
          continue;
        }
      }
      std::string name = "p" + std::to_string(client) + "-" + std::to_string(n);
      auto r = c->request(post("/phpranking/ranking.php", submitBody(name, "01 : 02 : 03"),
                               keepAlive ? "" : "Connection: close\r\n"));
      {
        std::lock_guard lock(mutex_);
        outcomes_.push_back({name, r ? r->status : 0});
      }
      if (!keepAlive || !r || r->header("connection") == "close") c.reset();
    }
  }

  std::atomic<bool> done_{false};
  std::atomic<int> refused_{0};
  std::mutex mutex_;
  std::vector<Outcome> outcomes_;
  std::vector<std::thread> threads_;
};

// Every answered 200 is stored; nothing unanswered or refused is.
void expectStoredExactlyTheAcknowledged(const std::vector<SubmitLoad::Outcome>& outcomes,
                                        const std::vector<std::string>& stored) {
  std::set<std::string> in(stored.begin(), stored.end());
  int ok = 0;
  for (const auto& o : outcomes) {
    if (o.status == 200) {
      ++ok;
      EXPECT_TRUE(in.count(o.name)) << o.name << " was acknowledged but is not stored";
    } else {
      EXPECT_FALSE(in.count(o.name)) << o.name << " got " << o.status << " but is stored";
    }
  }
  EXPECT_GT(ok, 0);
  EXPECT_EQ(in.size(), static_cast<std::size_t>(ok)) << "stored entries nobody submitted";
}

class Ops : public StoreTest {};
VEXALO_ON_BOTH_STORES(Ops);

TEST_P(Ops, AStopUnderLoadAnswersWhatItReadAndExitsZero) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    auto database = anotherDb(signal == SIGTERM ? "term" : "int");
    auto args = database.args();
    ServerProcess server(dir.path() / std::to_string(signal), args, {{"VEXALO_RATE_LIMIT", "0"}});
    // A connection that has not asked anything yet when the stop comes still gets its answer.
    Connection late(server.port());
    SubmitLoad load(server.port(), 16, true);
    std::this_thread::sleep_for(milliseconds(300));
    auto began = steady_clock::now();
    ::kill(server.pid(), signal);
    std::this_thread::sleep_for(milliseconds(100));
    auto health = late.request("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 503);
    EXPECT_EQ(health->body, "stopping\n");
    EXPECT_EQ(health->header("connection"), "close");
    EXPECT_EQ(server.waitExit(seconds(12)), 0) << server.log();
    EXPECT_LT(steady_clock::now() - began, seconds(10));
    load.stop();
    expectStoredExactlyTheAcknowledged(load.outcomes(), database.names());
    auto log = server.log();
    EXPECT_NE(log.find(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT")),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("requests answered while draining"), std::string::npos) << log;
  }
}

TEST_P(Ops, ANewServerTakesThePortWhileTheOldDrainsAndRefusesNobody) {
  ServerProcess old(dir.path() / "old", db.args(), {{"VEXALO_RATE_LIMIT", "0"}});
  int port = old.port(), oldPid = old.pid();
  SubmitLoad load(port, 8, false);
  std::this_thread::sleep_for(milliseconds(300));
  auto args = db.args();
  args.insert(args.end(), {"--port", std::to_string(port), "--take-over"});
  ServerProcess next(dir.path() / "next", args, {{"VEXALO_RATE_LIMIT", "0"}});
  EXPECT_EQ(old.waitExit(seconds(12)), 0) << old.log();
  std::this_thread::sleep_for(milliseconds(300));
  load.stop();
  auto outcomes = load.outcomes();
  EXPECT_EQ(load.refused(), 0);
  int unanswered = 0, after = 0;
  for (const auto& o : outcomes) {
    unanswered += o.status == 0;
    after += o.status == 200;
    // A submit that reached the old server after it had let go of the database is refused
    // for a retry, never lost.
    EXPECT_TRUE(o.status == 200 || o.status == 503) << o.name << " " << o.status;
  }
  EXPECT_EQ(unanswered, 0);
  expectStoredExactlyTheAcknowledged(outcomes, db.names());
  EXPECT_NE(next.log().find("taking over from pid " + std::to_string(oldPid)), std::string::npos)
      << next.log();
  // The new one serves on.
  Connection c(port);
  EXPECT_EQ(submit(c, "after", "02 : 00 : 00"), 200);
}

TEST_P(Ops, HealthFollowsTheDatabase) {
  std::filesystem::create_directories(dir.path() / "site");
  for (const char* name : {"healthz", "metrics"})
    std::ofstream(dir.path() / "site" / name) << "from the folder";
  // PostgreSQL through a relay that can hang: the connection stays, nothing answers.
  std::optional<PgRelay> relay;
  std::vector<std::string> args = db.args();
  if (GetParam() == StoreKind::kPostgres) {
    relay.emplace(testCluster().socket());
    args = {"--db", relay->uri(testCluster().createDatabase())};
  }
  args.insert(args.end(), {"--static", (dir.path() / "site").string()});
  ServerProcess server(dir.path() / "server", args);
  Connection c(server.port());
  auto health = [&] {
    auto r = c.request("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    return r ? r->status : 0;
  };
  auto becomes = [&](int status) {
    auto until = steady_clock::now() + seconds(8);
    while (health() != status && steady_clock::now() < until)
      std::this_thread::sleep_for(milliseconds(100));
    return health() == status;
  };
  ASSERT_EQ(health(), 200);
  auto r = c.request("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body.find("from the folder"), std::string::npos);

  // The database stops answering: another program holds the SQLite file's write lock, or
  // PostgreSQL hangs.
  sqlite3* other = nullptr;
  if (GetParam() == StoreKind::kSqlite) {
    ASSERT_EQ(sqlite3_open(db.location().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  } else {
    relay->swallow(true);
  }
  EXPECT_TRUE(becomes(503));
  auto down = c.request("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(down);
  EXPECT_EQ(down->body, "the database cannot take entries\n");
  if (other) {
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
  } else {
    relay->swallow(false);
  }
  EXPECT_TRUE(becomes(200)) << server.log();
}

// Faults of a page in the Prometheus text format, checked line by line: comment and sample
// syntax, one TYPE per family before its samples, sample names of the family's type,
// histogram buckets that only grow and end in +Inf equal to _count.
std::vector<std::string> formatFaults(const std::string& page) {
  static const std::regex kComment(R"(# (HELP|TYPE) ([a-zA-Z_:][a-zA-Z0-9_:]*) (.*))");
  static const std::regex kSample(
      R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{((?:[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\[\\"n])*",?)*)\})? ([^ ]+))");
  static const std::regex kLabel(R"(([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)\")");
  std::vector<std::string> faults;
  std::map<std::string, std::string> types;
  std::set<std::string> sampled;
  std::map<std::string, double> lastBucket, infBucket, counts;
  if (page.empty() || page.back() != '\n') faults.push_back("the page does not end in a newline");
  std::istringstream in(page);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    auto fault = [&](const std::string& what) {
      faults.push_back("line " + std::to_string(number) + ": " + what + ": " + line);
    };
    std::smatch m;
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (!std::regex_match(line, m, kComment)) {
        fault("not a HELP or TYPE line");
      } else if (m[1] == "TYPE") {
        static const std::set<std::string> kTypes = {"counter", "gauge", "histogram", "summary",
                                                     "untyped"};
        if (!kTypes.count(m[3])) fault("unknown type");
        if (types.count(m[2]) || sampled.count(m[2])) fault("TYPE after samples or twice");
        types[m[2]] = m[3];
      }
      continue;
    }
    if (!std::regex_match(line, m, kSample)) {
      fault("not a sample");
      continue;
    }
    std::string name = m[1], labels = m[3], value = m[4];
    char* end = nullptr;
    double v = std::strtod(value.c_str(), &end);
    if (value.empty() || *end) fault("value is not a number");
    std::string family = name, suffix;
    for (std::string s : {"_bucket", "_sum", "_count"}) {
      auto base = name.substr(0, name.size() - std::min(name.size(), s.size()));
      if (name.ends_with(s) && types.count(base) && types[base] == "histogram") {
        family = base;
        suffix = s;
      }
    }
    if (!types.count(family)) fault("sample before its TYPE");
    if (types[family] == "histogram" && suffix.empty()) fault("histogram sample without suffix");
    if (types[family] == "counter" && !name.ends_with("_total")) fault("counter not _total");
    sampled.insert(family);
    std::string series, le;
    for (std::sregex_iterator it(labels.begin(), labels.end(), kLabel), stop; it != stop; ++it) {
      if ((*it)[1] == "le")
        le = (*it)[2];
      else
        series += (*it)[0].str() + ",";
    }
    if (suffix == "_bucket") {
      if (le.empty()) fault("bucket without le");
      if (lastBucket.count(family + series) && v < lastBucket[family + series])
        fault("bucket smaller than the one before");
      lastBucket[family + series] = v;
      if (le == "+Inf") infBucket[family + series] = v;
    }
    if (suffix == "_count") counts[family + series] = v;
  }
  for (const auto& [series, count] : counts)
    if (!infBucket.count(series) || infBucket[series] != count)
      faults.push_back(series + ": +Inf bucket is not _count");
  return faults;
}

TEST(Metrics, PrometheusTextFormatWithTheCountsAnOperatorWatches) {
  TempDir dir;
  ServerProcess server(dir.path(), {}, {{"VEXALO_METRICS_FROM", "127.0.0.2, 10.0.0.0/8"}});
  Connection c(server.port());
  EXPECT_EQ(submit(c, "Ana", "01 : 02 : 03"), 200);
  EXPECT_EQ(submit(c, "Ana", "bad"), 400);
  fetch(c);
  EXPECT_EQ(c.request("GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n")->status, 404);
  auto page = [&](Connection& from, const std::string& extra = "") {
    return from.request("GET /metrics HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n");
  };
  // From an address not listed: refused.
  auto refused = page(c);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  Connection trusted(server.port(), "127.0.0.2");
  auto r = page(trusted);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  auto faults = formatFaults(r->body);
  EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults) << "\n" << r->body;
  for (const char* expected : {
           "vexalo_requests_total{route=\"submit\",status=\"200\"} 1\n",
           "vexalo_requests_total{route=\"submit\",status=\"400\"} 1\n",
           "vexalo_requests_total{route=\"fetch\",status=\"200\"} 1\n",
           "vexalo_requests_total{route=\"static\",status=\"404\"} 1\n",
           "vexalo_requests_total{route=\"metrics\",status=\"403\"} 1\n",
           "vexalo_request_duration_seconds_count{route=\"submit\"} 2\n",
           "vexalo_request_duration_seconds_count{route=\"fetch\"} 1\n",
           "vexalo_replay_queue 0\n",
           "vexalo_store_errors_total 0\n",
           "vexalo_store_up 1\n",
           "vexalo_open_connections 2\n",
           "vexalo_refused_connections_total 0\n",
           "vexalo_replay_duration_seconds_count 0\n",
       })
    EXPECT_NE(r->body.find(expected), std::string::npos) << expected << r->body;
  EXPECT_TRUE(
      std::regex_search(r->body, std::regex("\nvexalo_build_info\\{build=\"[0-9a-f]+\"\\} 1\n")))
      << r->body;

  // The check itself finds what a broken page has.
  for (const char* broken : {"vexalo_x 1\n", "# TYPE a counter\na 1\n",
                             "# TYPE h histogram\nh_bucket{le=\"1\"} 2\nh_bucket{le=\"+Inf\"} 1\n"
                             "h_count 1\n",
                             "# TYPE g gauge\ng{a=\"b} 1\n", "# TYPE g gauge\ng one\n"})
    EXPECT_FALSE(formatFaults(broken).empty()) << broken;
}

// What the server says when it cannot start: each cause named, with the file it concerns.
TEST(StartUp, FaultsNameTheirCauseAndTheirFile) {
  TempDir dir;
  auto d = dir.path().string();
  std::ofstream(dir.path() / "notes.sqlite3") << std::string(4096, 'x');
  ServerProcess taken(dir.path() / "taken");
  // A full disk needs a small file system of its own: a tmpfs in a mount namespace of ours.
  bool tmpfs = std::system("unshare -rm true 2>/dev/null") == 0;
  auto onFullDisk = [&](const std::string& before) {
    return "unshare -rm sh -c 'mount -t tmpfs -o size=256k tmpfs " + d + "/full && " + before +
           "head -c 400000 /dev/zero >" + d + "/full/fill 2>/dev/null; exec \"$0\" \"$@\"'";
  };
  std::filesystem::create_directories(dir.path() / "full");
  {
    ServerProcess once(dir.path() / "once");  // a database, to be found on a full disk
  }
  struct Case {
    std::string what, wrapper, args, says;
  } cases[] = {
      {"a file that is no database", "", "--db " + d + "/notes.sqlite3",
       d + "/notes.sqlite3 is not a SQLite database"},
      {"a full disk, new file", onFullDisk(""), "--db " + d + "/full/ranking.sqlite3",
       d + "/full/ranking.sqlite3: the disk is full"},
      {"a full disk, the file there",
       onFullDisk("cp " + d + "/once/ranking.sqlite3 " + d + "/full/ && "),
       "--db " + d + "/full/ranking.sqlite3", d + "/full/ranking.sqlite3: the disk is full"},
      {"a port taken", "", "--port " + std::to_string(taken.port()) + " --db " + d + "/p.sqlite3",
       "Address already in use (--take-over replaces a vexalo-server listening there)"},
      {"a metrics address that is none", "", "--metrics-from 10.0.0.0/40 --db " + d + "/m.sqlite3",
       "metrics address \"10.0.0.0/40\" is not an IP address"},
  };
  std::string untried;  // the cases this machine cannot set up
  for (const auto& c : cases) {
    if (!c.wrapper.empty() && !tmpfs) {
      untried += (untried.empty() ? "" : ", ") + c.what;
      continue;
    }
    auto command = "timeout 20 " + c.wrapper + " " + VEXALO_SERVER_BINARY + " --port 0 " + c.args +
                   " 2>&1 >/dev/null";
    std::string said;
    FILE* out = popen(command.c_str(), "r");
    ASSERT_TRUE(out);
    char buf[4096];
    while (auto n = std::fread(buf, 1, sizeof buf, out)) said.append(buf, n);
    int status = pclose(out);
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.what << ": " << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << c.what << ": " << said;
  }
  // Said as a skip that ctest lists, not a pass: the other cases held.
  if (!untried.empty()) GTEST_SKIP() << "not tried (no user namespaces here): " << untried;
}

}  // namespace
}  // namespace vexalo::test
