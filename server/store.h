// The ranking's SQLite file: one table of entries, written in WAL mode with synchronous=FULL
// so that a committed entry survives a crash or a power cut.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/form.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vexalo::server {

// Schema version kept in PRAGMA user_version; bump it with a migration step in store.cpp.
inline constexpr int kSchemaVersion = 1;

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Entry {
  std::int64_t id = 0;  // insertion order, so it breaks ties in favour of the earlier submit
  std::string name;
  RaceTime time;
  // Ranking order: lowest time first, then the earlier submission.
  bool ranks_before(const Entry& other) const {
    if (time != other.time) return time < other.time;
    return id < other.id;
  }
};

class Store {
 public:
  // Opens or creates the file (and its folder), and creates or checks the schema.
  explicit Store(const std::filesystem::path& file);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The best `count` entries in ranking order, read along the ranking index.
  std::vector<Entry> best(int count);

  // Stores all entries in one transaction and sets their ids. When this returns the
  // transaction is durable; on failure it throws and nothing of the batch is kept.
  void insert(std::vector<Entry>& entries);

 private:
  void exec(const char* sql);
  [[noreturn]] void fail(const std::string& what);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* best_ = nullptr;
};

}  // namespace vexalo::server
