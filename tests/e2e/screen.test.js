// The game on screens of every shape: the stage as large as fits inside the safe area, the
// scenes' backgrounds on to the screen's edges; a still scene that costs no drawing; texts broken
// into lines by the rules every renderer follows.
'use strict';
const assert = require('node:assert/strict');
const {test} = require('node:test');
const fs = require('node:fs');
const path = require('node:path');
const {openGame} = require('./harness');

const SCREENS = [[360, 800], [390, 844], [412, 915], [430, 932], [768, 1024], [740, 360],
                 [844, 390], [932, 430], [1024, 768], [1920, 1080]];

// The canvas's pixels, at CSS pixel (x, y) of the page.
function pixels(game, points) {
  return game.hook((points) => {
    const c = document.getElementById('game');
    const ctx = c.getContext('2d');
    const k = c.width / c.getBoundingClientRect().width;
    return points.map(([x, y]) => Array.from(ctx.getImageData(Math.floor(x * k), Math.floor(y * k), 1, 1).data));
  }, points);
}
const DARK = [0x12, 0x0d, 0x24, 255];  // the page's own colour, around a stage without background

test('on every screen the scenes fill it from edge to edge, the controls stay on the stage', async () => {
  const game = await openGame({context: {deviceScaleFactor: 1}});
  for (const [width, height] of SCREENS) {
    await game.page.setViewportSize({width, height});
    await game.page.waitForFunction(([w, h]) => document.getElementById('game').width === w, [width, height]);
    await game.page.waitForTimeout(100);
    const scale = Math.min(width / 480, height / 800);
    const stage = {x: (width - 480 * scale) / 2, y: (height - 800 * scale) / 2};
    // Corners and edge middles of the screen: the start-up scene's colours, never the dark page.
    const edges = [[1, 1], [width - 2, 1], [1, height - 2], [width - 2, height - 2],
                   [width / 2, 1], [width / 2, height - 2], [1, height / 2], [width - 2, height / 2]];
    for (const [i, p] of (await pixels(game, edges)).entries())
      assert.notDeepEqual(p, DARK, `${width}x${height}: dark at ${edges[i]}`);
    // The buttons are where the stage puts them, inside it.
    const r = await game.rect('btEnglish');
    assert.ok(r.x >= stage.x - 0.5 && r.x + r.width <= stage.x + 480 * scale + 0.5, `${width}x${height}`);
    assert.ok(r.y >= stage.y - 0.5 && r.y + r.height <= stage.y + 800 * scale + 0.5, `${width}x${height}`);
    await game.screenshot(`edge-${width}x${height}.png`);
  }
  // A touch beside the stage reaches the game as a point outside it: nothing is tapped.
  await game.page.setViewportSize({width: 1920, height: 1080});
  await game.page.waitForTimeout(100);
  await game.page.mouse.click(20, 200);
  assert.equal(await game.scene(), 'Startup');
  await game.tap('btEnglish');
  await game.waitScene('Start');
  game.assertNoErrors();
  await game.close();
});

test('the stage keeps clear of the safe-area insets of a notched phone', async () => {
  const game = await openGame({context: {deviceScaleFactor: 1}});
  // The page's insets as a notched phone in landscape reports them.
  await game.hook(() => {
    document.getElementById('safe').style.padding = '0px 40px 20px 60px';
    window.dispatchEvent(new Event('resize'));
  });
  await game.page.setViewportSize({width: 844, height: 390});
  await game.page.waitForTimeout(200);
  const scale = Math.min((844 - 100) / 480, (390 - 20) / 800);
  const left = 60 + (744 - 480 * scale) / 2;
  const r = await game.rect('btEnglish');
  const s = await game.rect('btPortugues');
  assert.ok(Math.min(r.x, s.x) >= left - 0.5, `${r.x} ${s.x} ${left}`);
  assert.ok(Math.max(r.y + r.height, s.y + s.height) <= 370.5);
  // Held sideways the game is too small to read: it says to turn the phone and waits for it.
  assert.equal(await game.hook(() => document.getElementById('turn').innerText),
               'Turn your phone upright to play');
  const stepped = await game.hook(() => vexalo.stepped());
  await game.tap('btPortugues');
  await game.page.waitForTimeout(300);
  assert.equal(await game.scene(), 'Startup');
  assert.equal(await game.hook(() => vexalo.stepped()), stepped, 'game time went on');
  await game.page.setViewportSize({width: 390, height: 844});
  await game.page.waitForFunction(() => !document.body.classList.contains('turned'));
  await game.tap('btPortugues');
  await game.waitScene('Inicio');
  // Sideways again, the screen says it in the track's language.
  await game.page.setViewportSize({width: 844, height: 390});
  await game.page.waitForFunction(() => document.getElementById('turn').innerText ===
                                  'Gire o celular na vertical para jogar');
  await game.screenshot('turn-portuguese.png');
  game.assertNoErrors();
  await game.close();
});

