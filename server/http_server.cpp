#include "server/http_server.h"

#include <dirent.h>
#include <linux/filter.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/network_v6.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "platform/runtime/reasons.h"
#include "platform/text/ascii.h"
#include "ranking/answers.h"
#include "server/build_files.h"
#include "server/form.h"
#include "server/log_throttle.h"
#include "server/pages.h"
#include "server/rate_limit.h"
#include "server/static_files.h"
#include "server/verifier.h"
#include "server/verifier_process.h"

namespace vexalo::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Status = http::status;
using vx::iequals;
using vx::trim;

constexpr vx::TrackId kEnglish = vx::trackOf("en");  // what a request that names no track reads

// After refusing a request whose body we did not read, keep reading (and dropping) for a
// moment before closing: closing with unread data makes the kernel send a reset, and the
// client would lose our answer.
constexpr std::chrono::milliseconds kLingerTime{2000};
constexpr std::size_t kLingerBytes = 16 << 20;
// While the server drains, a connection that has not said anything yet has this long left for
// its first request, and a keep-alive one this long for its next: a client that sends at once
// is answered (and the connection closed) instead of meeting a close with its request on the way.
constexpr std::chrono::milliseconds kDrainFirstByte{1000};
constexpr std::chrono::milliseconds kDrainNextRequest{250};

asio::ip::address plainAddress(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a;
}

std::string_view pathOf(std::string_view target) {
  return target.substr(0, target.find('?'));
}

// If-None-Match: "*" or a list of tags, weak ones ("W/...") compared by their opaque part.
bool etagListed(std::string_view list, std::string_view etag) {
  while (!list.empty()) {
    auto comma = list.find(',');
    auto tag = trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
  }
  return false;
}

// Request paths come from strangers: keep log lines on one line and of bounded size.
// Blanks are escaped too unless `blanks` (a reason we wrote, quoted in the line).
std::string loggable(std::string_view text, bool blanks = false) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text.substr(0, 200)) {
    if ((c < 0x21 && !(blanks && c == ' ')) || c >= 0x7F || c == '"' || c == '\\') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > 200) out += "...";
  return out;
}

Route routeOf(std::string_view path) {
  if (path == kSubmitPath) return Route::kSubmit;
  if (path == kFetchPath) return Route::kFetch;
  if (path == kHealthPath) return Route::kHealth;
  if (path == kMetricsPath) return Route::kMetrics;
  return Route::kStatic;
}

// Everything as IPv6, so one kind of network holds both families: 127.0.0.0/8 is
// ::ffff:127.0.0.0/104.
asio::ip::address_v6 asV6(const asio::ip::address& a) {
  return a.is_v6() ? a.to_v6() : asio::ip::make_address_v6(asio::ip::v4_mapped, a.to_v4());
}

// "10.0.0.0/8", "::1" or "fd00::/8"; nullopt for anything else.
std::optional<asio::ip::network_v6> parseNetwork(const std::string& text) {
  auto slash = text.find('/');
  beast::error_code ec;
  auto address = asio::ip::make_address(text.substr(0, slash), ec);
  if (ec) return std::nullopt;
  unsigned long bits = address.is_v4() ? 32 : 128;
  if (slash != std::string::npos) {
    auto digits = text.substr(slash + 1);
    char* end = nullptr;
    bits = std::strtoul(digits.c_str(), &end, 10);
    if (digits.empty() || *end || bits > (address.is_v4() ? 32u : 128u)) return std::nullopt;
  }
  if (address.is_v4()) bits += 96;
  return asio::ip::network_v6(asV6(address), static_cast<unsigned short>(bits)).canonical();
}

class Session;

}  // namespace

// Submits still being decided, by client address, and the fetches from that address that wait
// for them.
class PendingSubmits {
 public:
  void add(const std::string& address) {
    std::lock_guard lock(mutex_);
    ++byAddress_[address].count;
  }
  void decided(const std::string& address) {
    std::vector<std::function<void()>> wake;
    {
      std::lock_guard lock(mutex_);
      auto it = byAddress_.find(address);
      if (it == byAddress_.end() || --it->second.count > 0) return;
      wake = std::move(it->second.waiting);
      byAddress_.erase(it);
    }
    for (auto& w : wake) w();
  }
  // False when nothing from the address is being decided; else `wake` runs once it is.
  bool wait(const std::string& address, std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    auto it = byAddress_.find(address);
    if (it == byAddress_.end()) return false;
    it->second.waiting.push_back(std::move(wake));
    return true;
  }

 private:
  struct Address {
    int count = 0;
    std::vector<std::function<void()>> waiting;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Address> byAddress_;
};

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  Impl(const std::vector<asio::io_context*>& contexts, const Settings& s, Ranking& r, Verifier& v)
      : contexts(contexts),
        settings(s),
        ranking(r),
        verifier(v),
        limiter(s.submitsPerMinute),
        ticketLimiter(s.ticketsPerMinute),
        acceptor(*contexts.front()),
        retryTimer(*contexts.front()) {}

  std::vector<asio::io_context*> contexts;
  std::size_t nextContext = 0;
  Settings settings;
  Ranking& ranking;
  Verifier& verifier;
  PendingSubmits pending;
  RateLimiter limiter;
  RateLimiter ticketLimiter;
  std::vector<asio::ip::address> trusted;
  std::unique_ptr<StaticSite> site;
  std::unique_ptr<BuildFiles> builds;  // earlier builds' watch files, beside their verifiers
  tcp::acceptor acceptor;
  asio::steady_timer retryTimer;
  Metrics metrics;
  std::vector<asio::ip::network_v6> metricsFrom;
  bool metricsFromAny = false;
  std::atomic<bool> draining{false};  // set under connections.mutex
  std::atomic<std::size_t> inHand{0};
  std::atomic<std::size_t> lingering{0};  // answered, waiting for the client to close
  std::atomic<std::uint64_t> answered{0};

  // Open connections, in all and per address bucket; the idle ones (waiting for a request),
  // longest idle first; and those still sending a request, oldest request first. Every
  // network thread touches them, hence the mutex.
  struct Connections {
    std::mutex mutex;
    std::size_t open = 0;
    std::unordered_map<std::string, unsigned> perBucket;
    std::list<std::weak_ptr<Session>> idle;
    std::list<std::weak_ptr<Session>> reading;
  } connections;
  std::size_t maxConnections = 0;
  LogThrottle acceptLog, refusedLog, evictedLog;

  void accept();
  void adopt(tcp::socket socket);
  bool admit(const asio::ip::address& peer, const std::string& bucket);
  void leave(const std::string& bucket);
  bool metricsAllowed(const std::string& client) const;
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  using Request = http::request<http::string_body>;

