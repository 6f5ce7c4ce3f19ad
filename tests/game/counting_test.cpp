// Levels won by counting or by order: the car stopped with twenty presses (fase42), the bubbles
// popped in order (fase78), the brain rubbed clean (fase94) and the last question (fase100).
#include "levels/timed/counting.h"

#include "tests/game/harness.h"

namespace vexalo::testing {
namespace {

class Counting : public TrackTest {
 protected:
  void enter(const std::string& base, int lives = 3) {
    TrackTest::enter(base, lives);
    s.frames(1);  // the lives tick has run
  }
  vx::ElementRef at(const std::string& path) const { return s.stage.find(path); }
  // fase78's bubble k of this track (each track has its own bubbles).
  std::string bubble(int k) const {
    return "bolha" + std::to_string(k) + std::string(language().nameSuffix);
  }
  std::string text(const std::string& path) const { return at(path).text(); }
  bool visible(const std::string& path) const { return at(path).visible(); }
  template <class M>
  bool ticking(M member) const {
    return s.stage.hasTick(vx::keyOf(&s.game, member));
  }
  void pressTimes(const std::string& path, int n) {
    for (int i = 0; i < n; ++i) {
      press(path);
      s.release();
    }
  }
  void tapTimes(const std::string& path, int n) {
    for (int i = 0; i < n; ++i) tap(path);
  }
};

VEXALO_EVERY_TRACK(Counting);

// ---------------------------------------------------------------------------------------------
// fase42

TEST_P(Counting, TwentyPressesStopTheCarInTheNextFrame) {
  enter("fase42");
  vx::ElementRef car = at("mc34carro");
  ASSERT_TRUE(car.playing());
  press("btPare");
  EXPECT_EQ(text("Contagem34"), "19");
  s.release();
  pressTimes("btPareFalso", 5);  // the look-alike counts nothing
  EXPECT_EQ(text("Contagem34"), "19");
  pressTimes("btPare", 19);
  EXPECT_EQ(text("Contagem34"), "0");
  EXPECT_TRUE(car.playing());
  EXPECT_FALSE(visible("correct"));
  s.frames(1);
  EXPECT_FALSE(car.playing());
  const int stoppedAt = car.frame();
  EXPECT_TRUE(visible("correct"));
  EXPECT_EQ(levelTicks(), 0u);
  s.frames(200);  // a stopped car never reaches its frames 104 and 150
  EXPECT_EQ(car.frame(), stoppedAt);
  EXPECT_TRUE(visible("btPare"));
  EXPECT_TRUE(visible("btPareFalso"));
  EXPECT_FALSE(visible("btPerdeu34"));
  EXPECT_EQ(s.game.Vidas, 3);
  tap("correct");
  EXPECT_EQ(scene(), in("fase43"));
}

TEST_P(Counting, PressesQuickerThanAFrameStillStopTheCar) {
  enter("fase42");
  pressTimes("btPare", 25);  // all before the check has looked once
  EXPECT_EQ(text("Contagem34"), "0");
  s.frames(1);
  EXPECT_FALSE(at("mc34carro").playing());
  EXPECT_TRUE(visible("correct"));
}

TEST_P(Counting, NineteenPressesLetTheCarCrashAndTheCrashCostsLives) {
  enter("fase42", 1);
  vx::ElementRef car = at("mc34carro");
  pressTimes("btPare", 19);
  while (car.frame() < 104) s.frames(1);
  EXPECT_FALSE(visible("btPare"));
  EXPECT_FALSE(visible("btPareFalso"));
  EXPECT_EQ(text("Contagem34"), "");
  EXPECT_FALSE(visible("btPerdeu34"));
  while (car.frame() < 150) s.frames(1);
  EXPECT_TRUE(visible("btPerdeu34"));
  s.frames(10);
  EXPECT_EQ(car.frame(), 150);  // it holds there
  tap("btPerdeu34");
  EXPECT_EQ(s.game.Vidas, 0);
  EXPECT_EQ(scene(), in("fase42"));
  tap("btPerdeu34");
  EXPECT_EQ(scene(), in("Perdeu"));
  EXPECT_EQ(levelTicks(), 0u);
}

// The presses are no answers, so the lives handlers are down; the hearts still show the count,
// and a crash tap plays the heart of the life it took.
TEST_P(Counting, TheCarLevelShowsTheLivesLeftAndACrashTapPlaysTheLostOne) {
  enter("fase42", 2);
  EXPECT_TRUE(present("life1") && present("life2"));
  EXPECT_FALSE(present("life3"));
  EXPECT_FALSE(ticking(&SceneDirector::PerdeVida));
  EXPECT_FALSE(s.stage.hasStageTap(vx::keyOf(&s.game, &SceneDirector::PerdeVidaCeta)));
  pressTimes("btPare", 5);
  EXPECT_EQ(at("life2").frame(), 1);  // the presses cost nothing and show nothing
  while (at("mc34carro").frame() < 150) s.frames(1);
  tap("btPerdeu34");
  EXPECT_EQ(s.game.Vidas, 1);
  EXPECT_EQ(at("life2").frame(), 2);
  s.frames(8);
  EXPECT_FALSE(present("life2"));
  tap("btPerdeu34");
  EXPECT_EQ(at("life1").frame(), 2);
}

// The twentieth press in the car's last frame before it is past braking: a stop like any other.
TEST_P(Counting, TheTwentiethPressJustBeforeTheLastMomentStopsTheCar) {
  enter("fase42");
  vx::ElementRef car = at("mc34carro");
  pressTimes("btPare", 19);
  while (car.frame() < 103) s.frames(1);
  ASSERT_EQ(car.frame(), 103);
  pressTimes("btPare", 1);
  s.frames(1);
  EXPECT_FALSE(car.playing());
  EXPECT_TRUE(visible("correct"));
  EXPECT_TRUE(visible("btPare"));
  EXPECT_TRUE(visible("btPareFalso"));
  EXPECT_EQ(text("Contagem34"), "0");
  s.frames(100);
  EXPECT_FALSE(visible("btPerdeu34"));
}

// ---------------------------------------------------------------------------------------------
// fase78

TEST_P(Counting, BubblesPopInOrderAndOpenTheWayOn) {
  enter("fase78");
  for (const std::string& sfx : vx::nameSuffixes())  // each layout has its own bubbles
    EXPECT_EQ(present("bolha1" + sfx), sfx == language().nameSuffix) << sfx;
  for (int k = 1; k <= 7; ++k) {
    EXPECT_FALSE(visible("btContinuar"));
    tap(bubble(k));
    EXPECT_GE(at(bubble(k)).frame(), 2) << k;
  }
  EXPECT_TRUE(visible("btContinuar"));
  EXPECT_EQ(s.game.Vidas, 3);
  tap("btContinuar");
  EXPECT_EQ(scene(), in("fase79"));
}

TEST_P(Counting, ABubbleOutOfOrderCostsALifeAndPopsNothing) {
  enter("fase78");
  tap(bubble(3));
  EXPECT_EQ(s.game.Vidas, 2);
  EXPECT_EQ(at(bubble(3)).frame(), 1);
  EXPECT_EQ(at("life3").frame(), 2);
  tap(bubble(1));
  s.frames(30);  // the pop has ended
  const int popped = at(bubble(1)).frame();
  tap(bubble(1));  // again: it pops again, at no cost
  EXPECT_EQ(s.game.Vidas, 2);
  EXPECT_LT(at(bubble(1)).frame(), popped);
  tap(bubble(7));  // bubble 6 has not popped
  EXPECT_EQ(s.game.Vidas, 1);
  EXPECT_FALSE(visible("btContinuar"));
  s.game.Vidas = 0;
  tap(bubble(2));  // in order: fine even at 0 lives
  EXPECT_EQ(scene(), in("fase78"));
  tap(bubble(4));
  EXPECT_EQ(scene(), in("Perdeu"));
}

// ---------------------------------------------------------------------------------------------
// fase94

class Brain : public Counting {
 protected:
  // The finger goes back and forth between two parts of the brain: each arrival is one rub.
  void rub(int times) {
    vx::ElementRef brain = at("cerebro");
    vx::Element* e = brain.get();
    ASSERT_TRUE(e && e->children.size() >= 2);
    const vx::Rect a = vx::ElementRef(&s.stage, e->children[0]->id).bounds();
    const vx::Rect b = vx::ElementRef(&s.stage, e->children[1]->id).bounds();
    for (int i = 0; i < times; ++i) {
      ++moves_;
      const vx::Rect& r = moves_ % 2 ? a : b;
      s.move({r.x + 10, r.y + r.h / 2});
    }
  }
  float dirt() const { return at("sujeira").get()->alpha; }
  int moves_ = 0;
};

VEXALO_EVERY_TRACK(Brain);

TEST_P(Brain, EveryTenthRubThinsTheDirtUntilTheWayOnShows) {
  enter("fase94");
  ASSERT_FLOAT_EQ(dirt(), 1);
  rub(9);
  EXPECT_FLOAT_EQ(dirt(), 1);
  rub(1);
  EXPECT_NEAR(dirt(), 0.92, 1e-5);
  rub(100);  // 110 in all: 0.12 left, still too dirty
  s.frames(1);
  EXPECT_NEAR(dirt(), 0.12, 1e-5);
  EXPECT_FALSE(visible("continuarBt"));
  rub(10);
  s.frames(1);
  EXPECT_TRUE(visible("continuarBt"));
  EXPECT_EQ(s.game.Vidas, 3);
  tap("continuarBt");
  EXPECT_EQ(scene(), in("AvisoSemVidas"));
  EXPECT_EQ(levelTicks(), 0u);
  EXPECT_FALSE(s.stage.hasStageTap(vx::keyOf(&s.game, &SceneDirector::PerdeVidaCeta)));
  tap("correct");
  EXPECT_EQ(scene(), in("fase95"));
}

// ---------------------------------------------------------------------------------------------
// fase100

class LastLevel : public Counting {
 protected:
  const Countdown& countdown() const { return *dynamic_cast<const Countdown*>(s.game.level()); }
  int counter() const { return countdown().counter; }
  bool trapTimerRunning() const {
    // Once the level is left, none of its timers is left running.
    const auto* level = dynamic_cast<const Countdown*>(s.game.level());
    if (!level) return s.stage.timerCount() > 0;
    int h = level->trapTimer;
    if (h == 0) return false;
    const std::string mark = "timer " + std::to_string(h) + " ";
    for (const std::string& t : s.stage.describeTimers())
      if (t.starts_with(mark)) return true;
    return false;
  }
  void expectLeftCleanly() {
    EXPECT_EQ(levelTicks(), 0u);
    EXPECT_FALSE(trapTimerRunning());
  }
};

VEXALO_EVERY_TRACK(LastLevel);

TEST_P(LastLevel, TheTrapAt45GoesAfterTwoSecondsAndPutsTheCounterAt44) {
  enter("fase100");
  EXPECT_FALSE(present("life1"));
  EXPECT_EQ(text("questaonumber"), "100");
  tap("bt100");
  EXPECT_EQ(counter(), 99);
  s.frames(1);
  EXPECT_EQ(text("questaonumber"), "99");
  tapTimes("bt100", 54);
  s.frames(1);
  EXPECT_EQ(text("questaonumber"), "45");
  EXPECT_TRUE(visible("error100"));
  EXPECT_TRUE(trapTimerRunning());
  tapTimes("bt100", 10);  // taps under the trap still count...
  s.frames(1);
  EXPECT_EQ(text("questaonumber"), "35");
  EXPECT_TRUE(visible("error100"));
  s.wait(1900);
  EXPECT_TRUE(visible("error100"));
  s.wait(100);  // ...but when the trap goes, the counter is back at 44
  EXPECT_FALSE(visible("error100"));
  EXPECT_EQ(counter(), 44);
  EXPECT_EQ(text("questaonumber"), "44");
  EXPECT_FALSE(trapTimerRunning());
  s.wait(5000);  // no second trap
  EXPECT_FALSE(visible("error100"));
  tapTimes("bt100", 44);
  s.frames(1);
  EXPECT_TRUE(visible("btWin"));
  tap("btWin");
  EXPECT_EQ(scene(), in("Ganhou"));
  expectLeftCleanly();
}

TEST_P(LastLevel, TappingTheTrapLosesWhateverTheLives) {
  enter("fase100", 3);
  tapTimes("bt100", 55);
  s.frames(1);
  tap("error100");
  EXPECT_EQ(scene(), in("Perdeu"));
  EXPECT_EQ(s.game.Vidas, 3);
  expectLeftCleanly();
  s.wait(3000);  // the trap timer went with the level: nothing writes into the lose scene
  EXPECT_EQ(scene(), in("Perdeu"));
  EXPECT_EQ(s.game.level(), nullptr);
}

TEST_P(LastLevel, TheWinStaysDownToMinus99AndAHundredTooFarLoses) {
  enter("fase100");
  tapTimes("bt100", 55);
  s.frames(1);
  s.wait(2000);
  tapTimes("bt100", 44);
  s.frames(1);
  EXPECT_TRUE(visible("btWin"));
  tapTimes("bt100", 99);  // -99
  s.frames(1);
  EXPECT_TRUE(visible("btWin"));
  EXPECT_FALSE(visible("btperdeu"));
  tap("bt100");  // -100
  s.frames(1);
  EXPECT_FALSE(visible("btWin"));
  EXPECT_TRUE(visible("msg100"));
  EXPECT_TRUE(visible("btperdeu"));
  tapTimes("bt100", 3);  // only the number changes now
  s.frames(1);
  EXPECT_EQ(text("questaonumber"), "-103");
  EXPECT_FALSE(visible("btWin"));
  tap("btperdeu");
  EXPECT_EQ(scene(), in("Perdeu"));
  expectLeftCleanly();
}

}  // namespace
}  // namespace vexalo::testing
