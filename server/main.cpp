// vexalo-server: the ranking the game submits to and fetches from, plus (optionally) the web
// game's own files on the same port.
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "server/http_server.h"
#include "server/log_throttle.h"
#include "server/pg_store.h"
#include "server/ranking.h"
#include "server/settings.h"
#include "server/store.h"

namespace {

// Each open connection is a file descriptor; the usual soft limit of 1024 is low for a
// public server, and raising it to the hard limit needs no privileges.
void raiseFdLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// The network threads' io_contexts. Connections die with the context they live on and hold
// the server's shared state, whose acceptor lives on the first context: so the first context
// must be destroyed last.
struct Contexts {
  std::vector<std::unique_ptr<boost::asio::io_context>> list;
  ~Contexts() {
    while (!list.empty()) list.pop_back();
  }
};

// A postgresql:// URI names a database that several servers may share; anything else is the
// path of this server's own SQLite file, which a server taking over waits for.
std::unique_ptr<vexalo::server::EntryStore> openStore(const vexalo::server::Settings& s,
                                                      std::chrono::milliseconds lockWait) {
  using namespace vexalo::server;
  if (isPostgresUri(s.db.native())) return std::make_unique<PgStore>(s.db, s.submitsPerMinute);
  return std::make_unique<Store>(s.db, lockWait);
}

std::string milliseconds(std::chrono::steady_clock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

// SIGTERM or SIGINT: the server stops accepting and answers what it has read. A SQLite file
// is let go as soon as no submit is in hand, for a server taking over; replays still queued
// at the cut are answered 503; at the deadline whatever is left is cut and the process ends.
class Stop {
 public:
  using Clock = std::chrono::steady_clock;
  Stop(boost::asio::io_context& io, const vexalo::server::Settings& settings,
       vexalo::server::HttpServer& server, vexalo::server::Ranking& ranking,
       vexalo::server::Verifier& verifier, std::function<void()> end)
      : settings_(settings),
        server_(server),
        ranking_(ranking),
        verifier_(verifier),
        timer_(io),
        end_(std::move(end)),
        shared_(vexalo::server::isPostgresUri(settings.db.native())) {}
  ~Stop() {
    if (closer_.joinable()) closer_.join();
  }

  void begin(int signal) {
    began_ = Clock::now();
    auto load = server_.load();
    answeredBefore_ = load.answered;
    vexalo::server::logLine(
        std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ": " +
        std::to_string(load.open) + " connections open, " + std::to_string(load.inHand) +
        " submits in hand, " + std::to_string(verifier_.queued()) +
        " replays queued; drain deadline " + milliseconds(settings_.drainTimeout));
    server_.drain();
    tick();
  }

 private:
  void tick() {
    auto now = Clock::now();
    auto load = server_.load();
    if (!shared_ && !closing_ && load.inHand == 0 && verifier_.queued() == 0) {
      closing_ = true;
      closer_ = std::thread([this] {
        ranking_.closeStore();
        vexalo::server::logLine("ranking database closed: " + settings_.db.string() +
                                " is free for the next server");
        closed_ = true;
      });
    }
    // A second at most, half the time at least, is left after the cut for the replays under
    // way and their commits.
    auto cutAt = settings_.drainTimeout - std::min<std::chrono::milliseconds>(
                                              settings_.drainTimeout / 2, std::chrono::seconds(1));
    if (!cut_ && now - began_ >= cutAt) {
      cut_ = true;
      dropped_ = verifier_.dropQueued();
    }
    bool drained = load.open == 0 && load.inHand == 0 && (shared_ || closed_);
    if (drained || now - began_ >= settings_.drainTimeout) {
      vexalo::server::logLine(
          "stopped after " + milliseconds(now - began_) + ": " +
          std::to_string(load.answered - answeredBefore_) + " requests answered while draining, " +
          std::to_string(dropped_) + " queued replays answered 503, " + std::to_string(load.open) +
          " connections cut" +
          (load.closing ? ", " + std::to_string(load.closing) + " answered ones still closing"
                        : "") +
          (load.inHand ? ", " + std::to_string(load.inHand) + " submits unanswered" : ""));
      return end_();
    }
    timer_.expires_after(std::chrono::milliseconds(10));
    timer_.async_wait([this](const boost::system::error_code& ec) {
      if (!ec) tick();
    });
  }

  const vexalo::server::Settings& settings_;
  vexalo::server::HttpServer& server_;
  vexalo::server::Ranking& ranking_;
  vexalo::server::Verifier& verifier_;
  boost::asio::steady_timer timer_;
  std::function<void()> end_;
  bool shared_;
  Clock::time_point began_;
  std::uint64_t answeredBefore_ = 0;
  bool closing_ = false, cut_ = false;
  std::atomic<bool> closed_{false};
  std::size_t dropped_ = 0;
  std::thread closer_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace vexalo::server;
  auto parsed = parseSettings(argc, argv);
  if (!parsed.settings) {
    std::fputs(parsed.message.c_str(), parsed.exitCode == 0 ? stdout : stderr);
    return parsed.exitCode;
  }
  Settings settings = *parsed.settings;
  if (settings.db.empty()) settings.db = defaultDataDir() / "ranking.sqlite3";
  if (settings.replayThreads == 0)
    settings.replayThreads = std::max(1u, std::thread::hardware_concurrency());
  signal(SIGPIPE, SIG_IGN);
  raiseFdLimit();

  try {
    // One io_context per network thread (concurrency hint 1: no locking inside Asio for
    // the contexts' own work); declared before the ranking so the writer thread, which
    // posts answers into them, is gone before they are.
    Contexts owned;
    auto& contexts = owned.list;
    std::vector<boost::asio::io_context*> contextPtrs;
    for (unsigned i = 0; i < settings.threads; ++i) {
      contexts.push_back(std::make_unique<boost::asio::io_context>(1));
      contextPtrs.push_back(contexts.back().get());
    }
    // From here on a SIGTERM or SIGINT waits for the stop below (asio queues it), even while a
    // server taking over still waits for the database.
    boost::asio::signal_set signals(*contexts.front(), SIGINT, SIGTERM);
    // The port first: taking over, new connections wait in this listener's queue while the
    // server before drains and lets go of the database.
    auto listener = openListener(*contexts.front(), settings);
    std::chrono::milliseconds lockWait{0};
    if (settings.takeOver) {
      for (int pid : otherServersOnPort(listener)) {
        logLine("taking over from pid " + std::to_string(pid) + ": sent SIGTERM");
        kill(pid, SIGTERM);
      }
      lockWait = settings.drainTimeout + std::chrono::seconds(5);
    }
    logLine("starting: build " + buildIdentity() + ", database " +
            maskPassword(settings.db.native()) + ", " + std::to_string(settings.threads) +
            " network threads, " + std::to_string(settings.replayThreads) + " replay workers");
    if (!settings.verifiersDir.empty()) logLine(keptVerifiers(settings.verifiersDir));
    Ranking ranking(openStore(settings, lockWait));
    const std::filesystem::path secretFile =
        !settings.ticketSecretFile.empty()    ? settings.ticketSecretFile
        : isPostgresUri(settings.db.native()) ? defaultDataDir() / "ticket.secret"
                                              : settings.db.parent_path() / "ticket.secret";
    const TicketBook tickets(ticketSecret(settings.ticketSecret, secretFile),
                             settings.ticketLifetime, kTicketSlack);
    // After the ranking, so that it is gone first: its workers hand proven runs to the ranking.
    Verifier verifier(
        settings.replayThreads, settings.replayQueue,
        {&tickets, settings.acceptUnproven, settings.verifiersDir, settings.verifierDeadline});
    HttpServer server(contextPtrs, settings, std::move(listener), ranking, verifier);

    auto& io = *contexts.front();
    Stop stop(io, settings, server, ranking, verifier, [&] {
      for (auto& c : contexts) c->stop();
    });
    signals.async_wait([&](const boost::system::error_code& ec, int signal) {
      if (!ec) stop.begin(signal);
    });
    // Keep the other contexts running while they have no connection yet.
    std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    for (auto& c : contexts) work.push_back(boost::asio::make_work_guard(*c));
    server.start();

    auto at = server.endpoint();
    auto address =
        at.address().is_v6() ? "[" + at.address().to_string() + "]" : at.address().to_string();
    logLine("listening on " + address + ":" + std::to_string(at.port()));
    // Tests and scripts read this first line to learn the port when they asked for port 0.
    std::printf("listening on %s:%u\n", address.c_str(), static_cast<unsigned>(at.port()));
    std::fflush(stdout);

    std::vector<std::thread> threads;
    for (unsigned i = 1; i < settings.threads; ++i)
      threads.emplace_back([&, i] { contexts[i]->run(); });
    io.run();
    for (auto& t : threads) t.join();
    // ~Ranking commits whatever is still queued before the process ends.
  } catch (const std::exception& e) {
    logLine(std::string("vexalo-server: ") + e.what());
    return 1;
  }
  return 0;
}