  // The connection has been admitted (counted under `bucket`); the session lets it go.
  Session(tcp::socket socket, std::shared_ptr<HttpServer::Impl> server,
          const asio::ip::address& peer, std::string bucket)
      : stream_(std::move(socket)),
        deadline_(stream_.get_executor()),
        server_(std::move(server)),
        buffer_(kMaxHeaderBytes + kMaxBodyBytes),
        peer_(peer),
        bucket_(std::move(bucket)),
        waitTimer_(stream_.get_executor()) {
    beast::error_code ec;
    stream_.socket().set_option(tcp::no_delay(true), ec);
  }

  ~Session() {
    decided();
    release();
    if (lingered_) --server_->lingering;
    {
      std::lock_guard lock(server_->connections.mutex);
      if (idleEntry_) server_->connections.idle.erase(*idleEntry_);
      if (readingEntry_) server_->connections.reading.erase(*readingEntry_);
    }
    server_->leave(bucket_);
  }

  // Closed to make room for a newcomer; it was idle or still sending when chosen.
  void evict() { closeLater(); }
  // The server is stopping: a connection waiting for a request has a short while left.
  void drainIdle() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      bool idle;
      {
        std::lock_guard lock(self->server_->connections.mutex);
        idle = self->idleEntry_.has_value();
      }
      if (!idle) return;
      // The stream's own deadline holds for the read under way; this one cuts it short.
      self->deadline_.expires_after(self->idleWait());
      self->deadline_.async_wait([self](beast::error_code ec) {
        if (ec) return;
        std::lock_guard lock(self->server_->connections.mutex);
        if (self->idleEntry_) self->closeLater();
      });
    });
  }
  using Entry = std::optional<std::list<std::weak_ptr<Session>>::iterator>;
  Entry idleEntry_, readingEntry_;  // under the mutex

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readNext(); });
  }

 private:
  const Settings& settings() const { return server_->settings; }

  // --- reading ---------------------------------------------------------------------------

  void readNext() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxBodyBytes);
    client_.clear();
    language_ = kEnglish;
    if (buffer_.size() > 0) {
      setReading(true);
      return readHeader();
    }
    // Between requests a keep-alive connection may sit idle for a while; the request's own
    // deadline starts with its first byte. A new connection gets less time to say anything.
    stream_.expires_after(idleWait());
    setIdle(true);
    stream_.async_read_some(buffer_.prepare(2048),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->setIdle(false, !ec);
                              if (ec) return self->close();
                              self->buffer_.commit(n);
                              self->readHeader();
                            });
  }

  void readHeader() {
    stream_.expires_after(settings().requestTimeout);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    if (ec) return onReadError(ec);
    const auto& req = parser_->get();
    // From its first line on, a submit is being decided: a fetch from the same address waits.
    if (req.method() == http::verb::post && pathOf(req.target()) == kSubmitPath && !pending_) {
      pending_ = clientAddress();
      server_->pending.add(*pending_);
    }
    if (static_cast<std::size_t>(std::distance(req.begin(), req.end())) > kMaxHeaderFields)
      return refuse(Status::request_header_fields_too_large, vx::reason("tooManyFields"));
    // Chunked bodies have no length we could check up front; our clients never send them.
    if (req.count(http::field::transfer_encoding))
      return refuse(Status::length_required, vx::reason("chunked"));
    auto length = parser_->content_length();
    if (length && *length > kMaxBodyBytes)
      return refuse(Status::payload_too_large, vx::reason("bodyTooLarge"));
    if (!length && req.method() == http::verb::post && pathOf(req.target()) == kSubmitPath)
      return refuse(Status::length_required, vx::reason("noLength"));
    if (parser_->is_done()) return handle();
    auto expect = req.find(http::field::expect);
    if (expect != req.end() && iequals(expect->value(), "100-continue")) {
      continue_.emplace(Status::continue_, req.version());
      return http::async_write(stream_, *continue_,
                               [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (ec) return self->close();
                                 self->readBody();
                               });
    }
    readBody();
  }

  void readBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return self->onReadError(ec);
                       self->handle();
                     });
  }

  void onReadError(beast::error_code ec) {
    if (ec == beast::error::timeout) {
      // The stream has already closed the socket; nothing can be answered any more.
      answered("-", "-", 408, 0, "request timeout, connection closed");
      return close();
    }
    if (ec == http::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
        ec == asio::error::bad_descriptor)
      return close();
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return refuse(Status::request_header_fields_too_large, vx::reason("headerTooLarge"));
    if (ec == http::error::body_limit)
      return refuse(Status::payload_too_large, vx::reason("bodyTooLarge"));
    refuse(Status::bad_request, vx::reason("malformedRequest"));
  }

  // --- answering ---------------------------------------------------------------------------

  const Request& request() const { return parser_->get(); }

  // The address the rate limit counts: the socket's peer, unless that peer is one of our
  // proxies, in which case it is the entry that proxy appended to X-Forwarded-For (the
  // entries left of it are whatever the client chose to send).
  std::string clientAddress() const {
    const auto& trusted = server_->trusted;
    if (std::find(trusted.begin(), trusted.end(), peer_) == trusted.end()) return peer_.to_string();
    std::string_view last;
    for (const auto& f : request()) {
      if (!iequals(f.name_string(), "X-Forwarded-For")) continue;
      std::string_view value = f.value();
      auto comma = value.rfind(',');
      auto entry = trim(comma == std::string_view::npos ? value : value.substr(comma + 1));
      if (!entry.empty()) last = entry;
    }
    beast::error_code ec;
    auto address = asio::ip::make_address(std::string(last), ec);
    if (last.empty() || ec) return peer_.to_string();
    return plainAddress(address).to_string();
  }

  // A stopping server closes every connection after its answer.
  bool keepAlive() const { return request().keep_alive() && !server_->draining; }

  template <class Body>
  void finish(http::response<Body>& res, bool keepAlive) {
    res.set(http::field::server, "vexalo-server");
    res.set("X-Content-Type-Options", "nosniff");
    res.keep_alive(keepAlive && !server_->draining);
  }

  // A submit read in full counts as in hand until it is answered.
  void release() {
    if (inHand_) --server_->inHand;
    inHand_ = false;
  }

  // The access log quotes the reason of a refusal as the body says it, or as `logged` (a reason
  // the client got in other words: the log keeps to English).
  void send(std::shared_ptr<http::response<http::string_body>> res, std::string_view logged = {}) {
    decided();  // whatever this answers, a submit of this connection is decided now
    release();
    bool closeAfter = !res->keep_alive();
    const auto& req = request();
    std::string_view body = res->body();
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    answered(req.method_string(), pathOf(req.target()), res->result_int(), res->body().size(),
             logged.empty() ? body : logged);
    stream_.expires_after(settings().requestTimeout);
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res, closeAfter](
                          beast::error_code ec, std::size_t) { self->afterWrite(ec, closeAfter); });
  }

  void afterWrite(beast::error_code ec, bool closeAfter) {
    if (ec) return close();
    if (closeAfter) return linger();
    readNext();
  }

  std::shared_ptr<http::response<http::string_body>> text(Status status, std::string body) {
    auto res = std::make_shared<http::response<http::string_body>>(status, request().version());
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    res->set(http::field::cache_control, "no-store");
    res->body() = std::move(body);
    if (!res->body().empty()) res->body() += '\n';
    res->prepare_payload();
    finish(*res, request().keep_alive());
    return res;
  }

  // The answer to a HEAD request: the length of the body it would have had, no body.
  static void bodyless(http::response<http::string_body>& res) {
    auto size = res.body().size();
    res.body().clear();
    res.content_length(size);
  }

  // A refusal before the request was read in full: answer, then close the connection, as
  // the rest of what the client sends can no longer be framed.
  void refuse(Status status, std::string why) {
    auto res = text(status, std::move(why));
    res->keep_alive(false);
    send(res);
  }

  // An answer of the submit and ticket routes, which the game's pages on other origins may read:
  // its words (a submit's in the track its game was played in) and, for a client that should come
  // back later, when.
  void answer(Status status, const std::string& words, const char* retryAfter = nullptr) {
    auto res = text(status, vx::tellReason(words, language_));
    if (retryAfter) res->set(http::field::retry_after, retryAfter);
    cors(*res);
    send(res, words);
  }

  // A method the path does not take: which ones it does.
  void wrongMethod(std::string use, const char* allow) {
    auto res = text(Status::method_not_allowed, std::move(use));
    res->set(http::field::allow, allow);
    send(res);
  }

  void cors(http::response<http::string_body>& res) {
    if (settings().corsOrigins.empty()) return;
    res.set(http::field::vary, "Origin");
    if (auto origin = allowedOrigin()) res.set(http::field::access_control_allow_origin, *origin);
  }

  const std::string* allowedOrigin() const {
    auto it = request().find(http::field::origin);
    if (it == request().end()) return nullptr;
    for (const auto& o : settings().corsOrigins)
      if (o == it->value()) return &o;
    return nullptr;
  }

  std::chrono::milliseconds idleWait() const {
    auto wait = served_ ? settings().idleTimeout : settings().firstByteTimeout;
    if (server_->draining) wait = std::min(wait, served_ ? kDrainNextRequest : kDrainFirstByte);
    return wait;
  }

  // Idle while waiting for a request; reading from its first byte until it is read in full.
  void setIdle(bool idle, bool reading = false) {
    if (reading) started_ = std::chrono::steady_clock::now();
    auto& c = server_->connections;
    std::lock_guard lock(c.mutex);
    list(c.idle, idleEntry_, idle);
    list(c.reading, readingEntry_, reading);
  }

  void setReading(bool reading) {
    if (reading) started_ = std::chrono::steady_clock::now();
    auto& c = server_->connections;
    std::lock_guard lock(c.mutex);
    list(c.reading, readingEntry_, reading);
  }

  void list(std::list<std::weak_ptr<Session>>& in, Entry& entry, bool listed) {
    if (listed && !entry) {
      in.push_back(weak_from_this());
      entry = std::prev(in.end());
    } else if (!listed && entry) {
      in.erase(*entry);
      entry.reset();
    }
  }

  // The submit limit's bucket: the client's address, an IPv6 /64 counting as one.
  std::string clientBucket() const {
    beast::error_code ec;
    auto address = asio::ip::make_address(client_, ec);
    return ec ? client_ : addressBucket(address);
  }

  // A browser names the page that makes it submit. Only the game's own pages may: the server's
  // own origin (the scheme and the Host the request was sent to) or a configured game origin.
  // The same host under another scheme is another site: a plain-http page of a host we serve
  // over TLS could be anybody's. Programs that send no Origin (the desktop game, curl) are no
  // browser's visitors and pass.
  bool originAllowed() const {
    auto it = request().find(http::field::origin);
    if (it == request().end() || allowedOrigin()) return true;
    std::string_view origin = it->value();
    auto scheme = origin.find("://");
    auto host = request().find(http::field::host);
    return scheme != std::string_view::npos && host != request().end() &&
           iequals(origin.substr(0, scheme), ownScheme()) &&
           iequals(origin.substr(scheme + 3), host->value());
  }

  // The scheme the request was sent with: ours is plain http, unless one of our proxies says
  // it took the request over another (its X-Forwarded-Proto: the last value, as for the
  // address).
  std::string_view ownScheme() const {
    const auto& trusted = server_->trusted;
    if (std::find(trusted.begin(), trusted.end(), peer_) == trusted.end()) return "http";
    std::string_view scheme = "http";
    for (const auto& f : request()) {
      if (!iequals(f.name_string(), "X-Forwarded-Proto")) continue;
      std::string_view value = f.value();
      auto comma = value.rfind(',');
      auto entry = trim(comma == std::string_view::npos ? value : value.substr(comma + 1));
      if (!entry.empty()) scheme = entry;
    }
    return scheme;
  }

  void handle() {
    const auto& req = request();
    served_ = true;
    setReading(false);
    client_ = clientAddress();
    auto path = pathOf(req.target());
    if (path == kSubmitPath && req.method() == http::verb::post && !inHand_) {
      inHand_ = true;
      ++server_->inHand;
    }
    // HTTP/1.1 names the host in every request, exactly once.
    if (req.version() >= 11 && req.count(http::field::host) != 1)
      return refuse(Status::bad_request, vx::reason("noHost"));
    if (path == kSubmitPath || path == kFetchPath || path == kTicketPath) {
      if (req.method() == http::verb::options) return preflight();
      return path == kSubmitPath ? submit() : path == kFetchPath ? fetch() : ticket();
    }
    // Answered by the server itself, never by a file of the site.
    if (path == kHealthPath) return health();
    if (path == kMetricsPath) return metrics();
    if (path == kRankingPagePath || path == kRunPath || path == kWatchPath) return page(path);
    if (path.starts_with(kBuildFilesPath)) return serveBuildFile(path);
    serveFile(path);
  }

  bool getOrHead() {
    auto method = request().method();
    if (method == http::verb::get || method == http::verb::head) return true;
    wrongMethod("use GET", "GET, HEAD");
    return false;
  }

  // For load balancers: 200 while entries can be stored here, else 503 and why.
  void health() {
    if (!getOrHead()) return;
    bool stopping = server_->draining, up = server_->ranking.healthy();
    auto res = stopping ? text(Status::service_unavailable, "stopping")
               : up     ? text(Status::ok, "ok")
                        : text(Status::service_unavailable, "the database cannot take entries");
    if (request().method() == http::verb::head) bodyless(*res);
    send(res);
  }

  void metrics() {
    if (!getOrHead()) return;
    if (!server_->metricsAllowed(client_))
      return send(text(Status::forbidden, "metrics are for trusted addresses only"));
    Gauges gauges;
    {
      std::lock_guard lock(server_->connections.mutex);
      gauges.openConnections = server_->connections.open;
    }
    gauges.replayQueue = server_->verifier.queued();
    gauges.storeErrors = server_->ranking.storeErrors();
    gauges.healthy = server_->ranking.healthy();
    gauges.draining = server_->draining;
    auto page = server_->metrics.render(gauges, buildIdentity());
    page.pop_back();  // text() ends the body with its own newline
    auto res = text(Status::ok, std::move(page));
    res->set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
    if (request().method() == http::verb::head) bodyless(*res);
    send(res);
  }

  void preflight() {
    auto method = request().find(http::field::access_control_request_method);
    if (!allowedOrigin() || method == request().end() ||
        (method->value() != "POST" && method->value() != "GET"))
      return answer(Status::forbidden, vx::reason("origin"));
    auto res = text(Status::no_content, "");
    cors(*res);
    res->set(http::field::access_control_allow_methods, "POST, GET, OPTIONS");
    res->set(http::field::access_control_allow_headers, "Content-Type");
    res->set(http::field::access_control_max_age, "600");
    send(res);
  }

  void submit() {
    const auto& req = request();
    if (req.method() != http::verb::post)
      return wrongMethod(vx::reason("usePost"), "POST, OPTIONS");
    language_ = submitLanguage(req.body());
    if (auto type = req.find(http::field::content_type); type != req.end()) {
      auto media = trim(type->value().substr(0, type->value().find(';')));
      if (!iequals(media, "application/x-www-form-urlencoded"))
        return answer(Status::unsupported_media_type, vx::reason("formType"));
    }
    if (!originAllowed()) return answer(Status::forbidden, vx::reason("origin"));
    if (!server_->limiter.allow(clientBucket()))
      return answer(Status::too_many_requests, vx::reason("tooManySubmits"), "60");
    auto parsed = parseSubmission(req.body());
    if (!parsed.submission) return answer(Status::bad_request, parsed.error);
    if (!parsed.submission->run && settings().acceptUnproven)
      return store(std::move(*parsed.submission));
    // A worker replays the run; its verdict is handed back to this connection's own thread.
    auto done = [self = shared_from_this()](Submission s, Verdict v) {
      auto executor = self->stream_.get_executor();
      asio::post(executor, [self = std::move(self), s = std::move(s), v = std::move(v)]() mutable {
        self->onVerdict(std::move(s), std::move(v));
      });
    };
    if (!server_->verifier.submit(std::move(*parsed.submission), clientBucket(), std::move(done)))
      busy();
  }

  // A run ticket for a game that starts: its seed and its issue time, signed.
  void ticket() {
    if (request().method() != http::verb::post)
      return wrongMethod(vx::reason("usePost"), "POST, OPTIONS");
    if (!originAllowed()) return answer(Status::forbidden, vx::reason("origin"));
    if (!server_->ticketLimiter.allow(clientBucket()))
      return answer(Status::too_many_requests, vx::reason("tooManyTickets"), "60");
    const TicketBook& book = *server_->verifier.rules().tickets;
    auto res = std::make_shared<http::response<http::string_body>>(Status::ok, request().version());
    res->set(http::field::content_type, "application/x-www-form-urlencoded; charset=utf-8");
    res->set(http::field::cache_control, "no-store");
    const int64_t now = TicketBook::nowMs();
    res->body() = "ticket=" + book.issue(now) + "&expires=" + std::to_string(book.expiresMs(now));
    res->prepare_payload();
    finish(*res, request().keep_alive());
    cors(*res);
    send(res);
  }

  void busy(const std::string& reason = vx::reason("busy")) {
    answer(Status::service_unavailable, reason, "1");
  }

  void onVerdict(Submission submission, Verdict verdict) {
    if (verdict.kind == Verdict::Kind::kNotReplayed) return busy();
    if (verdict.kind == Verdict::Kind::kUnavailable) return busy(verdict.reason);
    server_->metrics.replayed(verdict.took);
    if (verdict.kind == Verdict::Kind::kProven) return store(std::move(submission));
    answer(verdict.kind == Verdict::Kind::kNotARecord ? Status::bad_request
                                                      : Status::unprocessable_entity,
           verdict.reason);
  }

  // The writer thread answers once the entry is on disk; the answer is handed back to this
  // connection's own thread and goes out from there.
  void store(Submission submission) {
    auto done = [self = shared_from_this()](SubmitResult result) {
      auto executor = self->stream_.get_executor();
      asio::post(executor, [self = std::move(self), result] { self->onStored(result); });
    };
    if (!server_->ranking.submit(std::move(submission), client_, std::move(done))) busy();
  }

  // The submit is decided: fetches from its address that waited for it go on.
  void decided() {
    if (pending_) server_->pending.decided(*pending_);
    pending_.reset();
  }

  void onStored(SubmitResult result) {
    switch (result) {
      case SubmitResult::kStored:
        return answer(Status::ok, "stored");
      case SubmitResult::kDuplicate:  // read by the game as ranked: never told in other words
        return answer(Status::unprocessable_entity, kAlreadyRanked);
      case SubmitResult::kRateLimited:
        return answer(Status::too_many_requests, vx::reason("tooManySubmits"), "60");
      case SubmitResult::kUnavailable:
        return answer(Status::service_unavailable, vx::reason("unavailable"), "1");
      case SubmitResult::kFailed:
        return answer(Status::internal_server_error, vx::reason("notStored"));
    }
  }

  void fetch() {
    auto method = request().method();
    if (method != http::verb::post && method != http::verb::get && method != http::verb::head)
      return wrongMethod(vx::reason("usePost"), "POST, GET, HEAD, OPTIONS");
    // A player who has just submitted fetches the ranking at once: the answer waits (a bounded
    // time) until that submit is decided, so that it shows the new entry. Not while the
    // database is slow to answer, though: then the list in memory is all there is to give.
    fetchAnswered_ = false;
    auto go = [self = shared_from_this()] {
      if (self->fetchAnswered_) return;
      self->fetchAnswered_ = true;
      self->waitTimer_.cancel();
      self->answerFetch();
    };
    auto executor = stream_.get_executor();
    if (!server_->ranking.slow() &&
        server_->pending.wait(client_, [executor, go] { asio::post(executor, go); }))
      return awaitSubmit(std::chrono::steady_clock::now() + settings().fetchWait, go);
    answerFetch();
  }

  // Until the submit wakes the fetch, or `until`, or the database turns slow meanwhile (looked
  // at ten times a second).
  template <class Go>
  void awaitSubmit(std::chrono::steady_clock::time_point until, Go go) {
    auto left = until - std::chrono::steady_clock::now();
    waitTimer_.expires_after(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(100)));
    waitTimer_.async_wait([self = shared_from_this(), until, go](beast::error_code ec) {
      if (self->fetchAnswered_ || ec == asio::error::operation_aborted) return;
      if (std::chrono::steady_clock::now() >= until || self->server_->ranking.slow()) return go();
      self->awaitSubmit(until, go);
    });
  }

  void answerFetch() {
    auto method = request().method();
    auto res = std::make_shared<http::response<http::string_body>>(Status::ok, request().version());
    res->set(http::field::content_type, "application/x-www-form-urlencoded; charset=utf-8");
    res->set(http::field::cache_control, "no-store");
    res->body() = *server_->ranking.answer();
    res->prepare_payload();
    if (method == http::verb::head) bodyless(*res);
    finish(*res, request().keep_alive());
    cors(*res);
    send(res);
  }

  // The ranking's web pages, made from the rows of the fetch answer: the list, one row's run,
  // and the page that plays it (the site's watch page, once its run is known to be there).
  void page(std::string_view path) {
    const auto& req = request();
    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return wrongMethod("use GET", "GET, HEAD");
    std::string_view accept;
    if (auto it = req.find(http::field::accept_language); it != req.end()) accept = it->value();
    const auto language = pageLanguage(req.target(), accept);
    const auto board = server_->ranking.board();
    if (path == kRankingPagePath)
      return sendPage(Status::ok, "text/html", rankingPage(*board, language), kRankingPolicy);
    const auto id = queryValue(req.target(), path == kRunPath ? "id" : "run");
    const server::Entry* entry = id ? watchable(*board, *id) : nullptr;
    if (path == kRunPath) {
      if (!entry) return send(text(Status::not_found, "this run is not among the ranking's rows"));
      return sendPage(Status::ok, "application/x-www-form-urlencoded",
                      runAnswer(*board, *entry, watchFiles(recordBuild(entry->run))),
                      kRankingPolicy);
    }
    std::shared_ptr<const SiteFile> watch;
    if (entry && server_->site)
      watch = findSiteFile(*server_->site->snapshot(), std::string("/") + kWatchFile).file;
    if (!watch)
      return sendPage(Status::not_found, "text/html", missingRunPage(language), kRankingPolicy);
    std::string_view acceptEncoding;
    if (auto it = req.find(http::field::accept_encoding); it != req.end())
      acceptEncoding = it->value();
    const Encoding encoding = chooseEncoding(acceptEncoding, *watch);
    sendPage(Status::ok, "text/html", *(*watch)[encoding].bytes, kWatchPolicy, encoding,
             watchPreloads(*entry));
  }

  void sendPage(Status status, std::string_view type, std::string body, const char* policy,
                Encoding encoding = Encoding::kIdentity, const std::string& link = {}) {
    auto res = std::make_shared<http::response<http::string_body>>(status, request().version());
    if (!link.empty()) res->set(http::field::link, link);
    res->set(http::field::content_type, std::string(type) + "; charset=utf-8");
    res->set(http::field::cache_control, "no-cache");
    res->set(http::field::vary, "Accept-Language, Accept-Encoding");
    res->set("Content-Security-Policy", policy);
    res->set("Referrer-Policy", "same-origin");
    if (encoding != Encoding::kIdentity)
      res->set(http::field::content_encoding, encoding == Encoding::kBrotli ? "br" : "gzip");
    res->body() = std::move(body);
    res->prepare_payload();
    if (request().method() == http::verb::head) {
      auto size = res->body().size();
      res->body().clear();
      res->content_length(size);
    }
    finish(*res, request().keep_alive());
    send(res);
  }

  void serveFile(std::string_view path) {
    const auto& req = request();
    if (!server_->site) return send(text(Status::not_found, "not found"));
    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return wrongMethod("use GET", "GET, HEAD");
    auto found = findSiteFile(*server_->site->snapshot(), path);
    using R = SiteLookup::Result;
    if (found.result == R::kRefused) return send(text(Status::forbidden, "path refused"));
    if (found.result == R::kNotFound) return sendFile(nullptr, notFoundAnswer(), 404);
    if (found.result == R::kRedirect) {
      auto res = text(Status::moved_permanently, "");
      res->set(http::field::location, found.location);
      return send(res);
    }
    sendSiteFile(std::move(found.file));
  }

  // The run, and the player of its build (as its watch-code.json names it), asked for beside
  // the watch page's own script rather than after it.
  std::string watchPreloads(const server::Entry& entry) {
    std::string link =
        "<ranking/run?id=" + std::to_string(entry.id) + ">; rel=preload; as=fetch; crossorigin";
    const std::string build = recordBuild(entry.run);
    const auto files = watchFiles(build);
    if (!files) return link;
    std::shared_ptr<const SiteFile> manifest;
    if (auto from = files->empty() ? server_->site->snapshot() : server_->builds->of(build))
      if (auto it = from->files.find(std::string("/") + kWatchCodeFile); it != from->files.end())
        manifest = it->second;
    if (!manifest) return link;
    const std::string player = playerPreloads(*(*manifest)[Encoding::kIdentity].bytes, *files);
    return player.empty() ? link : link + ", " + player;
  }

  // Where the watch page finds the code that plays a run of `build`: the site's own (empty)
  // for the server's build, the build's kept files, or none (nullopt) when they are not kept.
  std::optional<std::string> watchFiles(const std::string& build) {
    if (build.empty() || build == buildIdentity()) return std::string();
    std::string prefix = server_->builds ? server_->builds->watchPrefix(build) : std::string();
    if (prefix.empty()) return std::nullopt;
    return prefix;
  }

  // /builds/<identity>/<name>: a file an earlier build's watch page loads, from that build's
  // folder beside its verifier. The folder is named by the strict identity only, and the name
  // is looked up among the files read from it.
  void serveBuildFile(std::string_view path) {
    if (!getOrHead()) return;
    const BuildFilePath named = parseBuildFilePath(path);
    if (named.build.empty()) return send(text(Status::forbidden, "path refused"));
    std::shared_ptr<const SiteFile> file;
    if (auto files = server_->builds ? server_->builds->of(named.build) : nullptr)
      if (auto it = files->files.find("/" + named.name); it != files->files.end())
        file = it->second;
    if (!file) return sendFile(nullptr, notFoundAnswer(), 404);
    sendSiteFile(std::move(file));
  }

  // A file in the encoding the request accepts, or 304 when the client holds it already.
  void sendSiteFile(std::shared_ptr<const SiteFile> file) {
    const auto& req = request();
    std::string_view accept;
    if (auto enc = req.find(http::field::accept_encoding); enc != req.end()) accept = enc->value();
    const auto& rep = (*file)[chooseEncoding(accept, *file)];
    bool notModified = false;
    if (auto match = req.find(http::field::if_none_match); match != req.end())
      notModified = etagListed(match->value(), rep.etag);
    sendFile(std::move(file), rep, notModified ? 304 : 200);
  }

  // What a path the site does not have gets, made once: scanners and stale pages ask for such
  // paths a lot.
  static const Representation& notFoundAnswer() {
    static const Representation answer = [] {
      Representation r;
      r.bytes = std::make_shared<const std::string>("not found\n");
      r.fields =
          "Server: vexalo-server\r\nX-Content-Type-Options: nosniff\r\n"
          "Content-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n";
      r.lengthField = "Content-Length: " + std::to_string(r.bytes->size()) + "\r\n";
      return r;
    }();
    return answer;
  }

  // The answer's header fields were made when the file was read: status line, fields and
  // body go out in one gathered write.
  // status: 200, 304 (the fields without the body and its length) or 404.
  void sendFile(std::shared_ptr<const SiteFile> file, const Representation& rep, unsigned status) {
    using namespace std::string_view_literals;
    const auto& req = request();
    bool keepAlive = this->keepAlive(), v10 = req.version() == 10;
    bool notModified = status == 304;
    bool body = !notModified && req.method() != http::verb::head;
    answered(req.method_string(), pathOf(req.target()), status, body ? rep.bytes->size() : 0,
             status == 404 ? "not found" : "");
    auto tail = !keepAlive ? "Connection: close\r\n\r\n"sv
                : v10      ? "Connection: keep-alive\r\n\r\n"sv
                           : "\r\n"sv;
    std::array<asio::const_buffer, 6> buffers{
        asio::buffer(v10 ? "HTTP/1.0"sv : "HTTP/1.1"sv),
        asio::buffer(status == 200 ? " 200 OK\r\n"sv
                     : notModified ? " 304 Not Modified\r\n"sv
                                   : " 404 Not Found\r\n"sv),
        asio::buffer(rep.fields),
        asio::buffer(notModified ? std::string_view() : std::string_view(rep.lengthField)),
        asio::buffer(tail),
        asio::buffer(body ? std::string_view(*rep.bytes) : std::string_view())};
    if (body && rep.memory && rep.memory->fd >= 0) {
      std::string head;
      for (std::size_t i = 0; i + 1 < buffers.size(); ++i)
        head.append(static_cast<const char*>(buffers[i].data()), buffers[i].size());
      outgoing_.emplace(Outgoing{std::move(head), 0, 0, rep.bytes->size(), rep.memory,
                                 std::move(file), keepAlive});
      // Once per connection: each call is a system call, and the setting stays.
      if (!std::exchange(nonBlocking_, true)) {
        beast::error_code ec;
        stream_.socket().native_non_blocking(true, ec);
      }
      cork(true);
      return pump();
    }
    stream_.expires_after(settings().requestTimeout);
    asio::async_write(stream_, buffers,
                      [self = shared_from_this(), file = std::move(file), keepAlive](
                          beast::error_code ec, std::size_t) { self->afterWrite(ec, !keepAlive); });
  }

  // A large answer goes out corked, from its header to its body's last byte. sendfile hands
  // the body to the socket in pieces of a pipe's size (64 KiB, not a multiple of a segment),
  // and without the cork the kernel sends what each piece leaves past its last full segment
  // as a small packet of its own: on loopback a third more packets per answer, each one a
  // wake-up of the client and an acknowledgement back. Uncorking sends the last segment.
  void cork(bool on) {
    int value = on;
    setsockopt(stream_.socket().native_handle(), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
  }

  // A large body: the header, then the body's pages straight from memory with sendfile,
  // waiting for room in the socket whenever it is full. The deadline is armed at the first
  // wait: most bodies go out in one call, and a timer set and cancelled per answer costs
  // them two system calls.
  void pump() {
    auto& o = *outgoing_;
    int fd = stream_.socket().native_handle();
    for (;;) {
      ssize_t n = 0;
      bool head = o.headSent < o.head.size();
      if (head)
        n = ::send(fd, o.head.data() + o.headSent, o.head.size() - o.headSent,
                   MSG_DONTWAIT | MSG_NOSIGNAL);
      else if (static_cast<std::size_t>(o.offset) < o.size)
        n = ::sendfile(fd, o.memory->fd, &o.offset, o.size - static_cast<std::size_t>(o.offset));
      else
        break;
      if (n > 0) {
        if (head) o.headSent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!std::exchange(o.deadlineArmed, true)) {
          deadline_.expires_after(settings().requestTimeout);
          deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->close();
          });
        }
        return stream_.socket().async_wait(tcp::socket::wait_write,
                                           [self = shared_from_this()](beast::error_code ec) {
                                             if (ec) return self->close();
                                             self->pump();
                                           });
      }
      if (o.deadlineArmed) deadline_.cancel();
      outgoing_.reset();
      return close();
    }
    bool keepAlive = o.keepAlive;
    cork(false);
    if (o.deadlineArmed) deadline_.cancel();
    outgoing_.reset();
    afterWrite({}, !keepAlive);
  }

  // --- closing -----------------------------------------------------------------------------

  void linger() {
    if (!std::exchange(lingered_, true)) ++server_->lingering;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(
        std::min<std::chrono::milliseconds>(kLingerTime, settings().requestTimeout));
    lingerBuffer_.resize(16384);
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(lingerBuffer_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->lingeredBytes_ += n;
                              if (ec || self->lingeredBytes_ > kLingerBytes) return self->close();
                              self->drain();
                            });
  }

  void closeLater() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

  // Counts the answer and writes its access line: time, method, path, status, client, body
  // bytes, time since the request's first byte, and for a refusal the reason the client got.
  void answered(std::string_view method, std::string_view path, unsigned status, std::size_t bytes,
                std::string_view reason) {
    auto took = std::chrono::steady_clock::now() - started_;
    server_->metrics.request(routeOf(path), status, took);
    ++server_->answered;
    if (!settings().accessLog) return;
    // No bodies, no query strings: player names stay out of the log.
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %zu %.3fms", bytes,
                  std::chrono::duration<double, std::milli>(took).count());
    std::string line = loggable(method);
    line += ' ';
    line += loggable(path);
    line += ' ';
    line += std::to_string(status);
    line += ' ';
    line += client_.empty() ? peer_.to_string() : client_;
    line += numbers;
    if (status >= 400) line += " \"" + loggable(reason, true) + '"';
    logLine(line);
  }

  struct Outgoing {
    std::string head;
    std::size_t headSent;
    off_t offset;
    std::size_t size;
    std::shared_ptr<const MemoryFile> memory;
    std::shared_ptr<const SiteFile> file;  // keeps the bytes alive
    bool keepAlive;
    bool deadlineArmed = false;
  };

  beast::tcp_stream stream_;
  asio::steady_timer deadline_;  // of a sendfile answer, which bypasses the stream's own
  std::optional<Outgoing> outgoing_;
  bool nonBlocking_ = false;  // the socket has been set non-blocking for sendfile
  std::shared_ptr<HttpServer::Impl> server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::empty_body>> continue_;
  asio::ip::address peer_;
  std::string bucket_;
  bool served_ = false;  // a request has been read: idle from now on means keep-alive
  bool inHand_ = false;  // counted in the server's inHand
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::string client_;
  std::vector<char> lingerBuffer_;
  std::size_t lingeredBytes_ = 0;
  bool lingered_ = false;  // counted in the server's lingering
  asio::steady_timer waitTimer_;
  bool fetchAnswered_ = false;
  std::optional<std::string> pending_;  // the address whose submit this connection decides
  vx::TrackId language_ = kEnglish;     // whose words the answer to this request is in
};

}  // namespace

