#include "platform/runtime/run_record.h"

#include "platform/runtime/reasons.h"

namespace vx {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr int kMaxSlot = 9;        // fingers at once
constexpr uint64_t kMsSlots = 34;  // a frame lasts 33.3 ms: a time is frames * 34 + ms
constexpr int kMaxPathBytes = 200;
constexpr int kMaxTypedBytes = 400;
constexpr int kMaxTicketBytes = 200;
constexpr int64_t kMaxPoint = 1 << 20;  // half pixels, far off the stage either way

// Seven bits a byte, lowest first, the top bit set on all but the last: 300 becomes 0xAC 0x02.
void putVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out += char(uint8_t(v) | 0x80);
    v >>= 7;
  }
  out += char(v);
}
// Folds the sign into the lowest bit so that small negatives stay short: 0, -1, 1, -2 become 0, 1,
// 2, 3.
uint64_t zigzag(int64_t v) {
  return (uint64_t(v) << 1) ^ uint64_t(v >> 63);
}
int64_t unzigzag(uint64_t v) {
  return int64_t(v >> 1) ^ -int64_t(v & 1);
}
void putString(std::string& out, const std::string& s) {
  putVarint(out, s.size());
  out += s;
}

bool pointed(RunKind k) {
  return k != RunKind::Other;
}
// Only these kinds may be joined into a run under one head byte.
bool movement(RunKind k) {
  return k == RunKind::FingerMove || k == RunKind::TouchMove;
}
// The kinds whose position is measured from the last one of any slot; the others start from their
// own slot's.
bool downward(RunKind k) {
  return k == RunKind::FingerDown || k == RunKind::TouchBegin || k == RunKind::Hover;
}

// Reads what encode() wrote; every read checks that the bytes are there.
class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}
  bool byte(uint8_t& v) {
    if (at_ >= b_.size()) return false;
    v = uint8_t(b_[at_++]);
    return true;
  }
  bool varint(uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      uint8_t c;
      if (!byte(c)) return false;
      v |= uint64_t(c & 0x7f) << shift;
      if (!(c & 0x80)) return true;
    }
    // Ten bytes cover 64 bits; a tenth that still asks for more is refused.
    return false;
  }
  bool small(int& v, uint64_t max) {
    uint64_t u;
    if (!varint(u) || u > max) return false;
    v = int(u);
    return true;
  }
  // The limit is exclusive on both sides.
  bool signedSmall(int64_t& v, int64_t limit) {
    uint64_t u;
    if (!varint(u)) return false;
    v = unzigzag(u);
    return v > -limit && v < limit;
  }
  bool string(std::string& s, size_t max) {
    uint64_t n;
    // Comparing with what is left, rather than adding n to at_, cannot overflow whatever n the
    // bytes claim.
    if (!varint(n) || n > max || n > b_.size() - at_) return false;
    s = std::string(b_.substr(at_, n));
    at_ += n;
    return true;
  }
  size_t at() const { return at_; }
  bool done() const { return at_ == b_.size(); }

 private:
  std::string_view b_;
  size_t at_ = 0;
};

}  // namespace

std::string buildIdText(const BuildId& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : id) s += kHex[b >> 4], s += kHex[b & 15];
  return s;
}

std::string base64url(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  uint32_t acc = 0;
  int bits = 0;
  // Fewer than 6 bits wait between bytes, so older bits shifted off the top of acc have already
  // been written. One byte 0x41 gives 010000 and 01, the latter filled up with zeros: "QQ", with
  // no padding sign.
  for (unsigned char c : bytes) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 63];
    }
  }
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
  return out;
}

