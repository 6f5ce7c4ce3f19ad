// Settings of the ranking server: command line first, then VEXALO_* environment variables,
// then defaults that are safe for a developer machine (loopback only).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ranking/player_name.h"

namespace vexalo::server {

// Longest accepted player name, in Unicode code points (not bytes: an emoji counts once): the
// limit of the game's name field.
inline constexpr std::size_t kMaxNameCodePoints = vexalo::kMaxPlayerNameCodePoints;
// Largest request body we read. A submit carries the run record of a whole game (about 5 to
// 16 KB of text; a record is refused past 48 KB) beside the name and the time.
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;
// Bytes allowed for the request line plus all header fields, and how many fields.
inline constexpr std::size_t kMaxHeaderBytes = 8192;
inline constexpr std::size_t kMaxHeaderFields = 64;

struct Settings {
  std::string bind = "127.0.0.1";
  std::uint16_t port = 8080;
  std::filesystem::path db;  // empty: <data dir>/ranking.sqlite3; or a postgresql:// URI
  std::optional<std::filesystem::path> staticDir;
  unsigned threads = 2;                     // Asio I/O threads; the SQLite writer has its own
  unsigned submitsPerMinute = 20;           // per client address; 0 turns the limit off
  std::vector<std::string> trustedProxies;  // peers whose X-Forwarded-For we believe
  std::vector<std::string> corsOrigins;     // e.g. "https://play.vexalo.example"
  std::chrono::milliseconds requestTimeout{10000};  // whole request, first byte to last
  std::chrono::milliseconds idleTimeout{30000};     // keep-alive wait for the next request
  // A new connection must send its first byte within this; apart from the keep-alive wait,
  // so that connections which never say anything are let go soon.
  std::chrono::milliseconds firstByteTimeout{5000};
  // Open connections from one address (an IPv6 /64 counts as one); trusted proxies have no
  // cap. 0: none.
  unsigned maxConnectionsPerAddress = 256;
  // Open connections in all; at the cap the longest-idle one is closed to make room.
  // 0: the file descriptor limit less a reserve for the database and the site.
  unsigned maxConnections = 0;
  bool accessLog = true;
  // A submit without a run record (the plain two-variable form) is ranked unproven instead of
  // refused.
  bool acceptUnproven = false;
  unsigned replayThreads = 0;  // workers that replay run records; 0: one per core
  // Run tickets: the secret that signs them (VEXALO_TICKET_SECRET only, never a command-line
  // value that every user of the machine can read), else this file, made at first start
  // (empty: ticket.secret beside the SQLite file, or in the data folder).
  std::optional<std::string> ticketSecret;
  std::filesystem::path ticketSecretFile;
  std::chrono::seconds ticketLifetime{24 * 3600};
  unsigned ticketsPerMinute = 30;  // per client address; 0 turns the limit off
  unsigned replayQueue = 1024;     // submits waiting for a worker; past this, 503
  // The verifiers of earlier builds, one program per build identity (empty: none kept), and how
  // long one of them may take over one replay.
  std::filesystem::path verifiersDir;
  std::chrono::milliseconds verifierDeadline{5000};
  // How long a fetch from an address whose submit is still being decided waits for it.
  std::chrono::milliseconds fetchWait{5000};
  // On SIGTERM or SIGINT: how long the server may take to answer what it has read.
  std::chrono::milliseconds drainTimeout{10000};
  // Share the port with the server already on it, tell that one to stop, and take its
  // database once it lets go.
  bool takeOver = false;
  // Who may read /metrics: addresses or prefixes (10.0.0.0/8); "any" for everyone.
  std::vector<std::string> metricsFrom{"127.0.0.0/8", "::1"};
};

// What parseSettings() hands back: settings, or a message for the user and an exit code.
struct SettingsResult {
  std::optional<Settings> settings;
  std::string message;  // usage text or error
  int exitCode = 0;
};

// Reads argv and the environment (getenv). Command-line options win over the environment.
SettingsResult parseSettings(int argc, char** argv);

// $XDG_DATA_HOME/vexalo, or ~/.local/share/vexalo.
std::filesystem::path defaultDataDir();

std::string usage();

}  // namespace vexalo::server
