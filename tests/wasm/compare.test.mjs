// lf_compare: where b lines up inside a, chosen by votes of shared top-12-bit
// keys and decided by the mean of differing bits.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { compare, comparison, fingerprint, instantiate } from './module.mjs';
import { melody, random } from './signals.mjs';

const word = (key, low) => ((key << 20) | low) >>> 0;
const words = (...values) => Uint32Array.from(values);

// 60 words with keys below 2048, so that keys from 2048 up are shared by none.
const next = random(11);
const a = Uint32Array.from({ length: 60 }, () => word(Math.floor(next() * 2048), Math.floor(next() * 2 ** 20)));
const unrelated = (count) => Uint32Array.from({ length: count }, (_, i) => word(3000 + i, i));
const concat = (...parts) => Uint32Array.from(parts.flatMap((p) => [...p]));
const flipLowBit = (values) => values.map((v) => (v ^ 1) >>> 0);

const found = [
  ['a with itself', a, a, { offset: 0, mean: 0, overlap: 60 }],
  ['b is a from word 7 on', a, a.subarray(7), { offset: 7, mean: 0, overlap: 53 }],
  ['b begins 3 words before a', a, concat(unrelated(3), a.subarray(0, 20)), { offset: -3, mean: 0, overlap: 20 }],
  ['b runs past the end of a: only the overlap counts', a, concat(a.subarray(50), unrelated(10)), { offset: 50, mean: 0, overlap: 10 }],
  ['every word of b one bit off', a, flipLowBit(a.subarray(5, 45)), { offset: 5, mean: 1, overlap: 40 }],
  ['the mean is a fraction', words(word(1, 0), word(2, 0)), words(word(1, 1), word(2, 3)), { offset: 0, mean: 1.5, overlap: 2 }],
  // Offsets 0 and 1 get one vote each; offset 1 is measured first.
  ['a tie in votes and in means: the larger offset', words(word(9, 0x00), word(9, 0xff)), words(word(9, 0x0f)), { offset: 1, mean: 4, overlap: 1 }],
  ['a tie in votes, the smaller offset lower', words(word(9, 0x00), word(9, 0xff)), words(word(9, 0x01)), { offset: 0, mean: 1, overlap: 1 }],
  ['a tie in votes, the larger offset lower', words(word(9, 0x00), word(9, 0xff)), words(word(9, 0xfe)), { offset: 1, mean: 1, overlap: 1 }],
  // Offset 0 has two votes, offset 2 one; the means tie at 1 and the
  // better-voted offset stays although it is the smaller.
  ['more votes win a tie in the mean', words(word(5, 0b11), word(6, 0), word(5, 1)), words(word(5, 0), word(6, 0)), { offset: 0, mean: 1, overlap: 2 }],
  // Nine offsets with one vote each: 8 down to 1 are measured, so the exact
  // match at offset 0 is never seen and offset 3, one bit off, wins.
  ['only the first eight candidates are measured',
    words(word(7, 0), ...[1, 2, 3, 4, 5, 6, 7, 8].map((i) => word(7, i === 3 ? 1 : 0x3ff))), words(word(7, 0)),
    { offset: 3, mean: 1, overlap: 1 }],
  ['eight candidates include the exact match',
    words(word(7, 0), ...[1, 2, 3, 4, 5, 6, 7].map((i) => word(7, i === 3 ? 1 : 0x3ff))), words(word(7, 0)),
    { offset: 0, mean: 0, overlap: 1 }],
];

test('the best alignment of b in a', () => {
  const x = instantiate();
  for (const [what, wa, wb, expected] of found) assert.deepEqual(compare(x, wa, wb), { found: 1, ...expected }, what);
});

test('no alignment leaves the previous result in place', () => {
  const x = instantiate();
  assert.deepEqual(compare(x, a, a.subarray(7)), { found: 1, offset: 7, mean: 0, overlap: 53 });
  const previous = comparison(x);
  for (const [what, wa, wb] of [
    ['no shared key', a, unrelated(20)],
    ['empty b', a, words()],
    ['empty a', words(), a],
    ['both empty', words(), words()],
  ]) {
    assert.deepEqual(compare(x, wa, wb), { found: 0, ...previous }, what);
  }
});

test('a recording and an excerpt of it line up at the excerpt start', () => {
  const x = instantiate();
  const sound = melody(8, 11025, 11025 * 20);
  const whole = fingerprint(x, sound, 11025);
  // At 11025 Hz frames are 1365 samples apart, so an excerpt that starts 12
  // frames in has the same words from word 12 on.
  const excerpt = fingerprint(x, sound.subarray(1365 * 12, 1365 * 12 + 11025 * 8), 11025);
  assert.deepEqual(compare(x, whole, excerpt), { found: 1, offset: 12, mean: 0, overlap: excerpt.length });
  const reversed = compare(x, excerpt, whole);
  assert.deepEqual(reversed, { found: 1, offset: -12, mean: 0, overlap: excerpt.length });
});