void HttpServer::Impl::accept() {
  acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
    if (ec) {
      // Out of file descriptors and the like: back off instead of spinning; the
      // connections that are open will finish and free some.
      self->acceptLog.note("accept failed: " + ec.message());
      self->retryTimer.expires_after(std::chrono::milliseconds(100));
      self->retryTimer.async_wait([self](beast::error_code e) {
        if (!e) self->accept();
      });
      return;
    }
    self->adopt(std::move(socket));
    self->accept();
  });
}

// Hands the connection to the next network thread. It is accepted on the acceptor's own
// context and moved over by its descriptor, so no pending operation of one context ever
// holds an object of another (which would make their order of destruction matter).
void HttpServer::Impl::adopt(tcp::socket socket) {
  beast::error_code ec;
  auto peer = socket.remote_endpoint(ec);
  if (ec) return;  // gone already
  auto address = plainAddress(peer.address());
  auto bucket = addressBucket(address);
  if (!admit(address, bucket)) {
    metrics.refused();
    socket.close(ec);
    return;
  }
  auto& io = *contexts[nextContext++ % contexts.size()];
  auto protocol = socket.local_endpoint(ec).protocol();
  auto fd = ec ? -1 : socket.release(ec);
  if (!ec && fd >= 0) {
    tcp::socket moved(io);
    moved.assign(protocol, fd, ec);
    if (!ec) {
      std::make_shared<Session>(std::move(moved), shared_from_this(), address, std::move(bucket))
          ->start();
      return;
    }
    ::close(fd);
  }
  leave(bucket);
}

