// A ranked run, watched as anyone may: the ranking page read with script off lists what the
// game's fetch lists, names with markup as typed, and its row's watch page plays the run in the
// game's own renderer at the pace it was played (paused, and twice as fast, on request) up to the
// win scene with the ranked time. An unknown run says it is not there.
'use strict';
const assert = require('node:assert/strict');
const path = require('node:path');
const {test} = require('node:test');
const {openGame, newPhone, URL_BASE} = require('./harness');
const {recordedGame, watchToTheWin} = require('./watched');

const ARTIFACTS = path.join(__dirname, 'artifacts');
const NAME = '<img src=x onerror=alert(1)>';
const TIME = '00 : 40 : 00';

async function fetchedRows() {
  const answer = new URLSearchParams(
      await (await fetch(URL_BASE + 'phpranking/mostraranking.php', {method: 'POST'})).text());
  const rows = [];
  for (let i = 1; answer.has('player' + i); i++)
    rows.push([answer.get('player' + i), answer.get('time' + i)]);
  return rows;
}

test('a ranked run is listed on the ranking page without script and plays on its watch page to the win', async () => {
  const submit = await fetch(URL_BASE + 'phpranking/ranking.php', {
    method: 'POST', body: recordedGame(NAME),
    headers: {'Content-Type': 'application/x-www-form-urlencoded'},
  });
  assert.equal(submit.status, 200, await submit.text());

  // The ranking page as a search engine reads it: no script runs, and it lists what the game lists.
  const plain = await newPhone({javaScriptEnabled: false});
  const list = await plain.newPage();
  await list.goto(URL_BASE + 'ranking?lang=en');
  const rows = await list.$$eval('tbody tr', (trs) => trs.map((tr) => {
    const cells = tr.querySelectorAll('td');
    return [cells[1].textContent, cells[2].textContent];
  }));
  const fetched = await fetchedRows();
  assert.deepEqual(rows.map(([n, t]) => [n === '(no name)' ? '' : n, t]), fetched);
  assert.equal(await list.locator('tbody img').count(), 0, 'a name is never markup');
  const link = list.locator('tbody tr', {hasText: NAME}).getByRole('link');
  const href = await link.getAttribute('href');
  assert.match(href, /^watch\?run=\d+$/);
  await list.screenshot({path: path.join(ARTIFACTS, 'ranking-page.png'), fullPage: true});
  await plain.close();

  // The watch page on a phone, its clock the test's.
  const watch = await openGame({url: URL_BASE + href,
                                before: (context) => context.clock.install()});
  const {page} = watch;
  await page.clock.pauseAt(await watch.hook(() => Date.now() + 1000));
  assert.equal(await page.locator('#who b').textContent(), NAME);
  assert.match(await page.locator('#who').textContent(), /^#\d+ .* 00 : 40 : 00$/);
  assert.equal(await page.locator('#share').getAttribute('href'), URL_BASE + href);
  // The first frame is on screen; the levels, fetched after it, come in at once on loopback.
  for (let i = 0; i < 100 && !(await watch.hook(() => document.body.classList.contains('ready'))); i++)
    await page.clock.runFor(50);
  const stepped = () => watch.hook(() => vexalo.stepped());
  // The pace it was played at: 30 game frames a second of the watcher's time.
  const paced = async (ms) => {
    const before = await stepped();
    for (let t = 0; t < ms; t += 100) await page.clock.runFor(100);
    return (await stepped()) - before;
  };
  const atOnce = await paced(3000);
  assert.ok(Math.abs(atOnce - 90) <= 3, `${atOnce} frames in 3 s`);
  await page.tap('#pause');
  assert.equal(await paced(2000), 0, 'paused');
  await page.tap('#fast');
  await page.tap('#pause');
  const twice = await paced(3000);
  assert.ok(Math.abs(twice - 180) <= 6, `${twice} frames in 3 s at double speed`);

  // On to the win, the name as typed and the ranked time; the touches are drawn on the way.
  await watchToTheWin(watch, {name: NAME, time: TIME, shots: 'watch'});
  watch.assertNoErrors();
  await watch.close();
});

test('the watch page of a run that is not in the ranking says so, in the reader\'s language', async () => {
  const context = await newPhone({locale: 'pt-BR'});
  const page = await context.newPage();
  const answer = await page.goto(URL_BASE + 'watch?run=999999');
  assert.equal(answer.status(), 404);
  assert.match(await page.locator('h1').textContent(), /Jogo não encontrado/);
  await context.close();
});
