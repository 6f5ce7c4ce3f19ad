#include "server/settings.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "server/verifier.h"

namespace vexalo::server {
namespace {

// Spaces around an item go and empty items are dropped: "a, b,,c" gives a, b and c. Empty text
// gives an empty list, not an error.
std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> items;
  while (!text.empty()) {
    auto comma = text.find(',');
    auto item = text.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) items.emplace_back(item);
    // Must come before the step below: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would not end.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

bool parseNumber(std::string_view text, unsigned long max, unsigned long& out) {
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is not a digit, so the end check is what refuses
  // "80x". A sign or a leading space fails at once, and a number too big for unsigned long comes
  // back as an error instead of wrapping. On failure out keeps its old value.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > max)
    return false;
  out = value;
  return true;
}

// One setting, known by its option and its environment variable.
struct Option {
  std::string_view flag;
  const char* env;
  // Returns an error message, empty when the value was taken.
  std::string (*apply)(Settings&, std::string_view);
};

// Takes exactly these four spellings, in lower case. Other text, the empty one included, leaves
// out untouched.
std::string onOff(std::string_view v, bool& out, std::string_view what) {
  if (v == "1" || v == "on")
    out = true;
  else if (v == "0" || v == "off")
    out = false;
  else
    return std::string(what) + " must be on or off, got \"" + std::string(v) + "\"";
  return {};
}

// On failure out may already be overwritten: with min 100, "50" is parsed into out before the
// lower bound refuses it. Callers therefore pass a local and copy it only when the returned
// message is empty.
std::string numberInto(std::string_view v, unsigned long min, unsigned long max, unsigned long& out,
                       std::string_view what) {
  if (!parseNumber(v, max, out) || out < min)
    return std::string(what) + " must be a whole number from " + std::to_string(min) + " to " +
           std::to_string(max) + ", got \"" + std::string(v) + "\"";
  return {};
}

const Option kOptions[] = {
    {"--bind", "VEXALO_BIND",
     [](Settings& s, std::string_view v) -> std::string {
       // A variable that is set but empty arrives here as empty text and is refused; only an unset
       // one leaves the default.
       if (v.empty()) return "--bind needs an address";
       s.bind = v;
       return {};
     }},
    {"--port", "VEXALO_PORT",
     [](Settings& s, std::string_view v) {
       unsigned long n = 0;
       // 65535 is the largest value 16 bits hold, so the cast below loses nothing. 0 is let
       // through because it asks for a free port.
       auto err = numberInto(v, 0, 65535, n, "port");
       if (err.empty()) s.port = static_cast<std::uint16_t>(n);
       return err;
     }},
    {"--db", "VEXALO_DB",
     [](Settings& s, std::string_view v) -> std::string {
       if (v.empty()) return "--db needs a file path or a postgresql:// URI";
       s.db = std::string(v);
       return {};
     }},
    {"--static", "VEXALO_STATIC",
     [](Settings& s, std::string_view v) -> std::string {
       if (v.empty()) return "--static needs a directory";
       s.staticDir = std::string(v);
       return {};
     }},
    {"--threads", "VEXALO_THREADS",
     [](Settings& s, std::string_view v) {
       unsigned long n = 0;
       auto err = numberInto(v, 1, 64, n, "threads");
       if (err.empty()) s.threads = static_cast<unsigned>(n);
       return err;
     }},
    {"--rate-limit", "VEXALO_RATE_LIMIT",
     [](Settings& s, std::string_view v) {
       unsigned long n = 0;
       // 0 has to pass: RateLimiter::allow takes it as no limit.
       auto err = numberInto(v, 0, 1000000, n, "rate limit (submits per minute)");
       if (err.empty()) s.submitsPerMinute = static_cast<unsigned>(n);
       return err;
     }},
    {"--trusted-proxy", "VEXALO_TRUSTED_PROXIES",
     [](Settings& s, std::string_view v) -> std::string {
       // Replaces the whole list, so an argument does not add to what the variable gave, and
       // --trusted-proxy= clears it.
       s.trustedProxies = splitList(v);
       return {};
     }},
    {"--cors-origin", "VEXALO_CORS_ORIGINS",
     [](Settings& s, std::string_view v) -> std::string {
       s.corsOrigins = splitList(v);
       return {};
     }},
    {"--request-timeout", "VEXALO_REQUEST_TIMEOUT_MS",
     [](Settings& s, std::string_view v) {
       unsigned long n = 0;
       auto err = numberInto(v, 100, 600000, n, "request timeout (ms)");
       if (err.empty()) s.requestTimeout = std::chrono::milliseconds(n);
       return err;
     }},
    {"--idle-timeout", "VEXALO_IDLE_TIMEOUT_MS",
     [](Settings& s, std::string_view v) {
       unsigned long n = 0;
       auto err = numberInto(v, 100, 3600000, n, "idle timeout (ms)");
       if (err.empty()) s.idleTimeout = std::chrono::milliseconds(n);
       return err;
     }},
    {"--first-byte-timeout", "VEXALO_FIRST_BYTE_TIMEOUT_MS",
     [](Settings& s, std::string_view v) {
       unsigned long n = 0;
       auto err = numberInto(v, 100, 600000, n, "first byte timeout (ms)");
       if (err.empty()) s.firstByteTimeout = std::chrono::milliseconds(n);
       return err;
     }},
    {"--max-connections-per-address", "VEXALO_MAX_CONNECTIONS_PER_ADDRESS",
     [](Settings& s, std::string_view v) {
       unsigned long n = 0;
       auto err = numberInto(v, 0, 10000000, n, "connections per address");
       if (err.empty()) s.maxConnectionsPerAddress = static_cast<unsigned>(n);
       return err;
     }},
    {"--max-connections", "VEXALO_MAX_CONNECTIONS",
     [](Settings& s, std::string_view v) {
       unsigned long n = 0;
       auto err = numberInto(v, 0, 10000000, n, "connections");
       if (err.empty()) s.maxConnections = static_cast<unsigned>(n);
       return err;
     }},
    {"--access-log", "VEXALO_ACCESS_LOG",
     [](Settings& s, std::string_view v) { return onOff(v, s.accessLog, "access log"); }},
    {"--accept-unproven", "VEXALO_ACCEPT_UNPROVEN",
     [](Settings& s, std::string_view v) { return onOff(v, s.acceptUnproven, "accept-unproven"); }},
    {"--replay-threads", "VEXALO_REPLAY_THREADS",
     [](Settings& s, std::string_view v) {
       unsigned long n = 0;
       auto err = numberInto(v, 1, 256, n, "replay threads");
       if (err.empty()) s.replayThreads = static_cast<unsigned>(n);
       return err;
     }},
    {"--ticket-secret-file", "VEXALO_TICKET_SECRET_FILE",
     [](Settings& s, std::string_view v) -> std::string {
       s.ticketSecretFile = std::string(v);
       return {};
     }},
    {"--ticket-lifetime", "VEXALO_TICKET_LIFETIME_S",
     [](Settings& s, std::string_view v) {
       unsigned long n = 0;
       auto err = numberInto(v, 1, 30 * 86400, n, "ticket lifetime (s)");
       if (err.empty()) s.ticketLifetime = std::chrono::seconds(n);
       return err;
     }},
    {"--tickets-per-minute", "VEXALO_TICKETS_PER_MINUTE",
     [](Settings& s, std::string_view v) {
       unsigned long n = 0;
       auto err = numberInto(v, 0, 1000000, n, "tickets per minute");
       if (err.empty()) s.ticketsPerMinute = static_cast<unsigned>(n);
       return err;
     }},
    {"--replay-queue", "VEXALO_REPLAY_QUEUE",
     [](Settings& s, std::string_view v) {
       unsigned long n = 0;
       auto err = numberInto(v, 1, 100000, n, "replay queue");
       if (err.empty()) s.replayQueue = static_cast<unsigned>(n);
       return err;
     }},
    {"--verifiers", "VEXALO_VERIFIERS",
     [](Settings& s, std::string_view v) -> std::string {
       if (v.empty()) return "--verifiers needs a directory";
       s.verifiersDir = std::string(v);
       return {};
     }},
    {"--verifier-deadline", "VEXALO_VERIFIER_DEADLINE_MS",
     [](Settings& s, std::string_view v) {
       unsigned long n = 0;
       auto err = numberInto(v, 10, 600000, n, "verifier deadline (ms)");
       if (err.empty()) s.verifierDeadline = std::chrono::milliseconds(n);
       return err;
     }},
    {"--drain-timeout", "VEXALO_DRAIN_TIMEOUT_MS",
     [](Settings& s, std::string_view v) {
       unsigned long n = 0;
       auto err = numberInto(v, 100, 600000, n, "drain timeout (ms)");
       if (err.empty()) s.drainTimeout = std::chrono::milliseconds(n);
       return err;
     }},
    {"--take-over", "VEXALO_TAKE_OVER",
     [](Settings& s, std::string_view v) { return onOff(v, s.takeOver, "take-over"); }},
    {"--metrics-from", "VEXALO_METRICS_FROM",
     [](Settings& s, std::string_view v) -> std::string {
       s.metricsFrom = splitList(v);
       return {};
     }},
};

// Options that are on or off; given bare on the command line, they are on.
bool isSwitch(std::string_view flag) {
  return flag == "--accept-unproven" || flag == "--take-over";
}

}  // namespace

std::string usage() {
  return "usage: vexalo-server [--bind ADDR] [--port N] [--db PATH|URI] [--static DIR]\n"
         "                     [--threads N] [--rate-limit N] [--trusted-proxy LIST]\n"
         "                     [--cors-origin LIST] [--request-timeout MS] [--idle-timeout MS]\n"
         "                     [--first-byte-timeout MS] [--max-connections-per-address N]\n"
         "                     [--max-connections N] [--access-log on|off]\n"
         "                     [--accept-unproven] [--replay-threads N] [--replay-queue N]\n"
         "                     [--ticket-secret-file PATH] [--ticket-lifetime S]\n"
         "                     [--tickets-per-minute N] [--verifiers DIR]\n"
         "                     [--verifier-deadline MS]\n"
         "                     [--drain-timeout MS] [--take-over] [--metrics-from LIST]\n"
         "\n"
         "Serves the ranking on POST /phpranking/ranking.php and /phpranking/mostraranking.php,\n"
         "and the web game's files from DIR when --static is given; /healthz for load\n"
         "balancers and /metrics (Prometheus text format) for monitoring.\n"
         "\n"
         "  --bind ADDR          address to listen on (VEXALO_BIND, default 127.0.0.1)\n"
         "  --port N             port, 0 picks a free one (VEXALO_PORT, default 8080)\n"
         "  --db PATH|URI        SQLite file (VEXALO_DB, default $XDG_DATA_HOME/vexalo/"
         "ranking.sqlite3\n"
         "                       or ~/.local/share/vexalo/ranking.sqlite3), or a PostgreSQL\n"
         "                       database that several servers share, as\n"
         "                       postgresql://USER@HOST/DB (password from PGPASSFILE or\n"
         "                       PGPASSWORD)\n"
         "  --static DIR         serve the web game from DIR (VEXALO_STATIC)\n"
         "  --threads N          network threads (VEXALO_THREADS, default 2)\n"
         "  --rate-limit N       submits per minute per client address, 0 = no limit\n"
         "                       (VEXALO_RATE_LIMIT, default 20)\n"
         "  --trusted-proxy LIST comma-separated proxy addresses whose right-most\n"
         "                       X-Forwarded-For entry names the client (VEXALO_TRUSTED_PROXIES)\n"
         "  --cors-origin LIST   comma-separated origins allowed to call the ranking from a\n"
         "                       browser, e.g. https://play.example (VEXALO_CORS_ORIGINS)\n"
         "  --request-timeout MS time allowed for one whole request (VEXALO_REQUEST_TIMEOUT_MS,"
         " 10000)\n"
         "  --idle-timeout MS    keep-alive wait for the next request (VEXALO_IDLE_TIMEOUT_MS,"
         " 30000)\n"
         "  --first-byte-timeout MS  time a new connection has to send its first byte\n"
         "                       (VEXALO_FIRST_BYTE_TIMEOUT_MS, 5000)\n"
         "  --max-connections-per-address N  open connections from one address, an IPv6 /64\n"
         "                       counting as one; trusted proxies are not capped, 0 = no cap\n"
         "                       (VEXALO_MAX_CONNECTIONS_PER_ADDRESS, 256)\n"
         "  --max-connections N  open connections in all; at the cap the longest-idle one is\n"
         "                       closed for a newcomer (VEXALO_MAX_CONNECTIONS, default: the\n"
         "                       file descriptor limit less 128)\n"
         "  --access-log on|off  one stderr line per request (VEXALO_ACCESS_LOG, default on)\n"
         "  --accept-unproven    rank submits that carry no run record (PlayerName and\n"
         "                       PlayerScore only) instead of refusing them\n"
         "                       (VEXALO_ACCEPT_UNPROVEN=on)\n"
         "  --replay-threads N   workers replaying run records (VEXALO_REPLAY_THREADS, default\n"
         "                       one per core)\n"
         "  --replay-queue N     submits waiting for a worker before 503 (VEXALO_REPLAY_QUEUE,\n"
         "                       default 1024); one address may hold a 64th of it (at least 4)\n"
         "                       and has one replay under way at a time\n"
         "  --ticket-secret-file PATH  the secret that signs run tickets, made at first start\n"
         "                       (VEXALO_TICKET_SECRET_FILE, default ticket.secret beside the\n"
         "                       SQLite file or in the data folder); VEXALO_TICKET_SECRET gives\n"
         "                       the secret itself. Servers of one ranking share it\n"
         "  --ticket-lifetime S  seconds a run ticket stays good (VEXALO_TICKET_LIFETIME_S,\n"
         "                       default 86400)\n"
         "  --tickets-per-minute N  run tickets per minute per client address, 0 = no limit\n"
         "                       (VEXALO_TICKETS_PER_MINUTE, default 30)\n"
         "  --verifiers DIR      the verifiers of earlier builds of the game, one program per\n"
         "                       build named by its identity (VEXALO_VERIFIERS, default none):\n"
         "                       a run of one of those builds is replayed by its own code, and\n"
         "                       watched with its own files in IDENTITY.watch beside it\n"
         "  --verifier-deadline MS  time one replay by such a verifier may take before it is\n"
         "                       stopped (VEXALO_VERIFIER_DEADLINE_MS, default 5000)\n"
         "  --drain-timeout MS   on SIGTERM or SIGINT, time to answer what was read before\n"
         "                       exiting (VEXALO_DRAIN_TIMEOUT_MS, default 10000)\n"
         "  --take-over          share the port with the vexalo-server already on it, send\n"
         "                       that one SIGTERM and take its database once it has drained\n"
         "                       (VEXALO_TAKE_OVER=on): a restart that refuses no connection\n"
         "  --metrics-from LIST  addresses or prefixes allowed to read /metrics, \"any\" for\n"
         "                       all (VEXALO_METRICS_FROM, default 127.0.0.0/8,::1)\n"
         "\n"
         "Every submit carries the record of the game that made its time (PlayerRun); the server\n"
         "plays it again with the game's own code and ranks the time only when the replay\n"
         "reaches the win with that very time and name. It replays the runs of the game build it\n"
         "was built with (build " +
         buildIdentity() +
         ") itself, and the runs of an earlier build\n"
         "with that build's verifier in --verifiers; a run of any other build is refused. To\n"
         "deploy a new build, build the web game, this server and its verifier from the same\n"
         "sources (./vexalo build files the verifier and its watch files), and restart the\n"
         "server with the new site.\n"
         "\n"
         "Player names may hold at most 40 characters (Unicode code points). Zero-width\n"
         "characters and bidi controls are taken out of a name and other blanks become spaces,\n"
         "trimmed at both ends, before it is stored.\n";
}

// Only works out the path and creates nothing. XDG_DATA_HOME=/data gives /data/vexalo; with
// XDG_DATA_HOME=data and HOME=/srv the result is /srv/.local/share/vexalo.
std::filesystem::path defaultDataDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The XDG rules say a relative XDG_DATA_HOME is invalid and must be ignored.
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute())
    return std::filesystem::path(xdg) / "vexalo";
  const char* home = std::getenv("HOME");
  // A path must not be built from a null pointer, hence the test first. Without HOME the result is
  // relative and depends on the working directory.
  std::filesystem::path base = (home && *home) ? home : ".";
  return base / ".local" / "share" / "vexalo";
}