bool HttpServer::Impl::metricsAllowed(const std::string& client) const {
  if (metricsFromAny) return true;
  beast::error_code ec;
  auto address = asio::ip::make_address(client, ec);
  if (ec) return false;
  auto v6 = asV6(address);
  for (const auto& net : metricsFrom)
    if (asio::ip::network_v6(v6, net.prefix_length()).canonical() == net) return true;
  return false;
}

bool HttpServer::Impl::admit(const asio::ip::address& peer, const std::string& bucket) {
  // A proxy speaks for many players: its connections are not capped per address.
  bool proxy = std::find(trusted.begin(), trusted.end(), peer) != trusted.end();
  std::shared_ptr<Session> victim;
  bool full = false, busy = false, slow = false;
  {
    std::lock_guard lock(connections.mutex);
    auto cap = settings.maxConnectionsPerAddress;
    // The first live one of a list; one that is being destroyed right now takes its entry
    // out itself.
    auto pick = [&](std::list<std::weak_ptr<Session>>& from, auto entry) {
      for (auto it = from.begin(); !victim && it != from.end();) {
        victim = it->lock();
        if (!victim) {
          ++it;
          continue;
        }
        ((*victim).*entry).reset();
        it = from.erase(it);
      }
    };
    if (auto it = connections.perBucket.find(bucket);
        !proxy && cap && it != connections.perBucket.end() && it->second >= cap) {
      full = true;
    } else if (connections.open >= maxConnections) {
      // Room is made by the longest idle, else by the one that has been sending its request
      // the longest: a crowd of slow senders cannot hold every slot.
      pick(connections.idle, &Session::idleEntry_);
      if (!victim) {
        pick(connections.reading, &Session::readingEntry_);
        slow = victim != nullptr;
      }
      busy = !victim;
    }
    if (!full && !busy) {
      ++connections.open;
      ++connections.perBucket[bucket];
    }
  }
  if (full)
    refusedLog.note("connection refused: " + bucket + " already has " +
                    std::to_string(settings.maxConnectionsPerAddress) + " open");
  if (busy)
    refusedLog.note("connection refused: all " + std::to_string(maxConnections) +
                    " connections are busy");
  if (victim) {
    evictedLog.note("at " + std::to_string(maxConnections) + " connections: the " +
                    (slow ? "oldest unfinished request's" : "longest idle") +
                    " connection closed for a newcomer");
    metrics.shed();
    victim->evict();
  }
  return !full && !busy;
}

