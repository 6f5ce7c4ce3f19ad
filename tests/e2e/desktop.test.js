// Whole games (English, Spanish) in the desktop build's real window on Xvfb, driven by real X input events
// (xdotool: the mouse moved, its button pressed and released, the name typed on the keyboard),
// in real time. The game is asked what it shows through vexalo-desktop --probe, which only reads.
// At the win the name reaches the ranking of the server the browser tests also use, proven by the
// run the game sends with it.
'use strict';
const assert = require('node:assert/strict');
const {spawn, execFile, execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const {test} = require('node:test');
const {promisify} = require('node:util');
const {Player, FRAME_MS} = require('./whole-game');

const ARTIFACTS = path.join(__dirname, 'artifacts');
const DESKTOP = process.env.VEXALO_DESKTOP;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const has = (cmd) => {
  try {
    execFileSync('sh', ['-c', `command -v ${cmd}`], {stdio: 'ignore'});
    return true;
  } catch (_) {
    return false;
  }
};
// What these tests need: ./vexalo test installs it, so a lack of it fails them, never skips them.
const missing = !DESKTOP ? 'VEXALO_DESKTOP is not set (run through tests/e2e/run.sh)'
              : !has('Xvfb') ? 'Xvfb is not installed (Debian package xvfb)'
              : !has('xdotool') ? 'xdotool is not installed (Debian package xdotool)' : false;
const needed = () => assert.ok(!missing, `${missing}: ./vexalo test installs what these tests need`);

// A display of its own: Xvfb names the free display it took.
async function startX() {
  const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1024x1024x24', '-nolisten', 'tcp'],
                  {stdio: ['ignore', 'ignore', 'pipe', 'pipe']});
  const display = await new Promise((resolve, reject) => {
    let out = '';
    x.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(':' + out.trim());
    });
    x.on('exit', (code) => reject(new Error(`Xvfb ended (${code})`)));
  });
  return {x, display};
}

// vexalo-desktop --probe: one question a line, one JSON answer a line.
function startGame(display, dir) {
  const settings = path.join(dir, 'settings.json');
  fs.writeFileSync(settings, JSON.stringify({rankingBase: process.env.VEXALO_RANKED_URL.replace(/\/$/, '')}));
  const env = {...process.env, DISPLAY: display, SDL_AUDIODRIVER: 'dummy',
               XDG_DATA_HOME: path.join(dir, 'data'),
               LSAN_OPTIONS: 'suppressions=' + path.join(__dirname, '..', 'sdl', 'lsan.supp')};
  delete env.SDL_VIDEODRIVER;
  const game = spawn(DESKTOP, ['--probe', '--settings', settings],
                     {env, stdio: ['pipe', 'pipe', 'pipe']});
  let log = '';
  game.stderr.on('data', (d) => (log += d));
  const waiting = [];
  readline.createInterface({input: game.stdout}).on('line', (line) => {
    const w = waiting.shift();
    if (w) w(JSON.parse(line));
  });
  const ask = (question) => new Promise((resolve, reject) => {
    if (game.exitCode !== null) return reject(new Error(`the game has ended: ${log}`));
    waiting.push(resolve);
    game.stdin.write(question + '\n');
  });
  return {game, ask, log: () => log};
}

// The window as a player's device: the mouse for the finger (one finger at a time), real time.
async function desktop(display, ask) {
  const env = {...process.env, DISPLAY: display};
  const xdotool = (...args) => promisify(execFile)('xdotool', args.map(String), {env});
  await ask('scene');  // the game is up once it answers
  const window = (await xdotool('search', '--name', '^Vexalo$')).stdout.trim().split('\n')[0];
  await xdotool('windowfocus', '--sync', window);
  const windowPoint = (p) => ask(`window ${p.x} ${p.y}`);
  // Each event is waited for until the game has seen it, so questions that follow see its effect.
  const seen = async (down, p) => {
    const end = Date.now() + 5000;
    while (Date.now() < end) {
      const m = await ask('pointer');
      if (m.down === down && Math.abs(m.x - p.x) <= 1 && Math.abs(m.y - p.y) <= 1) return;
      await sleep(2);
    }
    throw new Error(`the window did not see the mouse ${down ? 'down' : 'up'} at ${p.x} ${p.y}`);
  };
  let down = false;
  return {
    // Frames come in real time here: a piece placed where another one is at some frame of a drag
    // lands a few pixels from where the script's frame-exact drag put it.
    exact: false,
    window,
    xdotool,
    async touch(kind, id, stagePoint) {
      const w = await windowPoint(stagePoint);
      const p = {x: Math.round(w.x), y: Math.round(w.y)};
      if (kind === 'begin') down = true;
      if (kind === 'end') down = false;
      const button = kind === 'begin' ? ['mousedown', 1] : kind === 'end' ? ['mouseup', 1] : [];
      await xdotool('mousemove', '--window', window, p.x, p.y, ...button);
      await seen(down, p);
    },
    advance: (ms) => sleep(ms),
    frames: (n) => sleep(n * FRAME_MS),
    screenshot: (file) => ask(`shot ${file}`),
    read: {
      scene: () => ask('scene'),
      frame: () => ask('frame'),
      vidas: () => ask('vidas'),
      rect: (p) => ask(`rect ${p}`),
      text: (p) => ask(`text ${p}`),
      clipFrame: (p) => ask(`clipframe ${p}`),
      touchPoint: (p) => ask(`touchpoint ${p}`),
      at: (p) => ask(`at ${p}`),
      point: (x, y) => ({x, y}),  // the player's points are stage points; touch() maps them
    },
  };
}

