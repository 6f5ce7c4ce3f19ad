#include "platform/headless/headless.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vx {

void RecordingAudio::startMusic(std::function<std::vector<Pcm>()>, const std::vector<float>& volumes) {
  channel = volumes;
}

void RecordingAudio::setChannelVolume(int ch, float volume) {
  if (ch >= 0 && size_t(ch) < channel.size()) channel[ch] = volume;
}

void RecordingAudio::playSound(const std::string& name, const Pcm& pcm, int times) {
  const int64_t now = clock ? clock() : 0;
  const int64_t length = pcm.sampleRate > 0 ? int64_t(pcm.frames()) * 1'000'000 / pcm.sampleRate : 0;
  playingSounds[name] = now + length * std::max(times, 1);
}

bool RecordingAudio::soundPlaying(const std::string& name) const {
  auto it = playingSounds.find(name);
  return it != playingSounds.end() && (!clock || clock() < it->second);
}

std::optional<std::string> MemoryStore::get(const std::string& key) const {
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

// ---------------------------------------------------------------------------------------------

std::string DirectoryStore::encode(const std::map<std::string, std::string>& values) {
  auto esc = [](const std::string& s) {
    std::string o;
    for (char c : s) {
      if (c == '\\') o += "\\\\";
      else if (c == '\n') o += "\\n";
      else if (c == '=') o += "\\e";
      else o += c;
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
    out[unesc(line.substr(0, eq))] = unesc(line.substr(eq + 1));
  }
  return out;
}

std::filesystem::path DirectoryStore::file() const { return dir_ / (name_ + ".store"); }

void DirectoryStore::open(const std::string& name) {
  // Store names are ours ("IpSalvo"); anything else could not become a path outside the folder.
  name_.clear();
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') name_ += c;
  if (name_.empty()) name_ = "store";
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
  for (size_t off = 0; ok && off < data.size();) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    off += n > 0 ? size_t(n) : 0;
  }
  ok = ok && ::fsync(fd) == 0;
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

// ---------------------------------------------------------------------------------------------

void ScriptedHttp::post(const std::string& url, const std::string& body,
                        std::function<void(const HttpResponse&)> done) {
  sent.push_back({url, body});
  if (!done || mode == Mode::Hold) return;
  pending_.emplace_back(std::move(done),
                        mode == Mode::Answer ? HttpResponse{200, answer} : HttpResponse{0, ""});
}

void ScriptedHttp::deliver() {
  auto ready = std::move(pending_);
  pending_.clear();
  for (auto& [done, response] : ready) done(response);
}

void ScriptedAds::setCallbacks(std::function<void()> received, std::function<void()> failed) {
  received_ = std::move(received);
  failed_ = std::move(failed);
}

void ScriptedAds::load(const std::string&) {
  if (mode == Mode::Unavailable) return;
  ++loads;
  ++pending_;
}

void ScriptedAds::show() {
  if (!ready()) return;
  ++shows;
  loaded_ = false;
}

void ScriptedAds::deliver() {
  if (mode != Mode::Ready && mode != Mode::Fail) return;  // the loads under way stay so
  for (; pending_ > 0; --pending_) {
    if (mode == Mode::Ready) {
      loaded_ = true;
      if (received_) received_();
    } else {
      if (failed_) failed_();
    }
  }
}

}  // namespace vx
