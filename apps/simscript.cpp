#include "apps/simscript.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>

namespace vexalo {

namespace {

// Splits a script line into words; "quoted text" (with \" inside) is one word.
bool split(const std::string& line, std::vector<std::string>& words, std::string& error) {
  // The caller passes the same vector for each line, so words of the previous line must go first.
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    // The cast matters: isspace is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
    } else if (line[i] == '#') {
      // A # starts a comment only where a word could start; in a#b it is part of the word.
      break;
    } else if (line[i] == '"') {
      std::string w;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '\\' && i + 1 < line.size()) {
          w += line[i + 1];
          i += 2;
        } else if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        } else {
          w += line[i++];
        }
      }
      if (!closed) {
        error = "unterminated text";
        return false;
      }
      words.push_back("\x01" + w);  // marks a quoted word
    } else {
      size_t j = i;
      while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
      words.push_back(line.substr(i, j - i));
      i = j;
    }
  }
  return true;
}

// Thrown to abandon a line. The code becomes the script's result: 1 for an expectation that did
// not hold, 2 for a line that cannot be run.
struct Failure {
  int code;
  std::string message;
  int line = 0;  // the line the failure names, when it is not the line being run
};

constexpr int kMaxWaitMs = 3'600'000;  // an hour of game time in one step

// The languages of the start-up scene, one per row of the track table (tracks.h): the script's
// command that picks one (the track's code), and the control it taps. A track added there is a
// command, in the usage and in the table of SIMSCRIPT.md.
struct Language {
  std::string command, control;
};
const std::vector<Language>& languages() {
  static const std::vector<Language> all = [] {
    std::vector<Language> out;
    for (const vx::TrackRow& t : vx::kTracks)
      out.push_back({std::string(t.code), std::string(t.startControl)});
    return out;
  }();
  return all;
}

// What kind of line a command is.
enum CommandKind : unsigned {
  kSetUp = 1u << 0,  // sets how the outside world answers: at the top of a script, read before
                     // the game is launched
  kTouch = 1u << 1,  // a touch, which a player watching the draws makes at a human pace
};

// One row of the script language: the words that start its lines (`tap`; `expect scene`, whose
// second word picks the row), how it is written and what it does (Markdown, as SIMSCRIPT.md
// shows them), and the routine that runs it.
struct Command {
  std::vector<std::string> names;
  std::string usage, meaning;
  void (Runner::*run)();
  unsigned kind = 0;
};

// Watching the draws: what a draw decides, read off the screen as a player reads it.
constexpr int kWatchLimitMs = 600'000;  // game time a watched draw may take
// A player's pace: a glance at a new scene before the first touch there, and a moment between
// two touches.
constexpr int64_t kGlanceMs = 150, kTouchGapMs = 100;
// Texts a draw decides: the script's value stands for any text of this form, which is read, or
// for the text read before under another name.
struct DrawnText {
  std::regex form;
  const char* readAs;
};
const std::map<std::string, DrawnText>& drawnTexts() {
  static const std::regex time("\\d\\d : \\d\\d : \\d\\d");
  static const std::map<std::string, DrawnText> texts{
      {"Senha", {std::regex("[A-E] - [1-5]"), "Senha"}},  // the code to remember
      {"txtPlayerScore", {time, "txtPlayerScore"}},       // the final time
      {"time1txt", {time, "txtPlayerScore"}},             // and the ranking's first row
  };
  return texts;
}
// Paths that name the clip a draw picked: any of its siblings may be the one shown.
struct DrawnPath {
  std::regex pattern;
  const char* prefix;
  int count;
};
const std::vector<DrawnPath>& drawnPaths() {
  static const std::vector<DrawnPath> paths{
      {std::regex("^jogoCopos\\.embaralha\\d+\\."), "jogoCopos.embaralha", 8}};
  return paths;
}

}  // namespace

class Runner {
 public:
  static const std::vector<Command>& commands();

  Runner(Session& s, std::ostream& out, const ScreenshotFn& shot) : s_(s), out_(out), shot_(shot) {}

  // Throws Failure.
  void run(const std::vector<std::string>& w, int line) {
    words_ = &w;
    line_ = line;
    const Command& command = find(w);
    const std::string& c = w[0];
    if (!(command.kind & kSetUp) && !s_.launched()) s_.launch();
    if (s_.watchDraws && watchNext_) {
      watchNext_ = false;
      watch(w);
      words_ = &w;
    }
    if (s_.watchDraws && !watchCommand(c)) return;
    if (s_.watchDraws && (command.kind & kTouch) &&
        !(c == "touch" && w.size() > 1 && w[1] != "begin"))
      pace();
    (this->*command.run)();
    refusedDraw();
    seeScene();
  }