void HttpServer::Impl::leave(const std::string& bucket) {
  std::lock_guard lock(connections.mutex);
  --connections.open;
  if (auto it = connections.perBucket.find(bucket); it != connections.perBucket.end())
    if (--it->second == 0) connections.perBucket.erase(it);
}

tcp::acceptor openListener(asio::io_context& io, const Settings& settings) {
  beast::error_code ec;
  auto address = asio::ip::make_address(settings.bind, ec);
  if (ec) {
    // A host name such as "localhost": take the first address it has.
    tcp::resolver resolver(io);
    auto found = resolver.resolve(settings.bind, "", ec);
    if (ec || found.empty())
      throw std::runtime_error("bind address \"" + settings.bind + "\" is not an IP address" +
                               " or a known host name");
    address = found.begin()->endpoint().address();
  }
  tcp::endpoint endpoint(address, settings.port);
  auto check = [&](const char* what) {
    if (ec)
      throw std::runtime_error(std::string(what) + " " + settings.bind + ":" +
                               std::to_string(settings.port) + ": " + ec.message());
  };
  // The listener shares its port (SO_REUSEPORT) so that the next server can take over; a
  // plain socket tried first tells whether anyone listens there already, which without
  // --take-over is a port taken.
  if (settings.port != 0 && !settings.takeOver) {
    tcp::acceptor probe(io);
    probe.open(endpoint.protocol(), ec);
    check("cannot open");
    probe.set_option(asio::socket_base::reuse_address(true), ec);
    probe.bind(endpoint, ec);
    if (ec == asio::error::address_in_use)
      throw std::runtime_error("cannot bind " + settings.bind + ":" +
                               std::to_string(settings.port) + ": " + ec.message() +
                               " (--take-over replaces a vexalo-server listening there)");
    check("cannot bind");
  }
  tcp::acceptor acceptor(io);
  acceptor.open(endpoint.protocol(), ec);
  check("cannot open");
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  int one = 1;
  if (setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0)
    ec.assign(errno, boost::system::system_category());
  check("cannot share");
  acceptor.bind(endpoint, ec);
  check("cannot bind");
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  check("cannot listen on");
  if (settings.takeOver) {
    // Of the sockets sharing the port, the kernel gives every new connection to the second,
    // which is this one while the server before it drains; once that one has closed its
    // socket, this one is the first and only, and the kernel picks it by itself.
    sock_filter code[] = {{BPF_RET | BPF_K, 0, 0, 1}};
    sock_fprog program{1, code};
    if (setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program,
                   sizeof program) != 0) {
      ec.assign(errno, boost::system::system_category());
      check("cannot take over");
    }
  }
  return acceptor;
}

