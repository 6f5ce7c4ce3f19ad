// node firstvisit.js SITE SERVER RUNS: serves SITE with the real ranking server on loopback, puts
// a byte-counting relay in front of it, and opens the game in fresh headless phones. It prints
//  - what a first visit and a repeat visit receive on the wire (headers included, the service
//    worker's own fetches included), and how much of it came before the first frame,
//  - the time to the first frame on a throttled phone (1.6 Mbit/s down, 750 kbit/s up, 150 ms
//    round trip, CPU 4x slower, through Chromium's network and CPU emulation),
//  - the time to the menu on loopback without throttling, step by step,
//  - what the accessible layer costs a frame on a phone 4x slower, while the countdown animates
//    and while level 1 stands still (where it must cost nothing),
//  - what a first visit of the ranking page and of a ranked run's watch page receive on the wire
//    (a whole game recorded by vexalo-sim, submitted to the server, watched to its first frame),
//  - the same for the watch page of a run of the build before, on the next build's server
//    (tests/server/vexalo-server-next), which keeps this build's verifier and watch files (SITE's
//    ../watch) as that build's: the page loads that build's code from them.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {execFileSync, spawn} = require('child_process');
const {chromium} = require('playwright-core');
const {relay} = require('../../tests/e2e/relay');

const [site, serverBin, runsArg] = process.argv.slice(2);
const RUNS = Math.max(1, Number(runsArg) || 7);
const GOALS = {firstVisitKB: 160, beforeFrameKB: 100, repeatKB: 8, frameMs: 1500, menuMs: 300,
               layerMs: 0.5};
const PHONE = {viewport: {width: 390, height: 844}, deviceScaleFactor: 3, hasTouch: true,
               isMobile: true};
const NETWORK = {offline: false, latency: 150, downloadThroughput: 1.6e6 / 8,
                 uploadThroughput: 750e3 / 8};

// Every byte the server sends (and receives) passes through here.
let front;

// A seeding server: it ranks the scripted game of rankedRun() (played in virtual time, with no
// ticket), which is all the watch page's figures need.
async function startServer(tmp, {binary = serverBin, db = 'ranking.sqlite3', args = []} = {}) {
  const child = spawn(binary, ['--bind', '127.0.0.1', '--port', '0', '--db',
                               path.join(tmp, db), '--static', site, '--accept-unproven', ...args],
                      {stdio: ['ignore', 'pipe', 'ignore']});
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /^listening on .*:(\d+)$/m.exec(out);
      if (m) resolve(Number(m[1]));
      if (out.length > 4096) out = '';  // its request log goes nowhere
    });
    child.on('exit', (code) => reject(new Error(`the server stopped (${code})`)));
  });
  return {child, port};
}

function median(a) {
  const s = [...a].sort((x, y) => x - y);
  return s[Math.floor(s.length / 2)];
}

// Until no byte has moved for `quietMs`: what the page and its worker fetch in the background.
async function settle(quietMs = 1500, limitMs = 30000) {
  const end = Date.now() + limitMs;
  let last = front.wire.down, since = Date.now();
  while (Date.now() < end) {
    await new Promise((r) => setTimeout(r, 100));
    if (front.wire.down !== last) {
      last = front.wire.down;
      since = Date.now();
    } else if (Date.now() - since >= quietMs) {
      return;
    }
  }
}

async function throttle(context, page) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', NETWORK);
  await cdp.send('Emulation.setCPUThrottlingRate', {rate: 4});
}

// Notes the wire's count when the first frame is drawn.
async function watchFirstFrame(page, seen) {
  await page.exposeFunction('__vxBenchFrame', () => { seen.bytes = front.wire.down; });
  await page.addInitScript(() => {
    const mark = performance.mark.bind(performance);
    performance.mark = (name, ...rest) => {
      if (name === 'vexalo-first-frame') window.__vxBenchFrame();
      return mark(name, ...rest);
    };
  });
}

async function firstFrameMs(page) {
  await page.waitForFunction(() => performance.getEntriesByName('vexalo-first-frame').length,
                             null, {timeout: 60000});
  return page.evaluate(() => performance.getEntriesByName('vexalo-first-frame')[0].startTime);
}

// The page's own view of one visit: each file, its encoded size and what crossed the wire.
function pageFiles(page) {
  return page.evaluate(() => performance.getEntriesByType('navigation')
                                 .concat(performance.getEntriesByType('resource'))
                                 .map((e) => ({name: new URL(e.name).pathname, transfer: e.transferSize,
                                               body: e.encodedBodySize, decoded: e.decodedBodySize})));
}

// A fresh throttled phone, nothing on the wire yet; seen.bytes is the wire's count at its first
// frame.
async function freshPhone(browser) {
  const context = await browser.newContext(PHONE);
  const page = await context.newPage();
  const seen = {bytes: 0};
  await watchFirstFrame(page, seen);
  await throttle(context, page);
  await settle(300);
  front.wire.down = 0;
  return {context, page, seen};
}

