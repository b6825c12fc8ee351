// The server half of RFC 6455 over node:net, written out by hand so that a
// test peer can break every rule on purpose: answer the handshake late, wrongly
// or never, send control frames where a reply is due, split a reply into
// fragments. Every frame the client sends is kept as it came off the wire
// (FIN, opcode, mask bit, payload) for the test to inspect.
import { createHash } from 'node:crypto';
import net from 'node:net';

export const OPCODE = { continuation: 0, text: 1, binary: 2, close: 8, ping: 9, pong: 10 };
const HANDSHAKE_GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

export function acceptFor(key) {
  return createHash('sha1').update(key + HANDSHAKE_GUID).digest('base64');
}

export function encodeFrame({ fin = true, opcode, payload = Buffer.alloc(0) }) {
  const body = Buffer.isBuffer(payload) ? payload : Buffer.from(payload, 'utf8');
  let head;
  if (body.length < 126) {
    head = Buffer.from([(fin ? 0x80 : 0) | opcode, body.length]);
  } else if (body.length < 65536) {
    head = Buffer.alloc(4);
    head[0] = (fin ? 0x80 : 0) | opcode;
    head[1] = 126;
    head.writeUInt16BE(body.length, 2);
  } else {
    head = Buffer.alloc(10);
    head[0] = (fin ? 0x80 : 0) | opcode;
    head[1] = 127;
    head.writeBigUInt64BE(BigInt(body.length), 2);
  }
  return Buffer.concat([head, body]);
}

// Takes whole frames off the front of `buffer`; returns them and the rest.
function decodeFrames(buffer) {
  const frames = [];
  let offset = 0;
  for (;;) {
    if (buffer.length - offset < 2) break;
    const b0 = buffer[offset];
    const b1 = buffer[offset + 1];
    let length = b1 & 0x7f;
    let at = offset + 2;
    if (length === 126) {
      if (buffer.length < at + 2) break;
      length = buffer.readUInt16BE(at);
      at += 2;
    } else if (length === 127) {
      if (buffer.length < at + 8) break;
      length = Number(buffer.readBigUInt64BE(at));
      at += 8;
    }
    const masked = (b1 & 0x80) !== 0;
    const maskAt = at;
    if (masked) at += 4;
    if (buffer.length < at + length) break;
    const payload = Buffer.from(buffer.subarray(at, at + length));
    if (masked) for (let i = 0; i < payload.length; i++) payload[i] ^= buffer[maskAt + (i % 4)];
    frames.push({ fin: (b0 & 0x80) !== 0, rsv: (b0 >> 4) & 0x7, opcode: b0 & 0x0f, masked, payload });
    offset = at + length;
  }
  return { frames, rest: buffer.subarray(offset) };
}

function parseHandshake(text) {
  const [requestLine, ...lines] = text.split('\r\n');
  const [method, target, version] = requestLine.split(' ');
  const headers = lines.filter((line) => line.length > 0).map((line) => {
    const colon = line.indexOf(':');
    return [line.slice(0, colon), line.slice(colon + 1).trim()];
  });
  return { method, target, version, headers };
}

function headerValue(handshake, name) {
  const found = handshake.headers.find(([key]) => key.toLowerCase() === name.toLowerCase());
  return found ? found[1] : undefined;
}

// One client connection. The handler decides when and how to answer the
// handshake (answerHandshake) and what to send; `onMessage` hears each
// complete data message, `onClosed` the end with everything recorded.
export class Connection {
  constructor(socket) {
    this.socket = socket;
    this.handshake = null;
    this.frames = [];
    this.open = true;
    this.upgraded = false;
    this.pending = Buffer.alloc(0);
    this.message = null;
    this.onHandshake = () => {};
    this.onMessage = () => {};
    this.onClosed = () => {};
    socket.on('data', (chunk) => this.#receive(chunk));
    socket.on('error', () => {});
    socket.on('close', () => {
      this.open = false;
      this.onClosed(this);
    });
  }

  #receive(chunk) {
    this.pending = Buffer.concat([this.pending, chunk]);
    if (!this.handshake) {
      const end = this.pending.indexOf('\r\n\r\n');
      if (end < 0) return;
      this.handshake = parseHandshake(this.pending.subarray(0, end).toString('latin1'));
      this.pending = this.pending.subarray(end + 4);
      this.onHandshake(this.handshake);
    }
    if (!this.upgraded) return;
    const { frames, rest } = decodeFrames(this.pending);
    this.pending = rest;
    for (const frame of frames) {
      this.frames.push(frame);
      this.#assemble(frame);
    }
  }

  #assemble(frame) {
    if (frame.opcode >= 8) return;
    if (frame.opcode !== OPCODE.continuation) this.message = { opcode: frame.opcode, parts: [] };
    if (!this.message) return;
    this.message.parts.push(frame.payload);
    if (!frame.fin) return;
    const message = { opcode: this.message.opcode, payload: Buffer.concat(this.message.parts) };
    this.message = null;
    this.onMessage(message);
  }

  // A refusal without a length says nothing of its body's end, and the
  // connection stays open: only its status tells the client to stop.
  // `headers` are sent after the usual ones on a 101, e.g. to offer an
  // extension or a subprotocol the client never asked for.
  answerHandshake({ status = 101, accept, length = true, headers = {} } = {}) {
    if (!this.open) return;
    if (status !== 101) {
      this.write(`HTTP/1.1 ${status} Refused\r\n${length ? 'Content-Length: 0\r\n' : ''}\r\n`);
      return;
    }
    const key = headerValue(this.handshake, 'Sec-WebSocket-Key') ?? '';
    this.write(
      'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
        `Sec-WebSocket-Accept: ${accept ?? acceptFor(key)}\r\n` +
        Object.entries(headers).map(([name, value]) => `${name}: ${value}\r\n`).join('') +
        '\r\n',
    );
    this.upgraded = true;
    if (this.pending.length > 0) this.#receive(Buffer.alloc(0));
  }

  write(bytes) {
    if (this.open && !this.socket.destroyed) this.socket.write(bytes);
  }

  send(frame) {
    this.write(encodeFrame(frame));
  }

  end() {
    this.socket.end();
  }

  reset() {
    this.socket.resetAndDestroy();
  }

  // What the test reads back: payloads as UTF-8 text.
  record() {
    return {
      handshake: this.handshake,
      frames: this.frames.map(({ fin, rsv, opcode, masked, payload }) => ({
        fin,
        rsv,
        opcode,
        masked,
        payload: payload.toString('utf8'),
      })),
    };
  }
}

export function listen(port, onConnection) {
  return new Promise((resolve, reject) => {
    const server = net.createServer((socket) => onConnection(new Connection(socket)));
    server.on('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}
