// Playing the web game on a touch phone: every track into the levels, lives, mute, the best
// time, going to the background.
'use strict';
const assert = require('node:assert/strict');
const {test} = require('node:test');
const {openGame} = require('./harness');
const {TRACKS} = require('./tracks');

test('English: start-up, menu, countdown, a wrong tap costs a life, correct goes on', async () => {
  const game = await openGame();
  await game.waitScene('Startup');
  const full = await game.hook(() => vexalo.vidas());  // the lives a game starts with
  await game.tap('btEnglish');
  await game.waitScene('Start');
  assert.equal(await game.rect('besttime'), null, 'no best time stored yet');
  await game.screenshot('menu.png');

  await game.tap('BtComecar');
  await game.page.waitForFunction(() => vexalo.rect('Contando') !== null);
  await game.waitScene('fase1ENGLISH', 8000);
  assert.equal(await game.hook(() => vexalo.vidas()), full);

  await game.tap('wrong');
  await game.page.waitForFunction((v) => vexalo.vidas() === v, full - 1);
  // The lost life's icon plays its animation (or is gone once it has played).
  const lost = `life${full}`;
  await game.page.waitForFunction(
      (icon) => vexalo.rect(icon) === null || vexalo.clipFrame(icon) > 1, lost);
  assert.ok(await game.rect(`life${full - 1}`), 'the other lives stay');
  assert.equal(await game.scene(), 'fase1ENGLISH');

  await game.tap('correct');
  await game.waitScene('fase2ENGLISH');
  assert.equal(await game.hook(() => vexalo.vidas()), full - 1);
  // The run so far, as a submit would carry it, played again headless stands where this game
  // stands.
  const run = await game.hook(() => vexalo.record());
  const file = require('node:path').join(require('node:os').tmpdir(), `run-${process.pid}.txt`);
  require('node:fs').writeFileSync(file, run);
  const replayed = require('node:child_process').execFileSync(process.env.VEXALO_SIM,
      ['--replay', file]).toString();
  require('node:fs').unlinkSync(file);
  assert.ok(replayed.startsWith(`scene fase2ENGLISH\nvidas ${full - 1}\n`), replayed);
  game.assertNoErrors();
  await game.close();
});

test('losing every life leads to the lose scene and back to a fresh menu', async () => {
  const game = await openGame();
  await game.waitScene('Startup');
  const full = await game.hook(() => vexalo.vidas());
  await game.tap('btEnglish');
  await game.waitScene('Start');
  await game.tap('BtComecar');
  await game.waitScene('fase1ENGLISH', 8000);
  for (let vidas = full - 1; vidas >= 0; --vidas) {
    await game.tap(['wrong', 'wrong2', 'wrong3'][(full - 1 - vidas) % 3]);
    await game.page.waitForFunction((v) => vexalo.vidas() === v, vidas);
  }
  await game.tap('wrong');
  await game.waitScene('PerdeuENGLISH');
  await game.tap('OkPerdedor');
  await game.waitScene('Start');
  assert.equal(await game.hook(() => vexalo.vidas()), full);
  assert.equal(await game.rect('banner'), null, 'the banner shows once a launch');
  assert.equal(await game.hook(() => localStorage.getItem('IpSalvo/tempofinal')), null);
  game.assertNoErrors();
  await game.close();
});

test('Portuguese track: Inicio, countdown, fase1, correct goes to fase2', async () => {
  const game = await openGame();
  await game.waitScene('Startup');
  const full = await game.hook(() => vexalo.vidas());
  await game.tap('btPortugues');
  await game.waitScene('Inicio');
  await game.tap('BtComecar');
  await game.waitScene('fase1', 8000);
  await game.tap('correct');
  await game.waitScene('fase2');
  assert.equal(await game.hook(() => vexalo.vidas()), full);
  game.assertNoErrors();
  await game.close();
});

// A Spanish-speaking phone: the start-up's choice of every track, the Spanish menu and first
// levels, the page and its accessible layer in Spanish; screenshots of each for a look.
test('Spanish track: every track a choice at start-up, InicioESPANOL, fase1ESPANOL to fase3ESPANOL', async () => {
  const game = await openGame({context: {locale: 'es-MX'}});
  for (const {startControl} of Object.values(TRACKS))
    assert.ok(await game.rect(startControl), startControl);
  const full = await game.hook(() => vexalo.vidas());
  await game.screenshot('es-startup.png');
  await game.tap('btEspanol');
  await game.waitScene('InicioESPANOL');
  await game.page.waitForFunction((lang) => document.documentElement.lang === lang,
                                  TRACKS.es.htmlLang);
  await game.screenshot('es-menu.png');
  await game.tap('banner.bCloseBanner');
  await game.tap('BtComecar');
  await game.waitScene('fase1ESPANOL', 8000);
  await game.page.waitForFunction((t) => document.getElementById('said').textContent === t,
                                  `Nivel 1. Vidas: ${full}`);
  await game.screenshot('es-fase1.png');
  for (const next of ['fase2ESPANOL', 'fase3ESPANOL']) {
    await game.tap('correct');
    await game.waitScene(next);
    await game.screenshot(`es-${next}.png`);
  }
  assert.equal(await game.hook(() => vexalo.vidas()), full);
  game.assertNoErrors();
  await game.close();
});

