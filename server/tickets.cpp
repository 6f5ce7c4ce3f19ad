#include "server/tickets.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/runtime/reasons.h"

namespace vexalo::server {

namespace {

uint64_t randomWord() {
  unsigned char b[8];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random bytes for a ticket");
  uint64_t v = 0;
  for (unsigned char c : b) v = v << 8 | c;
  return v;
}

std::string hex(uint64_t v) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[size_t(i)] = kHex[v & 15];
  return s;
}

std::string seconds(int64_t ms) {
  return std::to_string((ms + 999) / 1000);
}

}  // namespace

TicketBook::TicketBook(std::string secret, std::chrono::milliseconds lifetime,
                       std::chrono::milliseconds slack)
    : secret_(std::move(secret)), lifetimeMs_(lifetime.count()), slackMs_(slack.count()) {
  if (secret_.empty()) throw std::runtime_error("the ticket secret is empty");
}

int64_t TicketBook::nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string TicketBook::mac(const Ticket& t) const {
  const std::string body = t.body();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), secret_.data(), int(secret_.size()),
       reinterpret_cast<const unsigned char*>(body.data()), body.size(), out, &n);
  return std::string(reinterpret_cast<const char*>(out), Ticket::kMacBytes);
}

std::string TicketBook::issue(int64_t nowMs) const {
  Ticket t;
  t.id = randomWord();
  t.seed = randomWord();
  t.issuedMs = nowMs;
  t.mac = mac(t);
  return t.text();
}

TicketCheck TicketBook::check(const std::string& text, int64_t gameMs, int64_t nowMs) const {
  auto t = Ticket::read(text);
  if (!t) return {vx::reason("ticketUnreadable"), {}};
  const std::string want = mac(*t);
  if (CRYPTO_memcmp(want.data(), t->mac.data(), want.size()) != 0)
    return {vx::reason("ticketOfAnother"), {}};
  const int64_t since = nowMs - t->issuedMs;
  if (since > lifetimeMs_) return {vx::reason("ticketExpired"), {}};
  if (gameMs > since + slackMs_)
    return {vx::reason("ticketTooRecent", {{"s", seconds(std::max<int64_t>(since, 0))}}), {}};
  return {{}, "ticket:" + hex(t->id)};
}

std::string ticketSecret(const std::optional<std::string>& value,
                         const std::filesystem::path& file) {
  if (value) {
    if (value->empty()) throw std::runtime_error("VEXALO_TICKET_SECRET is set but empty");
    return *value;
  }
  // Made once, atomically: of two servers starting at once on one folder, one makes it and
  // the other reads it.
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    unsigned char b[32];
    const bool ok = RAND_bytes(b, sizeof b) == 1;
    const std::string tmp = ok ? std::string(reinterpret_cast<const char*>(b), sizeof b) : "";
    const std::string text = vx::base64url(tmp);
    const bool written =
        ok && ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
      std::filesystem::remove(file, ec);
      throw std::runtime_error("cannot write the ticket secret " + file.string());
    }
    return text;
  }
  // Another server may be writing it this moment: a few short tries.
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string secret = ss.str();
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    if (in && !secret.empty()) return secret;
    ::usleep(50000);
  }
  throw std::runtime_error("cannot read the ticket secret " + file.string());
}

}  // namespace vexalo::server
