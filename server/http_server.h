// The HTTP side: one acceptor, one small state machine per connection on its own strand, all
// on a few Asio threads. No thread ever waits for a client.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "server/ranking.h"
#include "server/settings.h"

namespace vexalo::server {

inline constexpr const char* kSubmitPath = "/phpranking/ranking.php";
inline constexpr const char* kFetchPath = "/phpranking/mostraranking.php";

class HttpServer {
 public:
  // Binds and listens at once; throws std::exception with a readable message on failure
  // (bad address, port taken, static folder missing, bad proxy address).
  HttpServer(boost::asio::io_context& io, const Settings& settings, Ranking& ranking);
  ~HttpServer();

  boost::asio::ip::tcp::endpoint endpoint() const;
  void start();  // begins accepting
  void stop();   // stops accepting; open connections end with the io_context

  struct Impl;  // shared with the connections, in http_server.cpp

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace vexalo::server