std::vector<int> otherServersOnPort(const tcp::acceptor& acceptor) {
  beast::error_code ec;
  auto port = acceptor.local_endpoint(ec).port();
  struct stat own {};
  if (ec || fstat(const_cast<tcp::acceptor&>(acceptor).native_handle(), &own) != 0) return {};
  // The inodes of the sockets listening on the port (state 0A), ours left out.
  std::vector<unsigned long> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      char local[64] = {}, state[8] = {};
      unsigned long inode = 0;
      if (std::sscanf(line.c_str(), "%*d: %63s %*s %7s %*s %*s %*s %*s %*s %lu", local, state,
                      &inode) != 3)
        continue;
      auto colon = std::strrchr(local, ':');
      if (!colon || std::strcmp(state, "0A") != 0 || std::strtoul(colon + 1, nullptr, 16) != port ||
          inode == own.st_ino)
        continue;
      inodes.push_back(inode);
    }
  }
  std::vector<int> pids;
  if (inodes.empty()) return pids;
  DIR* proc = opendir("/proc");
  if (!proc) return pids;
  while (auto* entry = readdir(proc)) {
    int pid = std::atoi(entry->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    std::string name;
    std::ifstream(("/proc/" + std::to_string(pid) + "/comm").c_str()) >> name;
    if (name != "vexalo-server") continue;
    std::error_code fsError;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", fsError)) {
      auto target = std::filesystem::read_symlink(fd.path(), fsError).string();
      if (fsError || !target.starts_with("socket:[")) continue;
      auto inode = std::strtoul(target.c_str() + 8, nullptr, 10);
      if (std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) {
        pids.push_back(pid);
        break;
      }
    }
  }
  closedir(proc);
  return pids;
}

