// The desktop host in-process: the mixer, the store's place and the best time across launches,
// HTTP through libcurl against a loopback server, xdg-open from an argument vector, and the
// window's input, text entry and life-cycle on SDL's dummy video driver.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "apps/session.h"
#include "platform/sdl/audio.h"
#include "platform/sdl/services.h"
#include "platform/sdl/window.h"
#include "replay/replay.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The process id in the name keeps test programs running side by side apart. A directory left by
// an earlier run that had the same id is emptied first. The caller removes it when done.
fs::path freshDir(const std::string& name) {
  fs::path d = fs::temp_directory_path() / ("vexalo-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// ---------------------------------------------------------------------------------------------
// Mixer

vx::Pcm constant(size_t frames, int16_t value) {
  // Samples are interleaved left and right, so one frame takes two values. With a flat level, a
  // sample read back from the mixer shows the volume directly: 1000 at half volume would read 500.
  vx::Pcm p;
  p.sampleRate = vx::sdl::SdlAudio::kRate;
  p.samples.assign(frames * 2, value);
  return p;
}

TEST(Mixer, StemsStayInStepToTheSampleAcrossLoopSeams) {
  const size_t length = 1000;
  std::vector<vx::Pcm> stems(4);
  // Values run from -1500 to 1499, so four stems add up to at most 6000 in size and fit a 16-bit
  // sample unclipped. Neighbouring frames differ by 7, or by 2993 where the ramp wraps, so a
  // single stem one frame late changes the sum.
  auto sample = [](int stem, size_t frame) {
    return int16_t((frame * 7 + stem * 977) % 3000) - 1500;
  };
  for (int i = 0; i < 4; ++i) {
    stems[i].sampleRate = vx::sdl::SdlAudio::kRate;
    for (size_t f = 0; f < length; ++f) {
      stems[i].samples.push_back(sample(i, f));
      // The right channel mirrors the left, so swapped channels or a shift by half a frame would
      // show as a wrong sign.
      stems[i].samples.push_back(int16_t(-sample(i, f)));
    }
  }
  vx::sdl::Mixer m(vx::sdl::SdlAudio::kRate);
  m.startMusic(stems, {1, 1, 1, 1});
  // Buffers of odd sizes, as an audio device asks for them, over ten and a half loops.
  std::vector<int16_t> out;
  // Sizes run from 333 to 339 frames (333, then 337, and so on), so loop seams fall inside buffers
  // at changing places. The min() cuts the last buffer to end at exactly 10500.
  for (size_t done = 0; done < 10500;) {
    const size_t n = std::min<size_t>(333 + done % 7, 10500 - done);
    std::vector<int16_t> buf(n * 2);
    m.render(buf.data(), n);
    out.insert(out.end(), buf.begin(), buf.end());
    done += n;
  }
  for (size_t f = 0; f < 10500; ++f) {
    int expected = 0;
    for (int i = 0; i < 4; ++i) expected += sample(i, f % length);
    ASSERT_EQ(out[2 * f], expected) << "frame " << f;
    ASSERT_EQ(out[2 * f + 1], -expected) << "frame " << f;
  }
  // The position counts on across loops: it is 10500 here, not the 500 frames into the current
  // pass.
  EXPECT_EQ(m.musicPosition(), 10500u);
}

TEST(Mixer, WhatTheGameSetsBeforeTheStemsAreMadeHolds) {
  // The window's first picture does not wait for the music: the stems come later, from a thread
  // of their own, and a fade or a trip to the background meanwhile is not lost.
  vx::sdl::SdlAudio audio;  // not opened: the test renders by hand
  // The promise is a gate: the function that makes the stems blocks until go.set_value(), so the
  // order of events below is fixed. A shared_future can be copied along with the lambda, which a
  // plain future cannot.
  std::promise<void> go;
  std::shared_future<void> ready = go.get_future().share();
  audio.startMusic(
      [ready] {
        ready.wait();
        return std::vector<vx::Pcm>{constant(100, 1000), constant(100, 2000)};
      },
      {1, 0});
  // These swap the starting volumes {1, 0} while the stems are still held back. If the starting
  // values won later, the last check would read 1000 instead of 2000.
  audio.setChannelVolume(0, 0);
  audio.setChannelVolume(1, 1);
  std::vector<int16_t> buf(2 * 400);
  audio.mixer().render(buf.data(), 10);
  EXPECT_EQ(buf[0], 0);  // nothing to play yet
  go.set_value();
  // The stems arrive from another thread at no fixed moment. The position stays at 0 until there
  // is music to render, so single frames are drawn until it moves.
  while (audio.mixer().musicPosition() == 0) {
    audio.mixer().render(buf.data(), 1);
    std::this_thread::sleep_for(1ms);
  }
  // A volume change may still be gliding when the music begins, so only the last of 400 frames is
  // checked.
  audio.mixer().render(buf.data(), 400);
  EXPECT_EQ(buf[2 * 399], 2000);  // only track 2, as set before the stems were there
}

// Largest jump between two neighbouring samples of the left channel.
int largestStep(const std::vector<int16_t>& s) {
  // Stepping by two stays on the left channel. Only steps inside the buffer are seen, not the one
  // from the previous buffer's last frame to this one's first.
  int most = 0;
  for (size_t i = 2; i < s.size(); i += 2) most = std::max(most, std::abs(s[i] - s[i - 2]));
  return most;
}

TEST(Mixer, VolumeChangesGlideInsteadOfClicking) {
  vx::sdl::Mixer m(vx::sdl::SdlAudio::kRate);
  m.startMusic({constant(4000, 12000), constant(4000, 8000)}, {1, 0});
  std::vector<int16_t> buf(2 * 400);
  m.render(buf.data(), 100);
  // The first frame is already at full level: starting volumes apply at once, without a ramp.
  EXPECT_EQ(buf[0], 12000);
  // Track 1 off, track 2 on, then the master muted and back: every change is a short ramp.
  m.setChannelVolume(0, 0);
  m.setChannelVolume(1, 1);
  // Both tracks change in the same buffer, so the sum has to travel from 12000 to 8000. A hard
  // switch would be one step of 4000, while the limit below is 80.
  m.render(buf.data(), 400);
  EXPECT_EQ(buf[2 * 399], 8000);
  EXPECT_LE(largestStep(buf), 12000 / 150);
  m.setMasterVolume(0);
  m.render(buf.data(), 400);
  EXPECT_EQ(buf[2 * 399], 0);
  // 8000 / 150 is 53, so the fall to silence needs at least 151 frames. It must also end within
  // the 400 rendered, as the check of the last frame demands.
  EXPECT_LE(largestStep(buf), 8000 / 150);
  m.setMasterVolume(1);
  m.render(buf.data(), 400);
  EXPECT_EQ(buf[2 * 399], 8000);
  EXPECT_GT(buf[2 * 10], 0);  // the ramp starts at once
}

TEST(Mixer, ShortSoundPlaysItsRepeatCountThenEnds) {
  vx::sdl::Mixer m(vx::sdl::SdlAudio::kRate);
  // Three passes of 100 frames fill 300 frames, and the remaining 100 of the buffer must be
  // silent. The end therefore falls in the middle of one render call.
  m.playSound("passaro", constant(100, 1000), 3);
  EXPECT_TRUE(m.soundPlaying("passaro"));
  std::vector<int16_t> buf(2 * 400);
  m.render(buf.data(), 400);
  for (size_t f = 0; f < 400; ++f) ASSERT_EQ(buf[2 * f], f < 300 ? 1000 : 0) << "frame " << f;
  EXPECT_FALSE(m.soundPlaying("passaro"));
  // Stopping fades it out within a few milliseconds, without a click.
  m.playSound("passaro", constant(1000, 10000), 1);
  // Only 10 of 1000 frames are played before the stop. Without it the sound would still be at
  // 10000 on the last frame of the next buffer, so the silence there comes from stopSound().
  m.render(buf.data(), 10);
  m.stopSound("passaro");
  m.render(buf.data(), 400);
  EXPECT_EQ(buf[2 * 399], 0);
  EXPECT_LE(largestStep(buf), 10000 / 150);
  EXPECT_FALSE(m.soundPlaying("passaro"));
}

// ---------------------------------------------------------------------------------------------
// Store

class Env {
 public:
  // Sets a variable for the life of the object, or removes it when value is null, and puts the
  // former state back at the end. Nested objects for one variable unwind in reverse order.
  Env(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because the pointer from getenv may no longer
    // hold it after setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~Env() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  // Empty means the variable was not set at all, which differs from set to an empty string: the
  // destructor then unsets it again.
  std::optional<std::string> old_;
};

TEST(Store, LivesInTheUsersDataDirectory) {
  Env home("HOME", "/home/ana");
  {
    // An absolute path wins over HOME, and the program's own folder is added to it.
    Env xdg("XDG_DATA_HOME", "/data/ana");
    EXPECT_EQ(vx::sdl::dataDirectory(), fs::path("/data/ana/vexalo"));
  }
  {
    Env xdg("XDG_DATA_HOME", "relative/dir");  // not absolute: ignored, as the XDG rules say
    EXPECT_EQ(vx::sdl::dataDirectory(), fs::path("/home/ana/.local/share/vexalo"));
  }
  Env xdg("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(vx::sdl::dataDirectory(), fs::path("/home/ana/.local/share/vexalo"));
}

TEST(Store, BestTimeSurvivesARestart) {
  const fs::path dir = freshDir("xdg");
  Env xdg("XDG_DATA_HOME", dir.c_str());
  vexalo::Session::Options o;
  // Asked for after XDG_DATA_HOME points at the fresh directory, so the store lands there and not
  // in the real user's data. Both sessions below share these options.
  o.storeDir = vx::sdl::dataDirectory();
  std::string error;
  {
    // The inner scope destroys this session before the next one is made, as quitting would, so the
    // best time has to come back from the store.
    vexalo::Session first(o);
    ASSERT_TRUE(first.tap("btEnglish", error)) << error;
    // The time is written straight into the track instead of being played. 3, 7 and 45 must come
    // out padded as "03 : 07 : 45".
    first.game.track().min = 3;
    first.game.track().seg = 7;
    first.game.track().mil = 45;
    ASSERT_TRUE(first.gotoScene("GanhouENGLISH", error)) << error;
    first.frames(2);
    ASSERT_EQ(first.stage.find("txtPlayerScore").text(), "03 : 07 : 45");
  }
  EXPECT_TRUE(fs::exists(dir / "vexalo" / "IpSalvo.store"));
  vexalo::Session second(o);  // the next launch, with a store of its own
  // The first run was in English and this one enters the Portuguese menu, so the best time must
  // not depend on the language chosen.
  ASSERT_TRUE(second.tap("btPortugues", error)) << error;
  EXPECT_TRUE(second.stage.find("besttime").visible());
  EXPECT_EQ(second.stage.find("mostratempo").text(), "03 : 07 : 45");
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------------------------
// HTTP

// A TCP socket bound to a free loopback port, and that port.
int boundLoopback(uint16_t& port) {
  // The port in the zeroed address stays 0, which lets the system pick a free one; getsockname()
  // then tells which. The socket is bound but not yet listening, and the caller must close it.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// A one-connection-at-a-time HTTP server on loopback that answers every request with `answer`,
// or, when holding, takes the request and never answers.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::string answer, bool hold = false)
      : answer_(std::move(answer)), hold_(hold) {
    // Binding and listening come before the thread starts, so a client may connect as soon as the
    // constructor returns: the connection waits in the queue until serve() accepts it.
    fd_ = boundLoopback(port_);
    listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    // Shutting the socket down makes a blocked accept() fail, which ends serve() and lets join()
    // return. The held connections are closed after the join, because the server thread fills that
    // list without a lock.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    for (int c : held_) close(c);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string request() {
    // The request is returned as a copy made under the lock, since the server thread may be
    // writing it. It is empty until a first request has been read.
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  void serve() {
    for (;;) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string in;
      char buf[4096];
      // TCP may deliver a request in pieces, so reading goes on until the blank line and the whole
      // body are in. With the blank line at byte 150 and a Content-Length of 58, that is 150 + 4 +
      // 58 = 212 bytes.
      for (;;) {
        size_t head = in.find("\r\n\r\n");
        if (head != std::string::npos) {
          size_t cl = in.find("Content-Length: ");
          // The searched text is 16 characters long, so the number starts at cl + 16, and stoul
          // stops at the line's end. No such header means no body.
          size_t want = cl == std::string::npos ? 0 : std::stoul(in.substr(cl + 16));
          if (in.size() >= head + 4 + want) break;
        }
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, size_t(n));
      }
      {
        // The request is stored before the answer goes out, so a client that has its answer will
        // find it in request().
        std::lock_guard lock(mutex_);
        request_ = in;
      }
      if (hold_) {
        // The connection stays open without a word. Closing it would end the client's wait at
        // once, and the test needs a request that is still pending.
        held_.push_back(c);
        continue;
      }
      std::string out =
          "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n"
          "Content-Length: " +
          std::to_string(answer_.size()) + "\r\n\r\n" + answer_;
      // With MSG_NOSIGNAL, a client that has already gone gives an error here instead of a SIGPIPE
      // that would end the test program.
      send(c, out.data(), out.size(), MSG_NOSIGNAL);
      close(c);
    }
  }

  std::string answer_;
  bool hold_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string request_;
  std::vector<int> held_;
};

// Calls deliver() like the desktop loop does between frames until `done` or 5 seconds pass.
bool deliverUntil(vx::sdl::CurlHttp& http, const bool& done) {
  // The flag is taken by reference, so the loop sees a handler set it during deliver(). When time
  // runs out the result is false and the caller's assertion fails instead of hanging.
  for (auto end = std::chrono::steady_clock::now() + 5s;
       !done && std::chrono::steady_clock::now() < end;) {
    http.deliver();
    std::this_thread::sleep_for(5ms);
  }
  return done;
}

TEST(Http, PostsTheFormAndHandsTheAnswerOverBetweenFrames) {
  LoopbackServer server("player1=Ana%20%26%20Bia&time1=03+%3A+07+%3A+45");
  // Atomic, so the count holds whichever thread the wake callback runs on.
  std::atomic<int> wakes = 0;
  vx::sdl::CurlHttp http([&] { ++wakes; });
  bool done = false;
  vx::HttpResponse got;
  std::thread::id ranOn;
  // This body is already form-encoded, for the name "Zé & Bia=". It must reach the server byte for
  // byte, as encoding it again would turn each % into %25.
  const std::string body = "PlayerName=Z%C3%A9+%26+Bia%3D&PlayerScore=03+%3A+07+%3A+45";
  http.post(server.url("/phpranking/ranking.php"), body, [&](const vx::HttpResponse& r) {
    got = r;
    ranOn = std::this_thread::get_id();
    done = true;
  });
  ASSERT_TRUE(deliverUntil(http, done));
  // The handler ran on the thread that calls deliver(), so handlers can touch the game's state
  // without a lock.
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_GE(wakes, 1);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "player1=Ana%20%26%20Bia&time1=03+%3A+07+%3A+45");
  const std::string req = server.request();
  EXPECT_EQ(req.rfind("POST /phpranking/ranking.php HTTP/1.1\r\n", 0), 0u) << req;
  EXPECT_NE(req.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos) << req;
  EXPECT_EQ(req.substr(req.find("\r\n\r\n") + 4), body);
}

TEST(Http, NoServerIsAnAnswerWithoutStatus) {
  uint16_t port = 0;
  close(boundLoopback(port));  // nobody listens on that port now
  vx::sdl::CurlHttp http;
  bool done = false;
  // Starting from values that no check below accepts proves that the handler wrote both fields.
  vx::HttpResponse got{-1, "x"};
  http.post("http://127.0.0.1:" + std::to_string(port) + "/phpranking/mostraranking.php", "",
            [&](const vx::HttpResponse& r) {
              got = r;
              done = true;
            });
  // A failed connection still calls the handler, so whoever asked is not left waiting.
  ASSERT_TRUE(deliverUntil(http, done));
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.body, "");
}

TEST(Http, QuittingDoesNotWaitForAServerThatNeverAnswers) {
  LoopbackServer server("", true);
  bool done = false;
  const auto start = std::chrono::steady_clock::now();
  {
    vx::sdl::CurlHttp http;
    http.post(server.url("/phpranking/mostraranking.php"), "",
              [&](const vx::HttpResponse&) { done = true; });
    // Waits up to a second until the server has read the request, so that the client is destroyed
    // with a transfer truly under way. The time measured includes that destructor, which runs at
    // the end of this scope.
    for (int i = 0; i < 200 && server.request().empty(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(server.request().empty());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // far below the 15-second time-out
  // A request dropped by quitting does not call its handler.
  EXPECT_FALSE(done);
}

// ---------------------------------------------------------------------------------------------
// Links

TEST(Links, AddressReachesXdgOpenAsOneArgumentNeverThroughAShell) {
  const fs::path dir = freshDir("links");
  const fs::path fake = dir / "xdg-open", out = dir / "args";
  std::ofstream(fake) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << out.string()
                      << "'; done\n";
  fs::permissions(fake, fs::perms::owner_all);
  vx::sdl::XdgLinks links(fake.string());
  // A shell would take the semicolon and the $( ) as commands and create p1 and p2. Passed as a
  // plain argument, they are just characters of the address.
  const std::string url = "https://www.facebook.com/sharer.php?u=x&t=App%20Vexalo!;touch " +
                          (dir / "p1").string() + ";$(touch " + (dir / "p2").string() + ")";
  // An option, a file path, an empty text and words without a scheme must start nothing. Had one
  // been launched, its line would be in the output beside the address.
  for (const char* refused : {"-h", "--version", "/etc/passwd", "", "no scheme here"})
    links.open(refused, true);
  links.open(url, true);
  for (int i = 0; i < 400 && !fs::exists(out); ++i) std::this_thread::sleep_for(5ms);
  // The file exists as soon as the script opens it, which may be before its text is written. The
  // pause also gives an unwanted extra launch time to show.
  std::this_thread::sleep_for(50ms);
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), url + "\n");
  EXPECT_FALSE(fs::exists(dir / "p1"));
  EXPECT_FALSE(fs::exists(dir / "p2"));
  EXPECT_EQ(links.opened, std::vector<std::string>{url});
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------------------------
// Window, on SDL's dummy video driver

TEST(Letterbox, FitsThePortraitStageAndCentresIt) {
  struct Case {
    int w, h;
    float scale;
    int x, y;
  };
  // The scale is the smaller of width / 480 and height / 800, and the room left over is halved.
  // For 1080 by 2400 that is min(2.25, 3) = 2.25; the stage is then 1800 high and (2400 - 1800) /
  // 2 = 300 remains above it.
  for (const Case& c :
       {Case{480, 800, 1, 0, 0}, Case{960, 1600, 2, 0, 0}, Case{1000, 800, 1, 260, 0},
        Case{480, 1000, 1, 0, 100}, Case{1080, 2400, 2.25f, 0, 300}}) {
    const vx::sdl::Letterbox b = vx::sdl::Letterbox::fit(c.w, c.h);
    EXPECT_FLOAT_EQ(b.scale, c.scale) << c.w << "x" << c.h;
    EXPECT_EQ(b.x, c.x) << c.w << "x" << c.h;
    EXPECT_EQ(b.y, c.y) << c.w << "x" << c.h;
  }
}

class Window : public testing::Test {
 protected:
  void SetUp() override {
    // Must come before open(), since SDL chooses its video driver when video starts. A failed
    // assertion in SetUp() also keeps the test's body from running.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string error;
    ASSERT_TRUE(window.open(error)) << error;
    window.present(s.stage);
  }
  // Where a stage point is in window coordinates (toStage is a scale and a shift).
  vx::Point windowPoint(vx::Point p) const {
    // Turns toStage() round by probing two window points. With scale 2 and a shift of 20, 0 maps
    // to -10 and 100 to 40, so stage 40 gives (40 + 10) * 100 / 50 = 100.
    const vx::Point o = window.toStage(0, 0), one = window.toStage(100, 100);
    return {(p.x - o.x) * 100 / (one.x - o.x), (p.y - o.y) * 100 / (one.y - o.y)};
  }
  vx::Point centreOf(const std::string& name) const {
    const vx::Rect b = s.stage.find(name).bounds();
    return windowPoint({b.x + b.w / 2, b.y + b.h / 2});
  }
  SDL_Event mouse(Uint32 type, vx::Point w) const {
    SDL_Event e{};
    e.type = type;
    // SDL_Event is a union, and motion and button events keep their position in different members,
    // so the type decides which one is filled.
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = int(w.x), e.motion.y = int(w.y);
    } else {
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = int(w.x), e.button.y = int(w.y);
    }
    return e;
  }
  SDL_Event finger(Uint32 type, SDL_FingerID id, vx::Point w) const {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window.sdlWindow(), &ww, &wh);
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    // SDL gives finger positions as fractions of the window, from 0 to 1, unlike the mouse's whole
    // coordinates.
    e.tfinger.x = w.x / float(ww);
    e.tfinger.y = w.y / float(wh);
    return e;
  }
  SDL_Event windowEvent(Uint8 what) const {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
  }

  // Members are destroyed in reverse order, so the window goes before the session whose stage it
  // has been showing.
  vexalo::Session s;
  vx::sdl::DesktopWindow window;
};

TEST_F(Window, MouseClickAndHoverReachTheStageThroughTheLetterbox) {
  bool over = false;
  s.stage.find("btPortugues")
      .bind(vx::EventType::Over,
            {vx::HandlerKey{&over, {}}, [&](const vx::Event&) { over = true; }});
  window.handle(mouse(SDL_MOUSEMOTION, centreOf("btPortugues")), s.stage);
  EXPECT_TRUE(over);
  const vx::Point at = centreOf("btEnglish");
  // A press and a release on the same point make one tap, which leads from the start-up scene to
  // "Start".
  window.handle(mouse(SDL_MOUSEBUTTONDOWN, at), s.stage);
  window.handle(mouse(SDL_MOUSEBUTTONUP, at), s.stage);
  EXPECT_EQ(s.stage.scene(), "Start");
  EXPECT_TRUE(window.present(s.stage));
  EXPECT_FALSE(window.present(s.stage));  // nothing changed: nothing painted
}

TEST_F(Window, TheMenuAndTheFirstLevelPlayWithTheMouse) {
  auto click = [&](const std::string& name) {
    const vx::Point at = centreOf(name);
    window.handle(mouse(SDL_MOUSEBUTTONDOWN, at), s.stage);
    window.handle(mouse(SDL_MOUSEBUTTONUP, at), s.stage);
    window.present(s.stage);
  };
  click("btEnglish");
  click("BtComecar");
  for (int i = 0; i < 150 && s.stage.scene() == "Start"; ++i) {
    s.frames(1);
    window.present(s.stage);
  }
  ASSERT_EQ(s.stage.scene(), "fase1ENGLISH");
  click("wrong");
  EXPECT_EQ(s.game.Vidas, vexalo::kLives - 1);
  click("correct");
  EXPECT_EQ(s.stage.scene(), "fase2ENGLISH");
  // The window's run, as a submit would carry it, played again headless stands where this game
  // stands.
  const vexalo::ReplayResult r = vexalo::replayRun(s.stage.recordText());
  EXPECT_EQ(r.scene, "fase2ENGLISH");
  EXPECT_EQ(r.vidas, vexalo::kLives - 1);
  const vexalo::TrackState& t = s.game.track();
  char time[16];
  std::snprintf(time, sizeof time, "%02d : %02d : %02d", t.min, t.seg, t.mil);
  EXPECT_EQ(r.stopwatch, time);
}

TEST_F(Window, EveryFingerIsATouchPointOfItsOwn) {
  std::vector<int> begun;
  vx::EventHandler record{vx::HandlerKey{&begun, {}},
                          [&](const vx::Event& e) { begun.push_back(e.touchId); }};
  s.stage.find("btEnglish").bind(vx::EventType::TouchBegin, record);
  s.stage.find("btPortugues").bind(vx::EventType::TouchBegin, record);
  // The first finger gets number 1 and the second 2. Lifting the second frees its number, so the
  // third finger, with a new SDL id, is 2 again.
  window.handle(finger(SDL_FINGERDOWN, 7001, centreOf("btPortugues")), s.stage);
  window.handle(finger(SDL_FINGERDOWN, 7002, centreOf("btEnglish")), s.stage);
  window.handle(finger(SDL_FINGERUP, 7002, centreOf("btEnglish")), s.stage);
  window.handle(finger(SDL_FINGERDOWN, 7003, centreOf("btEnglish")), s.stage);
  EXPECT_EQ(begun, (std::vector<int>{1, 2, 2}));  // the mouse is 0; a free number is used again
  EXPECT_EQ(s.stage.scene(), "Startup");          // only the first finger taps
  // Lifting the later finger over a button must do nothing, while the first finger, held all
  // along, still completes its tap on the other button.
  window.handle(finger(SDL_FINGERUP, 7003, centreOf("btEnglish")), s.stage);
  window.handle(finger(SDL_FINGERUP, 7001, centreOf("btPortugues")), s.stage);
  EXPECT_EQ(s.stage.scene(), "Inicio");
}

TEST_F(Window, TypingFillsTheNameFieldWhileItIsShown) {
  std::string error;
  ASSERT_TRUE(s.tap("btEnglish", error)) << error;
  ASSERT_TRUE(s.gotoScene("GanhouENGLISH", error)) << error;
  window.syncTextInput(s.stage);
  EXPECT_TRUE(SDL_IsTextInputActive());
  auto type = [&](const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    window.handle(e, s.stage);
  };
  type("José");
  type(" ");
  SDL_Event back{};
  back.type = SDL_KEYDOWN;
  back.key.keysym.sym = SDLK_BACKSPACE;
  window.handle(back, s.stage);
  window.handle(back, s.stage);
  EXPECT_EQ(s.stage.find("txtPlayerName").text(), "Jos");
  type("é da Conceição ");  // SDL hands long text over in pieces
  type("Gonçalves Silva");
  type(" de Oliveira");
  // The field keeps the ranking's 40 characters.
  EXPECT_EQ(s.stage.find("txtPlayerName").text(), "José da Conceição Gonçalves Silva de Oli");
  EXPECT_TRUE(window.present(s.stage));
  s.wait(500);  // the win scene takes no tap in its first half second
  ASSERT_TRUE(s.tap("btback", error)) << error;
  window.syncTextInput(s.stage);
  EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(Window, ANameWiderThanItsFieldShowsItsEndInsideTheField) {
  std::string error;
  ASSERT_TRUE(s.tap("btEnglish", error)) << error;
  ASSERT_TRUE(s.gotoScene("GanhouENGLISH", error)) << error;
  window.syncTextInput(s.stage);
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // 24 letters stay below the field's limit of 40 characters, so nothing is cut from the text and
  // only the drawing has to deal with the width.
  std::snprintf(e.text.text, sizeof e.text.text, "%s", "WWWWWWWWWWWWWWWWWWWWWWWW");
  window.handle(e, s.stage);
  // Capture is turned on before present(), so that the picture read below is the one painted with
  // the long name.
  window.setCapture(true);
  ASSERT_TRUE(window.present(s.stage));
  const vx::sdl::Canvas* c = window.captured();
  ASSERT_NE(c, nullptr);
  // The letterbox is worked out from the captured picture's own size, so stage points land on the
  // right pixels even if it differs from the window's size.
  const vx::sdl::Letterbox b = vx::sdl::Letterbox::fit(c->width, c->height);
  auto textColoured = [&](float sx, float sy) {
    const uint32_t p = c->at(int(float(b.x) + sx * b.scale), int(float(b.y) + sy * b.scale));
    const int r = p >> 16 & 255, g = p >> 8 & 255, bl = p & 255;
    // The differences of the three colour channels are added up, and a sum below 60 still counts
    // as text, which lets in slightly blended pixels at the letters' edges.
    return std::abs(r - 0x2d) + std::abs(g - 0x23) + std::abs(bl - 0x50) < 60;
  };
  int inside = 0, outside = 0;
  for (float y = 470; y < 520; y += 1) {
    for (float x = 80; x < 410; x += 1) inside += textColoured(x, y);
    // This strip starts at 424, not 410, leaving a narrow gap between the two areas uncounted, so
    // pixels right at the field's edge do not decide the test.
    for (float x = 424; x < 478; x += 1) outside += textColoured(x, y);
  }
  EXPECT_GT(inside, 200);  // the name is drawn in its field...
  EXPECT_EQ(outside, 0);   // ...and none of it beyond
}

TEST_F(Window, AWindowWiderThanTheStageShowsTheScenesBackgroundToItsEdges) {
  // At 1000 by 800 the height sets the scale, which leaves 260 on each side when the picture is as
  // large as the window.
  SDL_SetWindowSize(window.sdlWindow(), 1000, 800);
  window.setCapture(true);
  ASSERT_TRUE(window.present(s.stage));
  const vx::sdl::Canvas* c = window.captured();
  ASSERT_NE(c, nullptr);
  const vx::sdl::Letterbox b = vx::sdl::Letterbox::fit(c->width, c->height);
  ASSERT_GT(b.x, 10);  // the stage has room on both sides
  // Rows near the top, in the middle and near the bottom are compared, because a gradient can
  // match in one row and be off in another.
  for (int y : {5, c->height / 2, c->height - 5}) {
    // Beside the stage, the start-up scene's gradient goes on as it is at the stage's edge.
    const uint32_t edge = c->at(b.x + 2, y), left = c->at(3, y), right = c->at(c->width - 3, y);
    // The mask drops the top byte and keeps the colour; plain black bars would give 0 here.
    EXPECT_NE(left & 0xffffff, 0u) << y;
    for (uint32_t p : {left, right})
      for (int shift : {0, 8, 16})
        EXPECT_NEAR(int(p >> shift & 255), int(edge >> shift & 255), 12) << y;
  }
}

TEST_F(Window, TextEntryStopsWhenTheFieldIsGone) {
  std::string error;
  ASSERT_TRUE(s.tap("btEnglish", error)) << error;
  ASSERT_TRUE(s.gotoScene("GanhouENGLISH", error)) << error;
  window.syncTextInput(s.stage);
  EXPECT_TRUE(SDL_IsTextInputActive());
  s.wait(500);  // the win scene takes no tap in its first half second
  ASSERT_TRUE(s.tap("btback", error)) << error;
  window.syncTextInput(s.stage);
  EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(Window, GoingAwayDeactivatesAndComingBackActivatesOnce) {
  using H = vx::sdl::DesktopWindow::Happened;
  // Losing focus and being minimized both mean going away, and restoring and gaining focus both
  // mean coming back. Only the first of each pair is reported, so the game is not paused or
  // resumed twice.
  EXPECT_EQ(window.handle(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), s.stage), H::Deactivated);
  EXPECT_EQ(window.handle(windowEvent(SDL_WINDOWEVENT_MINIMIZED), s.stage), H::Nothing);
  EXPECT_EQ(window.handle(windowEvent(SDL_WINDOWEVENT_RESTORED), s.stage), H::Activated);
  EXPECT_EQ(window.handle(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), s.stage), H::Nothing);
  // A button held when the window goes away is lifted off the stage: no tap the player did not
  // make.
  window.handle(mouse(SDL_MOUSEBUTTONDOWN, centreOf("btEnglish")), s.stage);
  // Here minimizing comes first, without a loss of focus before it, and deactivates on its own.
  // The release that follows finds no press to complete, so the scene stays "Startup".
  EXPECT_EQ(window.handle(windowEvent(SDL_WINDOWEVENT_MINIMIZED), s.stage), H::Deactivated);
  window.handle(mouse(SDL_MOUSEBUTTONUP, centreOf("btEnglish")), s.stage);
  EXPECT_EQ(s.stage.scene(), "Startup");
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  EXPECT_EQ(window.handle(quit, s.stage), H::Quit);
}

}  // namespace