  // The row of a line: its first two words (`expect scene`, `ad none`) or its first.
  const Command& find(const std::vector<std::string>& w) {
    const Command* one = nullptr;
    const Command* two = nullptr;
    std::vector<std::string> group;  // the second words of rows that start with w[0]
    for (const Command& c : commands())
      for (const std::string& name : c.names) {
        if (name == w[0]) one = &c;
        if (name.starts_with(w[0] + " ")) {
          group.push_back(name.substr(w[0].size() + 1));
          if (w.size() > 1 && name == w[0] + " " + w[1]) two = &c;
        }
      }
    if (two) return *two;
    if (one) return *one;
    if (group.empty()) error("unknown command \"" + w[0] + "\"");
    if (w[0] == "expect")
      error(w.size() < 2 ? "expect what?" : "unknown expectation \"" + w[1] + "\"");
    std::string forms;
    for (const std::string& g : group) forms += (forms.empty() ? "" : "|") + g;
    error(w[0] + " " + forms);
  }

  // --- The commands, one routine each (the table is commands() below) -----------------------

  void language() {
    args(0);
    if (s_.stage.scene() != s_.startScene()) error("the language is chosen on the start-up scene");
    for (const Language& l : languages())
      if (l.command == (*words_)[0]) act(s_.tap(l.control, err_));
  }
  void tap() { act(s_.tap(drawn(path(1)), err_)); }
  void press() { act(s_.press(path(1), err_)); }
  void release() {
    args(0);
    s_.release();
  }
  void tapat() {
    args(2);
    s_.tapAt({num(1), num(2)});
  }
  void move() {
    args(2);
    s_.move({num(1), num(2)});
  }
  void drag() {
    const auto& w = *words_;
    bool hold = w.size() >= 5 && w.back() == "hold";
    size_t n = w.size() - (hold ? 1 : 0);
    if (n != 4 && n != 5) error("usage: drag PATH X Y [STEPS] [hold]");
    int steps = n == 5 ? integer(4) : 10;
    if (steps < 1 || steps > 10000) error("STEPS is 1 to 10000");
    act(s_.drag(plain(1), {num(2), num(3)}, steps, err_, hold));
  }
  void touch() {
    args(4);
    const std::string& what = (*words_)[1];
    vx::Point p{num(3), num(4)};
    int id = integer(2);
    // As a real finger: the first one down while no other is also acts as the pointer.
    if (what == "begin")
      s_.stage.fingerDown(id, p), fingers_[id] = p;
    else if (what == "move")
      s_.stage.fingerMove(id, p), fingers_[id] = p;
    else if (what == "end")
      s_.stage.fingerUp(id, fingers_.count(id) ? fingers_[id] : p), fingers_.erase(id);
    else
      error("touch begin|move|end ID X Y");
    s_.settle();
  }
  void frames() {
    args(1);
    s_.frames(integer(1, 0, kMaxWaitMs * vx::Stage::kFrameRate / 1000));
  }
  void wait() {
    args(1);
    s_.wait(integer(1, 0, kMaxWaitMs));
  }
  void random() {
    if (words_->size() < 2) error("usage: random N...");
    for (size_t i = 1; i < words_->size(); ++i) s_.random.force(integer(i), line_);
  }
  void lifecycle() {
    args(0);
    s_.stage.lifecycle((*words_)[0] == "activate");
  }
  void ad() {
    args(1);
    static const std::map<std::string, vx::ScriptedAds::Mode> modes{
        {"ready", vx::ScriptedAds::Mode::Ready},
        {"none", vx::ScriptedAds::Mode::None},
        {"fail", vx::ScriptedAds::Mode::Fail},
        {"unavailable", vx::ScriptedAds::Mode::Unavailable}};
    s_.ads.mode = modes.at((*words_)[1]);  // find() only sends the modes of the table here
  }
  void http() {
    const auto& w = *words_;
    if (w.size() == 3 && w[1] == "answer") {
      s_.http.mode = vx::ScriptedHttp::Mode::Answer;
      s_.http.status = 200;
      s_.http.answer = text(2);
    } else if (w.size() == 4 && w[1] == "answer") {
      s_.http.mode = vx::ScriptedHttp::Mode::Answer;
      s_.http.status = integer(2, 100, 999);
      s_.http.answer = text(3);
    } else if (w.size() == 2 && w[1] == "fail") {
      s_.http.mode = vx::ScriptedHttp::Mode::Fail;
    } else if (w.size() == 2 && w[1] == "hold") {
      s_.http.mode = vx::ScriptedHttp::Mode::Hold;
    } else {
      error("http answer [STATUS] \"BODY\" | http fail | http hold");
    }
  }
  void type() {
    args(2);
    vx::ElementRef e = element(1);
    if (e.get()->kind != vx::ElementKind::Input) error((*words_)[1] + " is not an input field");
    s_.stage.enterText(e, text(2));
  }
  void gotoScene() {
    args(1);
    act(s_.gotoScene((*words_)[1], err_));
  }
  void set() {
    const auto& w = *words_;
    if (w.size() != 3 || w[1] != "vidas") error("usage: set vidas N");
    int n = integer(2);
    if (n < 0 || n > kLives) error("vidas is 0 to " + std::to_string(kLives));
    s_.stage.markSetUp();
    s_.game.Vidas = n;
  }
  void state() {
    args(0);
    out_ << s_.describe();
  }
  void screenshot() {
    args(1);
    if (!shot_) error("this build of vexalo-sim has no rasterizer for screenshots");
    std::string e;
    if (!shot_(s_, (*words_)[1], e)) error("screenshot: " + e);
  }

