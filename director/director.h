// SceneDirector: the one object of the game. It shows one scene at a time, holds every piece of
// game state and owns every handler. Its member functions live across the subsystem folders:
// director/ (scenes, lives, answer rules), shell/ (stopwatch, menu, music, ads), ranking/ and
// levels/.
//
// The two language tracks share one implementation: what exists once per track lives in a
// TrackState held twice, and each routine that the game has as an English/Portuguese pair is
// written once under the pair's Portuguese name.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "levels/catalogue/catalogue.h"
#include "platform/runtime/backend.h"
#include "platform/runtime/random.h"
#include "platform/runtime/stage.h"
#include "shell/settings.h"

namespace vexalo {

using vx::ElementRef;
using vx::Event;

// Everything a track keeps for itself.
struct TrackState {
  bool english;
  // Stopwatch (`min`, `seg`, `mil` in English; `min2`, `seg2`, `mil2` in Portuguese).
  int min = 0, seg = 0, mil = 0;
  int stopwatch = 0;  // timer handle
  // Redraw timers of the random-display levels, by the level that starts them
  // (`myInterval9`, `myInterval` for fase13, `myInterval2` for fase20, `myInterval45`,
  // `myInterval66`, each with "ENGLISH" in the English track).
  int levelTimer9 = 0, levelTimer13 = 0, levelTimer20 = 0, levelTimer45 = 0, levelTimer66 = 0;
  // Clip-held lives of fase13, fase45 and fase16: the count handed to the wrong-answer clip
  // (`VidasMain` / `VidasMainPT`) and the 1 ms copy-back timers (`vidasInterval` /
  // `vidasIntervalPT2` for fase13 and fase45, `vidasIntervalb` / `vidasIntervalPT3` for fase16).
  std::string VidasMain = "";
  int vidasInterval = 0, vidasIntervalb = 0;
  // Wrong-tap counter of fase3 (`ConfereBurro2` / `ConfereBurro`).
  int ConfereBurro = 0;
};

class SceneDirector {
 public:
  SceneDirector(vx::Stage& stage, vx::Host& host, Settings settings, vx::Random& random);
  SceneDirector(const SceneDirector&) = delete;
  SceneDirector& operator=(const SceneDirector&) = delete;

  // Shows the start-up scene.
  void launch();

  // Host callbacks.
  void onDeactivate();
  void onActivate();

  // The scene name of `base` (the Portuguese name) in the track in play.
  std::string sceneIn(const std::string& base) const { return sceneIn(base, english_); }
  static std::string sceneIn(const std::string& base, bool english);
  // The Portuguese name of a scene name of either track, and whether it is English.
  static std::string baseOf(const std::string& scene, bool* english = nullptr);
  TrackState& track() { return english_ ? en_ : pt_; }
  const TrackState& trackState(bool english) const { return english ? en_ : pt_; }
  bool english() const { return english_; }

  // Goes to `base` in the track in play; a level whose mechanism the game does not have yet is
  // passed over, with a log line, so that a game can always go on.
  void gotoScene(const std::string& base);
  int randomNumber(int min, int max) { return random_.randomNumber(min, max); }

  // Game state (public so the harness and vexalo-sim can read and set it).
  int Vidas = 3;
  bool querSom = true;
  int countbanner = 0;
  std::string tempofinal;
  bool jafechou = false;
  std::array<float, 4> Transform{1, 0, 0, 0};  // the tracks' volume objects
  float globalVolume = 1;

