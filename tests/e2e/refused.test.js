// A submit the server refuses is told on the ranking scene with the server's reason, in the
// track's language. The phone kept a win of a build of the game whose verifier the server no
// longer keeps (the build was retired while the phone was away), and sends it again as the game
// starts: the server refuses it, the phone drops it, and the ranking page says why.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {test} = require('node:test');
const {openGame} = require('./harness');

const GOLDEN = path.join(__dirname, '..', 'golden', 'portuguese.run');
const HUMAN_PAUSE_MS = 400;  // between two touches of a player reading the screen
const pause = () => new Promise((r) => setTimeout(r, HUMAN_PAUSE_MS));

// The whole Portuguese game of the golden runs, as its build's page kept its submit: its record
// names a retired build (the header's first 12 characters are the format's version and the
// build's identity).
function keptSubmit() {
  const run = fs.readFileSync(GOLDEN, 'utf8').trim();
  const retired = Buffer.from([1, 0xde, 0xad, 0xbe, 0xef, 0, 0, 0, 1]).toString('base64url');
  const score = '00 : 40 : 26';
  const body = `PlayerName=Z%C3%A9&PlayerScore=${encodeURIComponent(score).replace(/%20/g, '+')}` +
               `&PlayerRun=${retired}${run.slice(12)}`;
  return {score, line: `${score}\t${body}\n`};
}

test('a refused submit shows its reason on the ranking scene, in Portuguese', async () => {
  const {score, line} = keptSubmit();
  const answers = [];
  const game = await openGame({
    before: async (context, page) => {
      await context.addInitScript((kept) => {
        if (!sessionStorage.getItem('seeded')) {
          localStorage.setItem('IpSalvo/rankingPending', kept);
          sessionStorage.setItem('seeded', '1');
        }
      }, line);
      page.on('response', async (r) => {
        if (r.url().endsWith('/ranking.php')) answers.push(`${r.status()} ${await r.text()}`);
      });
    },
  });
  const {page} = game;
  await page.waitForFunction(() => localStorage.getItem('IpSalvo/rankingPending') === '', null,
                             {timeout: 15000}).catch(async (e) => {
    const kept = await page.evaluate(() => JSON.stringify(Object.entries(localStorage)));
    throw new Error(`${e.message}: the store holds ${kept}; answers: ${answers.join(' / ')}`);
  });
  assert.deepEqual(answers, ['422 the record is of another build of the game\n']);
  await pause();
  await game.tap('btPortugues');
  await game.waitScene('Inicio');
  await pause();
  await game.tap('BtRanking');
  await game.waitScene('Ranking');
  const said = `Seu tempo ${score} n\u00e3o entrou no ranking: ` +
               'o registro \u00e9 de outra vers\u00e3o do jogo.';
  await page.waitForFunction((s) => vexalo.text('submitStatus.txtSubmitStatus') === s, said,
                             {timeout: 10000})
      .catch(async () => {
        assert.fail(`the ranking page reads "${await game.text('submitStatus.txtSubmitStatus')}"`);
      });
  await game.screenshot('refused-portuguese.png');
  // Told once: the submit is not sent again at the next launch.
  await game.reload();
  await pause();
  assert.equal(await page.evaluate(() => localStorage.getItem('IpSalvo/rankingPending')), '');
  assert.equal(answers.length, 1);
  // The browser logs the refusal's status itself; nothing else is logged.
  const refusal = /status of 422/;
  assert.equal(game.errors.filter((e) => refusal.test(e)).length, 1);
  game.errors.splice(0, game.errors.length, ...game.errors.filter((e) => !refusal.test(e)));
  game.assertNoErrors();
  await game.close();
});