async function throttledVisits(browser, url) {
  const out = {first: [], beforeFrame: [], repeat: [], frame: [], repeatFrame: [], files: null};
  for (let i = 0; i < RUNS; i++) {
    const {context, page, seen} = await freshPhone(browser);
    await page.goto(url);
    out.frame.push(await firstFrameMs(page));
    out.beforeFrame.push(seen.bytes);
    await page.evaluate(() => navigator.serviceWorker && navigator.serviceWorker.ready);
    await settle();
    out.first.push(front.wire.down);
    if (!out.files) out.files = await pageFiles(page);

    front.wire.down = 0;
    await page.goto(url);
    out.repeatFrame.push(await firstFrameMs(page));
    await settle();
    out.repeat.push(front.wire.down);
    await context.close();
  }
  return out;
}

async function loopbackVisits(browser, url) {
  const times = {wasm: [], content: [], launch: [], draw: [], frame: [], menu: [], total: [],
                 drawMs: []};
  for (let i = 0; i < RUNS; i++) {
    const context = await browser.newContext(PHONE);
    const page = await context.newPage();
    await page.addInitScript(() => {
      window.addEventListener('pointerdown', () => { window.tappedAt = performance.now(); }, true);
    });
    await page.goto(url);
    await page.waitForFunction(() => performance.getEntriesByName('vexalo-first-frame').length);
    const r = await page.evaluate(() => vexalo.rect('btEnglish'));
    await page.touchscreen.tap(r.x + r.width / 2, r.y + r.height / 2);
    await page.waitForFunction(() => performance.getEntriesByName('vexalo-scene-Start').length);
    const m = await page.evaluate(() => ({
      marks: ['vexalo-wasm-ready', 'vexalo-content-read', 'vexalo-launched', 'vexalo-first-frame']
                 .map((n) => performance.getEntriesByName(n)[0].startTime),
      frame: performance.getEntriesByName('vexalo-first-frame')[0].startTime,
      menu: performance.getEntriesByName('vexalo-scene-Start')[0].startTime - window.tappedAt,
    }));
    // What one picture of the menu costs the page: the stage drawn into canvas commands.
    times.drawMs.push(await page.evaluate(() => {
      const t = performance.now();
      for (let k = 0; k < 100; k++) vexalo.redraw();
      return (performance.now() - t) / 100;
    }));
    times.wasm.push(m.marks[0]);
    times.content.push(m.marks[1] - m.marks[0]);
    times.launch.push(m.marks[2] - m.marks[1]);
    times.draw.push(m.marks[3] - m.marks[2]);
    times.frame.push(m.frame);
    times.menu.push(m.menu);
    times.total.push(m.frame + m.menu);
    await context.close();
  }
  return times;
}

// A whole English game, ranked: the id of its watch page.
async function rankedRun(url) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vexalo-watch-'));
  const sim = path.join(path.dirname(serverBin), '..', 'apps', 'vexalo-sim');
  const game = fs.readFileSync(path.join(__dirname, '../../tests/sim/whole-game-english.sim'), 'utf8');
  fs.writeFileSync(path.join(tmp, 'game.sim'), game.slice(0, game.lastIndexOf('tap btback')) +
                   'type txtPlayerName "Ana"\ntap btrankingsubmit\n');
  execFileSync(sim, ['--record', path.join(tmp, 'body'), path.join(tmp, 'game.sim')]);
  const r = await fetch(url + 'phpranking/ranking.php', {
    method: 'POST', body: fs.readFileSync(path.join(tmp, 'body'), 'utf8'),
    headers: {'Content-Type': 'application/x-www-form-urlencoded'},
  });
  fs.rmSync(tmp, {recursive: true, force: true});
  if (r.status !== 200) throw new Error(`the ranked run was refused: ${r.status} ${await r.text()}`);
  const page = await (await fetch(url + 'ranking')).text();
  return /href="(watch\?run=\d+)"/.exec(page)[1];
}

// {ranking: false}: the watch page only. A watch page that cannot show its run draws no frame.
async function pageVisits(browser, url, watchHref, {ranking = true} = {}) {
  const out = {ranking: [], watch: [], watchFrame: [], watchMs: [], files: null};
  for (let i = 0; i < RUNS; i++) {
    const {context, page, seen} = await freshPhone(browser);
    if (ranking) {
      await page.goto(url + 'ranking');
      await settle(500);
      out.ranking.push(front.wire.down);
    }
    front.wire.down = 0;
    await page.goto(url + watchHref);
    const frameMs = await Promise.race([
      firstFrameMs(page),
      page.waitForSelector('body.missing', {timeout: 60000}).then(() => null),
    ]);
    if (frameMs !== null) {
      out.watchFrame.push(seen.bytes);
      out.watchMs.push(frameMs);
    }
    await settle();
    out.watch.push(front.wire.down);
    if (!out.files) out.files = await pageFiles(page);
    await context.close();
  }
  return out;
}

