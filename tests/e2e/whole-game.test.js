// A whole game in each track on a phone: Chromium at 390x844, device scale 3, every step a finger's
// touch events through the DevTools protocol, the page asked only where things are and what they
// read. The page's clock is the test's: game time goes on only when the player lets it, so the
// timed levels take no wall time. At the win a name with accents is typed into the real input and
// submitted, and page 1 of the ranking of the server that served the game shows it.
'use strict';
const assert = require('node:assert/strict');
const path = require('node:path');
const {test, before, after} = require('node:test');
const {launch, openGame} = require('./harness');
const {Player} = require('./whole-game');

const ARTIFACTS = path.join(__dirname, 'artifacts');
const NAME = 'Zoë Araújo';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

// The page as a player's device: touches, the clock, and the read-only hook.
async function phone(game) {
  const {page} = game;
  const cdp = await game.context.newCDPSession(page);
  const fingers = new Map();
  let owed = 0;  // game time asked for and not yet run (the clock takes whole milliseconds)
  const hook = (fn, ...args) => page.evaluate(([fn, args]) => vexalo[fn](...args), [fn, args]);
  const points = () => [...fingers].map(([id, p]) => ({x: p.x, y: p.y, id}));
  return {
    exact: true,
    async touch(kind, id, p) {
      if (kind === 'end') {
        fingers.delete(id);
        return cdp.send('Input.dispatchTouchEvent',
                        {type: 'touchEnd', touchPoints: [{x: p.x, y: p.y, id}]});
      }
      fingers.set(id, p);
      return cdp.send('Input.dispatchTouchEvent',
                      {type: kind === 'begin' ? 'touchStart' : 'touchMove', touchPoints: points()});
    },
    async advance(ms) {
      owed += ms;
      const whole = Math.floor(owed);
      owed -= whole;
      if (whole > 0) await page.clock.runFor(whole);
    },
    screenshot: (file) => page.screenshot({path: file}),
    read: {
      scene: () => hook('scene'),
      frame: () => hook('frame'),
      vidas: () => hook('vidas'),
      rect: (p) => hook('rect', p),
      text: (p) => hook('text', p),
      clipFrame: (p) => hook('clipFrame', p),
      touchPoint: (p) => hook('touchPoint', p),
      at: (p) => hook('at', p),
      point: (x, y) => hook('point', x, y),
      store: (key) => page.evaluate((k) => localStorage.getItem('IpSalvo/' + k), key),
    },
  };
}

async function wholeGame(track, script) {
  const game = await openGame(browser, {
    before: (context) => context.clock.install(),
  });
  // From the start-up scene on, the page's time is the player's.
  await game.page.clock.pauseAt(await game.hook(() => Date.now() + 1000));
  const device = await phone(game);
  const player = new Player(device, {shots: ARTIFACTS, label: `web-${track}`});
  await player.play(script, {stopAt: (s) => s.level === 'the win' && s.source === 'tap btback'});

  // The name, typed into the page's own input over the win scene's field.
  await player.signRanking(NAME, async (name) => {
    assert.equal(await game.hook(() => document.activeElement.id), 'field', 'the tap focused it');
    await game.page.keyboard.type(name);
  });
  await game.screenshot(`web-${track}-ranking.png`);
  game.assertNoErrors();
  await game.close();
}

// Bounded: a level that cannot be passed fails at its step long before this.
const BOUND = {timeout: 10 * 60 * 1000};

test('English: a whole game by touch, the name with accents on the ranking', BOUND, async () => {
  await wholeGame('english', 'whole-game-english.sim');
});

test('Portuguese: a whole game by touch, a life lost at 52, the name on the ranking', BOUND,
     async () => {
  await wholeGame('portuguese', 'whole-game-portuguese.sim');
});
