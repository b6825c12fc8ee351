#!/usr/bin/env node
// The two services the program talks to, as stand-ins that behave like the
// real ones, for trying the program out and for the end-to-end test:
//
// - a registry (tests/peers/registry) on 127.0.0.1, signing with the test key
//   of test-registry-key.json;
// - a License Manager on 127.0.0.1 that is signed in, answers status requests
//   and, on an attest request, approves it at once: it hashes the file at the
//   given path, signs a statement through the registry, stores the
//   registration there and answers with it.
//
//   node test-services.mjs [--registry-port N] [--license-manager-port N]
//
// The ports default to 0, ones the system gives, so that the stand-ins never
// take a real service's port. It prints JSON lines: {"event":"ready",
// "registry":..., "public_key":..., "license_manager":...} once both listen,
// then one line per License Manager request. JSON lines on standard input steer it:
//   {"op":"registry-requests"}   what the registry has been asked
//   {"op":"license-manager-requests"}
//   {"op":"stop-license-manager"} close the License Manager's port and connections
// Each is answered with one line {"ok":true,...}. It ends when its standard
// input closes.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { parseArgs } from 'node:util';
import { fileURLToPath } from 'node:url';

import { OPCODE, listen } from '../peers/license-manager/websocket.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { values } = parseArgs({
  options: {
    'registry-port': { type: 'string', default: '0' },
    'license-manager-port': { type: 'string', default: '0' },
  },
});
const testKey = JSON.parse(fs.readFileSync(path.join(here, 'test-registry-key.json'), 'utf8'));

const account = { account: 'tester@lumek.example', enrolled: true, handle: 'tester' };

const say = (value) => process.stdout.write(`${JSON.stringify(value)}\n`);

// The registry runs as its own process, steered through its standard input.
const registry = spawn(
  process.execPath,
  [path.join(here, '../peers/registry/registry.mjs'), '--port', values['registry-port'], '--seed', testKey.seed],
  { stdio: ['pipe', 'pipe', 'inherit'] },
);
const registryLines = readline.createInterface({ input: registry.stdout });
const registryWaiters = [];
let registryReady;
const registryUp = new Promise((resolve) => (registryReady = resolve));
registryLines.on('line', (line) => {
  const value = JSON.parse(line);
  if (value.ready) registryReady(value);
  else registryWaiters.shift()?.(value);
});
registry.on('exit', () => process.exit(1));

function askRegistry(command) {
  return new Promise((resolve) => {
    registryWaiters.push(resolve);
    registry.stdin.write(`${JSON.stringify(command)}\n`);
  });
}

const registryInfo = await registryUp;
const licenseManagerRequests = [];
const openConnections = new Set();

async function answer(request) {
  if (request?.op === 'status') return account;
  if (request?.op !== 'attest') return { error: 'unknown service' };
  let fileHash;
  try {
    fileHash = crypto.createHash('sha256').update(fs.readFileSync(request.path)).digest('hex');
  } catch (e) {
    return { error: `cannot read ${request.path}: ${e.message}` };
  }
  const statement = {
    attested_at: Date.now(),
    handle: account.handle,
    kind: request.kind,
    reservation: request.reservation,
    title: request.title,
    via: 'account',
  };
  const id = `att_${crypto.randomBytes(6).toString('hex')}`;
  const stored = await askRegistry({
    op: 'register',
    registration: { id, hashes: [fileHash], fingerprint: request.fingerprint ?? undefined, statement },
  });
  if (!stored.ok) return { error: stored.error };
  return { type: 'attested', attestation: { ...stored.attestation, verify: `${registryInfo.url}/verify/${fileHash}` } };
}

const licenseManager = await listen(Number(values['license-manager-port']), (connection) => {
  openConnections.add(connection);
  connection.onClosed = () => openConnections.delete(connection);
  connection.onHandshake = () => connection.answerHandshake();
  connection.onMessage = async (message) => {
    let request = null;
    try {
      request = JSON.parse(message.payload.toString('utf8'));
    } catch {}
    licenseManagerRequests.push(request);
    say({ event: 'license-manager-request', request });
    const reply = await answer(request);
    connection.send({ opcode: OPCODE.text, payload: JSON.stringify(reply) });
  };
});

say({
  event: 'ready',
  registry: registryInfo.url,
  public_key: registryInfo.public_key,
  license_manager: `ws://127.0.0.1:${licenseManager.address().port}`,
});

readline.createInterface({ input: process.stdin }).on('line', async (line) => {
  if (!line.trim()) return;
  const command = JSON.parse(line);
  if (command.op === 'registry-requests') {
    const { requests } = await askRegistry({ op: 'requests' });
    say({ ok: true, requests });
  } else if (command.op === 'license-manager-requests') {
    say({ ok: true, requests: licenseManagerRequests });
  } else if (command.op === 'stop-license-manager') {
    licenseManager.close();
    for (const connection of openConnections) connection.reset();
    say({ ok: true });
  } else {
    say({ ok: false, error: `unknown op ${command.op}` });
  }
}).on('close', () => {
  registry.kill();
  process.exit(0);
});