HttpServer::HttpServer(const std::vector<asio::io_context*>& contexts, const Settings& settings,
                       tcp::acceptor listener, Ranking& ranking, Verifier& verifier)
    : impl_(std::make_shared<Impl>(contexts, settings, ranking, verifier)) {
  impl_->acceptor = std::move(listener);
  impl_->maxConnections = settings.maxConnections;
  if (!impl_->maxConnections) {
    // Each connection is a descriptor; keep some for the database, the log and the site.
    rlimit limit{};
    std::size_t fds = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? limit.rlim_cur
                          : 1 << 20;
    impl_->maxConnections = fds > 256 ? fds - 128 : fds / 2;
  }
  for (const auto& proxy : settings.trustedProxies) {
    beast::error_code ec;
    auto address = asio::ip::make_address(proxy, ec);
    if (ec) throw std::runtime_error("trusted proxy \"" + proxy + "\" is not an IP address");
    impl_->trusted.push_back(plainAddress(address));
  }
  for (const auto& from : settings.metricsFrom) {
    if (from == "any") {
      impl_->metricsFromAny = true;
      continue;
    }
    auto net = parseNetwork(from);
    if (!net)
      throw std::runtime_error("metrics address \"" + from +
                               "\" is not an IP address, a prefix such as 10.0.0.0/8, or any");
    impl_->metricsFrom.push_back(*net);
  }
  if (settings.staticDir) {
    std::error_code ec;
    auto root = std::filesystem::canonical(*settings.staticDir, ec);
    if (ec || !std::filesystem::is_directory(root))
      throw std::runtime_error("static folder " + settings.staticDir->string() +
                               " is not a folder");
    impl_->site = std::make_unique<StaticSite>(root);
  }
  if (!settings.verifiersDir.empty())
    impl_->builds = std::make_unique<BuildFiles>(settings.verifiersDir);
}

