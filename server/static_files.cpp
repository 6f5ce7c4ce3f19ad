#include "server/static_files.h"

#include <brotli/decode.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/text/ascii.h"
#include "platform/text/encoding.h"
#include "server/form.h"
#include "server/log_throttle.h"

namespace vexalo::server {
namespace {

namespace fs = std::filesystem;
using vx::iequals;
using vx::trim;

// Percent-decoding for a path ("+" stays "+"). Refuses bad escapes, NUL and control bytes.
bool decodePath(std::string_view in, std::string& out) {
  // Appends to out as it goes, so after a false return out holds a partial result. Decoding
  // happens once: "%2541" becomes "%41" and stays that way.
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Both digits must lie inside the input: "%41" at the end passes (0 + 2 < 3), "%4" does not.
      if (i + 2 >= in.size()) return false;
      int hi = vx::hexDigit(in[i + 1]), lo = vx::hexDigit(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Checked after decoding, so "%00" and "%0d%0a" are refused just like the raw bytes.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    out += c;
  }
  return true;
}

constexpr const char* kImmutable = "public, max-age=31536000, immutable";

// Indexed by Encoding, so the order here and in kCodingName must follow the enum. Slot 0 is the
// file itself and has no suffix.
constexpr const char* kTwinSuffix[kEncodings] = {"", ".gz", ".br"};
constexpr const char* kCodingName[kEncodings] = {"", "gzip", "br"};

// The encoding is part of the tag because a cache must tell the gzip body from the plain one. The
// "+ 1" skips the dot of the suffix, giving for example "<16 hex digits>-gz" inside the quotes;
// identity has no ending.
std::string etagOf(std::string_view bytes, Encoding encoding) {
  // FNV-1a: a tag that follows the content, so an identical rebuild keeps browsers' copies.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  char tag[48];
  auto e = static_cast<std::size_t>(encoding);
  std::snprintf(tag, sizeof tag, "\"%016llx%s%s\"", static_cast<unsigned long long>(h),
                e ? "-" : "", e ? kTwinSuffix[e] + 1 : "");
  return tag;
}

// type and cache come from the original's name, so app.js.gz sent as a twin of app.js is still
// labelled as JavaScript. bytes must not be null.
Representation makeRepresentation(std::shared_ptr<const std::string> bytes, Encoding encoding,
                                  const std::string& type, const std::string& cache) {
  Representation r;
  r.etag = etagOf(*bytes, encoding);
  r.fields = "Server: vexalo-server\r\nX-Content-Type-Options: nosniff\r\nContent-Type: " + type +
             "\r\nCache-Control: " + cache + "\r\nETag: " + r.etag +
             "\r\nVary: Accept-Encoding\r\n";
  if (encoding != Encoding::kIdentity)
    r.fields += std::string("Content-Encoding: ") +
                kCodingName[static_cast<std::size_t>(encoding)] + "\r\n";
  r.lengthField = "Content-Length: " + std::to_string(bytes->size()) + "\r\n";
  if (bytes->size() >= kSendfileFrom) r.memory = std::make_shared<MemoryFile>(*bytes);
  // Moved last, since the tag, the length and the memory file above all read through bytes.
  r.bytes = std::move(bytes);
  return r;
}

// Gives no stamp for anything but a regular file, which keeps sockets, pipes and devices out of
// the site. Times are joined into nanoseconds so that two writes within one second can still
// differ.
std::optional<FileStamp> stampOf(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  FileStamp s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.mtimeNs = st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec;
  s.ctimeNs = st.st_ctim.tv_sec * 1000000000ll + st.st_ctim.tv_nsec;
  return s;
}

// The whole file, or null when it changed while being read (it is read again later).
std::shared_ptr<const std::string> readWhole(const fs::path& file, const FileStamp& expected) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto out = std::make_shared<std::string>();
  struct stat st {};
  // The stamp is taken from the open descriptor, not the path, so a file replaced since walk() saw
  // it is noticed by its device and inode.
  bool ok = ::fstat(fd, &st) == 0 && stampOf(st) == expected;
  if (ok) {
    out->resize(expected.size);
    std::size_t got = 0;
    while (got < out->size()) {
      auto n = ::read(fd, out->data() + got, out->size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    char extra;
    // Three checks after the loop: all expected bytes came, one more read finds the end of the
    // file, and the stamp is still the same. The last catches a rewrite in place that kept the
    // size. An empty file skips the loop and passes with an empty string.
    ok = got == out->size() && ::read(fd, &extra, 1) == 0 && ::fstat(fd, &st) == 0 &&
         stampOf(st) == expected;
  }
  ::close(fd);
  return ok ? out : nullptr;
}

// A file as walk() met it: the path to open, with a link at its own name already resolved, and the
// stamp the later read must match.
struct Found {
  fs::path real;
  FileStamp stamp;
};

// Works on path components, not on text: "/site/a" against "/site" gives "a", while "/site-old/a"
// gives "../site-old/a" and is outside. Both paths should be canonical, because nothing is looked
// up on disk here.
bool inside(const fs::path& real, const fs::path& root) {
  auto rel = real.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

// Every file of the site by its request path. Names starting with "." are left out, and
// links are followed only to what really lies under root (a linked folder that contains the
// link is not entered again).
void walk(const fs::path& root, const fs::path& folder, const std::string& key,
          std::vector<fs::path>& path, SiteSnapshot& site,
          std::unordered_map<std::string, Found>& found) {
  // path holds the canonical folders from root down to this one, so its size is the depth; the
  // limit bounds the recursion.
  if (path.size() > 32) return;
  std::error_code ec;
  // The error_code forms keep a folder that vanishes or cannot be read from throwing; its
  // remaining entries are simply left out of this load.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    // The key uses the name of the link, not of its target, so a linked file is served under the
    // path where the link stands.
    std::string child = key + (key == "/" ? "" : "/") + name;
    std::error_code e;
    auto link = it->symlink_status(e);
    if (e) continue;
    fs::path real = it->path();
    if (fs::is_symlink(link)) {
      real = fs::canonical(it->path(), e);
      if (e || (real != root && !inside(real, root))) continue;
    }
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      auto canonical = fs::canonical(real, e);
      // A link back to a folder on the current path would recurse without end. Two separate links
      // to one folder are fine: both are entered, under different keys.
      if (e || std::find(path.begin(), path.end(), canonical) != path.end()) continue;
      site.folders.insert(child);
      path.push_back(canonical);
      walk(root, real, child, path, site, found);
      path.pop_back();
      continue;
    }
    if (auto stamp = stampOf(st)) found[child] = {real, *stamp};
  }
}

}  // namespace

namespace {

bool writeAll(int fd, std::string_view bytes) {
  std::size_t put = 0;
  while (put < bytes.size()) {
    auto n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n <= 0) return false;
    put += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

MemoryFile::MemoryFile(std::string_view bytes) {
  // A file of a disk's file system first: the kernel splices its cached pages into a socket
  // in batches, a memory file's one page at a time, which costs a tenth more CPU per large
  // body. Its name is gone as soon as it is open, so nobody can change what it holds. (An
  // O_TMPFILE file, never named, is cached in small pieces and sends a tenth slower.)
  const char* tmp = std::getenv("TMPDIR");
  for (const char* folder : {tmp && *tmp ? tmp : "/var/tmp", "/var/tmp", "/tmp"}) {
    std::string name = std::string(folder) + "/vexalo-site.XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) continue;
    ::unlink(name.c_str());
    if (writeAll(fd, bytes)) return;
    ::close(fd);
  }
  fd = memfd_create("vexalo-site", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return;
  // Sealed: what is sent is what was checked, whatever happens to the file on disk.
  if (!writeAll(fd, bytes) ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    ::close(fd);
    fd = -1;
  }
}

MemoryFile::~MemoryFile() {
  if (fd >= 0) ::close(fd);
}

// Looks at the last extension only and compares case exactly, so "a.HTML" and names without a dot
// get application/octet-stream.
std::string contentTypeFor(std::string_view fileName) {
  static const struct {
    const char* ext;
    const char* type;
  } kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".wasm", "application/wasm"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".txt", "text/plain; charset=utf-8"},
      {".ogg", "audio/ogg"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
      {".ttf", "font/ttf"},
      {".woff2", "font/woff2"},
  };
  auto dot = fileName.rfind('.');
  auto ext = dot == std::string_view::npos ? std::string_view() : fileName.substr(dot);
  for (const auto& t : kTypes)
    if (ext == t.ext) return t.type;
  return "application/octet-stream";
}

std::string cacheControlFor(std::string_view fileName) {
  // A segment of 8 or more lowercase hex digits between two dots.
  for (std::size_t dot = fileName.find('.'); dot != std::string_view::npos;) {
    auto next = fileName.find('.', dot + 1);
    if (next == std::string_view::npos) break;
    auto segment = fileName.substr(dot + 1, next - dot - 1);
    bool hex = segment.size() >= 8;
    for (char c : segment) hex &= (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (hex) return kImmutable;
    dot = next;
  }
  return "no-cache";
}

// Parses the header into one q-value per known coding, then lets the encodings the file really has
// compete. Identity is returned when nothing else qualifies, even if the client refused it, so the
// caller gets a body in any case.
Encoding chooseEncoding(std::string_view value, const SiteFile& file) {
  // -1: not named. Identity is acceptable unless refused, but when unnamed it comes last.
  double qBr = -1, qGzip = -1, qIdentity = -1, qAny = -1;
  while (!value.empty()) {
    auto comma = value.find(',');
    auto item = value.substr(0, comma);
    // The rest is cut off before the item is examined, so every path through the loop moves
    // forward. Empty items, as in "gzip,,br", match no coding and change nothing.
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    auto semi = item.find(';');
    auto coding = trim(item.substr(0, semi));
    double q = 1;
    // semi is an offset into what remains of item, so it is searched again after each prefix is
    // removed. Parameters other than q are passed over.
    while (semi != std::string_view::npos) {
      item.remove_prefix(semi + 1);
      semi = item.find(';');
      auto param = trim(item.substr(0, semi));
      auto eq = param.find('=');
      if (eq != std::string_view::npos && iequals(trim(param.substr(0, eq)), "q")) {
        std::string number(trim(param.substr(eq + 1)));
        char* end = nullptr;
        q = std::strtod(number.c_str(), &end);
        if (end == number.c_str() || q < 0 || q > 1) q = 0;  // malformed: not acceptable
      }
    }
    if (iequals(coding, "br"))
      qBr = q;
    else if (iequals(coding, "gzip") || iequals(coding, "x-gzip"))
      qGzip = q;
    else if (iequals(coding, "identity"))
      qIdentity = q;
    else if (coding == "*")
      qAny = q;
  }
  // A coding that was not named takes the value of "*", and without "*" counts as refused. With
  // "*;q=0.5, gzip;q=0", brotli gets 0.5 and gzip stays at 0.
  auto named = [&](double q) { return q >= 0 ? q : (qAny >= 0 ? qAny : 0); };
  Encoding best = Encoding::kIdentity;
  // Unnamed identity gets a tiny value rather than 0, so it loses to any ordinary positive q.
  // Named identity keeps its own: with "identity;q=1, gzip;q=0.5" the plain file is sent.
  double bestQ = qIdentity >= 0 ? qIdentity : 1e-9;
  auto consider = [&](Encoding e, double q) {
    if (file[e].bytes && q > 0 && q >= bestQ) {
      best = e;
      bestQ = q;
    }
  };
  // The order matters because ">=" lets a later candidate win a tie. For "gzip, br" gzip first
  // beats 1e-9 with 1, then brotli takes over with 1 >= 1.
  consider(Encoding::kGzip, named(qGzip));
  consider(Encoding::kBrotli, named(qBr));
  return best;
}

bool twinMatches(Encoding encoding, std::string_view twin, std::string_view original) {
  // Decompressed piece by piece and compared as it comes, never past the original's size:
  // a twin that would unpack to gigabytes costs nothing.
  unsigned char out[65536];
  std::size_t at = 0;
  // at never passes original.size(), so the subtraction cannot wrap. The size test comes first and
  // ends the work at the first piece that is too long.
  auto compare = [&](std::size_t n) {
    if (n > original.size() - at || original.compare(at, n, {reinterpret_cast<char*>(out), n}))
      return false;
    at += n;
    return true;
  };
  if (encoding == Encoding::kGzip) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip header and check the trailer, not a
    // raw or zlib stream.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(twin.data()));
    z.avail_in = static_cast<uInt>(twin.size());
    // avail_in is narrower than size_t, so a twin whose length does not fit is rejected before its
    // truncated count is used.
    bool ok = twin.size() <= UINT32_MAX;
    int rc = Z_OK;
    while (ok && rc == Z_OK) {
      z.next_out = out;
      z.avail_out = sizeof out;
      rc = inflate(&z, Z_NO_FLUSH);
      ok = (rc == Z_OK || rc == Z_STREAM_END) && compare(sizeof out - z.avail_out);
      // Input used up with room left in the buffer means the stream stopped before its end. A full
      // buffer is different: zlib may still hold output, so the loop goes round again.
      if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) ok = false;  // cut short
    }
    inflateEnd(&z);
    // The size check rejects a twin that is a correct but shorter beginning of the original;
    // avail_in rejects bytes left over after the gzip stream.
    return ok && rc == Z_STREAM_END && z.avail_in == 0 && at == original.size();
  }
  if (encoding == Encoding::kBrotli) {
    auto* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return false;
    auto next_in = reinterpret_cast<const std::uint8_t*>(twin.data());
    std::size_t avail_in = twin.size();
    bool ok = true;
    BrotliDecoderResult rc = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // All input is handed over at once, so a result asking for more input means a cut-off twin; it
    // ends the loop and fails the SUCCESS test below.
    while (ok && rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      std::uint8_t* next_out = out;
      std::size_t avail_out = sizeof out;
      rc =
          BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      ok = compare(sizeof out - avail_out);
    }
    BrotliDecoderDestroyInstance(state);
    return ok && rc == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0 && at == original.size();
  }
  return false;
}

// Works on the snapshot only. The result shares ownership of the file, so it stays usable after
// the site has been read again.
SiteLookup findSiteFile(const SiteSnapshot& site, std::string_view path) {
  SiteLookup out;
  std::string decoded;
  if (path.empty() || path.front() != '/' || !decodePath(path, decoded)) {
    out.result = SiteLookup::Result::kRefused;
    return out;
  }
  // Walk the segments ourselves: a ".." anywhere (also once decoded from %2e%2e or hidden
  // behind %2f) is refused outright instead of being "normalised" into something else.
  std::string key;
  // These views point into decoded, which must stay unchanged until location has been built.
  std::vector<std::string_view> segments;
  std::string_view rest = decoded;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto segment = rest.substr(0, slash);
    if (segment == ".." || segment.find('\\') != std::string_view::npos) {
      out.result = SiteLookup::Result::kRefused;
      return out;
    }
    // Empty and "." segments vanish, so "/icons//./a.png" looks up "/icons/a.png". For "/" the key
    // stays empty.
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // decoded has at least its leading slash here, so back() is valid.
  bool wantsFolder = decoded.back() == '/';
  std::string folder = key.empty() ? "/" : key;
  if (wantsFolder) {
    // A trailing slash asks for a folder: "/icons/" looks up "/icons/index.html" and "/" looks up
    // "/index.html". "/index.html/" names no folder and is not found, and neither is a folder
    // without an index page.
    if (!site.folders.count(folder)) return out;
    key += "/index.html";
  } else if (!site.files.count(key) && site.folders.count(folder)) {
    // "/icons" is sent to "/icons/" because relative links in its index page would otherwise
    // resolve against the parent folder.
    out.result = SiteLookup::Result::kRedirect;
    // Built from the checked segments, so "//host" can never become an off-site redirect.
    out.location = "/";
    for (auto part : segments) out.location += formEncode(part) + "/";
    return out;
  }
  auto it = site.files.find(key);
  if (it == site.files.end()) return out;
  out.file = it->second;
  out.result = SiteLookup::Result::kFound;
  return out;
}

std::shared_ptr<const SiteSnapshot> loadSite(const fs::path& root, const SiteSnapshot* previous,
                                             bool* unsettled, bool immutable) {
  auto site = std::make_shared<SiteSnapshot>();
  site->folders.insert("/");
  std::unordered_map<std::string, Found> found;
  std::vector<fs::path> path{root};
  walk(root, root, "/", path, *site, found);

  // Each file's bytes, read once even when the file is also another file's twin, and taken
  // over from the previous snapshot when the file is unchanged.
  std::unordered_map<std::string, std::shared_ptr<const std::string>> read;
  auto bytesOf = [&](const std::string& key) -> std::shared_ptr<const std::string> {
    if (auto it = read.find(key); it != read.end()) return it->second;
    const auto& f = found.at(key);
    std::shared_ptr<const std::string> bytes;
    if (previous)
      if (auto it = previous->files.find(key);
          it != previous->files.end() && it->second->stamp == f.stamp)
        bytes = (*it->second)[Encoding::kIdentity].bytes;
    if (!bytes) bytes = readWhole(f.real, f.stamp);
    if (!bytes && unsettled) *unsettled = true;
    return read[key] = bytes;
  };

  for (const auto& [key, f] : found) {
    std::array<FileStamp, kEncodings> twinStamps{};
    for (std::size_t e = 1; e < kEncodings; ++e)
      if (auto it = found.find(key + kTwinSuffix[e]); it != found.end())
        twinStamps[e] = it->second.stamp;
    const SiteFile* before = nullptr;
    if (previous)
      if (auto it = previous->files.find(key); it != previous->files.end())
        before = it->second.get();
    if (before && before->stamp == f.stamp && before->twinStamps == twinStamps) {
      site->files[key] = previous->files.at(key);
      site->bytes += f.stamp.size;
      continue;
    }
    auto bytes = bytesOf(key);
    if (!bytes) {  // changing right now: keep what was served so far, if anything
      if (before) site->files[key] = previous->files.at(key);
      continue;
    }
    auto file = std::make_shared<SiteFile>();
    file->stamp = f.stamp;
    file->twinStamps = twinStamps;
    auto name = std::string_view(key).substr(key.rfind('/') + 1);
    auto type = contentTypeFor(name);
    auto cache = immutable ? std::string(kImmutable) : cacheControlFor(name);
    file->encodings[0] = makeRepresentation(bytes, Encoding::kIdentity, type, cache);
    for (std::size_t e = 1; e < kEncodings; ++e) {
      if (twinStamps[e] == FileStamp{}) continue;
      auto twin = bytesOf(key + kTwinSuffix[e]);
      auto encoding = static_cast<Encoding>(e);
      // Only ever the twin of these exact bytes: a stale one is left aside.
      if (twin && twinMatches(encoding, *twin, *bytes))
        file->encodings[e] = makeRepresentation(twin, encoding, type, cache);
    }
    site->bytes += bytes->size();
    site->files[key] = std::move(file);
  }
  return site;
}

StaticSite::StaticSite(fs::path root) : root_(std::move(root)) {
  current_ = loadSite(root_, nullptr, nullptr);
  logLine("static files: " + std::to_string(current_->files.size()) + " from " + root_.string() +
          ", " + std::to_string(current_->bytes / 1024) + " KB in memory");
  // Without inotify (or past its watch limit) changes are still found by the regular look.
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  if (inotify_ >= 0) watchFolders(*current_);
  watcher_ = std::thread([this] { watch(); });
}

StaticSite::~StaticSite() {
  // The write makes wake_ readable and ends poll() at once. The descriptors are closed only after
  // join(), while no thread can still be using them. A load in progress is finished first, so
  // destruction may wait for it.
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
  watcher_.join();
  ::close(wake_);
  if (inotify_ >= 0) ::close(inotify_);
}

// The lock covers just the copy of the pointer. Take one snapshot per request and keep it, so that
// lookup and body come from the same picture of the folder.
std::shared_ptr<const SiteSnapshot> StaticSite::snapshot() const {
  std::lock_guard lock(mutex_);
  return current_;
}

// Called again after every load, so new folders are watched from then on. The leading slash is
// dropped because joining a path with an absolute one would discard root_.
void StaticSite::watchFolders(const SiteSnapshot& site) {
  constexpr std::uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                  IN_DELETE | IN_ATTRIB | IN_MODIFY | IN_DELETE_SELF |
                                  IN_MOVE_SELF | IN_ONLYDIR;
  for (const auto& folder : site.folders)  // watching a folder twice is a no-op
    inotify_add_watch(inotify_, (root_ / std::string_view(folder).substr(1)).c_str(), kMask);
}

void StaticSite::watch() {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  // Read again 50 ms after the last change (a build writes many files in a row), at the
  // latest 500 ms after the first, and every 2 s in any case.
  constexpr milliseconds kQuiet{50}, kLongest{500}, kLook{2000};
  auto nextLook = Clock::now() + kLook;
  std::optional<Clock::time_point> first, last;
  for (;;) {
    auto now = Clock::now();
    auto due = nextLook;
    // Each change pushes the quiet deadline back, up to the cap. Changes at 0, 30 and 60 ms give a
    // load at 110 ms; a change every 40 ms without pause gives one at 500 ms.
    if (first) due = std::min<Clock::time_point>({due, *last + kQuiet, *first + kLongest});
    auto wait = std::chrono::duration_cast<milliseconds>(due - now).count();
    pollfd fds[2] = {{wake_, POLLIN, 0}, {inotify_, POLLIN, 0}};
    // Without inotify only wake_ is polled, and revents of the second entry stays 0 from its
    // initialiser.
    int n = ::poll(fds, inotify_ >= 0 ? 2 : 1, static_cast<int>(std::max<long long>(wait, 0)));
    if (n > 0 && (fds[0].revents & POLLIN)) return;
    if (n > 0 && (fds[1].revents & POLLIN)) {
      alignas(inotify_event) char buf[8192];
      // Empties the queue; the descriptor is non-blocking, so read() fails once nothing is left.
      // The events' contents do not matter, since any of them leads to a fresh look at the whole
      // folder.
      while (::read(inotify_, buf, sizeof buf) > 0) {
      }
      last = Clock::now();
      if (!first) first = last;
      continue;
    }
    now = Clock::now();
    // The wait was rounded down to whole milliseconds, so poll() can return slightly before the
    // deadline; another round waits out the rest.
    if (now < due) continue;
    bool unsettled = false;
    auto before = snapshot();
    // Loading runs without the lock, so requests go on being served from the old snapshot
    // meanwhile. This thread alone replaces current_ after construction, so before is still the
    // current one at the swap.
    auto next = loadSite(root_, before.get(), &unsettled);
    if (inotify_ >= 0) watchFolders(*next);
    // The counts reveal removed files, and the loop below finds new or rebuilt ones by their
    // pointers. Without a difference the old snapshot stays in place.
    bool changed = next->files.size() != before->files.size() || next->folders != before->folders;
    for (const auto& [key, file] : next->files)
      if (auto it = before->files.find(key); it == before->files.end() || it->second != file)
        changed = true;
    if (changed) {
      std::lock_guard lock(mutex_);
      current_ = next;
    }
    first.reset();
    last.reset();
    // Setting both times makes the next load due after the 50 ms quiet period instead of the 2 s
    // look.
    if (unsettled) first = last = Clock::now();  // a file was mid-write: look again soon
    nextLook = Clock::now() + kLook;
  }
}

}  // namespace vexalo::server