  // A forced draw that met a draw of another range is the script's fault, named at its line.
  void refusedDraw() {
    if (!s_.random.refused) return;
    const vx::Random::Refusal r = *s_.random.refused;
    s_.random.refused.reset();
    throw Failure{2,
                  "random " + std::to_string(r.value) + " is outside the range " +
                      std::to_string(r.min) + " to " + std::to_string(r.max) +
                      " of the draw it met (in " + s_.stage.scene() + ", at line " +
                      std::to_string(line_) + ")",
                  r.tag};
  }

 private:
  [[noreturn]] void error(const std::string& m) { throw Failure{2, m}; }
  [[noreturn]] void failed(const std::string& expected, const std::string& got) {
    throw Failure{1, "expected " + expected + ", got " + got};
  }
  void act(bool ok) {
    if (!ok) error(err_);
  }
  // Counts the words after the command, so n + 1 words in total.
  void args(size_t n) {
    if (words_->size() != n + 1)
      error((*words_)[0] + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s"));
  }
  // The reference points into the current line's words and is good only while that line runs.
  const std::string& word(size_t i) {
    if (i >= words_->size()) error("missing argument");
    return (*words_)[i];
  }
  // The path must be the last word, so extra words are refused as well as a missing one.
  std::string path(size_t i) {
    if (words_->size() != i + 1) error("usage: " + (*words_)[0] + " PATH");
    return plain(i);
  }
  // Reads an unquoted word. Numbers come through here too, so a quoted number is refused.
  std::string plain(size_t i) {
    const std::string& w = word(i);
    if (!w.empty() && w[0] == '\x01') error("a path is not quoted");
    return w;
  }
  std::string text(size_t i) {
    const std::string& w = word(i);
    if (w.empty() || w[0] != '\x01') error("a text is written in double quotes");
    // Drops the marker byte that split() put in front. An empty quoted text is the marker alone,
    // so it passes the check and gives an empty string.
    return w.substr(1);
  }
  float num(size_t i) {
    std::string w = plain(i);
    char* end = nullptr;
    float v = std::strtof(w.c_str(), &end);
    // A character left at end means the word was not wholly a number, as in 12px. strtof also
    // accepts inf and nan and turns huge values into infinity, hence the isfinite test.
    if (w.empty() || *end || !std::isfinite(v)) error("\"" + w + "\" is not a number");
    return v;
  }
  int integer(size_t i, long min = INT_MIN, long max = INT_MAX) {
    std::string w = plain(i);
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    long v = std::strtol(w.c_str(), &end, 10);
    if (w.empty() || *end || errno == ERANGE) error("\"" + w + "\" is not a whole number");
    // Also catches values that fit a long but not an int where long is wider; the default bounds
    // are those of int, which keeps the cast below exact.
    if (v < min || v > max)
      error((*words_)[0] + " takes " + std::to_string(min) + " to " + std::to_string(max) +
            ", not " + w);
    return int(v);
  }
  vx::ElementRef element(size_t i) {
    vx::ElementRef e = s_.find(plain(i), err_);
    if (!e) error(err_);
    return e;
  }
  // Rounds to thousandths for messages, finer than the 0.01 tolerance of the comparisons: 0.12345
  // is shown as 0.123.
  static std::string fmt(float v) {
    std::ostringstream o;
    o << std::round(v * 1000) / 1000;
    return o.str();
  }
  static std::string quote(const std::string& s) { return "\"" + s + "\""; }

  void expectScene() {
    const auto& w = *words_;
    if (w.size() != 3 && !(w.size() == 5 && w[3] == "frame")) error("expect scene NAME [frame N]");
    std::string got = s_.stage.scene();
    if (w.size() == 5) {
      std::string want = w[2] + " frame " + w[4];
      got += " frame " + std::to_string(s_.stage.frame());
      if (got != want) failed("scene " + want, got);
    } else if (got != w[2]) {
      failed("scene " + w[2], got);
    }
  }
  void expectVidas() {
    int n = integer(2);
    if (s_.game.Vidas != n) failed("vidas " + std::to_string(n), std::to_string(s_.game.Vidas));
  }
  void expectLost() {
    int n = integer(2);
    if (kLives - s_.game.Vidas != n)
      failed("lost " + std::to_string(n), std::to_string(kLives - s_.game.Vidas));
  }
  // The life icons in the frame: life1 to lifeN (N given, or the lives counter for `lives`) and
  // none of the others a game starts with.
  void expectIcons() {
    if (words_->size() != 3) error("expect icons N|lives");
    const int n = (*words_)[2] == "lives" ? s_.game.Vidas : integer(2, 0, kLives);
    std::string want, got, e;
    for (int i = 1; i <= kLives; ++i) {
      const std::string icon = lifeIcon(i);
      if (s_.find(icon, e)) got += (got.empty() ? "" : " ") + icon;
      if (i <= n) want += (want.empty() ? "" : " ") + icon;
    }
    if (got != want) failed("icons " + (want.empty() ? "none" : want), got.empty() ? "none" : got);
  }
  void expectShown() {
    const auto& w = *words_;
    const std::string& what = w[1];
    if (w.size() != 3) error("expect " + what + " PATH");
    std::string e;
    vx::ElementRef el = s_.find(plain(2), e);
    std::string got = !el ? "absent" : Session::shows(el) ? "visible" : "hidden";
    if (!el && e.find("names") != std::string::npos) error(e);
    if (got != what) failed(what + " " + w[2], got);
  }
  void expectAlpha() {
    if (words_->size() != 4) error("expect alpha PATH V");
    vx::ElementRef el = element(2);
    float v = num(3), got = el.get()->alpha;
    if (std::fabs(got - v) > 0.01f) failed("alpha " + fmt(v), fmt(got));
  }
  void expectText() {
    const auto& w = *words_;
    vx::ElementRef el = element(2);
    std::string want = text(3);
    if (auto drawn = drawnTexts().find(w[2]); s_.watchDraws && drawn != drawnTexts().end()) {
      const std::string as = drawn->second.readAs;
      const bool known = read_.count(as);
      if (known) want = read_[as];
      if (known ? el.text() != want : !std::regex_match(el.text(), drawn->second.form))
        failed((known ? "" : "a text like ") + quote(want), quote(el.text()));
      read_[as] = el.text();
    } else if (el.text() != want) {
      failed(quote(want), quote(el.text()));
    }
  }
  void expectFrame() {
    vx::ElementRef el = element(2);
    int n = integer(3);
    if (el.frame() != n)
      failed("frame " + std::to_string(n), "frame " + std::to_string(el.frame()));
  }
  void expectAt() {
    if (s_.watchDraws && tapCode()) return;
    vx::ElementRef el = element(2);
    float x = num(3), y = num(4);
    vx::Point p = el.position();
    if (std::fabs(p.x - x) > 0.01f || std::fabs(p.y - y) > 0.01f)
      failed(fmt(x) + " " + fmt(y), fmt(p.x) + " " + fmt(p.y));
  }
  void expectStore() {
    const auto& w = *words_;
    if (w.size() != 4) error("expect store KEY \"VALUE\" | none");
    auto v = s_.store->get(w[2]);
    if (w[3] == "none") {
      if (v) failed("no " + w[2], quote(*v));
    } else {
      std::string want = text(3);
      if (s_.watchDraws && w[2] == "tempofinal" && read_.count("txtPlayerScore"))
        want = read_["txtPlayerScore"];
      if (!v) failed(quote(want), "none");
      if (*v != want) failed(quote(want), quote(*v));
    }
  }
  void expectLog() { seen(text(2), s_.log.lines, logCursor_, "log line"); }
  void expectLink() {
    std::vector<std::string> urls;
    for (auto& l : s_.links.opened) urls.push_back(l.url);
    seen(text(2), urls, linkCursor_, "link");
  }
  void expectRequest() {
    if (words_->size() != 4) error("expect request PATH \"BODY\"");
    std::string p = plain(2), body = text(3);
    auto& sent = s_.http.sent;
    // The run record a ranking submit carries cannot be spelled in a script: it is left out.
    auto shown = [](const std::string& b) { return b.substr(0, b.find("&PlayerRun=")); };
    for (size_t i = requestCursor_; i < sent.size(); ++i) {
      const std::string& url = sent[i].url;
      if (url.size() >= p.size() && url.compare(url.size() - p.size(), p.size(), p) == 0 &&
          shown(sent[i].body) == body) {
        requestCursor_ = sent.size();
        return;
      }
    }
    std::string got = "none";
    if (requestCursor_ < sent.size()) got = sent.back().url + " " + quote(shown(sent.back().body));
    failed("request " + p + " " + quote(body), got);
  }
  void expectVolume() {
    const std::string& what = (*words_)[1];
    if (what == "master") {
      float v = num(2);
      if (std::fabs(s_.audio.master - v) > 0.01f) failed("master " + fmt(v), fmt(s_.audio.master));
      return;
    }
    int n = integer(2);
    float v = num(3);
    if (n < 1 || n > 4) error("tracks are 1 to 4");
    float got = what == "volume"                       ? s_.game.Transform[n - 1]
                : size_t(n) <= s_.audio.channel.size() ? s_.audio.channel[n - 1]
                                                       : 0;
    if (std::fabs(got - v) > 0.01f) failed(what + " " + std::to_string(n) + " " + fmt(v), fmt(got));
  }
  void expectSound() {
    const auto& w = *words_;
    if (w.size() != 4 || (w[3] != "on" && w[3] != "off")) error("expect sound NAME on|off");
    bool on = s_.soundPlaying(w[2]);
    if (on != (w[3] == "on")) failed("sound " + w[2] + " " + w[3], on ? "on" : "off");
  }
  void expectTimers() {
    int n = integer(2);
    if (s_.stage.timerCount() != size_t(n))
      failed("timers " + std::to_string(n), std::to_string(s_.stage.timerCount()));
  }

  // Looks for want as a part of any line added since the cursor. With 5 lines and the cursor at 2,
  // a match at index 3 moves the cursor to 5, so index 4 is skipped too. On failure the cursor
  // stays and the message quotes the newest unseen line, or says none.
  void seen(const std::string& want, const std::vector<std::string>& lines, size_t& cursor,
            const char* what) {
    for (size_t i = cursor; i < lines.size(); ++i)
      if (lines[i].find(want) != std::string::npos) {
        cursor = lines.size();
        return;
      }
    std::string got = cursor < lines.size() ? quote(lines.back()) : "none";
    failed(std::string(what) + " " + quote(want), got);
  }

  // --- Watching the draws -----------------------------------------------------------------

  // Whether the command runs as written; false when watching made it something else.
  bool watchCommand(const std::string& c) {
    if (c == "random") return watching_ = true, false;
    if ((c == "wait" || c == "frames") && watching_)
      return watching_ = false, watchNext_ = true, false;
    if (c == "tapat" && codeTapped_) return codeTapped_ = false, false;
    return true;
  }

  // The path as written, or the sibling a draw picked that shows instead.
  std::string drawn(const std::string& path) {
    if (!s_.watchDraws) return path;
    for (const DrawnPath& d : drawnPaths()) {
      if (!std::regex_search(path, d.pattern)) continue;
      for (int k = 1; k <= d.count; ++k) {
        std::string alt = std::regex_replace(path, d.pattern, d.prefix + std::to_string(k) + ".");
        std::string e;
        if (vx::ElementRef el = s_.find(alt, e); el && s_.touchPoint(el)) return alt;
      }
    }
    return path;
  }

  void seeScene() {
    if (s_.stage.scene() != seen_) seen_ = s_.stage.scene(), seenUs_ = s_.stage.now();
  }
  // Game time on until the player has looked at the scene and lifted the last finger a while.
  void pace() {
    seeScene();
    const int64_t until = std::max(seenUs_ + kGlanceMs * 1000, touchedUs_ + kTouchGapMs * 1000);
    if (until > s_.stage.now()) s_.wait(int((until - s_.stage.now() + 999) / 1000));
    seeScene();
    touchedUs_ = s_.stage.now();
  }

  // Whether `next` (a tap or an expectation) can be done now.
  bool ready(const std::vector<std::string>& next) {
    if (next[0] == "tap") {
      std::string e;
      vx::ElementRef el = s_.find(drawn(next.size() > 1 ? next[1] : ""), e);
      return el && s_.touchPoint(el);
    }
    if (next[0] != "expect") error("a draw is watched until an expect or a tap, not " + next[0]);
    words_ = &next;
    try {
      (this->*find(next).run)();
      return true;
    } catch (const Failure& f) {
      if (f.code != 1) throw;
      return false;
    }
  }

  // Game time goes on until `next` can be done: a glance every tenth of a second, and a finger
  // that is down sweeps the play area a stride a frame.
  void watch(const std::vector<std::string>& next) {
    const bool sweep = !fingers_.empty();
    const int look = sweep ? 1 : 3;
    if (!sweep && (find(next).kind & kTouch)) pace();
    for (int frames = 0; frames * 1000 < kWatchLimitMs * vx::Stage::kFrameRate; frames += look) {
      if (ready(next)) return;
      if (sweep) {
        const int i = sweep_++ % (2 * 18 * 11), row = i / 11 % 36, k = i % 11;
        const int y = 60 + 40 * (row < 18 ? row : 35 - row);
        const vx::Point p{float(row % 2 ? 440 - 40 * k : 40 + 40 * k), float(y)};
        const int id = fingers_.begin()->first;
        s_.stage.fingerMove(id, p);
        fingers_[id] = p;
      }
      s_.frames(look);
      seeScene();
    }
    error("what the script waits for did not come in " + std::to_string(kWatchLimitMs / 1000) +
          " s of game time");
  }

  // In the level that asks for the code remembered, its cell is tapped in its middle, whatever
  // lies on it; the script's own tap, where its forced draw put the cell, is then left out.
  bool tapCode() {
    auto code = read_.find("Senha");
    if (code == read_.end() || SceneDirector::baseOf(s_.stage.scene()) != "fase77") return false;
    std::string cell = code->second, e;
    cell.erase(1, 3);  // "C - 1" is the cell C1
    vx::ElementRef el = s_.find(cell, e);
    if (!el) error("no cell " + cell + " on the grid");
    const vx::Rect r = el.bounds();
    pace();
    s_.tapAt({r.x + r.w / 2, r.y + r.h / 2});
    codeTapped_ = true;
    return true;
  }

  Session& s_;
  std::ostream& out_;
  const ScreenshotFn& shot_;
  const std::vector<std::string>* words_ = nullptr;
  std::string err_;
  int line_ = 0;
  size_t logCursor_ = 0, linkCursor_ = 0, requestCursor_ = 0;
  bool watching_ = false, watchNext_ = false, codeTapped_ = false;
  std::map<std::string, std::string> read_;  // what the player read that a draw decided
  std::map<int, vx::Point> fingers_;         // fingers the script put down with `touch begin`
  int sweep_ = 0;
  std::string seen_;  // the scene the player has seen, since game time:
  int64_t seenUs_ = 0, touchedUs_ = -kTouchGapMs * 1000;  // and the last touch
};

// The script language, in the order SIMSCRIPT.md lists it.
const std::vector<Command>& Runner::commands() {
  static const std::vector<Command> table = [] {
    std::vector<std::string> names;
    std::string usage, controls;
    for (const Language& l : languages()) {
      names.push_back(l.command);
      usage += (usage.empty() ? "`" : " / `") + l.command + "`";
      controls += (controls.empty() ? "`" : " / `") + l.control + "`";
    }
    using R = Runner;
    return std::vector<Command>{
        {names, usage,
         "tap " + controls +
             " on the start-up scene: one command per row of the track table "
             "(`platform/runtime/tracks.h`), its code",
         &R::language, kTouch},
        {{"tap"},
         "`tap PATH`",
         "press and release on PATH, at a point where PATH (or something drawn inside it) is the "
         "topmost element that takes touches; error if there is none",
         &R::tap,
         kTouch},
        {{"press"}, "`press PATH`", "the finger goes down there and stays down", &R::press, kTouch},
        {{"release"},
         "`release`",
         "the finger that is down (after `press` or `drag … hold`) is lifted where it is",
         &R::release},
        {{"tapat"}, "`tapat X Y`", "press and release at stage point (X, Y)", &R::tapat, kTouch},
        {{"move"},
         "`move X Y`",
         "the finger that is down (or the pointer, when none is) moves to (X, Y)",
         &R::move},
        {{"drag"},
         "`drag PATH X Y [STEPS] [hold]`",
         "a finger goes down on PATH and moves in STEPS (1 to 10000, default 10) equal steps, one "
         "frame apart, until PATH's origin is at (X, Y), then is lifted; with `hold` it stays down "
         "until `release` (or the next touch)",
         &R::drag,
         kTouch},
        {{"touch"},
         "`touch begin|move|end ID X Y`",
         "finger ID goes down, moves or is lifted at stage point (X, Y); as on a real screen, the "
         "first finger down while no other is also acts as the pointer (presses and taps)",
         &R::touch,
         kTouch},
        {{"frames"},
         "`frames N`",
         "N frame steps (0 to 108000), with every timer due in that time",
         &R::frames},
        {{"wait"},
         "`wait MS`",
         "MS milliseconds of virtual time (0 to 3600000), with the frames and timers in it",
         &R::wait},
        {{"random"},
         "`random N…`",
         "the next draws of `randomNumber` return these values, in order; a value outside the "
         "range of the draw it meets stops the script (exit 2, naming the `random` line and the "
         "range)",
         &R::random,
         kSetUp},
        {{"deactivate", "activate"},
         "`deactivate` / `activate`",
         "the app life-cycle callbacks",
         &R::lifecycle},
        {{"ad unavailable"},
         "`ad unavailable`",
         "the device has no ad service (the default; at the top of a script it holds from the "
         "launch)",
         &R::ad,
         kSetUp},
        {{"ad none"},
         "`ad none`",
         "the service is there and nothing is ready: a load neither arrives nor fails (until a "
         "later `ad ready` or `ad fail` answers it)",
         &R::ad,
         kSetUp},
        {{"ad fail"}, "`ad fail`", "loads fail through the failed callback", &R::ad, kSetUp},
        {{"ad ready"}, "`ad ready`", "loads arrive: an interstitial is then ready", &R::ad, kSetUp},
        {{"http"},
         "`http answer \"BODY\"` / `http fail` / `http hold`",
         "how ranking requests are answered from now on (`hold`: never); `http answer STATUS "
         "\"BODY\"`: answered with that HTTP status (100 to 999) and BODY from now on (`http "
         "answer 422 \"the record is of another build of the game\"`)",
         &R::http,
         kSetUp},
        {{"type"},
         "`type PATH \"TEXT\"`",
         "the player types TEXT into the input field PATH",
         &R::type},
        {{"goto"},
         "`goto SCENE`",
         "test set-up: leave the scene shown as a handler would (a level's sound, ticks and "
         "timers stop; the stopwatch runs on) and show SCENE (its entry routine runs); nothing "
         "else changes",
         &R::gotoScene},
        {{"set"}, "`set vidas N`", "test set-up: set the lives counter", &R::set},
        {{"expect scene"},
         "`expect scene NAME [frame N]`",
         "the shown scene (and frame)",
         &R::expectScene},
        {{"expect vidas"}, "`expect vidas N`", "the lives counter", &R::expectVidas},
        {{"expect lost"},
         "`expect lost N`",
         "the lives lost: the lives a game starts with, less the lives counter",
         &R::expectLost},
        {{"expect icons"},
         "`expect icons N` / `expect icons lives`",
         "the life icons in the frame: `life1` to `lifeN` (N, or as many as the lives counter), "
         "none of the others a game starts with",
         &R::expectIcons},
        {{"expect visible", "expect hidden", "expect absent"},
         "`expect visible PATH` / `expect hidden PATH` / `expect absent PATH`",
         "an element shows (it and every clip holding it visible, none with alpha 0) / is placed "
         "but does not show / is not in the frame",
         &R::expectShown},
        {{"expect alpha"},
         "`expect alpha PATH V`",
         "an element's own alpha (±0.01)",
         &R::expectAlpha},
        {{"expect text"}, "`expect text PATH \"TEXT\"`", "a text field's text", &R::expectText},
        {{"expect frame"}, "`expect frame PATH N`", "the frame a clip shows", &R::expectFrame},
        {{"expect at"}, "`expect at PATH X Y`", "an element's position (±0.01)", &R::expectAt},
        {{"expect store"},
         "`expect store KEY \"VALUE\"` / `expect store KEY none`",
         "the local store",
         &R::expectStore},
        {{"expect log"},
         "`expect log \"TEXT\"`",
         "a debug-log line containing TEXT was written since the previous `expect log`",
         &R::expectLog},
        {{"expect link"},
         "`expect link \"TEXT\"`",
         "an outbound link containing TEXT was opened since the previous `expect link`",
         &R::expectLink},
        {{"expect request"},
         "`expect request PATH \"BODY\"`",
         "an HTTP request to PATH with this form body was sent since the previous `expect "
         "request` (the run record `PlayerRun` that a ranking submit carries last is left out)",
         &R::expectRequest},
        {{"expect volume", "expect channel", "expect master"},
         "`expect volume N V` / `expect channel N V` / `expect master V`",
         "track N's volume object / what its channel plays at / the global volume (±0.01)",
         &R::expectVolume},
        {{"expect sound"},
         "`expect sound NAME on` / `expect sound NAME off`",
         "a short sound (`passaro`) is playing or not",
         &R::expectSound},
        {{"expect timers"}, "`expect timers N`", "the number of running timers", &R::expectTimers},
        {{"state"},
         "`state`",
         "print the scene, frame, `Vidas`, running ticks and timers, and every element with its "
         "path, whether it shows, its own visibility flag, alpha, frame, position, bounds and text",
         &R::state},
        {{"screenshot"},
         "`screenshot FILE`",
         "write the shown frame as a PNG (builds with a rasterizer)",
         &R::screenshot},
    };
  }();
  return table;
}

std::string commandsMarkdown() {
  std::string out = "| command | what it does |\n|---|---|\n";
  auto cell = [](const std::string& text) {
    std::string c;
    for (char ch : text) c += ch == '|' ? std::string("\\|") : std::string(1, ch);
    return c;
  };
  for (const Command& c : Runner::commands())
    out += "| " + cell(c.usage) + " | " + cell(c.meaning) + " |\n";
  return out;
}

std::string commandsText() {
  std::string out;
  for (const Command& c : Runner::commands()) {
    std::string usage;
    for (char ch : c.usage)
      if (ch != '`') usage += ch;
    out += "  " + usage + "\n";
  }
  return out;
}

// The function is copied into shot_ before the Runner takes a reference to it. The default
// argument is a temporary, so a reference to the parameter would dangle; shot_ must stay declared
// ahead of runner_.
ScriptRunner::ScriptRunner(Session& session, std::ostream& out, const ScreenshotFn& screenshot)
    : session_(session),
      shot_(screenshot),
      runner_(std::make_unique<Runner>(session, out, shot_)) {}

// Defined here, where Runner is complete, because unique_ptr needs the full type to delete it.
ScriptRunner::~ScriptRunner() = default;

int ScriptRunner::line(const std::string& text, int number, std::string& message) {
  std::string e;
  if (!split(text, words_, e)) {
    message = "line " + std::to_string(number) + ": " + e;
    return 2;
  }
  // Blank and comment lines succeed without launching the game, so they may stand among the set-up
  // lines.
  if (words_.empty()) return 0;
  try {
    runner_->run(words_, number);
  } catch (const Failure& f) {
    // A Failure that names its own line, as a refused draw does, wins over the line being run.
    message = "line " + std::to_string(f.line ? f.line : number) + ": " + f.message;
    return f.code;
  }
  return 0;
}

void ScriptRunner::finish() {
  if (!session_.launched()) session_.launch();  // a script of set-up lines only still launches
}

int runScript(Session& session, std::istream& in, std::ostream& out, std::ostream& err,
              const ScreenshotFn& screenshot) {
  ScriptRunner runner(session, out, screenshot);
  std::string line, message;
  for (int n = 1; std::getline(in, line); ++n) {
    // Stops at the first line that fails, leaving the rest unread and finish() uncalled. Numbers
    // count blank and comment lines too, so they match the script as seen in an editor.
    if (int code = runner.line(line, n, message)) {
      err << message << "\n";
      return code;
    }
  }
  runner.finish();
  return 0;
}

}  // namespace vexalo
