// lf_fingerprint: how many words a signal gives at the rates the page meets,
// the words of silence, and calls that do not depend on what came before.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { fingerprint, instantiate, putFloats } from './module.mjs';
import { voice } from './signals.mjs';

// 19 frames make the first word; frames start every 1365 samples at 11025 Hz
// and need 4096 samples; at 44100 Hz four samples make one.
const wordCounts = [
  [11025, 0, 0],
  [11025, 4095, 0],
  [11025, 4096, 0],
  [11025, 30030, 0],
  [11025, 30031, 1],
  [11025, 61425, 23],
  [11025, 61426, 24],
  [44100, 0, 0],
  [44100, 16384, 0],
  [44100, 245703, 23],
  [44100, 245704, 24],
  [8000, 0, 0],
  [48000, 0, 0],
];

test('word counts at 11025 and 44100 Hz', () => {
  const x = instantiate();
  const longest = voice(1, 44100, 245704);
  for (const [rate, count, words] of wordCounts) {
    assert.equal(fingerprint(x, longest.subarray(0, count), rate).length, words, `${count} samples at ${rate} Hz`);
    if (words === 0) assert.equal(x.lf_out_ptr(), 4, `kept words of ${count} samples at ${rate} Hz`);
  }
});

test('silence gives the word 627964279 for every frame from the 20th on', () => {
  const x = instantiate();
  for (const [rate, count, words] of [
    [11025, 61426, 24],
    [44100, 245704, 24],
    [22050, 88200, 11],
  ]) {
    assert.deepEqual([...fingerprint(x, new Float32Array(count), rate)], new Array(words).fill(627964279), `${rate} Hz`);
  }
});

test('the same samples give the same words whatever was called before', () => {
  const x = instantiate();
  const sound = voice(2, 44100, 441000);
  const first = fingerprint(x, sound, 44100);
  assert.ok(first.length > 50);
  fingerprint(x, voice(5, 11025, 100000), 11025);
  x.lf_iscc(x.lf_out_ptr(), 10);
  x.lf_compare(x.lf_out_ptr(), 10, x.lf_out_ptr(), 10);
  assert.deepEqual(fingerprint(x, sound, 44100), first);
  assert.deepEqual(fingerprint(instantiate(), sound, 44100), first);
});

test('each call gives back the words of the call before, so memory stays flat', () => {
  const x = instantiate();
  const sound = voice(3, 11025, 11025 * 30);
  fingerprint(x, sound, 11025);
  const pages = x.memory.buffer.byteLength;
  for (let i = 0; i < 40; i++) fingerprint(x, sound, 11025);
  assert.equal(x.memory.buffer.byteLength, pages);
});

test('a signal that would resample into 2^31 bytes or more traps before any work', () => {
  // 97392 samples at 1 Hz make 1,073,746,800 samples at 11025 Hz; the
  // smallest such count at each rate. Without the check the call would
  // allocate 2 GiB and resample for hours.
  for (const [rate, count] of [
    [1, 97392],
    [2, 194784],
  ]) {
    const x = instantiate();
    const address = putFloats(x, new Float32Array(count));
    assert.throws(() => x.lf_fingerprint(address, count, rate), WebAssembly.RuntimeError, `${count} at ${rate} Hz`);
    assert.equal(x.lf_out_ptr(), 4);
  }
});
