// node firstvisit.js SITE RUNS: serves SITE on loopback, opens the game in a fresh headless
// phone RUNS times and prints two tables: the bytes of a first visit, and the time to the menu.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const zlib = require('zlib');
const {execFileSync} = require('child_process');
const {chromium} = require('playwright-core');

const [site, runsArg] = process.argv.slice(2);
const RUNS = Math.max(1, Number(runsArg) || 7);
const GOAL_KB = 250, GOAL_MS = 300;
const TYPES = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
               '.json': 'application/json', '.webmanifest': 'application/manifest+json',
               '.png': 'image/png'};

// A plain static server that notes every path asked for, the service worker's precache included.
const asked = new Map();
let firstVisit;
const server = http.createServer((req, res) => {
  const p = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const file = path.join(site, p === '/' ? 'index.html' : p);
  if (!file.startsWith(site) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    res.writeHead(404).end();
    return;
  }
  const name = path.relative(site, file);
  asked.set(name, (asked.get(name) || 0) + 1);
  res.writeHead(200, {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                      'Cache-Control': 'no-cache'});
  res.end(fs.readFileSync(file));
});

function median(a) {
  const s = [...a].sort((x, y) => x - y);
  return s[Math.floor(s.length / 2)];
}

(async () => {
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const browser = await chromium.launch({
    executablePath: execFileSync('which', ['chromium']).toString().trim(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  const drawMs = [];
  const times = {wasm: [], content: [], launch: [], draw: [], frame: [], menu: [], total: []};
  for (let i = 0; i < RUNS; i++) {
    const context = await browser.newContext({viewport: {width: 390, height: 844},
                                              deviceScaleFactor: 3, hasTouch: true, isMobile: true});
    const page = await context.newPage();
    await page.addInitScript(() => {
      window.addEventListener('pointerdown', () => { window.tappedAt = performance.now(); }, true);
    });
    if (i === 0) asked.clear();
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
    drawMs.push(await page.evaluate(() => {
      const t = performance.now();
      for (let k = 0; k < 100; k++) _vx_draw();
      return (performance.now() - t) / 100;
    }));
    if (i === 0) {
      await page.evaluate(() => navigator.serviceWorker.ready);  // its precache too
      firstVisit = new Map(asked);
    }
    times.wasm.push(m.marks[0]);
    times.content.push(m.marks[1] - m.marks[0]);
    times.launch.push(m.marks[2] - m.marks[1]);
    times.draw.push(m.marks[3] - m.marks[2]);
    times.frame.push(m.frame);
    times.menu.push(m.menu);
    times.total.push(m.frame + m.menu);
    await context.close();
  }
  await browser.close();
  server.close();

  console.log('First visit: every file the page and its service worker fetch');
  console.log('file                      bytes    gzip -9   fetched');
  let raw = 0, gz = 0;
  for (const name of [...firstVisit.keys()].sort()) {
    const data = fs.readFileSync(path.join(site, name));
    const g = zlib.gzipSync(data, {level: 9}).length;
    raw += data.length;
    gz += g;
    console.log(`${name.padEnd(22)} ${String(data.length).padStart(8)} ${String(g).padStart(10)}` +
                `   ${firstVisit.get(name)}x`);
  }
  console.log(`${'total (each file once)'.padEnd(22)} ${String(raw).padStart(8)} ${String(gz).padStart(10)}` +
              `   goal < ${GOAL_KB} KB: ${gz < GOAL_KB * 1024 ? 'met' : 'MISSED'} (${(gz / 1024).toFixed(1)} KB)`);
  console.log('');
  console.log(`Time to the menu, headless chromium on loopback, ${RUNS} fresh visits (ms)`);
  console.log('                                         median      max');
  const row = (label, a) => console.log(`${label.padEnd(40)} ${median(a).toFixed(1).padStart(7)}` +
                                        ` ${Math.max(...a).toFixed(1).padStart(8)}`);
  row('navigation -> wasm compiled, settings in', times.wasm);
  row('  + reading the content', times.content);
  row('  + launch (start-up scene)', times.launch);
  row('  + first draw', times.draw);
  row('navigation -> first frame (start-up)', times.frame);
  row('language tap -> first menu frame', times.menu);
  row('navigation -> first menu frame (no tap)', times.total);
  row('one menu picture drawn (stage -> canvas)', drawMs);
  const t = median(times.total);
  console.log(`goal < ${GOAL_MS} ms: ${t < GOAL_MS ? 'met' : 'MISSED'}`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
