// A ranked run recorded by an earlier build, watched on a later build's server: the server keeps
// that build's watch files beside its verifier (as ./vexalo build files them), and the watch page
// loads that build's code from there and plays the run to the win with its ranked time. Once the
// build is retired (its files removed) the page says it cannot show the run; a request for a
// build's files under anything but a strict build identity is refused.
'use strict';
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const {after, before, test} = require('node:test');
const {newPhone, openGame} = require('./harness');
const {ownServer, stopServer, NEXT_SERVER, VERIFIER, WEB} = require('./servers');
const {rankedRun, watchToTheWin} = require('./watched');

const NAME = 'Ana';
const TIME = '00 : 40 : 00';
// The tree's build is the earlier one: its identity, as its verifier says it.
const BUILD = execFileSync(VERIFIER, ['--build-id']).toString().trim();

let tmp, server, href;
before(async () => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vexalo-earlier-'));
  // The deploy of the next build kept this build's verifier and watch files.
  const verifiers = path.join(tmp, 'verifiers');
  fs.mkdirSync(verifiers);
  fs.copyFileSync(VERIFIER, path.join(verifiers, BUILD));
  fs.chmodSync(path.join(verifiers, BUILD), 0o755);
  fs.cpSync(path.join(WEB, 'watch'), path.join(verifiers, BUILD + '.watch'), {recursive: true});
  // A seeding server, as the other watch test's: the run is replayed and proven by the verifier.
  server = await ownServer(path.join(WEB, 'site'), tmp, {
    binary: NEXT_SERVER, args: ['--accept-unproven', '--verifiers', verifiers]});
  href = await rankedRun(server.url, NAME);
});
after(async () => {
  if (server) await stopServer(server);
  fs.rmSync(tmp, {recursive: true, force: true});
});

// The watch page of the run on a fresh phone, its clock the test's; `requested` lists what it
// asked the server for.
async function watchPage(requested) {
  return openGame({url: server.url + href, before: (context, page) => {
    page.on('request', (r) => requested.push(r.url()));
    return context.clock.install();
  }});
}

test('a run of an earlier build plays on a later server\'s watch page to the win with its ranked time', async () => {
  const run = new URLSearchParams(await (await fetch(
      server.url + 'ranking/run?id=' + href.split('=')[1])).text());
  assert.equal(run.get('files'), `builds/${BUILD}/`);
  const manifest = await fetch(server.url + `builds/${BUILD}/watch-code.json`);
  assert.equal(manifest.status, 200);
  assert.equal(manifest.headers.get('cache-control'), 'public, max-age=31536000, immutable');
  const code = await manifest.json();
  assert.equal(code.build, BUILD);

  const requested = [];
  const watch = await watchPage(requested);
  const {page} = watch;
  await page.clock.pauseAt(await watch.hook(() => Date.now() + 1000));
  // The earlier build's own code plays it, from the files kept for it, and nothing of the
  // site's own player is fetched.
  const kept = (file) => `${server.url}builds/${BUILD}/${file}`;
  assert.ok(requested.includes(kept(code.code)), requested.join('\n'));
  assert.ok(requested.includes(kept(code.wasm)), requested.join('\n'));
  assert.deepEqual(requested.filter((u) => /\/player\./.test(u) && !u.startsWith(kept(''))), []);
  // What the server named for preloading (the run, that build's player) is what the page uses.
  assert.deepEqual(requested.filter((u, i) => requested.indexOf(u) !== i), [], 'asked for twice');
  assert.match(await page.locator('#who').textContent(), new RegExp(`^#1 ${NAME} ${TIME}$`));
  await page.tap('#fast');
  await watchToTheWin(watch, {name: NAME, time: TIME, shots: 'watch-earlier'});
  // Its levels came from its own files too.
  const levels = requested.filter((u) => /levels-/.test(u));
  assert.ok(levels.length > 0 && levels.every((u) => u.startsWith(kept(''))), levels.join('\n'));
  watch.assertNoErrors();
  await watch.close();
});

// A request as written, past any URL normalising of the client's.
function get(target) {
  return new Promise((resolve, reject) => {
    http.get({host: '127.0.0.1', port: server.port, path: target}, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    }).on('error', reject);
  });
}

test('a build\'s files are asked for by its strict identity only, and a retired build\'s run cannot be shown', async () => {
  // (Proof.AnEarlierBuildsWatchFilesAreServedByItsStrictIdentityUntilRetired holds every case.)
  const refused = [
    `/builds/${BUILD.toUpperCase()}/watch-code.json`,
    `/builds/../${BUILD}.watch/watch-code.json`,
    `/builds/${BUILD}/%2e%2e%2f${BUILD}`,
  ];
  for (const target of refused) assert.equal(await get(target), 403, target);
  assert.equal(await get(`/builds/${'0'.repeat(16)}/watch-code.json`), 404, 'a build not kept');
  assert.equal(await get(`/builds/${BUILD}/no-such-file.js`), 404);

  // Retired: its watch files removed (its verifier may stay a while for late submits).
  fs.rmSync(path.join(tmp, 'verifiers', BUILD + '.watch'), {recursive: true});
  assert.equal(await get(`/builds/${BUILD}/watch-code.json`), 404);
  const context = await newPhone();
  const page = await context.newPage();
  await page.goto(server.url + href);
  await page.locator('#why').waitFor({state: 'visible'});
  assert.equal(await page.locator('#why').textContent(),
               'This run was played on another version of Vexalo, which this page cannot show.');
  await page.screenshot({path: path.join(__dirname, 'artifacts', 'watch-retired.png')});
  await context.close();
});
