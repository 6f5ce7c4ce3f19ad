// Shared by the browser tests: Debian's chromium through playwright-core, a phone with a touch
// screen, and helpers that tap the game's elements where the page really shows them. A test file
// that requires this has one browser, launched before its tests and closed after them.
'use strict';
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const path = require('node:path');
const {before, after} = require('node:test');
const {chromium} = require('playwright-core');

const URL_BASE = process.env.VEXALO_URL;
if (!URL_BASE) throw new Error('VEXALO_URL is not set: run the tests through tests/e2e/run.sh');
const ARTIFACTS = path.join(__dirname, 'artifacts');
const PHONE = {viewport: {width: 390, height: 844}, deviceScaleFactor: 3, hasTouch: true,
               isMobile: true};

let browser;
before(async () => {
  browser = await chromium.launch({
    executablePath: execFileSync('which', ['chromium']).toString().trim(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
});
after(async () => {
  await browser?.close();
});

// A fresh phone (its own storage and service workers) in the file's browser, with the game
// loaded and started.
async function openGame(options = {}) {
  const context = await browser.newContext({...PHONE, ...options.context});
  // The game's links point at real sites: nothing leaves this machine. (A routed context has no
  // HTTP cache: a test of caching opens the game without the links, {links: false}.)
  if (options.links !== false)
    await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
  const page = await context.newPage();
  const errors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  if (options.before) await options.before(context, page);
  await page.goto(options.url || URL_BASE);
  await ready(page);
  return new Game(context, page, errors);
}

async function ready(page) {
  await page.waitForFunction(() => window.vexalo && window.vexalo.ready(), null, {timeout: 15000});
}

class Game {
  constructor(context, page, errors) {
    this.context = context;
    this.page = page;
    this.errors = errors;
  }
  hook(fn, arg) {
    return this.page.evaluate(fn, arg);
  }
  scene() {
    return this.hook(() => vexalo.scene());
  }
  rect(p) {
    return this.hook((p) => vexalo.rect(p), p);
  }
  text(p) {
    return this.hook((p) => vexalo.text(p), p);
  }
  clipFrame(p) {
    return this.hook((p) => vexalo.clipFrame(p), p);
  }
  async waitScene(name, timeout = 10000) {
    try {
      await this.page.waitForFunction((n) => vexalo.scene() === n, name, {timeout});
    } catch (e) {
      assert.fail(`expected scene ${name}, still in ${await this.scene()}`);
    }
  }
  // A finger tap in the middle of the element, at its place on the page, once the loading bar
  // that holds the game for its track's levels (if any) is gone, as a player waits for it.
  async tap(p) {
    await this.page.waitForFunction(() => !vexalo.waiting());
    const r = await this.rect(p);
    assert.ok(r, `${p} is not shown in ${await this.scene()}`);
    await this.page.touchscreen.tap(r.x + r.width / 2, r.y + r.height / 2);
  }
  async reload() {
    await this.page.reload();
    await ready(this.page);
  }
  async screenshot(name) {
    await this.page.screenshot({path: path.join(ARTIFACTS, name)});
  }
  async close() {
    await this.context.close();
  }
  assertNoErrors() {
    assert.deepEqual(this.errors, [], 'console errors');
  }
}

// A fresh phone of the file's browser, nothing loaded ({javaScriptEnabled: false} and the like).
function newPhone(options = {}) {
  return browser.newContext({...PHONE, ...options});
}

module.exports = {openGame, newPhone, ready, URL_BASE};
