// The module's outside: what it exports, that it needs nothing from its host,
// and the memory it starts with.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { compiledModule, instantiate, moduleBytes } from './module.mjs';

function readLeb128(bytes, at) {
  let value = 0;
  let shift = 0;
  for (;;) {
    const byte = bytes[at++];
    value += (byte & 0x7f) * 2 ** shift;
    shift += 7;
    if ((byte & 0x80) === 0) return [value, at];
  }
}

// The limits of every memory the module defines itself, read from its
// binary: JavaScript cannot ask a WebAssembly.Memory for its maximum.
function definedMemories(bytes) {
  const memories = [];
  let at = 8;
  while (at < bytes.length) {
    const id = bytes[at];
    let size;
    [size, at] = readLeb128(bytes, at + 1);
    if (id === 5) {
      let count;
      let p;
      [count, p] = readLeb128(bytes, at);
      for (let i = 0; i < count; i++) {
        const flags = bytes[p];
        let initial;
        [initial, p] = readLeb128(bytes, p + 1);
        let maximum = null;
        if (flags & 1) [maximum, p] = readLeb128(bytes, p);
        memories.push({ initial, maximum, shared: (flags & 2) !== 0 });
      }
    }
    at += size;
  }
  return memories;
}

test('exports exactly the memory and the eight lf_ functions, and imports nothing', () => {
  assert.deepEqual(WebAssembly.Module.imports(compiledModule), []);
  const exports = WebAssembly.Module.exports(compiledModule)
    .map(({ name, kind }) => `${name}:${kind}`)
    .sort();
  assert.deepEqual(exports, [
    'lf_alloc:function',
    'lf_compare:function',
    'lf_compare_out:function',
    'lf_fingerprint:function',
    'lf_free:function',
    'lf_iscc:function',
    'lf_out_ptr:function',
    'lf_str_ptr:function',
    'memory:memory',
  ]);
});

test('each function takes and returns exactly its i32 values', () => {
  const x = new WebAssembly.Instance(compiledModule, {}).exports;
  const arity = Object.fromEntries(Object.entries(x).filter(([, f]) => typeof f === 'function').map(([n, f]) => [n, f.length]));
  assert.deepEqual(arity, {
    lf_alloc: 1,
    lf_free: 2,
    lf_fingerprint: 3,
    lf_out_ptr: 0,
    lf_compare: 4,
    lf_compare_out: 0,
    lf_iscc: 2,
    lf_str_ptr: 0,
  });
  assert.equal(x.lf_free(1, 0), undefined);
  for (const name of ['lf_alloc', 'lf_out_ptr', 'lf_compare_out', 'lf_str_ptr'])
    assert.equal(typeof x[name](0), 'number', name);
});

test('one unshared memory of 17 pages with no maximum, exported as it is', () => {
  assert.deepEqual(definedMemories(moduleBytes), [{ initial: 17, maximum: null, shared: false }]);
  const x = instantiate();
  assert.equal(x.memory.buffer.byteLength, 1114112);
  assert.ok(!(x.memory.buffer instanceof SharedArrayBuffer));
});

test('instantiation runs no code: the kept results start in their empty places', () => {
  const x = instantiate();
  assert.equal(x.lf_out_ptr(), 4);
  assert.equal(x.lf_str_ptr(), 1);
  const place = x.lf_compare_out();
  assert.equal(place % 8, 0);
  assert.deepEqual([...new Float64Array(x.memory.buffer, place, 3)], [0, 0, 0]);
});
