// The module's words against the program's own compute_fingerprint for the
// very same float samples: one source built twice may differ only in the last
// bits of the FFT and of sine, cosine and logarithm, which can flip a bit
// where a classifier's value sits right at a threshold, and nothing more.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

import { fingerprint, instantiate } from './module.mjs';
import { kinds } from './signals.mjs';

const wordsProgram = process.env.LUMEK_FINGERPRINT_WORDS;
if (!wordsProgram) throw new Error('LUMEK_FINGERPRINT_WORDS must name the native fingerprint-words helper');

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'lumek-wasm-native-'));
after(() => fs.rmSync(folder, { recursive: true, force: true }));

function nativeWords(samples, rate) {
  const file = path.join(folder, 'samples.f32');
  fs.writeFileSync(file, Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength));
  const text = execFileSync(wordsProgram, [file, String(rate)], { encoding: 'utf8', maxBuffer: 1 << 26 });
  return Uint32Array.from(text.split('\n').filter(Boolean), Number);
}

function popcount(v) {
  let n = 0;
  for (; v; v >>>= 1) n += v & 1;
  return n;
}

function agreement(ours, theirs) {
  assert.equal(ours.length, theirs.length, 'word count');
  let same = 0;
  let bits = 0;
  let worst = 0;
  for (let i = 0; i < ours.length; i++) {
    const differing = popcount((ours[i] ^ theirs[i]) >>> 0);
    if (differing === 0) same++;
    bits += differing;
    worst = Math.max(worst, differing);
  }
  return { words: ours.length, identical: same / ours.length, differingBits: bits / (32 * ours.length), worst };
}

const seconds = 20;
for (const rate of [44100, 11025]) {
  test(`the words at ${rate} Hz are the program's`, (t) => {
    const x = instantiate();
    for (const [name, make] of Object.entries(kinds)) {
      const samples = make(21, rate, rate * seconds);
      const figures = agreement(fingerprint(x, samples, rate), nativeWords(samples, rate));
      t.diagnostic(`${name}: ${figures.words} words, ${(100 * figures.identical).toFixed(2)}% identical, ` +
        `${(100 * figures.differingBits).toFixed(4)}% of bits differ, at most ${figures.worst} in a word`);
      // A last-bit difference moves a value across at most a threshold or
      // two; a real difference in the computation changes most words.
      assert.ok(figures.identical >= 0.99, `${name}: ${figures.identical} of the words identical`);
      assert.ok(figures.worst <= 2, `${name}: a word differs in ${figures.worst} bits`);
    }
  });
}