// Every text on the screen, the game's (as its accessible layer places them, at the size they
// are drawn) or the turn screen's.
function smallestText(game) {
  return game.hook(() => {
    if (document.body.classList.contains('turned'))
      return parseFloat(getComputedStyle(document.getElementById('turn')).fontSize);
    return Math.min(...vxAccess.nodes().filter((n) => n.size > 0).map((n) => n.size));
  });
}

test('no text under 11 CSS pixels on any shape of screen, menus included', async () => {
  const game = await openGame({context: {deviceScaleFactor: 1}});
  const steps = [['start-up', null], ['menu', 'btEnglish'], ['menu without its banner', 'banner.bCloseBanner']];
  for (const [where, tap] of steps) {
    if (tap) {
      await game.page.setViewportSize({width: 390, height: 844});
      await game.page.waitForTimeout(100);
      await game.tap(tap);
      await game.page.waitForTimeout(300);
    }
    for (const [width, height] of SCREENS) {
      await game.page.setViewportSize({width, height});
      await game.page.waitForFunction(([w]) => document.getElementById('game').width === w, [width]);
      await game.page.waitForTimeout(100);
      const px = await smallestText(game);
      assert.ok(px >= 11, `${where} at ${width}x${height}: a text of ${px} px`);
    }
  }
  game.assertNoErrors();
  await game.close();
});

test('a still scene draws nothing; a change draws only its part of the stage', async () => {
  const game = await openGame();
  await game.tap('btEnglish');
  await game.waitScene('Start');
  await game.tap('banner.bCloseBanner');
  await game.tap('BtComecar');
  await game.waitScene('fase1ENGLISH');
  await game.page.waitForTimeout(300);
  const still = await game.hook(() => vexalo.draws());
  await game.page.waitForTimeout(1000);  // about 60 animation frames, 30 game frames
  assert.deepEqual(await game.hook(() => vexalo.draws()), still, 'a still level 1 drew');
  // A wrong answer: the lost life's icon plays its animation, a small part of the stage.
  const full = await game.hook(() => vexalo.vidas());
  await game.tap('wrong');
  await game.page.waitForFunction((v) => vexalo.vidas() === v, full - 1);
  await game.page.waitForTimeout(1500);
  const after = await game.hook(() => vexalo.draws());
  assert.ok(after.partial > still.partial, JSON.stringify([still, after]));
  assert.equal(after.whole, still.whole, JSON.stringify([still, after]));
  // What the canvas shows is what a whole drawing shows, but for the antialiasing of edges
  // along the part's border: nothing stale is left behind.
  const worst = await game.hook(() => {
    const c = document.getElementById('game'), ctx = c.getContext('2d');
    const a = ctx.getImageData(0, 0, c.width, c.height).data;
    vexalo.redraw();
    const b = ctx.getImageData(0, 0, c.width, c.height).data;
    let max = 0;
    for (let i = 0; i < a.length; i++) max = Math.max(max, Math.abs(a[i] - b[i]));
    return max;
  });
  assert.ok(worst <= 24, `a pixel differs by ${worst} from a whole drawing`);
  game.assertNoErrors();
  await game.close();
});

// The page breaks texts into lines by the rules the native renderers follow: the table of cases
// that ctest's TextLayout.* reads, with its made-up font, and the native font's line height.
test("texts break into lines as in the native renderers: the shared table of cases", async () => {
  const table = JSON.parse(fs.readFileSync(path.join(__dirname, '../runtime/data/text_layout.json'), 'utf8'));
  const game = await openGame();
  const got = await game.hook((table) => {
    const measure = (line) => Array.from(line).reduce(
        (w, cp) => w + (cp in table.advances ? table.advances[cp] : table.advances.other), 0);
    return {lineHeight: vxPage.lineHeight,
            cases: table.cases.map((c) => vxPage.breakLines(c.text, c.width, c.wrap, measure))};
  }, table);
  assert.equal(got.lineHeight, table.lineHeight);
  assert.ok(table.cases.length > 10);
  table.cases.forEach((c, i) => {
    assert.deepEqual(got.cases[i], {lines: c.lines, brokenWord: c.brokenWord, ellipsized: c.ellipsized}, c.name);
  });
  game.assertNoErrors();
  await game.close();
});