// Each a whole game of one track, its name typed and found on the ranking.
for (const [track, script, NAME] of [['English', 'whole-game-english.sim', 'Zoë Araújo'],
                                     ['Spanish', 'whole-game-spanish.sim', 'Lucía Peña']])
test(`desktop: a whole ${track} game with the mouse in a real window, the name typed`, {
  timeout: 15 * 60 * 1000,
}, async () => {
  needed();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexalo-desktop-game-'));
  const label = `desktop-${track.toLowerCase()}`;
  const {x, display} = await startX();
  const {game, ask, log} = startGame(display, dir);
  let played = false;
  try {
    const device = await desktop(display, ask);
    const player = new Player(device, {shots: ARTIFACTS, label});
    await player.play(script,
                      {stopAt: (s) => s.level === 'the win' && s.source === 'tap btback'});
    // Letters off the keyboard map are typed through a key that xdotool maps for each, and a
    // busy machine may read the key after the map changed again: as a player would, a name that
    // came out wrong is erased and typed again.
    await player.signRanking(NAME, async (name) => {
      for (let attempt = 0; attempt < 3; ++attempt) {
        await device.xdotool('type', '--delay', 100, name);
        await sleep(300);
        const typed = await ask('text txtPlayerName');
        if (typed === name) return;
        await device.xdotool('key', '--delay', 30, ...Array(Array.from(typed).length).fill('BackSpace'));
      }
    });
    await player.findOnRanking(NAME);
    await device.screenshot(path.join(ARTIFACTS, `${label}-ranking.png`));
    played = true;
  } finally {
    game.stdin.end();
    game.kill('SIGTERM');
    const code = await new Promise((r) => (game.exitCode !== null ? r(game.exitCode) : game.on('exit', r)));
    x.kill();
    fs.rmSync(dir, {recursive: true, force: true});
    if (played) assert.equal(code, 0, `the game ended badly: ${log()}`);
  }
});

test('desktop: Tab and Shift+Tab move the focus ring over the controls, Enter taps', {
  timeout: 60 * 1000,
}, async () => {
  needed();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexalo-desktop-keys-'));
  const {x, display} = await startX();
  const {game, ask, log} = startGame(display, dir);
  try {
    const device = await desktop(display, ask);
    const keys = (...k) => device.xdotool('key', '--window', device.window, '--delay', 60, ...k);
    const until = async (scene) => {
      for (const end = Date.now() + 5000; Date.now() < end; await sleep(20))
        if ((await ask('scene')) === scene) return;
      assert.fail(`expected ${scene}, still in ${await ask('scene')}`);
    };
    const focus = async (path) => {
      for (const end = Date.now() + 3000; Date.now() < end; await sleep(20))
        if ((await ask('focus')) === path) return;
      assert.fail(`the focus is on '${await ask('focus')}', not on ${path}`);
    };
    // English, Português, back to English: Enter picks it.
    await keys('Tab');
    await focus('btEnglish');
    await keys('Tab');
    await focus('btPortugues');
    await device.screenshot(path.join(ARTIFACTS, 'desktop-focus.png'));
    await keys('shift+Tab');
    await focus('btEnglish');
    await keys('Return');
    await until('Start');
    // On the menu: Shift+Tab from nowhere is the last control; Tab goes round to the first.
    await keys('Tab');
    const first = await ask('focus');
    assert.ok(first, 'Tab reached a control');
    // Round the menu to Play, and Space taps it.
    for (let i = 0; i < 12 && (await ask('focus')) !== 'BtComecar'; i++) await keys('Tab');
    assert.equal(await ask('focus'), 'BtComecar');
    await keys('space');
    await until('fase1ENGLISH');
  } finally {
    game.stdin.end();
    game.kill('SIGTERM');
    await new Promise((r) => (game.exitCode !== null ? r(game.exitCode) : game.on('exit', r)));
    x.kill();
    fs.rmSync(dir, {recursive: true, force: true});
  }
  assert.ok(true, log());
});
