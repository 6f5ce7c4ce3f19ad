// The web game's files, held in memory: read once at start, each with its compressed twins,
// and read again when something in the folder changes. Answers need no file system call.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace vexalo::server {

enum class Encoding { kIdentity, kGzip, kBrotli };
inline constexpr std::size_t kEncodings = 3;

// A file's bytes in a file of our own that no folder names (a temporary file, or a sealed
// memory file), for sendfile: the kernel sends its cached pages without copying them first.
struct MemoryFile {
  explicit MemoryFile(std::string_view bytes);  // fd stays -1 when no such file can be made
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  int fd = -1;
};

// Bodies from this size on are sent with sendfile; smaller ones go out with their header in
// one write.
inline constexpr std::size_t kSendfileFrom = 64 * 1024;

// One encoding of a file, with its header fields ready to send.
struct Representation {
  std::shared_ptr<const std::string> bytes;  // null: no such twin
  std::shared_ptr<const MemoryFile> memory;  // for large bodies; null or fd -1: write bytes
  std::string etag;
  // Every header field after the status line but Content-Length and Connection, each ending
  // in CRLF; then the Content-Length field on its own (a 304 leaves it out).
  std::string fields;
  std::string lengthField;
};

// What a file on disk looked like when it was read; a change of any of these reads it anew.
struct FileStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t mtimeNs = 0, ctimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

struct SiteFile {
  std::array<Representation, kEncodings> encodings;  // [Encoding]: identity always present
  FileStamp stamp;                                   // of the file itself
  std::array<FileStamp, kEncodings> twinStamps;      // of FILE.gz, FILE.br as last looked at
  const Representation& operator[](Encoding e) const {
    return encodings[static_cast<std::size_t>(e)];
  }
};

// One consistent picture of the folder. Keys are request paths of the decoded segments:
// "/index.html", "/icons/icon-192.png"; folders are "/" and "/icons".
struct SiteSnapshot {
  std::unordered_map<std::string, std::shared_ptr<const SiteFile>> files;
  std::unordered_set<std::string> folders;
  std::uint64_t bytes = 0;  // held in memory, twins included
};

struct SiteLookup {
  enum class Result { kFound, kNotFound, kRefused, kRedirect };
  Result result = Result::kNotFound;
  std::shared_ptr<const SiteFile> file;  // kFound
  std::string location;                  // kRedirect: the folder's path with its trailing slash
};

// path is the request target without its query. A path that is not well-formed or climbs
// with ".." is refused; names starting with "." are never part of the site.
SiteLookup findSiteFile(const SiteSnapshot& site, std::string_view path);

std::string contentTypeFor(std::string_view fileName);
// Names that carry their content's hash ("vexalo.3f2a9c1b.wasm") never change and may be
// cached for a year; every other file must be revalidated.
std::string cacheControlFor(std::string_view fileName);

// The encoding to send for an Accept-Encoding value (empty: no header), among those the file
// has: the highest q-value wins, brotli before gzip before identity on a tie; q=0 refuses.
Encoding chooseEncoding(std::string_view acceptEncoding, const SiteFile& file);

// Whether `twin`, the content of FILE.gz or FILE.br, decompresses to exactly `original`.
bool twinMatches(Encoding encoding, std::string_view twin, std::string_view original);

// Reads a snapshot of root, reusing from `previous` whatever did not change. A file that
// changes while it is read keeps its previous version (or stays out) and sets *unsettled.
// `immutable`: every file may be cached for a year (a folder whose files never change under its
// name, such as a build's), whatever its own name.
std::shared_ptr<const SiteSnapshot> loadSite(const std::filesystem::path& root,
                                             const SiteSnapshot* previous, bool* unsettled,
                                             bool immutable = false);

class StaticSite {
 public:
  // root must be a canonical folder. Reads it at once and watches it from then on.
  explicit StaticSite(std::filesystem::path root);
  ~StaticSite();
  StaticSite(const StaticSite&) = delete;
  StaticSite& operator=(const StaticSite&) = delete;

  std::shared_ptr<const SiteSnapshot> snapshot() const;

 private:
  void watch();
  void watchFolders(const SiteSnapshot& site);

  std::filesystem::path root_;
  mutable std::mutex mutex_;
  std::shared_ptr<const SiteSnapshot> current_;
  int inotify_ = -1;
  int wake_ = -1;  // eventfd: the destructor's stop signal
  std::thread watcher_;
};

}  // namespace vexalo::server