test('mute silences the master gain and unmute brings it back', async () => {
  const game = await openGame();
  await game.tap('btEnglish');
  await game.waitScene('Start');
  // The language tap was the gesture that let the sound start; the music is made on the frame
  // after the picture it led to.
  await game.page.waitForFunction(() => vxPage.audio.gains.length > 0);
  const music = await game.hook(() => ({
    state: vxPage.audio.context && vxPage.audio.context.state,
    stems: vxPage.audio.gains.length,
  }));
  assert.deepEqual(music, {state: 'running', stems: 4});

  const master = () => game.hook(() => vxPage.audio.master.gain.value);
  await game.tap('btsom');
  assert.equal(await game.clipFrame('btsom'), 2);
  await game.page.waitForFunction(() => vxPage.audio.master.gain.value < 0.01);
  await game.tap('btsom');
  assert.equal(await game.clipFrame('btsom'), 1);
  await game.page.waitForFunction(() => vxPage.audio.master.gain.value > 0.99);
  assert.ok((await master()) > 0.99);
  game.assertNoErrors();
  await game.close();
});

test('a best time in the store shows on the menu after a reload', async () => {
  const game = await openGame();
  await game.hook(() => localStorage.setItem('IpSalvo/tempofinal', '01 : 02 : 03'));
  await game.reload();
  await game.tap('btEnglish');
  await game.waitScene('Start');
  assert.equal(await game.text('mostratempo'), '01 : 02 : 03');
  assert.ok(await game.rect('besttime'), 'the best-time label shows');
  game.assertNoErrors();
  await game.close();
});

test('hidden, the game silences its music and suspends the audio; back, track 1 plays', async () => {
  const game = await openGame();
  await game.tap('btEnglish');
  await game.waitScene('Start');
  const setHidden = (hidden) => game.hook((hidden) => {
    Object.defineProperty(document, 'hidden', {value: hidden, configurable: true});
    Object.defineProperty(document, 'visibilityState',
                          {value: hidden ? 'hidden' : 'visible', configurable: true});
    document.dispatchEvent(new Event('visibilitychange'));
    // Read at once: this page is not really hidden, so its frames (and the menu's fades) go on.
    return vxPage.audio.volumes.slice();
  }, hidden);

  assert.deepEqual(await setHidden(true), [0, 0, 0, 0]);
  await game.page.waitForFunction(() => vxPage.audio.context.state === 'suspended');

  assert.deepEqual(await setHidden(false), [1, 0, 0, 0]);
  await game.page.waitForFunction(() => vxPage.audio.context.state === 'running');
  game.assertNoErrors();
  await game.close();
});

test('a 120 Hz screen plays the game at the same speed: 30 game frames a second', async () => {
  // Before the game loads: animation frames every 1/120 s, stamped like a real 120 Hz display.
  const fastScreen = (context) => context.addInitScript(() => {
    window.requestAnimationFrame = (cb) => setTimeout(() => cb(performance.now()), 1000 / 120);
  });
  const countdown = async (game) => {
    await game.tap('btEnglish');
    await game.waitScene('Start');
    const started = Date.now();
    await game.tap('BtComecar');
    await game.waitScene('fase1ENGLISH', 10000);
    return Date.now() - started;
  };
  const game = await openGame({before: fastScreen});
  const fast = await countdown(game);
  game.assertNoErrors();
  await game.close();
  // The countdown clip goes to fase1 on its frame 85: 2.8 s at 30 frames a second, where
  // stepping once per display refresh would take 0.7 s.
  assert.ok(fast > 2500 && fast < 4500, `countdown took ${fast} ms`);
});

test('two fingers are two touch points: only the first one down taps', async () => {
  const game = await openGame();
  await game.tap('btEnglish');
  await game.waitScene('Start');
  const centre = async (p) => {
    const r = await game.rect(p);
    return {x: r.x + r.width / 2, y: r.y + r.height / 2};
  };
  const [a, b] = [await centre('btsom'), await centre('BtInstrucoes')];
  // Down: every finger down so far; up: the fingers lifted (none listed: all the rest).
  const cdp = await game.context.newCDPSession(game.page);
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', {type, touchPoints: points});
  await touch('touchStart', [{...a, id: 1}]);
  await touch('touchStart', [{...a, id: 1}, {...b, id: 2}]);
  await touch('touchEnd', [{...b, id: 2}]);  // the second finger lifts first
  await touch('touchEnd', []);
  await game.page.waitForFunction(() => vexalo.clipFrame('btsom') === 2);
  assert.equal(await game.rect('Instrucoes'), null, 'the second finger tapped nothing');
  game.assertNoErrors();
  await game.close();
});
