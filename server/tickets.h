// Run tickets: the server hands one to a game as it starts; a ranked run must carry a ticket of
// this ranking, unexpired, and its game time must fit in the wall time since the ticket was
// issued. Each ticket ranks one row: its id is the entry's play key.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ranking/ticket.h"

namespace vexalo::server {

// How much longer than the wall time since its ticket a game's time may be: the clocks of the
// servers of one ranking and the stopwatch's own steps.
inline constexpr std::chrono::milliseconds kTicketSlack{5000};

struct TicketCheck {
  std::string refusal;  // for the client; empty when the ticket holds
  std::string playKey;  // the ticket's entry key, when it holds
};

class TicketBook {
 public:
  // `secret`: any bytes, shared by every server of one ranking.
  TicketBook(std::string secret, std::chrono::milliseconds lifetime,
             std::chrono::milliseconds slack);

  // A fresh ticket with a random id and seed, issued at `nowMs` (ms since 1970).
  std::string issue(int64_t nowMs) const;
  // Whether `text` ranks a game of `gameMs` submitted at `nowMs`.
  TicketCheck check(const std::string& text, int64_t gameMs, int64_t nowMs) const;

  static int64_t nowMs();
  // When a ticket issued at `issuedMs` stops being taken.
  int64_t expiresMs(int64_t issuedMs) const { return issuedMs + lifetimeMs_; }

 private:
  std::string mac(const Ticket& t) const;
  std::string secret_;
  int64_t lifetimeMs_, slackMs_;
};

// The secret from `value` when it is set, else from `file`, which is made (32 random bytes,
// readable by its owner only) when it does not exist yet. Throws when neither can be had.
std::string ticketSecret(const std::optional<std::string>& value,
                         const std::filesystem::path& file);

}  // namespace vexalo::server
