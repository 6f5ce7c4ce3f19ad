// A submit the server refuses is told on the ranking scene with the server's reason, in the
// language of the track the game was played in. Each phone kept a win whose submit it sends again
// as the game starts, before a track is picked: the server refuses it, the phone drops it, and
// the ranking page says why. One phone's win is of a build whose verifier the server no longer
// keeps (the build was retired while the phone was away); the other's was played offline from
// its start, so it holds no ticket of the ranking.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {test} = require('node:test');
const {openGame} = require('./harness');

const HUMAN_PAUSE_MS = 400;  // between two touches of a player reading the screen
const pause = () => new Promise((r) => setTimeout(r, HUMAN_PAUSE_MS));

// A whole game of the golden runs, as its page kept its submit (the track's language named, as
// the game does). `retired`: its record names a retired build (the header's first 12 characters
// are the format's version and the build's identity).
function keptSubmit(golden, name, language, {retired = false} = {}) {
  let run = fs.readFileSync(path.join(__dirname, '..', 'golden', `${golden}.run`), 'utf8').trim();
  if (retired)
    run = Buffer.from([1, 0xde, 0xad, 0xbe, 0xef, 0, 0, 0, 1]).toString('base64url') + run.slice(12);
  const score = '00 : 40 : 26';
  const body = `PlayerName=${encodeURIComponent(name)}` +
               `&PlayerScore=${encodeURIComponent(score).replace(/%20/g, '+')}` +
               `&PlayerLanguage=${language}&PlayerRun=${run}`;
  return {score, line: `${score}\t${body}\n`};
}

// Opens the game (at `url`) on a phone that kept `line`, and waits until the launch has sent it
// and dropped it; the server's answers to it so far are in `answers`.
async function openWithKept(line, answers, url) {
  const game = await openGame({
    url,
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
  await game.page.waitForFunction(() => localStorage.getItem('IpSalvo/rankingPending') === '',
                                  null, {timeout: 15000}).catch(async (e) => {
    const kept = await game.page.evaluate(() => JSON.stringify(Object.entries(localStorage)));
    throw new Error(`${e.message}: the store holds ${kept}; answers: ${answers.join(' / ')}`);
  });
  return game;
}

// Picks the track, opens the ranking from its menu and waits for the panel to say `said`.
async function rankingSays(game, track, said) {
  await pause();
  await game.tap(track.control);
  await game.waitScene(track.menu);
  await pause();
  await game.tap('BtRanking');
  await game.waitScene(track.ranking);
  await game.page.waitForFunction((s) => vexalo.text('submitStatus.txtSubmitStatus') === s, said,
                                  {timeout: 10000})
      .catch(async () => {
        assert.fail(`the ranking page reads "${await game.text('submitStatus.txtSubmitStatus')}"`);
      });
}

test('a refused submit shows its reason on the ranking scene, in Portuguese', async () => {
  const {score, line} = keptSubmit('portuguese', 'Z\u00e9', 'pt', {retired: true});
  const answers = [];
  const game = await openWithKept(line, answers);
  const {page} = game;
  assert.deepEqual(answers, ['422 o registro \u00e9 de outra vers\u00e3o do jogo\n']);
  await rankingSays(game, {control: 'btPortugues', menu: 'Inicio', ranking: 'Ranking'},
                    `Seu tempo ${score} n\u00e3o entrou no ranking: ` +
                        'o registro \u00e9 de outra vers\u00e3o do jogo.');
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

// A player's ranking, as players meet it: runs only with a ticket of its own.
test('a game played offline from its start is refused, and the Spanish track says why', async () => {
  const {score, line} = keptSubmit('spanish', 'Luc\u00eda', 'es');
  const answers = [];
  const game = await openWithKept(line, answers, process.env.VEXALO_RANKED_URL);
  const why = 'la partida no ten\u00eda boleto de este ranking: empez\u00f3 sin conexi\u00f3n';
  assert.deepEqual(answers, [`422 ${why}\n`]);
  await rankingSays(game, {control: 'btEspanol', menu: 'InicioESPANOL', ranking: 'RankingESPANOL'},
                    `Tu tiempo ${score} no entr\u00f3 en el ranking: ${why}.`);
  await game.screenshot('refused-spanish.png');
  const refusal = /status of 422/;
  game.errors.splice(0, game.errors.length, ...game.errors.filter((e) => !refusal.test(e)));
  game.assertNoErrors();
  await game.close();
});
