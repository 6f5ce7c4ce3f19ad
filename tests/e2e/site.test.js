// The web game as a site: letterboxed at any size and turn of the phone, the ranking from the
// real server, its settings file, and playing offline once installed.
'use strict';
const assert = require('node:assert/strict');
const {test} = require('node:test');
const {openGame, URL_BASE} = require('./harness');

// Where the 480 x 800 stage must sit in a page of this size: as large as fits, centred.
function expectedStage(width, height) {
  const scale = Math.min(width / 480, height / 800);
  return {scale, x: (width - 480 * scale) / 2, y: (height - 800 * scale) / 2};
}

test('the stage is letterboxed at the device pixel ratio and follows a rotation', async () => {
  const game = await openGame();
  let first;
  for (const [width, height] of [[390, 844], [844, 390], [1280, 800]]) {
    await game.page.setViewportSize({width, height});
    // The canvas has as many pixels as the screen shows: crisp at a ratio of 3.
    await game.page.waitForFunction(
        ([w, h]) => {
          const c = document.getElementById('game');
          return c.width === w * 3 && c.height === h * 3;
        },
        [width, height]);
    const s = expectedStage(width, height);
    const r = await game.rect('btEnglish');
    // Back in stage pixels, btEnglish is where it always is: only scale and offset changed.
    const atStage = [(r.x - s.x) / s.scale, (r.y - s.y) / s.scale, r.width / s.scale];
    first ??= atStage;
    atStage.forEach((v, i) => assert.ok(Math.abs(v - first[i]) < 0.5, `${width}x${height}: ${atStage}`));
  }
  await game.screenshot('startup-landscape.png');
  // Taps still land on what is drawn after the turns.
  await game.tap('btEnglish');
  await game.waitScene('Start');
  game.assertNoErrors();
  await game.close();
});

test('the ranking page shows what the server holds', async () => {
  const name = 'Ana & Zé = 1º';
  const sent = await fetch(new URL('phpranking/ranking.php', URL_BASE), {
    method: 'POST',
    headers: {'Content-Type': 'application/x-www-form-urlencoded'},
    body: new URLSearchParams({PlayerName: name, PlayerScore: '00 : 01 : 02'}),
  });
  assert.equal(sent.status, 200);

  const game = await openGame();
  await game.tap('btEnglish');
  await game.waitScene('Start');
  await game.tap('BtRanking');
  await game.waitScene('RankingENGLISH');
  await game.page.waitForFunction((n) => vexalo.text('player1txt') === n, name);
  assert.equal(await game.text('time1txt'), '00 : 01 : 02');
  await game.screenshot('ranking.png');
  await game.tap('btback');
  await game.waitScene('Start');
  game.assertNoErrors();
  await game.close();
});

test('with a mouse: hover lights the rate control, clicks play', async () => {
  const game = await openGame({
    context: {viewport: {width: 1280, height: 800}, deviceScaleFactor: 1, hasTouch: false,
              isMobile: false},
  });
  const click = async (p) => {
    const r = await game.rect(p);
    await game.page.mouse.click(r.x + r.width / 2, r.y + r.height / 2);
  };
  await click('btEnglish');
  await game.waitScene('Start');
  await click('banner.bCloseBanner');
  await game.page.waitForFunction(() => vexalo.rect('banner') === null);
  const r = await game.rect('ratebt');
  await game.page.mouse.move(r.x + r.width / 2, r.y + r.height / 2);
  await game.page.waitForFunction(() => vexalo.clipFrame('rates') === 2);
  await game.page.mouse.move(5, 5);
  await game.page.waitForFunction(() => vexalo.clipFrame('rates') === 1);
  await click('btsom');
  assert.equal(await game.clipFrame('btsom'), 2);
  game.assertNoErrors();
  await game.close();
});

