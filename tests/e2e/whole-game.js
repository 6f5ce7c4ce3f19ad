// A whole game played on a real platform from the same playthrough scripts that vexalo-sim plays
// (tests/sim/whole-game-*.sim): every step becomes what a player's finger does, on a device that
// says where things are and what they read (a browser page, the desktop window).
//
// The scripts fix every random draw with `random`; a real game draws for itself, so here the
// player watches: after a `random`, the script's next wait lasts until the next expectation holds
// or the next tap can land (a finger that is down sweeps the play area meanwhile), and what the
// draws decide (the code to remember, the final time) is read off the screen.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const {TRACKS, sceneKey} = require('./tracks');

const SIM_DIR = path.join(__dirname, '..', 'sim');
const FRAME_MS = 1000 / 30;
const WATCH_LIMIT_MS = 600000;  // game time a watched draw may take before the level counts as stuck
// A player's pace, as vexalo-sim's watching player keeps it: a glance at a new scene before the
// first touch there, and a moment between two touches.
const GLANCE_MS = 150, TOUCH_GAP_MS = 100;

// ---- The script ----

// Words of a line as vexalo-sim splits them; a quoted text is {text}.
function words(line) {
  const out = [];
  const re = /\s*(?:"((?:[^"\\]|\\.)*)"|(#.*)|(\S+))/gy;
  let m;
  while ((m = re.exec(line)) && m[0].trim()) {
    if (m[2] !== undefined) break;
    out.push(m[1] !== undefined ? {text: m[1].replace(/\\(.)/g, '$1')} : m[3]);
  }
  return out;
}

// The steps of a script (a name in tests/sim or a path), each with its line and the level it plays (from the "# N: ..." notes).
function readScript(name) {
  const file = path.resolve(SIM_DIR, name);
  const steps = [];
  let level = 'start-up';
  fs.readFileSync(file, 'utf8').split('\n').forEach((line, i) => {
    const note = /^#\s*(\d+):/.exec(line) || (/^#\s*The (win|notice)/.exec(line));
    if (note) level = /^\d+$/.test(note[1]) ? `level ${note[1]}` : `the ${note[1]}`;
    const w = words(line);
    if (w.length) steps.push({line: i + 1, source: line.trim(), words: w, level});
  });
  return {file, steps};
}

// ---- What the draws decide, as a player reads it ----

// The code scene writes "C - 1"; the grid names that cell C1.
const cellOf = (code) => code.replace(/ - /, '');
const READ = {
  Senha: /^[A-E] - [1-5]$/,                 // the code to remember, drawn when the scene opens
  txtPlayerScore: /^\d\d : \d\d : \d\d$/,   // the final time: the watched draws took their time
};
// Paths that name the clip a draw picked: any of its siblings may be the one shown.
const DRAWN_PATHS = [[/^jogoCopos\.embaralha\d+\./, (n) => `jogoCopos.embaralha${n}.`, 8]];

class Player {
  // device: {touch(kind, id, p), advance(ms), frames(n), screenshot(file), read: {...}, exact}
  // (see the two devices in whole-game.test.js and desktop.test.js); exact: game time is the
  // player's, so positions come out as the script's to the hundredth.
  constructor(device, {shots, label}) {
    this.d = device;
    this.shots = shots;
    this.label = label;
    this.read = {};       // what the player has read that a draw decided
    this.fingers = new Map();
    this.watching = false;
    this.gameMs = 0;  // game time the player has let go by
    this.seen = '';   // the scene last seen, since this.seenMs
    this.seenMs = 0;
    this.touchedMs = -Infinity;
  }

  async advance(ms) {
    this.gameMs += ms;
    await this.d.advance(ms);
  }
  async frames(n) {
    this.gameMs += n * FRAME_MS;
    await this.d.frames(n);
  }

