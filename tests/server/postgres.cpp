/*
 * Runs a private PostgreSQL server through its own command-line tools and hides from the tests
 * which store they use. testCluster() boots one cluster on first use and shares it, and each
 * TestDb on PostgreSQL gets a new database inside it, while one on SQLite only names a file.
 * names() then reads the stored entries back in the same order from either.
 */
#include "postgres.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace vexalo::test {
namespace {

// The exit status is ignored: a command that fails without output simply gives an empty string.
std::string outputOf(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The order matters: the folder must belong to the right user before initdb fills it, and the
// settings must be written before the first start.
PgCluster::PgCluster() {
  bin_ = outputOf("pg_config --bindir 2>/dev/null");
  if (bin_.empty() || !std::filesystem::exists(bin_ / "initdb"))
    throw std::runtime_error(
        "PostgreSQL's initdb not found (Debian packages postgresql, "
        "libpq-dev); ./vexalo test installs them");
  // initdb will not run as root: the server then belongs to the postgres user.
  asPostgres_ = geteuid() == 0;
  if (asPostgres_) {
    passwd* pg = getpwnam("postgres");
    if (!pg) throw std::runtime_error("running as root, but there is no postgres user");
    std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
    // The postgres user has to create the data folder, the socket and the server log in here.
    if (chown(dir_.path().c_str(), pg->pw_uid, pg->pw_gid) != 0)
      throw std::runtime_error("cannot hand " + dir_.path().string() + " to postgres");
  }
  auto data = dir_.path() / "data";
  std::string user = asPostgres_ ? "runuser -u postgres -- " : "";
  // Trust authentication lets uri() do without a password, and --no-sync saves time on data that
  // is thrown away anyway.
  std::string cmd = user + (bin_ / "initdb").string() + " -D " + data.string() +
                    " -U vexalo --auth=trust -E UTF8 --no-sync >" +
                    (dir_.path() / "initdb.log").string() + " 2>&1";
  if (std::system(cmd.c_str()) != 0)
    throw std::runtime_error("initdb failed:\n" + readAll(dir_.path() / "initdb.log"));
  std::ofstream conf(data / "postgresql.conf", std::ios::app);
  // With no TCP address the server is reachable only through a socket in its own folder, so port
  // 5432 cannot clash with another PostgreSQL on the machine.
  conf << "listen_addresses = ''\n"
       << "unix_socket_directories = '" << dir_.path().string() << "'\n"
       << "port = 5432\n"
       << "max_connections = 200\n";
  // Closing flushes the settings to disk before the server reads them.
  conf.close();
  start();
}

PgCluster::~PgCluster() {
  try {
    pgCtl("-m immediate stop");
  } catch (const std::exception&) {
    // pg_ctl could not stop it: end the postmaster itself, its backends follow.
    std::ifstream pidFile(dir_.path() / "data" / "postmaster.pid");
    pid_t pid = 0;
    // The pid is the file's first entry. Zero or a negative number would make kill address a whole
    // process group. After stop() the file is gone and nothing is signalled.
    if (pidFile >> pid && pid > 0) ::kill(pid, SIGKILL);
  }
}

// -w waits until the server is really up or down, so callers can go on at once. A failure throws
// with the server log in the message.
void PgCluster::pgCtl(const std::string& args) const {
  std::string user = asPostgres_ ? "runuser -u postgres -- " : "";
  auto log = dir_.path() / "server.log";
  std::string cmd = user + (bin_ / "pg_ctl").string() + " -D " + (dir_.path() / "data").string() +
                    " -l " + log.string() + " -w " + args + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0)
    throw std::runtime_error("pg_ctl " + args + " failed:\n" + readAll(log));
}

void PgCluster::stop() {
  // Fast mode disconnects clients and shuts down cleanly, and start() can then resume on the same
  // data.
  pgCtl("-m fast stop");
}

void PgCluster::start() {
  pgCtl("start");
}

std::string PgCluster::uri(const std::string& database) const {
  // A host that begins with a slash is taken by libpq as the folder of a Unix socket.
  return "postgresql://vexalo@/" + database + "?host=" + dir_.path().string();
}

std::string PgCluster::createDatabase() {
  auto name = "ranking" + std::to_string(++databases_);
  // CREATE DATABASE needs a connection to an existing database, and initdb always makes
  // "postgres". The counter keeps names apart: ranking1, ranking2 and so on.
  query("postgres", "CREATE DATABASE " + name);
  return name;
}

// Returns the first column only. Each call opens its own connection, so it also works after the
// cluster was restarted. Errors fail the test and give an empty list.
std::vector<std::string> PgCluster::query(const std::string& database,
                                          const std::string& sql) const {
  std::vector<std::string> rows;
  // libpq returns a connection object even when connecting failed; it carries the error text and
  // still needs PQfinish.
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(uri(database).c_str()), &PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    ADD_FAILURE() << "cannot connect: " << PQerrorMessage(conn.get());
    return rows;
  }
  std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(conn.get(), sql.c_str()), &PQclear);
  auto status = PQresultStatus(r.get());
  // A SELECT reports TUPLES_OK even with no rows, while CREATE DATABASE reports COMMAND_OK and
  // yields an empty list.
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    ADD_FAILURE() << sql << ": " << PQerrorMessage(conn.get());
    return rows;
  }
  for (int i = 0; i < PQntuples(r.get()); ++i)
    rows.emplace_back(PQgetvalue(r.get(), i, 0),
                      static_cast<std::size_t>(PQgetlength(r.get(), i, 0)));
  return rows;
}

PgCluster& testCluster() {
  // Built on the first call and destroyed at exit, so a run that touches only SQLite never needs
  // PostgreSQL installed.
  static PgCluster cluster;
  return cluster;
}

TestDb::TestDb(StoreKind kind, const std::filesystem::path& dir) : kind_(kind) {
  if (kind == StoreKind::kSqlite) {
    // The same file name ServerProcess uses by default. Nothing is created here.
    location_ = (dir / "ranking.sqlite3").string();
  } else {
    database_ = testCluster().createDatabase();
    location_ = testCluster().uri(database_);
  }
}

std::vector<std::string> TestDb::names() const {
  if (kind_ == StoreKind::kSqlite) return storedNames(location_);
  return testCluster().query(database_, "SELECT name FROM entries ORDER BY id");
}

// The result becomes part of the test name, where googletest allows only letters, digits and
// underscores.
std::string storeKindName(const testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::kSqlite ? "sqlite" : "postgres";
}

// googletest finds this by argument type and uses it to print the parameter in failure messages.
void PrintTo(StoreKind kind, std::ostream* out) {
  *out << (kind == StoreKind::kSqlite ? "SQLite" : "PostgreSQL");
}

}  // namespace vexalo::test