// The accessible layer's work on a drawn frame, on a CPU 4x slower: the frame described in C++
// (_vx_access, which looks at every text and control) and the DOM kept in step with it
// (vxAccess.apply). The countdown's descriptions, one a frame as they came, are applied again in
// a loop, and the frame is described again in a loop: single calls are too short for the page's
// clock. And while level 1 stands still, the layer must not run at all.
async function layerCost(browser, url) {
  const context = await browser.newContext(PHONE);
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setCPUThrottlingRate', {rate: 4});
  await page.goto(url);
  await page.waitForFunction(() => window.vexalo && vexalo.ready());
  await page.evaluate(() => {
    window.layer = {calls: 0, descriptions: []};
    vxAccess.update = (v) => {  // what update does, each description kept
      window.layer.calls++;
      const p = _vx_access();
      if (!p) return;
      const d = UTF8ToString(p);
      window.layer.descriptions.push(d);
      vxAccess.apply(d);
    };
  });
  const tap = async (p) => {
    const r = await page.evaluate((p) => vexalo.rect(p), p);
    await page.touchscreen.tap(r.x + r.width / 2, r.y + r.height / 2);
  };
  await tap('btEnglish');
  await page.waitForFunction(() => vexalo.scene() === 'Start');
  await tap('banner.bCloseBanner');
  await page.waitForTimeout(300);
  await page.evaluate(() => { layer.calls = 0; layer.descriptions = []; });
  await tap('BtComecar');
  await page.waitForFunction(() => vexalo.scene() === 'fase1ENGLISH', null, {timeout: 20000});
  const countdown = await page.evaluate(() => {
    const ds = layer.descriptions.slice();
    const loops = Math.ceil(500 / ds.length);
    let t = performance.now();
    for (let r = 0; r < loops; r++) ds.forEach((d) => vxAccess.apply(d));
    const dom = (performance.now() - t) / (loops * ds.length);
    t = performance.now();
    for (let r = 0; r < 500; r++) _vx_access();
    const describe = (performance.now() - t) / 500;
    vxAccess.apply(ds[ds.length - 1]);
    return {frames: layer.calls, changed: ds.length, dom, describe};
  });
  await page.waitForTimeout(500);
  await page.evaluate(() => { layer.calls = 0; });
  await page.waitForTimeout(2000);
  const still = await page.evaluate(() => layer.calls);
  await context.close();
  return {...countdown, still};
}

// The next build's server, keeping this build's verifier and watch files as the build before's.
async function earlierBuildServer(tmp) {
  const native = path.join(path.dirname(serverBin), '..');
  const verifier = path.join(native, 'replay', 'vexalo-verifier');
  const build = execFileSync(verifier, ['--build-id']).toString().trim();
  const verifiers = path.join(tmp, 'verifiers');
  fs.mkdirSync(verifiers);
  fs.copyFileSync(verifier, path.join(verifiers, build));
  fs.chmodSync(path.join(verifiers, build), 0o755);
  const kept = path.join(site, '..', 'watch');
  if (fs.existsSync(kept))  // a web build before the watch files were kept has none
    fs.cpSync(kept, path.join(verifiers, build + '.watch'), {recursive: true});
  return startServer(tmp, {binary: path.join(native, 'tests', 'server', 'vexalo-server-next'),
                           db: 'next.sqlite3', args: ['--verifiers', verifiers]});
}

// The watch page's first visits, with the files it fetched.
function printWatchVisits(title, w) {
  console.log(title);
  console.log('watch page file                    on the wire      body   unpacked');
  for (const f of w.files.sort((a, b) => b.transfer - a.transfer))
    console.log(`${f.name.padEnd(34)} ${String(f.transfer).padStart(11)} ${String(f.body).padStart(9)}` +
                ` ${String(f.decoded).padStart(10)}`);
  console.log('                                     median        max');
  const brow = (label, a) => console.log(`${label.padEnd(34)} ${kb(median(a)).padStart(9)}` +
                                         ` ${kb(Math.max(...a)).padStart(10)}`);
  if (w.ranking.length) brow('/ranking, first visit (KB)', w.ranking);
  brow('watch page, first visit (KB)', w.watch);
  if (w.watchFrame.length) brow('  of it before its first frame (KB)', w.watchFrame);
  if (w.watchMs.length)
    console.log(`${'navigation -> its first frame (ms)'.padEnd(34)} ` +
                `${median(w.watchMs).toFixed(0).padStart(9)} ${Math.max(...w.watchMs).toFixed(0).padStart(10)}`);
}

