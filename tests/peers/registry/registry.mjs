#!/usr/bin/env node
// A registry service for tests and for trying the program out locally.
//
// It stores registrations, signs each statement with its Ed25519 key and
// answers the two requests the program makes:
//   GET  /verify/<hash>  {"attestations":[...]} for the registrations of that
//                        hash (either case); 404 {"error":...} when there is none
//   POST /match          {"fingerprint":"<base64 words>"} gives
//                        {"iscc_audio":..., "matches":[... each with "match"]}
//
// Options:
//   --host H             address to listen on (default 127.0.0.1)
//   --port N             port (default 0: an ephemeral one)
//   --tls-cert F --tls-key F   serve HTTPS with this certificate
//   --seed B64           the signing key's 32-byte seed (default: a fresh key)
//   --store F            a JSON list of registrations to load at start
//   --reply-delay-ms N   wait N ms before every reply (default 0)
//   --close-after-reply  drop the connection once each reply is written,
//                        without announcing it ("connection: close")
//
// When listening it prints one JSON line to standard output:
//   {"ready":true,"url":"http://127.0.0.1:PORT","port":PORT,"public_key":"<base64>"}
// It is then steered by JSON lines on standard input, answering each with one
// JSON line ({"ok":true,...} or {"ok":false,"error":...}):
//   {"op":"register","registration":R}  store R, answer {"attestation":...}
//       R: {"id","hashes":[...],"fingerprint","iscc","statement": object or text,
//           "signature","public_key" (to replace the real ones), "extra":{...}}
//   {"op":"script","replies":[...]}     answer the next requests with these, in
//       order, instead of the store; each {"status","headers","body"} (or
//       "body_bytes": N for a body of N letters x) or
//       {"json": value} or {"close":true} (drop the connection unanswered)
//       or {"raw": T} (write the text T as it stands, then drop the connection);
//       "destroy_after":true drops the connection once the reply is written,
//       "go_away":true stops the whole service after that reply
//   {"op":"requests"}                   the requests received so far: method,
//       path, headers, body, connection (a number per TCP connection)
//   {"op":"sign","statement":T}         {"signature": base64 over T's UTF-8}
//   {"op":"stop"}                       end
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import readline from 'node:readline';

const options = parseOptions(process.argv.slice(2));
const key = signingKey(options.seed);
const publicKeyText = key.publicKey.export({ format: 'der', type: 'spki' }).subarray(-32).toString('base64');

const registrations = [];
const scripted = [];
const received = [];
const sockets = new Set();
let connections = 0;
let gone = false;

const server = options.tlsCert
  ? https.createServer({ cert: fs.readFileSync(options.tlsCert), key: fs.readFileSync(options.tlsKey) }, handle)
  : http.createServer(handle);
server.on(options.tlsCert ? 'secureConnection' : 'connection', (socket) => {
  socket.lumekConnection = ++connections;
});
server.on('connection', (socket) => {
  sockets.add(socket);
  socket.on('close', () => sockets.delete(socket));
});
server.on('tlsClientError', () => {});

if (options.store) for (const r of JSON.parse(fs.readFileSync(options.store, 'utf8'))) registrations.push(store(r));

server.listen(options.port, options.host, () => {
  const { port } = server.address();
  const scheme = options.tlsCert ? 'https' : 'http';
  const host = options.host.includes(':') ? `[${options.host}]` : options.host;
  reply({ ready: true, url: `${scheme}://${host}:${port}`, port, public_key: publicKeyText });
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  if (!line.trim()) return;
  try {
    reply({ ok: true, ...control(JSON.parse(line)) });
  } catch (e) {
    reply({ ok: false, error: String(e.message ?? e) });
  }
}).on('close', stop);

function control(command) {
  switch (command.op) {
    case 'register': {
      const attestation = store(command.registration);
      registrations.push(attestation);
      return { attestation: attestation.public };
    }
    case 'script':
      scripted.push(...command.replies);
      return {};
    case 'requests':
      return { requests: received };
    case 'sign':
      return { signature: sign(command.statement) };
    case 'stop':
      setImmediate(stop);
      return {};
    default:
      throw new Error(`unknown op ${command.op}`);
  }
}

function handle(request, response) {
  if (gone) {
    request.socket.destroy();
    return;
  }
  const chunks = [];
  request.on('data', (c) => chunks.push(c));
  request.on('end', () => {
    const body = Buffer.concat(chunks).toString('utf8');
    received.push({
      method: request.method,
      path: request.url,
      headers: request.headers,
      body,
      connection: request.socket.lumekConnection ?? 0,
    });
    const answer = scripted.length ? scripted.shift() : answerFromStore(request.method, request.url, body);
    send(request, response, answer);
  });
}

function send(request, response, answer) {
  if (options.replyDelayMs > 0) {
    setTimeout(() => sendNow(request, response, answer), options.replyDelayMs);
    return;
  }
  sendNow(request, response, answer);
}

function sendNow(request, response, answer) {
  if ('raw' in answer) {
    request.socket.write(answer.raw, () => request.socket.destroy());
    return;
  }
  if (answer.close) {
    request.socket.destroy();
    if (answer.go_away) goAway();
    return;
  }
  const headers = { ...(answer.headers ?? {}) };
  let body = 'body_bytes' in answer ? Buffer.alloc(answer.body_bytes, 'x') : answer.body ?? '';
  if ('json' in answer) {
    body = JSON.stringify(answer.json);
    headers['content-type'] ??= 'application/json';
  }
  response.writeHead(answer.status ?? 200, headers);
  response.end(body, () => {
    if (answer.destroy_after || options.closeAfterReply) request.socket.destroy();
    if (answer.go_away) goAway();
  });
}

