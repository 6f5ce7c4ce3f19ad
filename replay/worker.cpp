#include "replay/worker.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include "platform/text/encoding.h"
#include "shell/settings.h"

namespace vexalo {

namespace {

constexpr size_t kMaxFrame = 1 << 20;  // a request holds a record of at most 48 KB

using Fields = std::map<std::string, std::string, std::less<>>;

std::string encode(const Fields& fields) {
  std::string out;
  for (const auto& [key, value] : fields) {
    if (!out.empty()) out += '&';
    out += key + '=' + vx::percentEncode(value, "-_.~");
  }
  return out;
}

std::optional<Fields> decode(std::string_view payload) {
  Fields out;
  for (size_t at = 0; at < payload.size();) {
    size_t amp = payload.find('&', at);
    if (amp == std::string_view::npos) amp = payload.size();
    const std::string_view pair = payload.substr(at, amp - at);
    at = amp + 1;
    const size_t eq = pair.find('=');
    std::string value;
    if (eq == std::string_view::npos || !formDecode(std::string(pair.substr(eq + 1)), value))
      return std::nullopt;
    out[std::string(pair.substr(0, eq))] = std::move(value);
  }
  return out;
}

std::optional<int64_t> number(const Fields& f, std::string_view key) {
  auto it = f.find(key);
  if (it == f.end() || it->second.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(it->second.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return v;
}

std::string text(const Fields& f, std::string_view key) {
  auto it = f.find(key);
  return it == f.end() ? std::string() : it->second;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

}  // namespace

std::string frame(std::string_view payload) {
  return std::to_string(payload.size()) + '\n' + std::string(payload);
}

std::optional<std::string> takeFrame(std::string& buffer, bool& broken) {
  broken = false;
  const size_t nl = buffer.find('\n');
  if (nl == std::string::npos) {
    broken = buffer.size() > 8;
    return std::nullopt;
  }
  size_t length = 0;
  for (size_t i = 0; i < nl; ++i) {
    if (buffer[i] < '0' || buffer[i] > '9' || length > kMaxFrame) {
      broken = true;
      return std::nullopt;
    }
    length = length * 10 + size_t(buffer[i] - '0');
  }
  if (nl == 0 || length > kMaxFrame) {
    broken = true;
    return std::nullopt;
  }
  if (buffer.size() - nl - 1 < length) return std::nullopt;
  std::string payload = buffer.substr(nl + 1, length);
  buffer.erase(0, nl + 1 + length);
  return payload;
}

std::string replayRequest(std::string_view run, const ReplayOptions& o) {
  return encode({{"run", std::string(run)},
                 {"setUp", o.setUp ? "1" : "0"},
                 {"human", o.humanLimits ? "1" : "0"},
                 {"claimed", std::to_string(o.claimedTicks)},
                 {"now", std::to_string(o.nowMs)},
                 {"slack", std::to_string(o.slackMs)}});
}

std::optional<std::pair<std::string, ReplayOptions>> readReplayRequest(std::string_view payload) {
  auto f = decode(payload);
  if (!f || !f->contains("run")) return std::nullopt;
  auto claimed = number(*f, "claimed"), now = number(*f, "now"), slack = number(*f, "slack");
  if (!claimed || !now || !slack) return std::nullopt;
  ReplayOptions o;
  o.setUp = text(*f, "setUp") == "1";
  o.humanLimits = text(*f, "human") == "1";
  o.claimedTicks = *claimed, o.nowMs = *now, o.slackMs = *slack;
  return std::pair{text(*f, "run"), o};
}

std::string replayAnswer(const ReplayResult& r) {
  return encode({{"record", r.record ? "1" : "0"},
                 {"refusal", r.refusal},
                 {"name", r.name},
                 {"score", r.score},
                 {"play", r.play},
                 {"shown", std::to_string(r.shownEvents)},
                 {"scene", r.scene},
                 {"vidas", std::to_string(r.vidas)},
                 {"stopwatch", r.stopwatch},
                 {"ticket", r.ticket}});
}

std::optional<ReplayResult> readReplayAnswer(std::string_view payload) {
  auto f = decode(payload);
  if (!f) return std::nullopt;
  auto shown = number(*f, "shown"), vidas = number(*f, "vidas");
  if (!shown || *shown < 0 || !vidas || !f->contains("record")) return std::nullopt;
  ReplayResult r;
  r.record = text(*f, "record") == "1";
  r.refusal = text(*f, "refusal");
  r.name = text(*f, "name");
  r.score = text(*f, "score");
  r.play = text(*f, "play");
  r.shownEvents = size_t(*shown);
  r.scene = text(*f, "scene");
  r.vidas = int(*vidas);
  r.stopwatch = text(*f, "stopwatch");
  r.ticket = text(*f, "ticket");
  return r;
}

std::string buildGreeting() {
  return encode({{"build", vx::buildIdText(vx::buildId())}});
}

std::string greetedBuild(std::string_view payload) {
  auto f = decode(payload);
  return f ? text(*f, "build") : std::string();
}

int serveReplays(int in, int out) {
  if (!writeAll(out, frame(buildGreeting()))) return 0;
  std::string buffer;
  char chunk[16384];
  for (;;) {
    bool broken = false;
    while (auto payload = takeFrame(buffer, broken)) {
      auto request = readReplayRequest(*payload);
      if (!request) return 2;
      const ReplayResult r = replayRun(request->first, request->second);
      if (!writeAll(out, frame(replayAnswer(r)))) return 0;
    }
    if (broken) return 2;
    const ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    buffer.append(chunk, size_t(n));
  }
}

}  // namespace vexalo
