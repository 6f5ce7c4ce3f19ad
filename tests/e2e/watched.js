// A ranked run and its watch page, for the tests that watch one: the whole English game recorded
// by vexalo-sim with a name typed on its win, and the page's clock run on to that win.
'use strict';
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// The whole English game, sent to the ranking under `name`: the form body the game sends.
function recordedGame(name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'watch-'));
  const game = fs.readFileSync(path.join(__dirname, '../sim/whole-game-english.sim'), 'utf8');
  fs.writeFileSync(path.join(dir, 'game.sim'), game.slice(0, game.lastIndexOf('tap btback')) +
                   `type txtPlayerName "${name}"\ntap btrankingsubmit\n`);
  execFileSync(process.env.VEXALO_SIM, ['--record', path.join(dir, 'body'), path.join(dir, 'game.sim')]);
  const body = fs.readFileSync(path.join(dir, 'body'), 'utf8');
  fs.rmSync(dir, {recursive: true});
  return body;
}

// Ranked on the server at `url`: the watch page's address of its row on /ranking.
async function rankedRun(url, name) {
  const submit = await fetch(url + 'phpranking/ranking.php', {
    method: 'POST', body: recordedGame(name),
    headers: {'Content-Type': 'application/x-www-form-urlencoded'},
  });
  assert.equal(submit.status, 200, await submit.text());
  const page = await (await fetch(url + 'ranking')).text();
  return /href="(watch\?run=\d+)"/.exec(page)[1];
}

// The watch page (its clock the test's, paused) on to the win: the win scene, the run played to
// its end with the ranked `time`, the name as typed, and no submit after it. Screenshots
// `${shots}-N.png` on the way and `${shots}-win.png` at the win.
async function watchToTheWin(watch, {name, time, shots}) {
  const {page} = watch;
  let shot = 0;
  for (let t = 0; t < 90000 && (await watch.scene()) !== 'GanhouENGLISH'; t += 1000) {
    await page.clock.runFor(1000);
    if (t % 15000 === 0) await watch.screenshot(`${shots}-${shot++}.png`);
  }
  assert.equal(await watch.scene(), 'GanhouENGLISH');
  // The name is typed on the win scene, then the watch ends (before the submit).
  for (let t = 0; t < 20000 && !(await watch.hook(() => _vx_watch_finished())); t += 250)
    await page.clock.runFor(250);
  assert.equal(await watch.hook(() => _vx_watch_finished()), 1, 'the run played to its end');
  assert.equal(await watch.text('txtPlayerScore'), time);
  // The name comes as the player typed it: once they had read their time.
  for (let t = 0; t < 5000 && (await watch.text('txtPlayerName')) !== name; t += 100)
    await page.clock.runFor(100);
  assert.equal(await watch.text('txtPlayerName'), name);
  await page.clock.runFor(2000);
  assert.equal(await watch.scene(), 'GanhouENGLISH', 'the watch ends at the win, never submits');
  await watch.screenshot(`${shots}-win.png`);
}

module.exports = {recordedGame, rankedRun, watchToTheWin};
