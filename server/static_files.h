// The web game's files: which file a request path names, and how it is labelled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vexalo::server {

struct StaticFile {
  enum class Result { kFound, kNotFound, kRefused, kRedirect };
  Result result = Result::kNotFound;
  std::filesystem::path file;  // kFound
  std::string content_type;    // kFound
  std::uint64_t size = 0;      // kFound
  std::string etag;            // kFound
  std::string location;        // kRedirect: the folder's path with its trailing slash
};

// root must be canonical. path is the request target without its query. A path that is not
// well-formed, climbs with "..", or resolves (through links) outside root is refused.
StaticFile find_static_file(const std::filesystem::path& root, std::string_view path);

std::string content_type_for(const std::filesystem::path& file);

// The gzip twin of a found file (FILE.gz beside it, also under root), labelled like the file it
// stands for; kNotFound when there is none.
StaticFile gzip_twin(const std::filesystem::path& root, const StaticFile& found);

// Whether an Accept-Encoding value allows gzip (and does not refuse it with q=0).
bool accepts_gzip(std::string_view accept_encoding);

}  // namespace vexalo::server
