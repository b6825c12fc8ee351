// lf_alloc and lf_free: the blocks a caller gets, and the caller errors that
// stop a call with a trap while leaving the instance fit for further use.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { instantiate } from './module.mjs';

const trapped = (call, what) => assert.throws(call, WebAssembly.RuntimeError, what);

test('size 0 is the empty block at 1, which lf_free takes back as a no-op', () => {
  const x = instantiate();
  assert.equal(x.lf_alloc(0), 1);
  assert.equal(x.lf_alloc(0), 1);
  const before = x.lf_alloc(24);
  for (const address of [1, 0, before, 12345, 0xffffffff]) x.lf_free(address, 0);
  // Size 0 never reached the allocator: the block is still there to free.
  x.lf_free(before, 24);
});

test('blocks are aligned to 8, hold their whole size and do not overlap', () => {
  const x = instantiate();
  const sizes = [1, 2, 3, 4, 5, 7, 8, 9, 12, 16, 100, 4095, 65536, 70001];
  const blocks = sizes.map((size, i) => {
    const address = x.lf_alloc(size);
    assert.equal(address % 8, 0, `size ${size} at ${address}`);
    new Uint8Array(x.memory.buffer, address, size).fill(i + 1);
    return { address, size, fill: i + 1 };
  });
  for (const { address, size, fill } of blocks)
    assert.ok(new Uint8Array(x.memory.buffer, address, size).every((b) => b === fill), `block of ${size}`);
  for (const { address, size } of blocks.reverse()) x.lf_free(address, size);
});

test('a block larger than the free space grows the memory', () => {
  const x = instantiate();
  const size = 8 * 1024 * 1024;
  const address = x.lf_alloc(size);
  assert.ok(x.memory.buffer.byteLength >= address + size);
  new Uint8Array(x.memory.buffer, address, size).fill(7);
  x.lf_free(address, size);
});

test('sizes of 2^31 bytes and more trap', () => {
  const x = instantiate();
  for (const size of [2 ** 31, 2 ** 31 + 8, 2 ** 32 - 1]) trapped(() => x.lf_alloc(size));
  assert.equal(x.lf_alloc(8) % 8, 0);
});

test('a block the memory cannot grow for traps, and the instance goes on', () => {
  const x = instantiate();
  const size = 2 ** 31 - 1;
  const first = x.lf_alloc(size);
  trapped(() => x.lf_alloc(size));
  // Once given back, the same size fits again.
  x.lf_free(first, size);
  assert.equal(x.lf_alloc(size) % 8, 0);
});

test('lf_free traps unless it gets a live block with the size it was asked for', () => {
  const x = instantiate();
  const size = 40;
  const block = x.lf_alloc(size);
  const other = x.lf_alloc(size);
  // The caller's own data may look like a block's size: 16 at block + 8.
  new Uint32Array(x.memory.buffer, block, 4).set([0, 0, 16, 0]);
  const wrong = [
    ['inside a block, after bytes that hold its size', block + 16, 16],
    ['one byte short', block, size - 1],
    ['one byte long', block, size + 1],
    ['the rounded-up size', block, 48],
    ['a size of 2^31', block, 2 ** 31],
    ['inside the block', block + 8, size - 8],
    ['misaligned', block + 1, size],
    ['the empty block with a size', 1, size],
    ['address 0', 0, size],
    ['never handed out', 1024, size],
    ['beyond the memory', x.memory.buffer.byteLength + 64, size],
  ];
  for (const [what, address, bytes] of wrong) trapped(() => x.lf_free(address, bytes), what);
  // None of them touched the blocks.
  x.lf_free(block, size);
  trapped(() => x.lf_free(block, size), 'given back twice');
  x.lf_free(other, size);
});