  // Plays the script's steps, up to the one stopAt(step) picks (not played).
  async play(script, {stopAt = () => false} = {}) {
    const {file, steps} = readScript(script);
    for (let i = 0; i < steps.length; ++i) {
      const step = steps[i];
      if (stopAt(step)) return;
      try {
        await this.step(step, steps[i + 1]);
      } catch (e) {
        const shot = path.join(this.shots, `${this.label}-line${step.line}.png`);
        let shown = '';
        try {
          await this.d.advance(FRAME_MS);
          await this.d.screenshot(shot);
          shown = `, scene ${await this.d.read.scene()}; screenshot ${shot}`;
        } catch (_) {}
        const err = new Error(`${this.label}: ${step.level} could not be passed: ` +
                              `${path.basename(file)} line ${step.line} "${step.source}": ` +
                              `${e.message}${shown}`);
        err.stack = err.message + '\n' + e.stack;
        throw err;
      }
    }
  }

  async step({words: w}, next) {
    const [c] = w;
    const num = (i) => Number(w[i]);
    const stage = (i) => this.d.read.point(num(i), num(i + 1));
    if (Object.hasOwn(TRACKS, c)) {
      // On the start-up scene the lives counter holds the lives a game starts with.
      this.fullLives = await this.d.read.vidas();
      return this.tap(TRACKS[c].startControl);
    }
    switch (c) {
      case 'tap':
        return this.tap(w[1]);
      case 'tapat':
        // After a remembered code, the script's tap where its own draw put the cell is made.
        if (this.codeTapped) return void (this.codeTapped = false);
        return this.tapAt(await stage(1));
      case 'press':
        return this.down(0, await this.touchable(w[1]));
      case 'release':
        return this.up(0);
      case 'move':
        return this.move(await stage(1));
      case 'drag':
        return this.drag(w[1], num(2), num(3), w.length > 4 ? num(4) : 10);
      case 'touch': {
        const p = await stage(3);
        if (w[1] === 'begin') return this.down(num(2), p);
        if (w[1] === 'move') return this.moveFinger(num(2), p);
        return this.up(num(2));
      }
      case 'frames':
      case 'wait':
        if (this.watching && next) return this.watch(next);
        await this.lift();
        return c === 'frames' ? this.frames(num(1)) : this.advance(num(1));
      case 'random':
        this.watching = true;
        return;
      case 'expect':
        return this.expect(w.slice(1));
      case 'screenshot':
        return;  // pictures of the headless run
      default:
        throw new Error(`this player does not know "${c}"`);
    }
  }

  // ---- Fingers ----

  // Device pixels to a stage unit.
  async scale() {
    const [a, b] = [await this.d.read.point(0, 0), await this.d.read.point(1, 0)];
    return b.x - a.x;
  }

