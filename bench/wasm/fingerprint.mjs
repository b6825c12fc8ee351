// lf_fingerprint of 240 s at 44100 Hz in Node, beside the program's own
// fingerprint on the very same samples in the same run, and the floor that
// scalar code sets for the module (the resampler's multiply-adds alone):
// and the module's own sources compiled natively, when given:
//   node fingerprint.mjs <lumek-fingerprint.wasm> <lumek-bench-wasm-native> [lumek-scalar-floor.wasm]
//        [lumek-bench-wasm-portable]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { loudMix } from '../../tests/wasm/signals.mjs';

const [modulePath, nativeProgram, floorPath, portableProgram] = process.argv.slice(2);
const rate = 44100;
const seconds = 240;
const repetitions = 5;

const samples = loudMix(240, rate, rate * seconds);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'lumek-bench-wasm-'));
const samplesFile = path.join(folder, 'samples.f32');
fs.writeFileSync(samplesFile, Buffer.from(samples.buffer));

const median = (values) => [...values].sort((p, q) => p - q)[Math.floor(values.length / 2)];

// The page's sequence, one fresh instance per call as a page would have.
const compiled = new WebAssembly.Module(fs.readFileSync(modulePath));
const moduleTimes = [];
let words = 0;
for (let i = 0; i < repetitions; i++) {
  const x = new WebAssembly.Instance(compiled, {}).exports;
  const started = performance.now();
  const address = x.lf_alloc(samples.length * 4) >>> 0;
  new Float32Array(x.memory.buffer, address, samples.length).set(samples);
  words = x.lf_fingerprint(address, samples.length, rate);
  x.lf_free(address, samples.length * 4);
  moduleTimes.push(performance.now() - started);
}

const nativeTimes = {};
try {
  for (const program of [nativeProgram, portableProgram].filter((p) => p && fs.existsSync(p))) {
    const native = JSON.parse(execFileSync(program, ['--benchmark_format=json', samplesFile, String(rate)], {
      encoding: 'utf8',
      maxBuffer: 1 << 24,
    }));
    for (const run of native.benchmarks.filter((b) => b.aggregate_name === 'median'))
      nativeTimes[run.run_name.split('/')[0]] = run.real_time;
  }
} finally {
  fs.rmSync(folder, { recursive: true, force: true });
}

const rows = [['module in Node 20', median(moduleTimes)], ...Object.entries(nativeTimes)];
console.log(`lf_fingerprint of ${seconds} s at ${rate} Hz (${words} words), median of ${repetitions}, ` +
  `${os.cpus().length} processors`);
for (const [name, ms] of rows) {
  const ratio = name.startsWith('module') ? '' : `   module / this: ${(median(moduleTimes) / ms).toFixed(2)}`;
  console.log(`  ${name.padEnd(20)} ${(ms / 1000).toFixed(3).padStart(7)} s${ratio}`);
}
if (floorPath) {
  // Every interior output of the 44.1 kHz resampler sums 160 products in tap
  // order; the loop runs that many in blocks of 2048 outputs.
  const f = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(floorPath)), {}).exports;
  f.setup();
  const madds = Math.floor((rate * seconds) / 4) * 160;
  const blocks = Math.ceil(madds / f.madds_per_block());
  for (let i = 0; i < 30; i++) f.sum_blocks(16);  // until the engine has its optimised code
  const times = [];
  for (let i = 0; i < repetitions; i++) {
    const started = performance.now();
    f.sum_blocks(blocks);
    times.push(((performance.now() - started) * madds) / (blocks * f.madds_per_block()));
  }
  console.log(`  ${'scalar floor'.padEnd(20)} ${(median(times) / 1000).toFixed(3).padStart(7)} s` +
    `   the resampler's ${(madds / 1e6).toFixed(0)} M multiply-adds alone, without SIMD`);
}
console.log('  goal: the module at most 1.6x the time of native production on one core (it runs on the calling thread alone)');
