// Ranking servers of a test's own (beside run.sh's two): a binary of the tree's builds on a site
// and a database of the test's, on a port it picks or is given.
'use strict';
const {spawn} = require('node:child_process');
const path = require('node:path');

const NATIVE = path.join(path.dirname(process.env.VEXALO_SIM), '..');
const SERVER = path.join(NATIVE, 'server', 'vexalo-server');
// The tests' next build of the game (tests/server/next_build.cmake), and this build's verifier.
const NEXT_SERVER = path.join(NATIVE, 'tests', 'server', 'vexalo-server-next');
const VERIFIER = path.join(NATIVE, 'replay', 'vexalo-verifier');
// What platform/web/build.sh made: the site, and this build's watch files for later builds.
const WEB = process.env.VEXALO_WEB || path.join(__dirname, '../../build/web');

async function ownServer(site, data, {binary = SERVER, port: wanted = 0, args = []} = {}) {
  const child = spawn(binary, ['--bind', '127.0.0.1', '--port', String(wanted), '--db',
                               path.join(data, 'ranking.sqlite3'), '--static', site, ...args],
                      {stdio: ['ignore', 'pipe', 'ignore']});
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      const m = /^listening on .*:(\d+)$/m.exec(out += d);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', (code) => reject(new Error(`the server stopped (${code})`)));
  });
  return {child, port, url: `http://127.0.0.1:${port}/`};
}

// SIGTERM, and the server gone.
function stopServer(server) {
  return new Promise((resolve) => {
    if (server.child.exitCode !== null) return resolve();
    server.child.on('exit', resolve);
    server.child.kill();
  });
}

module.exports = {ownServer, stopServer, SERVER, NEXT_SERVER, VERIFIER, WEB};