const kb = (n) => (n / 1024).toFixed(1);
const verdict = (ok) => (ok ? 'met' : 'MISSED');

(async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vexalo-bench-'));
  const {child, port} = await startServer(tmp);
  front = relay(port);
  await front.listen();
  const url = front.url();
  const browser = await chromium.launch({
    executablePath: execFileSync('which', ['chromium']).toString().trim(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  try {
    const t = await throttledVisits(browser, url);
    console.log(`Throttled phone (1.6 Mbit/s down, 150 ms round trip, CPU 4x), ${RUNS} ` +
                'fresh phones: what the page fetched on its first visit');
    console.log('file                               on the wire      body   unpacked');
    for (const f of t.files.sort((a, b) => b.transfer - a.transfer))
      console.log(`${f.name.padEnd(34)} ${String(f.transfer).padStart(11)} ${String(f.body).padStart(9)}` +
                  ` ${String(f.decoded).padStart(10)}`);
    const pageSum = t.files.reduce((s, f) => s + f.transfer, 0);
    console.log(`${'(the page, in all)'.padEnd(34)} ${String(pageSum).padStart(11)}`);
    console.log('');
    console.log('                                     median        max   goal (for the median)');
    const row = (label, a, goal, unit, fmt) =>
      console.log(`${label.padEnd(34)} ${fmt(median(a)).padStart(9)} ${fmt(Math.max(...a)).padStart(10)}` +
                  `   <= ${goal} ${unit}: ${verdict(median(a) <= goal * (unit === 'KB' ? 1024 : 1))}`);
    row('first visit, all on the wire (KB)', t.first, GOALS.firstVisitKB, 'KB', kb);
    row('  of it before the first frame (KB)', t.beforeFrame, GOALS.beforeFrameKB, 'KB', kb);
    row('repeat visit, on the wire (KB)', t.repeat, GOALS.repeatKB, 'KB', kb);
    row('navigation -> first frame (ms)', t.frame, GOALS.frameMs, 'ms', (v) => v.toFixed(0));
    row('repeat visit -> first frame (ms)', t.repeatFrame, GOALS.frameMs, 'ms', (v) => v.toFixed(0));
    console.log('');

    const times = await loopbackVisits(browser, url);
    console.log(`Time to the menu, headless chromium on loopback, ${RUNS} fresh visits (ms)`);
    console.log('                                         median      max');
    const trow = (label, a) => console.log(`${label.padEnd(40)} ${median(a).toFixed(1).padStart(7)}` +
                                           ` ${Math.max(...a).toFixed(1).padStart(8)}`);
    trow('navigation -> wasm compiled, settings in', times.wasm);
    trow('  + reading the content', times.content);
    trow('  + launch (start-up scene)', times.launch);
    trow('  + first draw', times.draw);
    trow('navigation -> first frame (start-up)', times.frame);
    trow('language tap -> first menu frame', times.menu);
    trow('navigation -> first menu frame (no tap)', times.total);
    trow('one menu picture drawn (stage -> canvas)', times.drawMs);
    const m = median(times.total);
    console.log(`goal < ${GOALS.menuMs} ms: ${verdict(m < GOALS.menuMs)}`);
    console.log('');

    const layer = await layerCost(browser, url);
    const frameMs = layer.describe + layer.dom;
    console.log(`The accessible layer, CPU 4x slower: the countdown drew ${layer.frames} frames, ` +
                `${layer.changed} of them with a changed description`);
    console.log(`  the frame described ${layer.describe.toFixed(3)} ms + the DOM kept in step ` +
                `${layer.dom.toFixed(3)} ms = ${frameMs.toFixed(3)} ms a frame ` +
                `(goal <= ${GOALS.layerMs}): ${verdict(frameMs <= GOALS.layerMs)}`);
    console.log(`  level 1 standing still for 2 s: the layer ran ${layer.still} times ` +
                `(goal: never): ${verdict(layer.still === 0)}`);
    console.log('');

    const w = await pageVisits(browser, url, await rankedRun(url));
    printWatchVisits(`The ranking page and a ranked run's watch page, throttled phone, ${RUNS} ` +
                     'fresh phones', w);
    console.log('');

    const next = await earlierBuildServer(tmp);
    const own = front;
    front = relay(next.port);
    await front.listen();
    try {
      const e = await pageVisits(browser, front.url(), await rankedRun(front.url()), {ranking: false});
      printWatchVisits("The watch page of a run of the build before, on the next build's server, " +
                       `throttled phone, ${RUNS} fresh phones`, e);
    } finally {
      front.server.close();
      next.child.kill();
      front = own;
    }
  } finally {
    await browser.close();
    front.server.close();
    child.kill();
    fs.rmSync(tmp, {recursive: true, force: true});
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
