// A License Manager that follows a script instead of serving: how to answer
// the handshake, and what to send once it is open and once the request came.
//
// {
//   "handshake": "normal" | "silent" | "wrong-accept" | {"status": 403, "length": false}
//              | {"headers": {"Sec-WebSocket-Extensions": "permessage-deflate"}},
//   "handshake_delay_ms": 2900,
//   "on_open":    [action, ...],           right after the handshake
//   "on_request": [action, ...]            after the first data message,
//              | {"status": [...], "attest": [...]}   or chosen by its "op"
// }
// action: {"wait_ms": n} | {"text": "..."} | {"fragments": ["a", "b", ...]} |
//         {"binary": "..."} | {"ping": "..."} | {"pong": "..."} |
//         {"close": 1000} | {"raw_hex": "8100"} | {"end": true} | {"reset": true}
import { setTimeout as sleep } from 'node:timers/promises';

import { OPCODE, acceptFor } from './websocket.mjs';

async function perform(connection, actions) {
  for (const action of actions) {
    if (!connection.open) return;
    if ('wait_ms' in action) await sleep(action.wait_ms);
    else if ('text' in action) connection.send({ opcode: OPCODE.text, payload: action.text });
    else if ('binary' in action) connection.send({ opcode: OPCODE.binary, payload: action.binary });
    else if ('ping' in action) connection.send({ opcode: OPCODE.ping, payload: action.ping });
    else if ('pong' in action) connection.send({ opcode: OPCODE.pong, payload: action.pong });
    else if ('close' in action) {
      const code = Buffer.alloc(2);
      code.writeUInt16BE(action.close);
      connection.send({ opcode: OPCODE.close, payload: code });
    } else if ('fragments' in action) {
      action.fragments.forEach((part, i) =>
        connection.send({
          fin: i === action.fragments.length - 1,
          opcode: i === 0 ? OPCODE.text : OPCODE.continuation,
          payload: part,
        }),
      );
    } else if ('raw_hex' in action) connection.write(Buffer.from(action.raw_hex, 'hex'));
    else if ('end' in action) connection.end();
    else if ('reset' in action) connection.reset();
    else throw new Error(`unknown action ${JSON.stringify(action)}`);
  }
}

function requestOp(message) {
  try {
    return JSON.parse(message.payload.toString('utf8')).op;
  } catch {
    return undefined;
  }
}

export function scriptedHandler(script, report) {
  return (connection) => {
    connection.onHandshake = async () => {
      await sleep(script.handshake_delay_ms ?? 0);
      const handshake = script.handshake ?? 'normal';
      if (handshake === 'silent') return;
      if (handshake === 'wrong-accept') connection.answerHandshake({ accept: acceptFor('some other key') });
      else if (typeof handshake === 'object') connection.answerHandshake(handshake);
      else connection.answerHandshake();
      if (connection.upgraded) await perform(connection, script.on_open ?? []);
    };
    let requested = false;
    connection.onMessage = (message) => {
      if (requested) return;
      requested = true;
      const plan = script.on_request ?? [];
      perform(connection, Array.isArray(plan) ? plan : plan[requestOp(message)] ?? []);
    };
    connection.onClosed = () => report({ event: 'connection', ...connection.record() });
  };
}
