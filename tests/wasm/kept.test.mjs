// The three results the module keeps between calls: where they are, when they
// are replaced, and that a call which traps leaves the last ones in place.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { comparison, compare, fingerprint, instantiate, iscc, keptText, keptWords, putFloats } from './module.mjs';
import { melody } from './signals.mjs';

const trapped = (call, what) => assert.throws(call, WebAssembly.RuntimeError, what);

// 8 s of sound at 11025 Hz: 43 words.
const sound = melody(3, 11025, 88200);

// Caller errors that stop a call before its work starts. `end` is the first
// address past the memory.
const trappingCalls = [
  ['samples reaching past the memory', (x, end) => x.lf_fingerprint(end - 400, 101, 11025)],
  ['samples wrapping past address 2^32', (x) => x.lf_fingerprint(0xfffffff0, 8, 11025)],
  ['a resampled signal of 2^31 bytes or more', (x) => x.lf_fingerprint(putFloats(x, new Float32Array(97400)), 97400, 1)],
  ['ISCC words reaching past the memory', (x, end) => x.lf_iscc(end - 8, 3)],
  ['compared words reaching past the memory', (x, end) => x.lf_compare(x.lf_out_ptr(), 4, end - 4, 2)],
];

test('a call that traps leaves every kept result as the last successful calls left it', () => {
  const x = instantiate();
  const words = fingerprint(x, sound, 11025);
  assert.equal(words.length, 43);
  const wordsAt = x.lf_out_ptr();
  const textLength = x.lf_iscc(wordsAt, words.length);
  const text = keptText(x, textLength);
  const textAt = x.lf_str_ptr();
  assert.equal(compare(x, words, words.subarray(5)).found, 1);
  const compared = comparison(x);

  for (const [what, call] of trappingCalls) {
    trapped(() => call(x, x.memory.buffer.byteLength), what);
    assert.equal(x.lf_out_ptr(), wordsAt, what);
    assert.deepEqual(keptWords(x, words.length), words, what);
    assert.equal(x.lf_str_ptr(), textAt, what);
    assert.equal(keptText(x, textLength), text, what);
    assert.deepEqual(comparison(x), compared, what);
  }
  // The instance goes on after the traps.
  assert.deepEqual(fingerprint(x, sound, 11025), words);
});

// Takes every block the memory still has room for, down to single bytes, so
// that the next call needing memory of its own traps in the middle of its work.
function exhaust(x) {
  for (let size = 2 ** 30; size >= 1; size /= 2) {
    for (;;) {
      try {
        x.lf_alloc(size);
      } catch (error) {
        if (!(error instanceof WebAssembly.RuntimeError)) throw error;
        break;
      }
    }
  }
}

test('a call that runs out of memory halfway keeps the previous results', () => {
  const x = instantiate();
  const words = fingerprint(x, sound, 11025);
  const wordsAt = x.lf_out_ptr();
  const text = keptText(x, x.lf_iscc(wordsAt, words.length));
  assert.equal(compare(x, words, words.subarray(7)).found, 1);
  const compared = comparison(x);
  const samplesAt = putFloats(x, sound);

  exhaust(x);
  trapped(() => x.lf_fingerprint(samplesAt, sound.length, 11025), 'fingerprint');
  trapped(() => x.lf_iscc(wordsAt, words.length), 'ISCC');
  trapped(() => x.lf_compare(wordsAt, words.length, wordsAt, words.length), 'compare');

  assert.equal(x.lf_out_ptr(), wordsAt);
  assert.deepEqual(keptWords(x, words.length), words);
  assert.equal(keptText(x, 21), text);
  assert.deepEqual(comparison(x), compared);
});