  async touchable(p) {
    for (const alt of this.alternatives(p)) {
      const at = await this.d.read.touchPoint(alt);
      if (at) return at;
    }
    throw new Error(`${p} cannot be touched where it stands in ${await this.d.read.scene()}`);
  }
  alternatives(p) {
    for (const [re, make, n] of DRAWN_PATHS)
      if (re.test(p)) return Array.from({length: n}, (_, k) => p.replace(re, make(k + 1)));
    return [p];
  }
  async tap(p) {
    await this.lift();
    await this.paceFirst();  // where it stands is looked up once the player has looked
    await this.tapAt(await this.touchable(p));
  }
  async tapAt(p) {
    await this.lift();
    await this.begin(0, p);
    await this.d.touch('end', 0, p);
  }
  async down(id, p) {
    await this.begin(id, p);
    this.fingers.set(id, p);
  }
  async begin(id, p) {
    if (!this.paced) await this.pace();
    this.paced = false;
    await this.d.touch('begin', id, p);
  }
  async paceFirst() {
    await this.pace();
    this.paced = true;
  }
  // Game time on until the player has looked at the scene and lifted the last finger a while.
  async pace() {
    await this.seeScene();
    const until = Math.max(this.seenMs + GLANCE_MS, this.touchedMs + TOUCH_GAP_MS);
    if (until > this.gameMs) await this.advance(until - this.gameMs);
    await this.seeScene();
    this.touchedMs = this.gameMs;
  }
  async seeScene() {
    const scene = await this.d.read.scene();
    if (scene !== this.seen) this.seen = scene, this.seenMs = this.gameMs;
  }
  async up(id) {
    const p = this.fingers.get(id);
    if (!p) return;
    this.fingers.delete(id);
    await this.d.touch('end', id, p);
  }
  async lift() {
    // A finger left down by a run of `move`s (a rub) is lifted before anything else happens.
    if (this.rubbing) {
      this.rubbing = false;
      await this.up(0);
    }
  }
  // A finger moves in small steps: as a real finger's stream of moves, not one jump.
  async moveFinger(id, to) {
    const from = this.fingers.get(id);
    const n = Math.max(1, Math.ceil(Math.hypot(to.x - from.x, to.y - from.y) / 6));
    for (let i = 1; i <= n; ++i)
      await this.d.touch('move', id, {x: from.x + (to.x - from.x) * i / n,
                                      y: from.y + (to.y - from.y) * i / n});
    this.fingers.set(id, to);
  }
  // The script's pointer moves with no finger down: on a touch screen the finger rubs there.
  async move(p) {
    if (this.fingers.has(0)) return this.moveFinger(0, p);
    this.rubbing = true;
    return this.down(0, p);
  }
  // The element's origin to (x, y) in `steps` moves a frame apart, from where a finger grabs it.
  async drag(p, x, y, steps) {
    await this.lift();
    await this.paceFirst();
    const start = await this.touchable(p);
    const origin = await this.d.read.at(p), k = await this.scale();
    const dx = (x - origin.x) * k, dy = (y - origin.y) * k;
    await this.down(1, start);
    for (let i = 1; i <= steps; ++i) {
      await this.frames(1);
      await this.moveFinger(1, {x: start.x + dx * i / steps, y: start.y + dy * i / steps});
    }
    await this.up(1);
  }

  // ---- Watching a draw ----

  // Game time goes on a frame at a time until `next` (an expectation or a tap) can be met; a
  // finger that is down sweeps the play area.
  async watch(next) {
    this.watching = false;
    const sweep = this.fingers.size ? this.sweeper() : null;
    const ready = async () => {
      const [c, ...rest] = next.words;
      if (c === 'tap') {
        for (const alt of this.alternatives(rest[0]))
          if (await this.d.read.touchPoint(alt)) return true;
        return false;
      }
      if (c !== 'expect') throw new Error(`a draw is watched until an expect or a tap, not ${c}`);
      return this.expect(rest).then(() => true, () => false);
    };
    // A player glances every tenth of a second (every draw shows for at least 0.4 s); a finger
    // that sweeps moves every frame.
    const look = sweep ? FRAME_MS : 3 * FRAME_MS;
    for (let t = 0; t < WATCH_LIMIT_MS; t += look) {
      if (await ready()) return;
      if (sweep) await sweep();
      await this.advance(look);
    }
    throw new Error(`what the script waits for did not come in ${WATCH_LIMIT_MS / 1000} s`);
  }
  // Rows across the stage's play area, down and up again, a stride a frame.
  sweeper() {
    const [id] = this.fingers.keys();
    const rows = [];
    for (let y = 60; y <= 740; y += 40) rows.push(y);
    const points = [];
    rows.concat(rows.slice().reverse()).forEach((y, i) => {
      for (let k = 0; k <= 10; ++k) points.push([i % 2 ? 440 - 40 * k : 40 + 40 * k, y]);
    });
    let i = 0;
    return async () => {
      const [x, y] = points[i++ % points.length];
      await this.moveFinger(id, await this.d.read.point(x, y));
    };
  }

  // ---- The win: a name on the ranking ----

  // Game time on, a frame at a time, until check() holds (answers from the server arrive in
  // real time and reach the game on one of its frames).
  async until(check, what, seconds = 20) {
    const end = Date.now() + seconds * 1000;
    while (Date.now() < end) {
      if (await check()) return;
      await this.advance(FRAME_MS);
      await new Promise((r) => setTimeout(r, 10));
    }
    throw new Error(`no ${what} within ${seconds} s`);
  }

