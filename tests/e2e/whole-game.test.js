// A whole game in each track on a phone: Chromium at 390x844, device scale 3, every step a finger's
// touch events through the DevTools protocol, the page asked only where things are and what they
// read. The page's clock is the test's: game time goes on only when the player lets it, at a
// player's pace and never ahead of real time. At the win a name with accents is typed into the
// real input and submitted, and page 1 of the ranking of the server that served the game shows it:
// a ranking server as players meet it, which takes the time only for the run's ticket, once the
// game's run, played again at human limits, proves its time and name.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {describe, test} = require('node:test');
const {openGame} = require('./harness');
const {Player, phone} = require('./whole-game');
const {violations} = require('./axe');

const ARTIFACTS = path.join(__dirname, 'artifacts');
const NAME = 'Zoë Araújo';

// A fresh phone whose clock stops at the start-up scene: from there on the page's time is the
// player's. `url`: the server that serves the game and keeps its ranking.
async function openPhone(label, url = process.env.VEXALO_RANKED_URL, locale = undefined) {
  const game = await openGame({url, context: locale ? {locale} : {},
                               before: (context) => context.clock.install()});
  await game.page.clock.pauseAt(await game.hook(() => Date.now() + 1000));
  const device = await phone(game);
  return {game, device, player: new Player(device, {shots: ARTIFACTS, label})};
}

// The ranking page's word on the submit, once it matches `said`.
async function told(game, player, said, what) {
  let text = '';
  await player.until(async () => said.test(text = (await game.text('submitStatus.txtSubmitStatus')) || ''),
                     what).catch((e) => { throw new Error(`${e.message}: it reads "${text}"`); });
}

// offline: the phone loses the network before the submit, and gets it back on the ranking page;
// locale: the browser's language (the levels it fetches first).
async function wholeGame(track, script, {offline = false, name = NAME, locale} = {}) {
  const {game, device, player} = await openPhone(`web-${track}`, undefined, locale);
  // The server's answers to the submit, named when the entry does not show.
  const answers = [];
  let sent = '';
  game.page.on('request', (r) => {
    if (r.url().endsWith('/ranking.php')) sent = r.postData() || '';
  });
  game.page.on('response', async (r) => {
    if (!r.url().endsWith('/ranking.php')) return;
    answers.push(`${r.status()} ${await r.text().catch(() => '(no body)')}`);
  });
  await player.play(script, {stopAt: (s) => s.level === 'the win' && s.source === 'tap btback'});
  assert.deepEqual(await violations(game.page, {clock: true}), [], 'the win scene');

  // The name, typed into the page's own input over the win scene's field.
  await player.signRanking(name, async (name) => {
    assert.equal(await game.hook(() => document.activeElement.id), 'field', 'the tap focused it');
    await game.page.keyboard.type(name);
  });
  if (offline) {
    await game.context.setOffline(true);
    await player.tap('btrankingsubmit');
    await told(game, player, /is waiting for the network/, 'word that the time waits');
    await game.screenshot(`web-${track}-waiting.png`);
    await game.context.setOffline(false);
    await told(game, player, /is in the ranking\.$/, 'word that the time is ranked');
    await game.screenshot(`web-${track}-ranked.png`);
    // A page that knows it is offline sends nothing; a request already under way as the
    // network went is the browser's own word, and nothing else is.
    const lost = game.errors.filter((e) => /ERR_INTERNET_DISCONNECTED/.test(e));
    game.errors.splice(0, game.errors.length, ...game.errors.filter((e) => !lost.includes(e)));
  }
  await player.findOnRanking(name, offline).catch((e) => {
    fs.writeFileSync(path.join(ARTIFACTS, `web-${track}-submit.txt`), sent);
    throw new Error(`${e.message}; the submit was answered: ${answers.join(' / ') || 'never'}`);
  });
  await game.screenshot(`web-${track}-ranking.png`);
  game.assertNoErrors();
  await game.close();
}

// Bounded: a level that cannot be passed fails at its step long before this. The games play two
// at a time: each takes about its game time, mostly waiting as a player thinks.
const BOUND = {timeout: 10 * 60 * 1000};

describe('whole games', {concurrency: 2}, () => {
  test('English: a whole game by touch, won offline, the name with accents ranked once back online',
       BOUND, async () => {
    await wholeGame('english', 'whole-game-english.sim', {offline: true});
  });

  test('Portuguese: a whole game by touch, a life lost at 52, the name on the ranking', BOUND,
       async () => {
    await wholeGame('portuguese', 'whole-game-portuguese.sim');
  });

  test('Spanish: a whole game by touch in a Spanish-speaking browser, the name on the ranking', BOUND,
       async () => {
    await wholeGame('spanish', 'whole-game-spanish.sim', {name: 'Lucía Peña', locale: 'es-MX'});
  });
});

test('a level that cannot be passed is named with its step and a screenshot', async () => {
  const script = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vexalo-e2e-')), 'stuck.sim');
  fs.writeFileSync(script, ['en', 'tap BtComecar', 'wait 2800', '# 1: a wrong answer.',
                            'expect scene fase1ENGLISH', 'tap wrong', 'expect scene fase2ENGLISH',
                            ''].join('\n'));
  const {game, player} = await openPhone('web-stuck', process.env.VEXALO_URL);
  const shot = path.join(ARTIFACTS, 'web-stuck-line7.png');
  fs.rmSync(shot, {force: true});
  await assert.rejects(player.play(script), (e) => {
    assert.match(e.message, /^web-stuck: level 1 could not be passed: stuck\.sim line 7 /);
    assert.match(e.message, /"expect scene fase2ENGLISH": expected scene fase2ENGLISH, got fase1ENGLISH/);
    assert.match(e.message, /screenshot .*web-stuck-line7\.png$/);
    return true;
  });
  assert.ok(fs.statSync(shot).size > 0, 'the screenshot is written');
  fs.rmSync(path.dirname(script), {recursive: true});
  await game.close();
});