function answerFromStore(method, url, body) {
  const verify = /^\/verify\/([^/?]*)$/.exec(url);
  if (method === 'GET' && verify) {
    const hash = verify[1].toLowerCase();
    const found = registrations.filter((r) => r.hashes.includes(hash)).map((r) => r.public);
    return found.length
      ? { json: { attestations: found } }
      : { status: 404, json: { error: 'no registration for this hash' } };
  }
  if (method === 'POST' && url === '/match') {
    let fingerprint;
    try {
      fingerprint = words(JSON.parse(body).fingerprint);
    } catch {
      return { status: 400, json: { error: 'invalid fingerprint' } };
    }
    const matches = [];
    let iscc = null;
    for (const r of registrations) {
      const match = r.words && bestAlignment(fingerprint, r.words);
      if (!match) continue;
      if (iscc === null && r.iscc !== undefined) iscc = r.iscc;
      matches.push({ ...r.public, match });
    }
    return { json: { iscc_audio: iscc, matches } };
  }
  return { status: 404, json: { error: 'not found' } };
}

// Fingerprint words are 32-bit little-endian values, one every 1365 samples at 11025 Hz.
const kWordSeconds = 1365 / 11025;

function words(base64) {
  if (typeof base64 !== 'string' || !/^[A-Za-z0-9+/]*={0,2}$/.test(base64) || base64.length % 4) {
    throw new Error('not base64');
  }
  const bytes = Buffer.from(base64, 'base64');
  if (bytes.length % 4 || bytes.length === 0) throw new Error('not whole words');
  const out = [];
  for (let i = 0; i < bytes.length; i += 4) out.push(bytes.readUInt32LE(i));
  return out;
}

function bitCount(x) {
  let n = 0;
  for (; x; x >>>= 1) n += x & 1;
  return n;
}

// The offset into the registered words where the query fits best; a match
// when the words overlap for at least 24 and differ by under 8 bits on mean.
function bestAlignment(query, registered) {
  let best = null;
  for (let offset = -(query.length - 1); offset < registered.length; offset++) {
    let differing = 0;
    let overlap = 0;
    for (let i = Math.max(0, -offset); i < query.length && i + offset < registered.length; i++) {
      differing += bitCount((query[i] ^ registered[i + offset]) >>> 0);
      overlap++;
    }
    if (overlap < Math.min(24, query.length, registered.length)) continue;
    const mean = differing / overlap;
    if (mean < 8 && (!best || mean < best.mean_differing_bits)) {
      best = {
        at_seconds: Math.max(0, offset) * kWordSeconds,
        overlap_seconds: overlap * kWordSeconds,
        mean_differing_bits: mean,
      };
    }
  }
  return best;
}

function store(r) {
  const statement = typeof r.statement === 'string' ? r.statement : canonicalJson(r.statement ?? {});
  const attestation = {
    ...(r.extra ?? {}),
    id: r.id ?? crypto.randomUUID(),
    statement,
    signature: r.signature ?? sign(statement),
    public_key: r.public_key ?? publicKeyText,
  };
  return {
    public: attestation,
    hashes: (r.hashes ?? []).map((h) => h.toLowerCase()),
    words: r.fingerprint ? words(r.fingerprint) : null,
    iscc: r.iscc,
  };
}

function sign(text) {
  return crypto.sign(null, Buffer.from(text, 'utf8'), key.privateKey).toString('base64');
}

// Compact JSON with the keys of every object in ascending order.
function canonicalJson(value) {
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(',')}]`;
  if (value && typeof value === 'object') {
    const keys = Object.keys(value).sort();
    return `{${keys.map((k) => `${JSON.stringify(k)}:${canonicalJson(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

function signingKey(seed) {
  if (!seed) return crypto.generateKeyPairSync('ed25519');
  const raw = Buffer.from(seed, 'base64');
  if (raw.length !== 32) throw new Error('--seed must be 32 bytes of base64');
  const pkcs8Prefix = Buffer.from('302e020100300506032b657004220420', 'hex');
  const privateKey = crypto.createPrivateKey({ key: Buffer.concat([pkcs8Prefix, raw]), format: 'der', type: 'pkcs8' });
  return { privateKey, publicKey: crypto.createPublicKey(privateKey) };
}

function goAway() {
  gone = true;
  server.close();
  for (const s of sockets) s.destroy();
}

function stop() {
  goAway();
  process.exit(0);
}

function reply(value) {
  process.stdout.write(`${JSON.stringify(value)}\n`);
}

function parseOptions(args) {
  const out = { host: '127.0.0.1', port: 0, replyDelayMs: 0, closeAfterReply: false };
  const names = {
    '--host': 'host', '--port': 'port', '--tls-cert': 'tlsCert', '--tls-key': 'tlsKey', '--seed': 'seed', '--store': 'store',
    '--reply-delay-ms': 'replyDelayMs',
  };
  for (let i = 0; i < args.length; i += 2) {
    if (args[i] === '--close-after-reply') {
      out.closeAfterReply = true;
      i -= 1;
      continue;
    }
    const name = names[args[i]];
    if (!name || i + 1 >= args.length) throw new Error(`unknown or incomplete option ${args[i]}`);
    out[name] = name === 'port' || name === 'replyDelayMs' ? Number(args[i + 1]) : args[i + 1];
  }
  if (!!out.tlsCert !== !!out.tlsKey) throw new Error('--tls-cert and --tls-key go together');
  return out;
}