  // Routines named by the game (handlers take the event; ticks and timers take nothing).
  // Scene entries.
  void startup();
  void menu();
  void perdeu();
  void perdeuEspecial();
  void ganhou();
  void ranking();
  void ranking2();
  void avisoSemVidas();
  void levelEntry();
  void fase3();
  void fase8();
  void fase57();
  // Language choice.
  void btEnglish(const Event& e);
  void btPortugues(const Event& e);
  // Lives.
  void armLives();  // registers the lives-sync tick and the stage-level tap handler
  void PerdeVida();
  void PerdeVidaCeta(const Event& e);
  void loseLife();
  // Answers.
  void opcoes(const Event& e);        // opcoesfase1ENGLISH / opcoesfase1 and every row like them
  void HelpFunction(const Event& e);  // fase3's counter (HelpFunctionENGLISH)
  void opcoesfase8(const Event& e);
  void goto57Frame2(const Event& e);
  void goto95true(const Event& e);
  void tryagain(const Event& e);  // every try-again control
  // Stopwatch and best time.
  void startStopwatch();
  void stopStopwatch();
  void tempo();                               // tempo / tempo2
  void contagemfinal();                       // contagemfinal / contagemfinalbb
  void arruma(const std::string& finalTime);  // arruma / arrumaPT
  void saveIp();
  void loadIp();
  static bool wellFormedTime(const std::string& t);
  // Menu, countdown, links.
  void Start(const Event& e);  // StartENGLISH / Start
  void Instrucao(const Event& e);
  void BtOk(const Event& e);
  void gotorank(const Event& e);
  void shareClickHandler(const Event& e);
  void GoRate(const Event& e);
  void OverRate(const Event& e);
  void OutRate(const Event& e);
  void goBuyPremium(const Event& e);
  void btback(const Event& e);
  void btadvanceranking(const Event& e);
  void btbackranking(const Event& e);
  // Music.
  void startMusic();
  void aumentavolume(int track);
  void baixavolume(int track);
  void menuCue();
  void mutaUnmuta(const Event& e);
  // Ads.
  void initAds();
  void loadInterstitial();
  void abreAdmobBanner();
  void onReceiveAd();
  void onFailedReceiveAd();
  // Ranking.
  void submitranking(const Event& e);
  void fetchRanking(int firstRow);
  void clearLevelTimers();

  // levels/timed/random_display.cpp: levels that redraw a clip at random, and clip-held lives.
  void fase9();
  void fase13();
  void fase16();
  void fase20();
  void fase45();
  void fase66();
  void GeradorFase9();   // fase9's redraw tick
  void GeradorFase();    // fase13's
  void GeradorFase2();   // fase20's
  void GeradorFase45();  // fase45's
  void GeradorFase66();  // fase66's
  void arrumaVidas();    // fase13's copy-back (arrumaVidas / arrumaVidasPT2)
  void arrumaVidas45();  // fase45's (arrumaVidas45 / arrumaVidas45PT)
  void arrumaVidasb();   // fase16's (arrumaVidasb / arrumaVidasPT3)
  void registerRandomDisplayKinds();

  // levels/drag/drag.cpp: levels played by moving one element with a finger.
  void fase12();
  void fase14();
  void fase44();
  void fase80();
  void ColocouBola();  // fase12's check: the ball on the four targets at once
  void Continuarfase12(const Event& e);
  void makeDraggable(const std::string& name);
  void arrasta(const Event& e);  // touch-begin on a draggable element
  void solta(const Event& e);    // touch-end on it

  // levels/drag/maze.cpp: drag a piece through a maze without touching a wall.
  void fase10();
  void fase37();
  void ChegouLab();   // fase10's check
  void ChegouLab2();  // fase37's
  void PerdeuBt2(const Event& e);

  // ---- levels/drag/arrangement.cpp: pieces put in order (fase23), joined in a ring (fase48),
  // the lives on their spots (fase51), or moved aside (fase30, fase63).
  void fase23();
  void fase30();
  void fase48();
  void fase51();
  void fase63();
  void Puxa();    // fase23's pull of a lone piece into its slot
  void Bateub();  // fase23's check: every piece in its own slot
  void correctfase23(const Event& e);
  void btfase30(const Event& e);
  void Conferefase30();
  void Bateu();  // fase48's check: the ring closed
  void Confere51();
  void btcontinuar51(const Event& e);
  void btperdeufase51(const Event& e);
  int Fase30Contador = 0;

  // ---- levels/drag/car.cpp: park the car in the right place (fase69).
  void fase69();
  void confereCarro69();
  void moveTouch69(const Event& e);
  void arrastaCarro69(const Event& e);
  void opcoes69(const Event& e);
  int carroToque69 = -1;  // the finger that holds the car, -1 for none

  // ---- levels/drag/balls.cpp: fifty bouncing balls to hit (fase85).
  struct Ball {
    ElementRef el;
    float posX = 0, posY = 0, velX = 0, velY = 0;
    bool reverseX = false, reverseY = false;
  };
  struct BallsLevel {
    ElementRef hit;
    ElementRef outline;  // the play area's frame, drawn on the scene's drawing surface
    std::vector<Ball> balls;
    float vel = 3;
    size_t numBalls = 50;
    bool reversed = false;
    vx::Rect rect;
    int delay = 1;
    int t = 0;  // the ball-making timer
  };
  void fase85();
  void newBall();
  void loop();
  void moveHit(const Event& e);
  void goto86(const Event& e);
  BallsLevel& bolas() { return english_ ? bolasEn_ : bolasPt_; }
  BallsLevel bolasEn_, bolasPt_;

