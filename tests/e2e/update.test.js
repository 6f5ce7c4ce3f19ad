// A deploy while a game is under way: the page keeps playing the build it started with, and takes
// the new one only between games (at the menu), after which it runs the new build's code; a game
// won after the deploy is ranked by the new build's server, which replays it with the verifier of
// the build it was played on.
'use strict';
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {test} = require('node:test');
const {openGame} = require('./harness');
const {ownServer, stopServer, NEXT_SERVER, VERIFIER, WEB} = require('./servers');
const {Player, phone} = require('./whole-game');

const SITE = path.join(WEB, 'site');
const ARTIFACTS = path.join(__dirname, 'artifacts');

// A new build, as build.sh makes one: the code under a new name, the pages naming it, a worker
// of a new version listing it. The files of the build before stay.
function deploy(site) {
  const index = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
  const js = /src="(vexalo\.[0-9a-f]{10}\.js)"/.exec(index)[1];
  const code = fs.readFileSync(path.join(site, js), 'utf8') + '\n// the next build\n';
  const next = `vexalo.${crypto.createHash('sha256').update(code).digest('hex').slice(0, 10)}.js`;
  fs.writeFileSync(path.join(site, next), code);
  const sw = fs.readFileSync(path.join(site, 'sw.js'), 'utf8');
  const version = /const CACHE = 'vexalo-([0-9a-f]+)'/.exec(sw)[1];
  fs.writeFileSync(path.join(site, 'sw.js'),
                   sw.split(js).join(next).replace(version, version.split('').reverse().join('')));
  fs.writeFileSync(path.join(site, 'index.html'), index.split(js).join(next));
  for (const f of ['index.html', 'sw.js']) {
    fs.rmSync(path.join(site, f + '.br'), {force: true});
    fs.rmSync(path.join(site, f + '.gz'), {force: true});
  }
  return next;
}

test('a game under way at a deploy plays on; the menu after it runs the new build', async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vexalo-update-'));
  const site = path.join(tmp, 'site');
  fs.cpSync(SITE, site, {recursive: true});
  const server = await ownServer(site, tmp);
  try {
    const game = await openGame({url: server.url});
    const {page} = game;
    const code = () => page.evaluate(() => document.querySelector('script[src]').src);
    const first = await code();
    await page.waitForFunction(() => navigator.serviceWorker.controller, null, {timeout: 15000});
    await game.tap('btEnglish');
    await game.waitScene('Start');
    await game.tap('BtComecar');
    await game.waitScene('fase1ENGLISH', 8000);

    const next = deploy(site);
    await new Promise((r) => setTimeout(r, 2500));  // the server reads the folder again
    // The page looks (as it does when it shows again), finds the new worker and waits.
    await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
    await page.waitForFunction((next) => caches.keys().then((k) => k.length >= 2), next);
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(await game.scene(), 'fase1ENGLISH', 'the game plays on');
    assert.equal(await code(), first);

    // The game ends (lost here); at the menu the page takes the new build.
    const full = await page.evaluate(() => vexalo.vidas());
    for (let vidas = full - 1; vidas >= 0; --vidas) {
      await game.tap(['wrong', 'wrong2', 'wrong3'][(full - 1 - vidas) % 3]);
      await page.waitForFunction((v) => vexalo.vidas() === v, vidas);
    }
    await game.tap('wrong');
    await game.waitScene('PerdeuENGLISH');
    await game.tap('OkPerdedor');
    await page.waitForURL(server.url, {waitUntil: 'load'});
    await page.waitForFunction((next) => document.querySelector('script[src]').src.endsWith(next),
                               next, {timeout: 15000});
    await page.waitForFunction(() => window.vexalo && vexalo.ready(), null, {timeout: 15000});
    assert.equal(await game.scene(), 'Startup');
    await game.close();
  } finally {
    server.child.kill();
    fs.rmSync(tmp, {recursive: true, force: true});
  }
});

// The whole English game of the playthroughs, cut where level 2 begins: the deploy comes there.
function scriptParts(dir) {
  const text = fs.readFileSync(path.join(__dirname, '..', 'sim', 'whole-game-english.sim'), 'utf8');
  const at = text.indexOf('\n# 2:') + 1;
  const parts = [text.slice(0, at), text.slice(at)].map((t, i) => {
    const file = path.join(dir, `part${i + 1}.sim`);
    fs.writeFileSync(file, t);
    return file;
  });
  return parts;
}

test('a game started on one build and won after a deploy is ranked, and the page then runs ' +
     'the new build', {timeout: 10 * 60 * 1000}, async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vexalo-update-'));
  const site = path.join(tmp, 'site');
  fs.cpSync(SITE, site, {recursive: true});
  // The deploy keeps the verifier of the build before, as ./vexalo build files it.
  const verifiers = path.join(tmp, 'verifiers');
  fs.mkdirSync(verifiers);
  const build = execFileSync(VERIFIER, ['--build-id']).toString().trim();
  fs.copyFileSync(VERIFIER, path.join(verifiers, build));
  fs.chmodSync(path.join(verifiers, build), 0o755);
  // Seeding servers (as the other browser tests' one): the page's clock is the test's, so no
  // ticket could cover the game's time; the run is replayed and proven all the same.
  const args = ['--accept-unproven', '--verifiers', verifiers];
  let server = await ownServer(site, tmp, {args});
  try {
    const game = await openGame({url: server.url, before: (context) => context.clock.install()});
    const {page} = game;
    await page.waitForFunction(() => navigator.serviceWorker.controller, null, {timeout: 15000});
    const first = await page.evaluate(() => document.querySelector('script[src]').src);
    await page.clock.pauseAt(await game.hook(() => Date.now() + 1000));
    const player = new Player(await phone(game), {shots: ARTIFACTS, label: 'web-deploy'});
    const answers = [];
    page.on('response', async (r) => {
      if (r.url().endsWith('/ranking.php')) answers.push(`${r.status()} ${await r.text()}`);
    });
    const [before, after] = scriptParts(tmp);
    await player.play(before);

    // The deploy, at level 2: the new site, and the new build's server in the old one's place.
    const next = deploy(site);
    await stopServer(server);
    server = await ownServer(site, tmp, {binary: NEXT_SERVER, port: server.port, args});
    await player.play(after, {stopAt: (s) => s.level === 'the win' && s.source === 'tap btback'});
    assert.equal(await page.evaluate(() => document.querySelector('script[src]').src), first,
                 'the game was played on the build it started with');
    await player.signRanking('Ana', (name) => page.keyboard.type(name));
    await player.findOnRanking('Ana').catch((e) => {
      throw new Error(`${e.message}; the submit was answered: ${answers.join(' / ') || 'never'}`);
    });
    assert.ok(answers.length > 0 && answers.every((a) => a.startsWith('200 ')),
              answers.join(' / '));
    assert.match(await game.text('submitStatus.txtSubmitStatus'), /is in the ranking\.$/);
    await game.screenshot('deploy-ranked.png');

    // Back at the menu, between games, the page takes the new build.
    await page.clock.resume();
    await game.tap('btback');
    await page.waitForFunction((next) => document.querySelector('script[src]').src.endsWith(next),
                               next, {timeout: 20000});
    await page.waitForFunction(() => window.vexalo && vexalo.ready(), null, {timeout: 15000});
    await game.close();
  } finally {
    await stopServer(server);
    fs.rmSync(tmp, {recursive: true, force: true});
  }
});