SettingsResult parseSettings(int argc, char** argv) {
  Settings settings;
  if (const char* secret = std::getenv("VEXALO_TICKET_SECRET")) settings.ticketSecret = secret;
  for (const auto& option : kOptions) {
    if (const char* value = std::getenv(option.env)) {
      auto err = option.apply(settings, value);
      if (!err.empty()) return {std::nullopt, std::string(option.env) + ": " + err + "\n", 2};
    }
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return {std::nullopt, usage(), 0};
    std::string_view value;
    bool haveValue = false;
    if (auto eq = arg.find('='); eq != std::string_view::npos && arg.starts_with("--")) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      haveValue = true;
    }
    const Option* found = nullptr;
    for (const auto& option : kOptions)
      if (option.flag == arg) found = &option;
    if (!found)
      return {std::nullopt, "unknown option \"" + std::string(arg) + "\"\n\n" + usage(), 2};
    if (!haveValue && isSwitch(arg)) {
      value = "on";
    } else if (!haveValue) {
      if (i + 1 >= argc)
        return {std::nullopt, std::string(arg) + " needs a value\n\n" + usage(), 2};
      value = argv[++i];
    }
    auto err = found->apply(settings, value);
    if (!err.empty()) return {std::nullopt, err + "\n", 2};
  }
  return {settings, {}, 0};
}

}  // namespace vexalo::server
