// The game for a player who does not see it or plays from a keyboard: the opening levels of every
// track played with the keyboard and the accessibility tree alone (no pointer event: each
// answer found by its role and name and pressed), the page free of axe-core violations on every
// kind of screen, and the keyboard's focus ring.
'use strict';
const assert = require('node:assert/strict');
const path = require('node:path');
const {test} = require('node:test');
const {openGame} = require('./harness');
const {violations} = require('./axe');
const {Player, phone} = require('./whole-game');
const {TRACKS, sceneName} = require('./tracks');

// Each track's words: its start-up button, the menu's, what the page says as a level opens and
// as a life is lost, level 1's question and the right answers of levels 2 to 4.
const WORDS = {
  en: {language: 'English', play: 'Play', close: 'Close', level: 'Level', lives: 'Lives',
       lost: 'A life lost.', question: 'How many holes does a T-shirt have?',
       answers: ['4', '0', '$0.05']},
  pt: {language: 'Português', play: 'Jogar', close: 'Fechar', level: 'Fase', lives: 'Vidas',
       lost: 'Você perdeu uma vida.', question: 'Quantos buracos tem uma camiseta?',
       answers: ['4', '0', 'R$\u00a00,05']},
  es: {language: 'Español', play: 'Jugar', close: 'Cerrar', level: 'Nivel', lives: 'Vidas',
       lost: 'Perdiste una vida.', question: '¿Cuántos agujeros tiene una camiseta?',
       answers: ['4', '0', '$0.05']},
};
// What the page says over levels 1 to 4 when a game starts with `full` lives and loses one on
// level 1.
const saying = (w, full) => [`${w.level} 1. ${w.lives}: ${full}`, `${w.lost} ${w.lives}: ${full - 1}`,
                             ...[2, 3, 4].map((n) => `${w.level} ${n}. ${w.lives}: ${full - 1}`)];

// Focus on the button of that name, then the key: what a keyboard or a screen reader does.
async function press(game, name, key = 'Enter') {
  const button = game.page.getByRole('button', {name, exact: true});
  await button.waitFor({timeout: 10000});
  await button.focus();
  await game.page.keyboard.press(key);
}

async function said(game, text) {
  await game.page.waitForFunction((t) => document.getElementById('said').textContent === t, text,
                                  {timeout: 10000});
}

for (const [code, track] of Object.entries(TRACKS)) {
  const t = WORDS[code];
  test(`the opening levels of the ${t ? t.language : code} track, by keyboard and accessibility tree alone`, async () => {
    assert.ok(t, `no words for the track ${code}`);
    const game = await openGame();
    const pointers = await game.hook(() => {
      window.pointerEvents = 0;
      document.addEventListener('pointerdown', () => window.pointerEvents++, true);
    });
    const full = await game.hook(() => vexalo.vidas());  // the lives a game starts with
    const spoken = saying(t, full);
    await press(game, t.language);
    await game.waitScene(sceneName('Inicio', code));
    // The page names its language once the layer has drawn the menu: wait for it, not a frame.
    await game.page.waitForFunction((lang) => document.documentElement.lang === lang,
                                    track.htmlLang, {timeout: 10000});
    await press(game, t.close);  // the banner of another game, once per launch
    await press(game, t.play, ' ');
    await game.waitScene(sceneName('fase1', code));
    await said(game, spoken[0]);
    const tree = await game.page.locator('main').ariaSnapshot();
    assert.match(tree, new RegExp(t.question.replace(/[?$]/g, '\\$&')));
    // A wrong answer costs a life, said aloud; then each right answer.
    await press(game, '1');
    await said(game, spoken[1]);
    assert.equal(await game.hook(() => vexalo.vidas()), full - 1);
    for (const [i, answer] of t.answers.entries()) {
      await press(game, answer);
      await said(game, spoken[i + 2]);
    }
    assert.equal(await game.scene(), sceneName('fase4', code));
    assert.equal(await game.hook(() => window.pointerEvents), 0);
    // The keys' taps are in the run like a finger's: the record plays again to the same place.
    assert.ok((await game.hook(() => vexalo.record())).length > 20);
    game.assertNoErrors();
    await game.close();
  });
}

test('Tab moves a visible focus ring over the controls in reading order', async () => {
  const game = await openGame({context: {hasTouch: false, isMobile: false, deviceScaleFactor: 1}});
  await game.page.keyboard.press('Tab');
  const first = await game.hook(() => document.activeElement.textContent);
  await game.page.keyboard.press('Tab');
  const second = await game.hook(() => document.activeElement.textContent);
  assert.deepEqual([first, second], ['English', 'Português']);
  const ring = await game.hook(() => getComputedStyle(document.activeElement).outlineStyle);
  assert.equal(ring, 'solid');
  await game.screenshot('focus-ring.png');
  await game.page.keyboard.press('Shift+Tab');
  assert.equal(await game.hook(() => document.activeElement.textContent), 'English');
  await game.page.keyboard.press('Enter');
  await game.waitScene('Start');
  game.assertNoErrors();
  await game.close();
});

// axe-core on each kind of screen: no violation. (The win scene's is in whole-game.test.js, at
// the end of a whole game.)
test('no axe-core violation on the start-up scene, the menu, a choice level, a ranking page and a drag level', async () => {
  let game = await openGame();
  assert.deepEqual(await violations(game.page), [], 'start-up');
  await press(game, 'English');
  await game.waitScene('Start');
  assert.deepEqual(await violations(game.page), [], 'menu');
  await press(game, 'Close');
  await press(game, 'Ranking');
  await game.waitScene('RankingENGLISH');
  await game.page.waitForTimeout(500);
  assert.deepEqual(await violations(game.page), [], 'ranking page');
  await game.close();

  game = await openGame();
  await press(game, 'English');
  await press(game, 'Close');
  await press(game, 'Play');
  await game.waitScene('fase1ENGLISH');
  assert.deepEqual(await violations(game.page), [], 'choice level');
  await game.close();

  // The first maze, reached as the whole-game script plays up to it.
  game = await openGame({before: (context) => context.clock.install()});
  await game.page.clock.pauseAt(await game.hook(() => Date.now() + 1000));
  const player = new Player(await phone(game), {shots: path.join(__dirname, 'artifacts'), label: 'access'});
  await player.play('whole-game-english.sim', {stopAt: (s) => s.level === 'level 10'});
  assert.equal(await game.scene(), 'fase10ENGLISH');
  assert.deepEqual(await violations(game.page, {clock: true}), [], 'drag level');
  game.assertNoErrors();
  await game.close();
});

test('the page may be zoomed, while a double tap on the game stays the game\'s', async () => {
  const game = await openGame();
  const viewport = await game.hook(() => document.querySelector('meta[name=viewport]').content);
  assert.doesNotMatch(viewport, /user-scalable|maximum-scale/);
  // A double tap beside the buttons: the game takes both taps, the page does not zoom.
  await game.page.touchscreen.tap(200, 300);
  await game.page.touchscreen.tap(200, 300);
  await game.page.waitForTimeout(400);
  assert.equal(await game.hook(() => visualViewport.scale), 1);
  assert.equal(await game.scene(), 'Startup');
  // The browser's own zoom is no longer held at 1.
  const cdp = await game.context.newCDPSession(game.page);
  await cdp.send('Emulation.setPageScaleFactor', {pageScaleFactor: 2});
  await game.page.waitForFunction(() => visualViewport.scale === 2);
  await cdp.send('Emulation.setPageScaleFactor', {pageScaleFactor: 1});
  await press(game, 'English');
  await game.waitScene('Start');
  game.assertNoErrors();
  await game.close();
});