HttpServer::~HttpServer() = default;

tcp::endpoint HttpServer::endpoint() const {
  return impl_->acceptor.local_endpoint();
}

void HttpServer::start() {
  impl_->accept();
}

void HttpServer::drain() {
  asio::post(*impl_->contexts.front(), [impl = impl_] {
    // What waits in the listener's queue was sent to this server: taken in before the
    // listener closes, or the kernel would reset it.
    beast::error_code ec;
    impl->acceptor.non_blocking(true, ec);
    for (;;) {
      tcp::socket socket(*impl->contexts.front());
      impl->acceptor.accept(socket, ec);
      if (ec) break;
      impl->adopt(std::move(socket));
    }
    impl->acceptor.close(ec);
    impl->retryTimer.cancel();
    std::vector<std::shared_ptr<Session>> idle;
    {
      std::lock_guard lock(impl->connections.mutex);
      impl->draining = true;
      for (auto& w : impl->connections.idle)
        if (auto s = w.lock()) idle.push_back(std::move(s));
    }
    for (auto& s : idle) s->drainIdle();
  });
}

HttpServer::Load HttpServer::load() const {
  Load load;
  {
    std::lock_guard lock(impl_->connections.mutex);
    load.open = impl_->connections.open;
  }
  load.closing = std::min(load.open, impl_->lingering.load());
  load.open -= load.closing;
  load.inHand = impl_->inHand;
  load.answered = impl_->answered;
  return load;
}

}  // namespace vexalo::server
