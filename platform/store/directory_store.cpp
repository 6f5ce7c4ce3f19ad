/*
 * Holds a store's entries in a map and mirrors them to one text file. Opening a store picks the
 * file from its name and replaces the map with the decoded content. Reads and changes then touch
 * the map alone, until a flush encodes the whole map and swaps the new file in for the old.
 */
#include "platform/store/directory_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vx {

std::string DirectoryStore::encode(const std::map<std::string, std::string>& values) {
  // With newline and "=" escaped, the first raw "=" in a line always ends the key: key "a=b" with
  // value "c" is written as a\eb=c.
  auto esc = [](const std::string& s) {
    std::string o;
    for (char c : s) {
      if (c == '\\')
        o += "\\\\";
      else if (c == '\n')
        o += "\\n";
      else if (c == '=')
        o += "\\e";
      else
        o += c;
    }
    return o;
  };
  std::string out;
  for (auto& [k, v] : values) out += esc(k) + "=" + esc(v) + "\n";
  return out;
}

std::map<std::string, std::string> DirectoryStore::decode(const std::string& text) {
  auto unesc = [](const std::string& s) {
    std::string o;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 1 < s.size()) {
        char n = s[++i];
        // Any other escaped character stands for itself, which turns a doubled backslash back into
        // one.
        o += n == 'n' ? '\n' : n == 'e' ? '=' : n;
      } else {
        o += s[i];
      }
    }
    return o;
  };
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;  // a damaged line is skipped, not fatal
    // Splitting comes before unescaping, so an "=" restored from \e is not taken for the
    // separator. The last of repeated keys wins.
    out[unesc(line.substr(0, eq))] = unesc(line.substr(eq + 1));
  }
  return out;
}

std::filesystem::path DirectoryStore::file() const {
  return dir_ / (name_ + ".store");
}

void DirectoryStore::open(const std::string& name) {
  // Store names are ours ("IpSalvo"); anything else could not become a path outside the folder.
  name_.clear();
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') name_ += c;
  if (name_.empty()) name_ = "store";
  // A file that cannot be opened yields empty text, so the store starts empty.
  std::ifstream in(file(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  values_ = decode(ss.str());
}

std::optional<std::string> DirectoryStore::get(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool DirectoryStore::flush() {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  const std::string data = encode(values_);
  const std::filesystem::path tmp = file().string() + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  // A write may take only part of the data, so the loop resumes at the offset reached.
  for (size_t off = 0; ok && off < data.size();) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    off += n > 0 ? size_t(n) : 0;
  }
  ok = ok && ::fsync(fd) == 0;
  // Closing comes first in the expression so that it also happens after a failed write.
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), file().c_str()) != 0) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace vx
