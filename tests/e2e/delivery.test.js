// How the site reaches a phone: each file once, in the best encoding the browser takes, the
// code kept for good under its content's name, the service worker filled from the browser's
// cache, and the caches of older builds dropped.
'use strict';
const assert = require('node:assert/strict');
const http = require('node:http');
const zlib = require('node:zlib');
const {test} = require('node:test');
const {openGame, URL_BASE} = require('./harness');
const {relay} = require('./relay');

function get(path, encoding, base = URL_BASE) {
  return new Promise((resolve, reject) => {
    const headers = encoding ? {'Accept-Encoding': encoding} : {};
    http.get(new URL(path, base), {headers}, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks)}));
    }).on('error', reject);
  });
}

const DECODE = {br: zlib.brotliDecompressSync, gzip: zlib.gunzipSync};

// The site's files, as its page and its worker name them: the code, and each track's levels.
async function siteFiles() {
  const page = (await get('/')).body.toString();
  const code = [...page.matchAll(/"(vexalo\.[0-9a-f]{10}\.(?:js|wasm))"/g)].map((m) => m[1]);
  assert.equal(new Set(code).size, 2, page);
  const levels = {};
  for (const m of page.matchAll(/[" ]([a-z]{2}) (levels-\1\.[0-9a-f]{10}\.bin) \d+/g)) levels[m[1]] = m[2];
  assert.deepEqual(Object.keys(levels).sort(), ['en', 'es', 'pt'], page);
  return {code: [...new Set(code), ...Object.values(levels)], levels,
          plain: ['index.html', 'sw.js', 'manifest.webmanifest']};
}

test('every file comes in each encoding the browser takes, byte for byte the original', async () => {
  const {code, plain} = await siteFiles();
  for (const name of [...code, ...plain]) {
    const original = await get(name, 'identity');
    assert.equal(original.status, 200, name);
    assert.equal(original.headers['content-encoding'], undefined, name);
    for (const [accepts, expected] of [['br', 'br'], ['gzip', 'gzip'], ['gzip, deflate, br', 'br'],
                                       ['br;q=0, gzip', 'gzip']]) {
      const r = await get(name, accepts);
      assert.equal(r.headers['content-encoding'], expected, `${name} for ${accepts}`);
      assert.match(r.headers.vary || '', /accept-encoding/i, name);
      assert.ok(r.body.length < original.body.length, `${name} in ${expected} is no smaller`);
      assert.ok(DECODE[expected](r.body).equals(original.body), `${name} in ${expected} differs`);
    }
    // The code never changes under its name; everything else is asked again on every visit.
    assert.equal(original.headers['cache-control'],
                 code.includes(name) ? 'public, max-age=31536000, immutable' : 'no-cache', name);
  }
  // The settings may be edited in place: no twin that could be stale.
  const settings = await get('settings.json', 'br, gzip');
  assert.equal(settings.headers['content-encoding'], undefined);
});

test('a first visit fetches each file once and one track\'s levels, the service worker copying what the page has', async () => {
  const front = relay(new URL(URL_BASE).port);
  await front.listen();
  try {
    const game = await openGame({url: front.url(), links: false});
    await game.page.waitForFunction(() => performance.getEntriesByName('vexalo-content-later').length);
    await game.hook(() => navigator.serviceWorker.ready);
    await game.page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    const counts = {};
    for (const path of front.requests) counts[path] = (counts[path] || 0) + 1;
    const twice = Object.entries(counts).filter(([, n]) => n > 1);
    assert.deepEqual(twice, [], `fetched more than once: ${JSON.stringify(counts)}`);
    const {code, levels} = await siteFiles();
    // An English-speaking browser: the English levels only, fetched after the first frame.
    const others = [levels.pt, levels.es];
    for (const name of code)
      assert.equal(counts['/' + name], others.includes(name) ? undefined : 1, JSON.stringify(counts));

    // Again, with the worker in charge: only the small files that may change are asked for.
    front.requests.length = 0;
    front.wire.down = 0;
    await game.reload();
    await game.page.waitForTimeout(500);
    assert.ok(front.requests.every((p) => !/\.(wasm|js|bin)$/.test(p) || p === '/sw.js'),
              front.requests.join(' '));
    assert.ok(front.wire.down < 8 * 1024, `a repeat visit received ${front.wire.down} bytes`);
    game.assertNoErrors();
    await game.close();
  } finally {
    front.server.close();
  }
});

test("a build's worker keeps the cache of the build before it, drops older ones and plays offline from its own", async () => {
  // What older builds left behind, there before this build's worker is installed: the build
  // before it, whose page may still be open, keeps its cache until the next build.
  const game = await openGame({
    links: false,
    before: (context, page) => page.addInitScript(async () => {
      if ((await caches.keys()).length) return;
      await (await caches.open('vexalo-0000000000000000')).put('./', new Response('an older page'));
      await (await caches.open('vexalo-0123456789abcdef')).put('./', new Response('an old page'));
    }),
  });
  await game.hook(() => navigator.serviceWorker.ready);
  await game.page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  let keys = await game.hook(() => caches.keys());
  assert.equal(keys.length, 2, keys.join(' '));
  assert.equal(keys[0], 'vexalo-0123456789abcdef');
  keys = keys.slice(1);
  const cached = await game.hook(async (k) =>
    (await (await caches.open(k)).keys()).map((r) => new URL(r.url).pathname), keys[0]);
  const {code, levels} = await siteFiles();
  for (const name of ['', ...code, 'settings.json'])
    assert.equal(cached.includes('/' + name), name !== levels.pt && name !== levels.es, cached.join(' '));
  await game.context.setOffline(true);
  await game.reload();
  await game.tap('btEnglish');
  await game.waitScene('Start');
  game.assertNoErrors();
  await game.close();
});

test('the levels come after the first frame, and a player quicker than them waits for them', async () => {
  let release;
  const held = new Promise((r) => { release = r; });
  const game = await openGame({
    before: (context) => context.route(/\/levels-en\.[0-9a-f]{10}\.bin$/, async (route) => {
      await held;
      await route.continue();
    }),
  });
  // The start-up scene plays; the language picked, the loading bar shows until its part (the
  // menu and the levels) is in, and takes the player's touches.
  const r = await game.rect('btEnglish');
  await game.tap('btEnglish');
  await game.page.waitForFunction(() => document.body.classList.contains('waiting'));
  assert.ok(await game.page.isVisible('#loading'));
  await game.screenshot('waiting-levels-en.png');
  await game.page.touchscreen.tap(r.x + r.width / 2, r.y + r.height / 2);
  await game.page.waitForTimeout(4000);  // longer than the countdown
  assert.equal(await game.scene(), 'Startup', 'the game went on without its menu');
  release();
  await game.page.waitForFunction(() => !document.body.classList.contains('waiting'));
  await game.waitScene('Start');
  await game.tap('banner.bCloseBanner');
  await game.tap('BtComecar');
  await game.waitScene('fase1ENGLISH');
  game.assertNoErrors();
  await game.close();
});

test("each player fetches their own track's levels: the browser's language first, another track once picked", async () => {
  const front = relay(new URL(URL_BASE).port);
  await front.listen();
  try {
    const {levels} = await siteFiles();
    const fetched = () => Object.keys(levels).filter((code) => front.requests.includes('/' + levels[code]));
    // A browser that speaks Portuguese or Spanish: those levels come after the first frame.
    for (const [locale, code] of [['pt-BR', 'pt'], ['es-MX', 'es']]) {
      front.requests.length = 0;
      const game = await openGame({url: front.url(), context: {locale}});
      await game.page.waitForFunction((c) => performance.getEntriesByName('vexalo-levels-' + c).length, code);
      assert.deepEqual(fetched(), [code]);
      await game.close();
    }

    // An English-speaking one whose player picks Portuguese: those follow the pick.
    front.requests.length = 0;
    const game = await openGame({url: front.url()});
    await game.page.waitForFunction(() => performance.getEntriesByName('vexalo-levels-en').length);
    await game.tap('btPortugues');
    await game.waitScene('Inicio');
    await game.page.waitForFunction(() => performance.getEntriesByName('vexalo-levels-pt').length);
    assert.deepEqual(fetched().sort(), ['en', 'pt']);
    await game.tap('BtComecar');
    await game.waitScene('fase1', 8000);
    game.assertNoErrors();
    await game.close();
  } finally {
    front.server.close();
  }
});
