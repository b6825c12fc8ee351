// A License Manager stand-in for tests, on 127.0.0.1 only.
//
//   node peer.mjs --script '<json>' [--port N]
//
// Prints one JSON line per event on stdout: {"event":"listening","port":N}
// once it listens (port 0, the default, picks a free one), then
// {"event":"connection","handshake":{...},"frames":[...]} for every
// connection once it has ended. It exits when its standard input closes, so
// it never outlives the test that started it.
import { parseArgs } from 'node:util';

import { scriptedHandler } from './scripted.mjs';
import { listen } from './websocket.mjs';

const { values } = parseArgs({
  options: {
    script: { type: 'string' },
    port: { type: 'string', default: '0' },
  },
});

const report = (event) => process.stdout.write(`${JSON.stringify(event)}\n`);

if (values.script === undefined) {
  process.stderr.write('usage: peer.mjs --script <json> [--port N]\n');
  process.exit(2);
}
const server = await listen(Number(values.port), scriptedHandler(JSON.parse(values.script), report));
report({ event: 'listening', port: server.address().port });

process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