test('links open in a new tab, at the addresses of the settings file', async () => {
  const share = 'http://127.0.0.1:9/sharer.php';
  const game = await openGame({
    before: (context) => context.route('**/settings.json', (route) => route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({rankingBase: '', sharePage: share}),
    })),
  });
  await game.tap('btEnglish');
  await game.waitScene('Start');
  // The first menu of a launch shows the banner; it leaves the share control free.
  assert.notEqual(await game.rect('banner.banner'), null);
  await game.hook(() => {
    const open = window.open;
    window.open = (...args) => {
      window.openedWith = args;
      return open.apply(window, args);
    };
  });
  const request = game.context.waitForEvent('request', (r) => r.url().startsWith(share));
  await game.tap('testFB_btn');
  const url = new URL((await request).url());
  assert.equal(url.searchParams.get('t'), 'App Vexalo!');
  // A new tab that cannot reach back into the game.
  const [, target, features] = await game.hook(() => window.openedWith);
  assert.deepEqual([target, features], ['_blank', 'noopener']);
  assert.equal(await game.scene(), 'Start', 'the game stays where it was');
  game.assertNoErrors();
  await game.close();
});

test('a broken settings file is named in a warning and the game plays on its defaults', async () => {
  const warnings = [];
  const game = await openGame({
    before: (context, page) => {
      page.on('console', (m) => m.type() === 'warning' && warnings.push(m.text()));
      return context.route('**/settings.json', (route) => route.fulfill({
        contentType: 'application/json',
        body: '{"rankingBase": "", "shareSite": "http://127.0.0.1:9/"}',
      }));
    },
  });
  assert.ok(warnings.some((w) => w.includes('settings.json ignored') && w.includes('shareSite')),
            warnings.join('\n'));
  await game.tap('btEnglish');
  await game.waitScene('Start');
  game.assertNoErrors();
  await game.close();
});

test('installed once, the game starts offline with the ticket an online visit kept; the ranking is never cached', async () => {
  const game = await openGame();
  await game.hook(() => navigator.serviceWorker.ready);
  await game.page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  const manifest = await game.hook(async () => {
    const m = await (await fetch(document.querySelector('link[rel=manifest]').href)).json();
    const icons = await Promise.all(m.icons.map(async (i) => (await fetch(i.src)).status));
    return {display: m.display, icons};
  });
  assert.deepEqual(manifest, {display: 'fullscreen', icons: [200, 200]});

  await game.tap('btEnglish');
  await game.waitScene('Start');
  await game.tap('BtRanking');
  await game.waitScene('RankingENGLISH');
  await game.tap('btback');
  await game.waitScene('Start');
  const cached = await game.hook(async () => {
    const urls = [];
    for (const k of await caches.keys())
      for (const r of await (await caches.open(k)).keys()) urls.push(new URL(r.url).pathname);
    return urls;
  });
  assert.ok(cached.some((u) => /^\/vexalo\.[0-9a-f]{10}\.wasm$/.test(u)), cached.join(' '));
  assert.ok(!cached.some((u) => u.includes('phpranking')), cached.join(' '));

  // The visit kept a spare ticket, with the time its server stops taking it.
  const kept = () => game.hook(() => localStorage.getItem('IpSalvo/rankingTicket'));
  const [ticket, expires] = (await kept()).split('\t');
  assert.match(ticket, /^[A-Za-z0-9_-]{55}$/);
  assert.ok(Number(expires) > Date.now(), `expires ${expires}`);

  // Offline, the English levels fetched on this visit play, and the first game of this offline
  // launch takes the kept ticket: once. The Portuguese levels, never fetched, are waited for with
  // a word of why, and come once the network is back.
  await game.context.setOffline(true);
  await game.reload();
  await game.waitScene('Startup');
  await game.tap('btEnglish');
  await game.waitScene('Start');
  await game.tap('banner.bCloseBanner');
  await game.tap('BtComecar');
  await game.waitScene('fase1ENGLISH', 8000);
  assert.equal(await kept(), '');
  await game.reload();
  await game.waitScene('Startup');
  await game.tap('btPortugues');
  await game.page.waitForFunction(() => document.body.classList.contains('offline'));
  assert.ok(await game.page.isVisible('#offline'));
  assert.equal(await game.scene(), 'Startup', 'the menu comes with its levels');
  await game.screenshot('offline-levels-pt.png');
  assert.match(await game.page.textContent('#offline'), /Conecte-se à internet/);
  await game.context.setOffline(false);
  await game.waitScene('Inicio');
  await game.tap('BtComecar');
  await game.waitScene('fase1', 8000);
  // The browser's own line for each fetch refused offline is no fault of the game's.
  game.errors = game.errors.filter((e) => !/Failed to load resource: net::ERR_(FAILED|INTERNET_DISCONNECTED)/.test(e));
  game.assertNoErrors();
  await game.close();
});