  // On the win scene: the name typed into its field (type(name) is the device's keyboard).
  async signRanking(name, type) {
    const r = this.d.read;
    const field = await r.rect('txtPlayerName');
    if (!field) throw new Error('the name field does not show on the win scene');
    await this.tapAt({x: field.x + field.width / 2, y: field.y + field.height / 2});
    await type(name);
    let typed;
    await this.until(async () => (typed = await r.text('txtPlayerName')) === name,
                     `"${name}" typed`).catch((e) => {
      throw new Error(`${e.message}: the field reads ${JSON.stringify(typed)}`);
    });
  }

  // Sent (unless `sent` says it was); the name with the final time among the rows of ranking
  // page 1 (a fetch answered before the submit was stored is fetched anew by going to page 2 and
  // back).
  async findOnRanking(name, sent = false) {
    const r = this.d.read;
    if (!sent) await this.tap('btrankingsubmit');
    await this.until(async () => sceneKey(await r.scene()) === 'Ranking', 'ranking page 1');
    const time = this.read.txtPlayerScore;
    const on = (scene) => async () => sceneKey(await r.scene()) === scene;
    const listed = async () => {
      for (let i = 1; i <= 20; ++i)
        if ((await r.text(`player${i}txt`)) === name && (await r.text(`time${i}txt`)) === time)
          return true;
      return false;
    };
    await this.until(async () => {
      // This visit's answer comes in real time, on a loaded machine after some frames: it is
      // given a few seconds before the page is asked for anew.
      if (await this.until(listed, 'the name', 5).then(() => true, () => false)) return true;
      await this.tap('btadvanceranking');
      await this.until(on('Ranking2'), 'ranking page 2');
      await this.tap('btbackranking');
      await this.until(on('Ranking'), 'ranking page 1 again');
      return false;
    }, `"${name}" at ${time} on ranking page 1`, 60);
  }

  // ---- Expectations ----

  async expect(w) {
    const r = this.d.read;
    if (this.d.loaded) await this.d.loaded();  // what the player looks at is on screen
    const [what, p] = w;
    const fail = (expected, got) => {
      throw new Error(`expected ${expected}, got ${got}`);
    };
    switch (what) {
      case 'scene': {
        const scene = await r.scene();
        if (scene !== p) fail(`scene ${p}`, scene);
        if (w[2] === 'frame' && (await r.frame()) !== Number(w[3]))
          fail(`frame ${w[3]}`, await r.frame());
        return;
      }
      case 'vidas': {
        const v = await r.vidas();
        if (v !== Number(p)) fail(`vidas ${p}`, v);
        return;
      }
      case 'lost': {  // the lives lost since the start
        const lost = this.fullLives - (await r.vidas());
        if (lost !== Number(p)) fail(`lost ${p}`, lost);
        return;
      }
      case 'icons': {  // life1 to lifeN on the screen, none of the others
        const n = p === 'lives' ? await r.vidas() : Number(p);
        const got = [], want = [];
        for (let i = 1; i <= this.fullLives; ++i) {
          if ((await r.rect(`life${i}`)) !== null) got.push(`life${i}`);
          if (i <= n) want.push(`life${i}`);
        }
        if (got.join(' ') !== want.join(' '))
          fail(`icons ${want.join(' ') || 'none'}`, got.join(' ') || 'none');
        return;
      }
      case 'visible':
      case 'hidden':
      case 'absent': {
        const shown = (await r.rect(p)) !== null;
        if (shown !== (what === 'visible')) fail(`${p} ${what}`, shown ? 'shown' : 'not shown');
        return;
      }
      case 'text': {
        const t = await r.text(p);
        if (READ[p]) {
          if (!READ[p].test(t)) fail(`${p} to read like ${READ[p]}`, JSON.stringify(t));
          this.read[p] = t;
        } else if (t !== w[2].text) {
          fail(`${p} "${w[2].text}"`, JSON.stringify(t));
        }
        return;
      }
      case 'frame': {
        const f = await r.clipFrame(p);
        if (f !== Number(w[2])) fail(`${p} on frame ${w[2]}`, f);
        return;
      }
      case 'at': {
        if (this.read.Senha && sceneKey(await r.scene()) === 'fase77') return this.tapCode();
        const at = await r.at(p), x = Number(w[2]), y = Number(w[3]);
        if (!at) fail(`${p} at ${x} ${y}`, 'no such element');
        if (!this.d.exact) return;
        if (Math.abs(at.x - x) > 0.01 || Math.abs(at.y - y) > 0.01)
          fail(`${p} at ${x} ${y}`, JSON.stringify(at));
        return;
      }
      case 'store': {
        if (!r.store) return;  // this device keeps its store where the player cannot look
        const v = await r.store(p);
        const want = w[2] === 'none' ? null : (p === 'tempofinal' && this.read.txtPlayerScore) ||
                                                  w[2].text;
        if (v !== want) fail(`store ${p} ${JSON.stringify(want)}`, JSON.stringify(v));
        return;
      }
      default:
        return;  // timers, logs, requests and sounds are the headless runs' to check
    }
  }

