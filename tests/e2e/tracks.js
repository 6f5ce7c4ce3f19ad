// The game's language tracks as its own table has them (platform/runtime/tracks.h), printed by
// `vexalo-sim --tracks-json` (tests/e2e/run.sh names the program in VEXALO_SIM): by code (the
// script command), each with its start-up control, its page language and how its scenes are
// named from their base names.
'use strict';
const {execFileSync} = require('node:child_process');

const sim = process.env.VEXALO_SIM;
if (!sim) throw new Error('VEXALO_SIM names no vexalo-sim (tests/e2e/run.sh sets it)');
const table = JSON.parse(execFileSync(sim, ['--tracks-json'], {encoding: 'utf8'}));
const TRACKS = Object.fromEntries(table.tracks.map((t) => [t.code, t]));

// The name in track `code` of the scene whose base name is `base`.
function sceneName(base, code) {
  if (base === table.sharedScene) return base;
  const t = TRACKS[code];
  return t.renamed[base] || base + t.sceneSuffix;
}

// A scene's base name (its name without its track's suffix).
function sceneKey(scene) {
  for (const t of table.tracks)
    for (const [base, name] of Object.entries(t.renamed)) if (name === scene) return base;
  for (const {sceneSuffix: sfx} of table.tracks)
    if (sfx && scene.length > sfx.length && scene.endsWith(sfx)) return scene.slice(0, -sfx.length);
  return scene;
}

module.exports = {TRACKS, sceneName, sceneKey};
