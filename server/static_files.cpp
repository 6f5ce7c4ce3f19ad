#include "server/static_files.h"

#include <cstdlib>

#include <cstdio>
#include <system_error>

#include "server/form.h"

namespace vexalo::server {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding for a path ("+" stays "+"). Refuses bad escapes, NUL and control bytes.
bool decode_path(std::string_view in, std::string& out) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      if (i + 2 >= in.size()) return false;
      int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    out += c;
  }
  return true;
}

}  // namespace

std::string content_type_for(const std::filesystem::path& file) {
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
  auto ext = file.extension().string();
  for (const auto& t : kTypes)
    if (ext == t.ext) return t.type;
  return "application/octet-stream";
}

StaticFile find_static_file(const std::filesystem::path& root, std::string_view path) {
  namespace fs = std::filesystem;
  StaticFile out;
  std::string decoded;
  if (path.empty() || path.front() != '/' || !decode_path(path, decoded)) {
    out.result = StaticFile::Result::kRefused;
    return out;
  }
  // Walk the segments ourselves: a ".." anywhere (also once decoded from %2e%2e or hidden
  // behind %2f) is refused outright instead of being "normalised" into something else.
  fs::path relative;
  std::string_view rest = decoded;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto segment = rest.substr(0, slash);
    if (segment == ".." || segment.find('\\') != std::string_view::npos) {
      out.result = StaticFile::Result::kRefused;
      return out;
    }
    if (!segment.empty() && segment != ".") relative /= fs::path(std::string(segment));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  bool wants_folder = decoded.back() == '/';
  fs::path target = root / relative;
  std::error_code ec;
  if (fs::is_directory(target, ec)) {
    if (!wants_folder) {
      out.result = StaticFile::Result::kRedirect;
      // Built from the checked segments, so "//host" can never become an off-site redirect.
      out.location = "/";
      for (const auto& part : relative) out.location += form_encode(part.string()) + "/";
      return out;
    }
    target /= "index.html";
  }
  auto real = fs::canonical(target, ec);
  if (ec) return out;  // not found
  // Links may point anywhere; only what really lies under the root is served.
  auto inside = real.lexically_relative(root);
  if (inside.empty() || *inside.begin() == "..") {
    out.result = StaticFile::Result::kRefused;
    return out;
  }
  auto status = fs::status(real, ec);
  if (ec || !fs::is_regular_file(status)) return out;
  out.size = fs::file_size(real, ec);
  if (ec) return out;
  auto mtime = fs::last_write_time(real, ec);
  if (ec) return out;
  char tag[64];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(out.size),
                static_cast<unsigned long long>(mtime.time_since_epoch().count()));
  out.etag = tag;
  out.file = real;
  out.content_type = content_type_for(real);
  out.result = StaticFile::Result::kFound;
  return out;
}

StaticFile gzip_twin(const std::filesystem::path& root, const StaticFile& found) {
  namespace fs = std::filesystem;
  StaticFile out;
  if (found.result != StaticFile::Result::kFound) return out;
  std::error_code ec;
  auto real = fs::canonical(found.file.string() + ".gz", ec);
  if (ec) return out;
  auto inside = real.lexically_relative(root);
  if (inside.empty() || *inside.begin() == "..") return out;
  if (!fs::is_regular_file(real, ec)) return out;
  out.size = fs::file_size(real, ec);
  if (ec) return out;
  out.file = real;
  out.content_type = found.content_type;
  // Its own tag: a cache must not answer one encoding's revalidation with the other's.
  out.etag = found.etag.substr(0, found.etag.size() - 1) + "-gz\"";
  out.result = StaticFile::Result::kFound;
  return out;
}

bool accepts_gzip(std::string_view value) {
  // "gzip", "gzip;q=0.5", "deflate, gzip" — but not "gzip;q=0".
  while (!value.empty()) {
    auto comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    auto semi = item.find(';');
    std::string_view coding = item.substr(0, semi);
    while (!coding.empty() && coding.back() == ' ') coding.remove_suffix(1);
    if (coding != "gzip" && coding != "*") continue;
    if (semi == std::string_view::npos) return true;
    std::string_view params = item.substr(semi + 1);
    auto q = params.find("q=");
    if (q == std::string_view::npos) return true;
    return std::strtod(std::string(params.substr(q + 2)).c_str(), nullptr) > 0;
  }
  return false;
}

}  // namespace vexalo::server