  // The grid takes the cell of the code the player remembers: tapped in its middle, whatever
  // lies on it.
  async tapCode() {
    const r = await this.d.read.rect(cellOf(this.read.Senha));
    if (!r) throw new Error(`no cell ${cellOf(this.read.Senha)} on the grid`);
    await this.tapAt({x: r.x + r.width / 2, y: r.y + r.height / 2});
    this.codeTapped = true;
  }
}

// The page as a player's device: touches, the clock, and the read-only hook. The page's clock is
// the player's, and never ahead of the real one: the game takes no more time than a player
// would have had since its ranking server handed it its ticket.
async function phone(game) {
  const {page} = game;
  const cdp = await game.context.newCDPSession(page);
  const fingers = new Map();
  let owed = 0;  // game time asked for and not yet run (the clock takes whole milliseconds)
  let pageNow = await page.evaluate(() => Date.now());
  const run = async (ms) => {
    await page.clock.runFor(ms);
    pageNow += ms;
    const ahead = pageNow - Date.now();
    if (ahead > 0) await new Promise((r) => setTimeout(r, ahead));
  };
  const hook = (fn, ...args) => page.evaluate(([fn, args]) => vexalo[fn](...args), [fn, args]);
  const points = () => [...fingers].map(([id, p]) => ({x: p.x, y: p.y, id}));
  // A player waits for the loading bar that holds the game for its track's levels (and menu).
  const loaded = async () => {
    while (await hook('waiting')) {
      await page.waitForTimeout(10);
      await run(16);
    }
  };
  return {
    exact: true,
    loaded,
    async touch(kind, id, p) {
      if (kind === 'end') {
        fingers.delete(id);
        return cdp.send('Input.dispatchTouchEvent',
                        {type: 'touchEnd', touchPoints: [{x: p.x, y: p.y, id}]});
      }
      if (kind === 'begin') await loaded();
      fingers.set(id, p);
      return cdp.send('Input.dispatchTouchEvent',
                      {type: kind === 'begin' ? 'touchStart' : 'touchMove', touchPoints: points()});
    },
    async advance(ms) {
      owed += ms;
      const whole = Math.floor(owed);
      owed -= whole;
      if (whole > 0) await run(whole);
    },
    // Exactly n frame steps: the page's animation frames come every 16 ms, half a game frame.
    async frames(n) {
      const target = (await hook('stepped')) + n;
      while ((await hook('stepped')) < target) await run(16);
    },
    screenshot: (file) => page.screenshot({path: file}),
    read: {
      scene: () => hook('scene'),
      frame: () => hook('frame'),
      vidas: () => hook('vidas'),
      rect: (p) => hook('rect', p),
      text: (p) => hook('text', p),
      clipFrame: (p) => hook('clipFrame', p),
      touchPoint: (p) => hook('touchPoint', p),
      at: (p) => hook('at', p),
      point: (x, y) => hook('point', x, y),
      store: (key) => page.evaluate((k) => localStorage.getItem('IpSalvo/' + k), key),
    },
  };
}

module.exports = {Player, phone, readScript, FRAME_MS, sceneKey, TRACKS};
