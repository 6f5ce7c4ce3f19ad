// The ranking client (submit and fetch) and the two ranking pages.
#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "director/director.h"
#include "ranking/answers.h"
#include "ranking/ticket.h"

namespace vexalo {

using vx::EventType;

namespace {

// Decodes an answer of URL-encoded variables; false when it is not one.
bool decodeVariables(const std::string& body, std::map<std::string, std::string>& out) {
  size_t start = 0;
  while (start <= body.size()) {
    size_t amp = body.find('&', start);
    std::string pair =
        body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      if (eq == std::string::npos) return false;
      std::string k, v;
      if (!formDecode(pair.substr(0, eq), k) || !formDecode(pair.substr(eq + 1), v)) return false;
      out[k] = v;
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return true;
}

std::optional<int64_t> parseInt64(std::string_view text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

}  // namespace

namespace {

// Submits not yet answered, each its time, a tab and its form body, ended by a newline; and what
// became of the last one: its state, a tab, its time, a tab and the server's reason.
constexpr const char* kPendingKey = "rankingPending";
constexpr const char* kStatusKey = "rankingStatus";
constexpr size_t kMaxPending = 8;
// The spare run ticket, a tab and when it expires (ms since 1970); empty once it is used.
constexpr const char* kTicketKey = "rankingTicket";
// How long a ticket lasts when its server does not say: the server's default lifetime.
constexpr int64_t kDefaultTicketLifetimeMs = 24 * 3600 * 1000;

// What the ranking pages say of the last submit, by its state: the key of its text in texts.json
// ({time} and, for a refusal, the server's {reason}).
constexpr std::pair<const char*, const char*> kSaid[] = {
    {"sending", "submitSending"},
    {"waiting", "submitWaiting"},
    {"ranked", "submitRanked"},
    {"refused", "submitRefused"},
};

// The server's short reason: its first line, without the full stop the sentence adds.
std::string reasonOf(const std::string& body) {
  std::string r = body.substr(0, std::min<size_t>(body.find('\n'), 160));
  while (!r.empty() && (r.back() == '.' || r.back() == ' ' || r.back() == '\r')) r.pop_back();
  return r.empty() ? "no reason given" : r;
}

}  // namespace

// submitranking: sends the name, the time, the track's language and the record of the run that made
// them (the server plays it again before it ranks the time); the win scene goes on to page 1 at
// once. The submit is kept on the device until the server has answered it, so that one made offline
// (or whose answer was lost) is sent again; the server holds one entry per play, whatever is sent.
void SceneDirector::submitranking(const Event&) {
  if (winSettling()) return;
  const std::string score = stage_.find("txtPlayerScore").text();
  // The server tells a refusal in the words of the track the game was played in, also when the
  // submit is sent again in a later launch, before a track is picked.
  std::string body = "PlayerName=" + formEncode(stage_.find("txtPlayerName").text()) +
                     "&PlayerScore=" + formEncode(score) +
                     "&PlayerLanguage=" + std::string(trackRow().code);
  if (const std::string run = stage_.recordText(); !run.empty()) body += "&PlayerRun=" + run;
  std::string pending = host_.store.get(kPendingKey).value_or("");
  if (std::count(pending.begin(), pending.end(), '\n') >= long(kMaxPending))
    pending.erase(0, pending.find('\n') + 1);  // the oldest goes
  host_.store.set(kPendingKey, pending + score + '\t' + body + '\n');
  host_.store.set(kStatusKey, "sending\t" + score + '\t');
  host_.store.flush();
  sendPendingSubmits();
  gotoScene("Ranking");
}

void SceneDirector::takeTicket() {
  host_.http.post(settings_.rankingBase + "/phpranking/ticket.php", "",
                  [this](const vx::HttpResponse& r) {
                    std::map<std::string, std::string> vars;
                    if (r.status != 200 || !decodeVariables(r.body, vars)) return;
                    const std::string& text = vars["ticket"];
                    const auto ticket = Ticket::read(text);
                    if (!ticket) return;
                    // The server says when it stops taking the ticket (its --ticket-lifetime).
                    int64_t expires = ticket->issuedMs + kDefaultTicketLifetimeMs;
                    if (auto said = parseInt64(vars["expires"])) expires = *said;
                    host_.store.set(kTicketKey, text + '\t' + std::to_string(expires));
                    host_.store.flush();
                    stage_.receiveTicket(text);
                  });
}

// The spare an earlier launch kept, unless it has expired by the device's clock; it reaches the
// game through the stage, as one just taken does, so that the run record carries it.
void SceneDirector::takeKeptTicket() {
  const std::string kept = host_.store.get(kTicketKey).value_or("");
  const size_t tab = kept.find('\t');
  if (tab == std::string::npos) return;
  const std::string text = kept.substr(0, tab);
  const auto expires = parseInt64(kept.substr(tab + 1));
  if (Ticket::read(text) && expires && host_.wallMs() < *expires) return stage_.receiveTicket(text);
  host_.store.set(kTicketKey, "");
  host_.store.flush();
}

// Through the stage, which writes it into the run record, so that a replay takes it alike.
void SceneDirector::onTicket(const std::string& ticket) {
  spareTicket_ = ticket;
}

void SceneDirector::startTicketedRun() {
  ticket_ = std::exchange(spareTicket_, {});
  if (auto t = Ticket::read(ticket_)) {
    random_.drawFrom(t->seed);
    host_.store.set(kTicketKey, "");  // used once
    host_.store.flush();
  }
  takeTicket();
}

void SceneDirector::sendPendingSubmits() {
  if (submitsAwaited_ > 0) return;  // the answers to the last round come first
  const std::string pending = host_.store.get(kPendingKey).value_or("");
  const std::string url = settings_.rankingBase + "/phpranking/ranking.php";
  for (size_t at = 0, end; (end = pending.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = pending.substr(at, end - at);
    ++submitsAwaited_;
    host_.http.post(url, line.substr(line.find('\t') + 1),
                    [this, line](const vx::HttpResponse& r) { onSubmitAnswered(line, r); });
  }
}

// Stored (or stored before, from a submit whose answer was lost): ranked. Refused for what it
// is: dropped, with the reason. Not answered, busy, too many at once: kept for the next try.
void SceneDirector::onSubmitAnswered(const std::string& line, const vx::HttpResponse& r) {
  --submitsAwaited_;
  const bool ranked = r.status == 200 || (r.status == 422 && r.body.starts_with(kAlreadyRanked));
  const bool refused =
      !ranked && r.status >= 400 && r.status < 500 && r.status != 408 && r.status != 429;
  if (ranked || refused) {
    std::string pending = host_.store.get(kPendingKey).value_or("");
    if (size_t at = pending.find(line + '\n'); at != std::string::npos)
      pending.erase(at, line.size() + 1);
    host_.store.set(kPendingKey, pending);
  }
  std::string status = ranked ? "ranked\t" : refused ? "refused\t" : "waiting\t";
  status.append(line, 0, line.find('\t'));
  status += '\t';
  if (refused) status += reasonOf(r.body);
  host_.store.set(kStatusKey, status);
  host_.store.flush();
  showSubmitStatus();
  // The page's rows may have come before the server had decided the submit: ask for them again.
  if (ranked && rankingPageVisit_ == rankingVisit_) fetchRanking(rankingPageRow_);
  // The server answers: what was kept behind this round (a submit made meanwhile) goes now.
  if (submitsAwaited_ == 0 && (ranked || refused)) sendPendingSubmits();
}

// On a ranking page: what became of the last submit, in the track's language.
void SceneDirector::showSubmitStatus() {
  ElementRef panel = stage_.find("submitStatus");
  const std::string status = host_.store.get(kStatusKey).value_or("");
  const size_t tab = status.find('\t'), tab2 = status.find('\t', tab + 1);
  if (!panel || tab2 == std::string::npos) return;
  for (const auto& [state, key] : kSaid) {
    if (status.compare(0, tab, state) != 0) continue;
    std::string reason = status.substr(tab2 + 1);
    if (reason.ends_with('.')) reason.pop_back();  // kept so by an earlier version
    stage_.find("submitStatus.txtSubmitStatus")
        .setText(say(key, {{"time", status.substr(tab + 1, tab2 - tab - 1)}, {"reason", reason}}));
    panel.setVisible(true);
    return;
  }
}

// One fetch per visit of a page; its answer fills that page's twenty rows, if the page is still
// shown, each field exactly as sent (an empty name shows empty). A field missing from the answer
// keeps its placed text, as every row does when the fetch fails or its answer cannot be read.
void SceneDirector::fetchRanking(int firstRow) {
  const uint64_t visit = rankingPageVisit_ = rankingVisit_;
  rankingPageRow_ = firstRow;
  host_.http.post(settings_.rankingBase + "/phpranking/mostraranking.php", "",
                  [this, visit, firstRow](const vx::HttpResponse& r) {
                    if (visit != rankingVisit_) return;
                    std::map<std::string, std::string> vars;
                    if (r.status != 200 || !decodeVariables(r.body, vars)) return;
                    for (int i = firstRow; i < firstRow + 20; ++i) {
                      const std::string n = std::to_string(i);
                      for (const std::string field : {"player", "time"})
                        if (auto v = vars.find(field + n); v != vars.end())
                          stage_.find(field + n + "txt").setText(v->second);
                    }
                  });
}

void SceneDirector::ranking() {
  fetchRanking(1);
  showSubmitStatus();
  sendPendingSubmits();
  stage_.find("btadvanceranking")
      .bind(EventType::Tap, vx::on(this, &SceneDirector::btadvanceranking));
  stage_.find("btback").bind(EventType::Tap, vx::on(this, &SceneDirector::btback));
}

void SceneDirector::ranking2() {
  fetchRanking(21);
  showSubmitStatus();
  sendPendingSubmits();
  stage_.find("btbackranking").bind(EventType::Tap, vx::on(this, &SceneDirector::btbackranking));
  stage_.find("btback").bind(EventType::Tap, vx::on(this, &SceneDirector::btback));
}

void SceneDirector::btadvanceranking(const Event&) {
  gotoScene("Ranking2");
}
void SceneDirector::btbackranking(const Event&) {
  gotoScene("Ranking");
}

}  // namespace vexalo