  // ---- levels/timed/counting.cpp: stop the car (fase42), the bubbles in order (fase78), the
  // brain rubbed clean (fase94) and the counter tapped down from 100 (fase100).
  struct CountingState {
    int Counter = 20;                      // CounterENGLISH / Counter
    std::array<bool, 6> bolhaEstourada{};  // bolha1estourada … bolha6estourada
    int countercerebro = 0;
    int counter100 = 100;
    int errorTimer100 = 0;  // the 2-second trap timer, 0 while none runs
  };
  void fase42();
  void fase78();
  void fase94();
  void fase100();
  void regraDaVida();  // the last life loses, any other is taken
  void btPare(const Event& e);
  void confere42();
  void correct42(const Event& e);
  void btPerdeu34(const Event& e);
  std::string bolha(int k) const;  // bubble k's name in the track in play
  void estouraBolha(const Event& e);
  void btContinuar78(const Event& e);
  void esfrega(const Event& e);  // the finger moves onto the brain
  void confere94();
  void continuarBt(const Event& e);
  void bt100(const Event& e);
  void atualiza100();
  void erro100();
  void saiDe100(const std::string& base);
  void perdeu100(const Event& e);
  void btWin(const Event& e);
  void registerCountingKinds();
  CountingState& counting() { return english_ ? countingEn_ : countingPt_; }
  CountingState countingEn_, countingPt_;

  // ---- levels/timed/animated.cpp: answers tied to clip animations (bombs fase24, boxes fase28
  // and fase50, bees fase35, animated right answers fase36 and fase88, the light of fase89).
  void fase24();
  void fase28();
  void fase35();
  void rightAnswerPlaysFirst();  // fase36 and fase88
  void fase50();
  void fase89();
  void bombas24(const Event& e);
  void caixas28(const Event& e);
  void certo35(const Event& e);        // fase35's split rule: the right half
  void erro35(const Event& e);         // and the wrong half
  void opcoesAnimado(const Event& e);  // fase36 and fase88
  void opcoesfase50(const Event& e);
  void acendeluz(const Event& e);
  void regraVida();  // the life rule: lose at 0 lives, else one life less
  void registerAnimatedKinds();

  // ---- levels/timed/cups.cpp: the shell game (fase38).
  void fase38();
  void sorteioCopos();  // the per-frame draw while the cup-game clip waits on its frame 1
  void registerCupsKinds();
  ElementRef copos38;  // the cup-game clip of the scene shown

  // ---- levels/timed/password.cpp: the code shown (faseSenha) and the grid that takes it (fase77).
  void faseSenha();
  void fase77();
  void gotoFase53(const Event& e);
  int& myNumberSenha();                               // the draw of the track in play
  int myNumberSenhaENGLISH_ = 0, myNumberSenha_ = 0;  // 1 to 10 once drawn

  vx::Stage& stage() { return stage_; }
  vx::Host& host() { return host_; }
  const Settings& settings() const { return settings_; }
  const LevelRow* currentRow() const { return row_; }

 private:
  void onFrameShown();
  void bindAnswers(const LevelRow& row, const std::vector<std::string>& controls,
                   vx::EventHandler handler);
  void leaveLevel(const std::string& base);
  void lose(const LevelRow& row, const std::string& control);
  void specialLoseEntry();
  void fade(int track, float target);
  void registerClipKinds();

  vx::Stage& stage_;
  vx::Host& host_;
  Settings settings_;
  vx::Random& random_;
  TrackState en_{true}, pt_{false};
  bool english_ = true;
  const LevelRow* row_ = nullptr;  // the level shown, if a level is shown
  bool adsAvailable_ = false;
  uint64_t rankingVisit_ = 0;  // answers of a page that was left are ignored
  std::vector<int> fades_;     // tweens of the music fades under way
  std::array<bool, 4> raiseSkipped_{};  // a track whose last cue was a raise skipped while muted
  vx::Pcm passaro_;
};

}  // namespace vexalo