std::optional<std::string> unbase64url(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '-'             ? 62
            : c == '_'             ? 63
                                   : -1;
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xff);
    }
  }
  // What is left over must be the zero bits of the last character, less than a byte.
  if (bits >= 6 || (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::string encodeRun(const RunRecord& run) {
  std::string out;
  out += char(RunRecord::kVersion);
  for (uint8_t b : run.build) out += char(b);
  putVarint(out, run.seed);
  putVarint(out, run.events.size());
  std::array<int64_t, kMaxSlot + 1> lastX{}, lastY{};
  int64_t anyX = 0, anyY = 0;
  auto when = [&](const RunEvent& e) { putVarint(out, e.frames * kMsSlots + uint64_t(e.ms)); };
  const auto& ev = run.events;
  for (size_t i = 0; i < ev.size(); ++i) {
    const RunEvent& e = ev[i];
    if (!pointed(e.kind)) {
      out += char(uint8_t(e.kind) | uint8_t(uint8_t(e.other) << 3));
      when(e);
      if (e.other == RunOther::Text) putString(out, e.path), putString(out, e.text);
      if (e.other == RunOther::Pause) putVarint(out, uint64_t(e.shiftMs));
      if (e.other == RunOther::Ticket) putString(out, e.text);
      continue;
    }
    const int slot = std::min(e.slot, kMaxSlot);
    uint8_t head = uint8_t(uint8_t(e.kind) | std::min(slot, 3) << 3);
    // A finger moving: the moves that follow it, of the same finger, go in one run.
    size_t n = 1;
    if (movement(e.kind))
      while (i + n < ev.size() && ev[i + n].kind == e.kind && ev[i + n].slot == e.slot) ++n;
    const int64_t fromX = downward(e.kind) ? anyX : lastX[slot];
    const int64_t fromY = downward(e.kind) ? anyY : lastY[slot];
    const bool same = n == 1 && e.hx == fromX && e.hy == fromY;
    if (same) head |= 0x20;
    if (n > 1) head |= 0x40;
    out += char(head);
    if (slot >= 3) putVarint(out, uint64_t(slot - 3));
    if (n > 1) putVarint(out, n - 2);
    for (size_t k = 0; k < n; ++k) {
      const RunEvent& m = ev[i + k];
      when(m);
      if (!same) {
        putVarint(out, zigzag(m.hx - (k ? lastX[slot] : fromX)));
        putVarint(out, zigzag(m.hy - (k ? lastY[slot] : fromY)));
      }
      lastX[slot] = anyX = m.hx;
      lastY[slot] = anyY = m.hy;
    }
    i += n - 1;
  }
  putVarint(out, run.endFrames * kMsSlots + uint64_t(run.endMs));
  putVarint(out, run.draws.size());
  uint64_t lastIndex = 0;
  for (const ForcedDraw& d : run.draws) {
    putVarint(out, d.index - lastIndex);
    putVarint(out, zigzag(d.value));
    lastIndex = d.index;
  }
  putVarint(out, run.adAnswers.size());
  uint8_t acc = 0;
  for (size_t i = 0; i < run.adAnswers.size(); ++i) {
    if (run.adAnswers[i]) acc |= uint8_t(1 << (i % 8));
    if (i % 8 == 7) out += char(acc), acc = 0;
  }
  if (run.adAnswers.size() % 8) out += char(acc);
  return base64url(out);
}

// The bytes that the offsets from decodeRun() count into.
std::optional<std::string> runBytes(std::string_view text) {
  return unbase64url(text);
}

std::optional<RunRecord> decodeRun(std::string_view text, std::string& error,
                                   const RunLimits& limits, std::vector<size_t>* offsets,
                                   bool* malformed) {
  bool ignored;
  bool& broken = malformed ? *malformed : ignored;
  broken = false;
  // Past a limit, or of another version: a record, but one that is not played.
  auto refuse = [&](const std::string& why) {
    error = why;
    return std::nullopt;
  };
  // Not a record at all.
  auto bad = [&](const std::string& why) {
    broken = true;
    error = why;
    return std::nullopt;
  };
  if (text.size() > limits.maxTextBytes)
    return refuse(reason("recordTooLarge", {{"n", std::to_string(limits.maxTextBytes)}}));
  auto bytes = unbase64url(text);
  if (!bytes) return bad(reason("notBase64"));
  Reader r(*bytes);
  RunRecord run;
  uint8_t version;
  if (!r.byte(version)) return bad(reason("recordEmpty"));
  if (version != RunRecord::kVersion)
    return refuse(reason("recordVersion", {{"version", std::to_string(version)},
                                           {"expected", std::to_string(RunRecord::kVersion)}}));
  for (uint8_t& b : run.build)
    if (!r.byte(b)) return bad(reason("headerCut"));
  uint64_t count;
  if (!r.varint(run.seed) || !r.varint(count)) return bad(reason("headerCut"));
  if (count > limits.maxEvents) return refuse(reason("tooManyEvents"));
  std::array<int64_t, kMaxSlot + 1> lastX{}, lastY{};
  int64_t anyX = 0, anyY = 0;
  uint64_t frames = 0;
  const std::string truncated = reason("recordCut");
  run.events.reserve(std::min<uint64_t>(count, bytes->size()));  // each takes a byte at least
  if (offsets) offsets->clear();
  auto when = [&](RunEvent& e) {
    uint64_t t;
    if (!r.varint(t)) return false;
    e.frames = t / kMsSlots, e.ms = int(t % kMsSlots);
    return true;
  };
  auto longer = [&](const RunEvent& e) {
    return e.frames > limits.maxFrames || (frames += e.frames) > limits.maxFrames;
  };
  while (run.events.size() < count) {
    uint8_t head;
    if (!r.byte(head)) return bad(truncated);
    RunEvent e;
    e.kind = RunKind(head & 7);
    if (!pointed(e.kind)) {
      const int other = head >> 3;
      if (other > int(RunOther::Ticket)) return bad(truncated);
      e.other = RunOther(other);
      if (!when(e)) return bad(truncated);
      if (longer(e)) return refuse(reason("recordTooLong"));
      if (e.other == RunOther::Text &&
          (!r.string(e.path, kMaxPathBytes) || !r.string(e.text, kMaxTypedBytes)))
        return bad(truncated);
      if (e.other == RunOther::Pause) {
        uint64_t shift;
        if (!r.varint(shift) || shift > (uint64_t(1) << 40)) return bad(truncated);
        e.shiftMs = int64_t(shift);
      }
      if (e.other == RunOther::Ticket && !r.string(e.text, kMaxTicketBytes)) return bad(truncated);
      run.events.push_back(std::move(e));
      if (offsets) offsets->push_back(r.at());
      continue;
    }
    e.slot = head >> 3 & 3;
    if (e.slot == 3) {
      int more;
      if (!r.small(more, kMaxSlot - 3)) return bad(truncated);
      e.slot += more;
    }
    const bool same = head & 0x20;
    uint64_t n = 1;
    if (head & 0x40) {
      if (!movement(e.kind) || same || !r.varint(n) || n > count) return bad(truncated);
      n += 2;
    }
    if (head & 0x80 || run.events.size() + n > count) return bad(truncated);
    for (uint64_t k = 0; k < n; ++k) {
      RunEvent m = e;
      if (!when(m)) return bad(truncated);
      if (longer(m)) return refuse(reason("recordTooLong"));
      int64_t x = k == 0 && downward(m.kind) ? anyX : lastX[m.slot];
      int64_t y = k == 0 && downward(m.kind) ? anyY : lastY[m.slot];
      if (!same) {
        int64_t dx, dy;
        if (!r.signedSmall(dx, 2 * kMaxPoint) || !r.signedSmall(dy, 2 * kMaxPoint))
          return bad(truncated);
        x += dx, y += dy;
        if (x <= -kMaxPoint || x >= kMaxPoint || y <= -kMaxPoint || y >= kMaxPoint)
          return bad(truncated);
      }
      m.hx = int(x), m.hy = int(y);
      lastX[m.slot] = anyX = x;
      lastY[m.slot] = anyY = y;
      run.events.push_back(std::move(m));
      if (offsets) offsets->push_back(r.at());
    }
  }
  RunEvent end;
  if (!when(end)) return bad(truncated);
  if (longer(end)) return refuse(reason("recordTooLong"));
  run.endFrames = end.frames, run.endMs = end.ms;
  uint64_t draws;
  if (!r.varint(draws)) return bad(truncated);
  if (draws > limits.maxDraws) return refuse(reason("tooManyDraws"));
  uint64_t index = 0;
  for (uint64_t i = 0; i < draws; ++i) {
    uint64_t delta, value;
    if (!r.varint(delta) || !r.varint(value)) return bad(truncated);
    if ((i > 0 && delta == 0) || delta > (uint64_t(1) << 40)) return bad(truncated);
    index += delta;
    const int64_t v = unzigzag(value);
    if (v < INT32_MIN || v > INT32_MAX) return bad(truncated);
    run.draws.push_back({index, int(v)});
  }
  uint64_t answers;
  if (!r.varint(answers) || answers > limits.maxEvents * 8) return bad(truncated);
  uint8_t acc = 0;
  for (uint64_t i = 0; i < answers; ++i) {
    if (i % 8 == 0 && !r.byte(acc)) return bad(truncated);
    run.adAnswers.push_back(acc >> (i % 8) & 1);
  }
  if (!r.done()) return bad(reason("bytesPastEnd"));
  if (encodeRun(run) != text) return bad(reason("notCanonical"));
  return run;
}

}  // namespace vx
