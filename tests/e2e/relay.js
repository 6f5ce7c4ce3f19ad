// A relay on loopback in front of a server: it counts every byte each way and notes the request
// line of every request that reaches the server (a browser's cache hits never do).
'use strict';
const net = require('node:net');

// relay(port) -> {server, wire: {down, up}, requests: [path...], url()}; listen() starts it.
function relay(port) {
  const state = {wire: {down: 0, up: 0}, requests: []};
  state.server = net.createServer((client) => {
    const upstream = net.connect(port, '127.0.0.1');
    client.on('data', (d) => {
      state.wire.up += d.length;
      for (const m of d.toString('latin1').matchAll(/^(?:GET|HEAD|POST) (\S+) HTTP\/1\.1\r$/gm))
        state.requests.push(m[1]);
    });
    upstream.on('data', (d) => { state.wire.down += d.length; });
    client.pipe(upstream);
    upstream.pipe(client);
    const close = () => { client.destroy(); upstream.destroy(); };
    for (const s of [client, upstream]) {
      s.on('error', close);
      s.on('close', close);
    }
  });
  state.listen = () => new Promise((r) => state.server.listen(0, '127.0.0.1', r));
  state.url = () => `http://127.0.0.1:${state.server.address().port}/`;
  return state;
}

module.exports = {relay};
