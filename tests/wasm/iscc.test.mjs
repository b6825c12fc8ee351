// lf_iscc: the ISCC audio code of any number of words, and its kept text.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { fingerprint, instantiate, iscc, keptText } from './module.mjs';

const codes = [
  ['no words', [], 'ISCC:EIAQAAAAAAAAAAAA'],
  ['one word: both hashes are the word', [0x256df977], 'ISCC:EIASK3PZO4SW36LX'],
  ['the sign bit counts like any other', [0xffffffff], 'ISCC:EIA7777777777777'],
  ['two words: a bit set in half of them is set', [15, 240], 'ISCC:EIAQAAAA74AAAAAP'],
  // All five by majority (threshold 2.5): only bit 0; the first quarter is
  // the first two words (threshold 1): bits 0 to 3.
  ['five words, a quarter of two', [0xf, 0x3, 0x5, 0xf0000000, 0x80000001], 'ISCC:EIAQAAAAAEAAAAAP'],
];

test('the code of 0, 1 and more words', () => {
  const x = instantiate();
  for (const [what, words, code] of codes) assert.equal(iscc(x, Uint32Array.from(words)), code, what);
});

test('the kept text sits at 1 until the first call and is replaced by each call', () => {
  const x = instantiate();
  assert.equal(x.lf_str_ptr(), 1);
  assert.equal(iscc(x, Uint32Array.of(0xffffffff)), 'ISCC:EIA7777777777777');
  assert.notEqual(x.lf_str_ptr(), 1);
  assert.equal(iscc(x, new Uint32Array(0)), 'ISCC:EIAQAAAAAAAAAAAA');
});

test('the kept words can be passed straight in', () => {
  const x = instantiate();
  const words = fingerprint(x, new Float32Array(61426), 11025);
  assert.equal(x.lf_iscc(x.lf_out_ptr(), words.length), 21);
  assert.equal(keptText(x, 21), 'ISCC:EIASK3PZO4SW36LX');
});
