// Loads the built fingerprint module the way the page does (an empty import
// object) and wraps the calling conventions of its exports: blocks from
// lf_alloc, data written and read straight in its memory.
import fs from 'node:fs';

export const modulePath = process.env.LUMEK_FINGERPRINT_WASM;
if (!modulePath) throw new Error('LUMEK_FINGERPRINT_WASM must name the built lumek-fingerprint.wasm');

export const moduleBytes = fs.readFileSync(modulePath);
export const compiledModule = new WebAssembly.Module(moduleBytes);

// A fresh instance: every test that depends on the kept results or on the
// allocator's state starts from instantiation. Addresses cross the boundary
// as i32, which JavaScript reads as signed: above 2 GiB they come out
// negative, so the address results are read back as unsigned here, as every
// caller has to.
export function instantiate() {
  const raw = new WebAssembly.Instance(compiledModule, {}).exports;
  const unsigned = (f) => (...args) => f(...args) >>> 0;
  return {
    ...raw,
    lf_alloc: unsigned(raw.lf_alloc),
    lf_out_ptr: unsigned(raw.lf_out_ptr),
    lf_compare_out: unsigned(raw.lf_compare_out),
    lf_str_ptr: unsigned(raw.lf_str_ptr),
  };
}

function put(x, values, View) {
  const address = x.lf_alloc(values.length * 4);
  if (values.length > 0) new View(x.memory.buffer, address, values.length).set(values);
  return address;
}

export const putFloats = (x, samples) => put(x, samples, Float32Array);
export const putWords = (x, words) => put(x, words, Uint32Array);

// The page's sequence: block, samples, lf_fingerprint, lf_free, copy the words.
export function fingerprint(x, samples, rate) {
  const address = putFloats(x, samples);
  const count = x.lf_fingerprint(address, samples.length, rate);
  x.lf_free(address, samples.length * 4);
  return keptWords(x, count);
}

export function keptWords(x, count) {
  if (count === 0) return new Uint32Array(0);
  return new Uint32Array(x.memory.buffer, x.lf_out_ptr(), count).slice();
}

export function keptText(x, length) {
  return Buffer.from(x.memory.buffer, x.lf_str_ptr(), length).toString('latin1');
}

export function iscc(x, words) {
  const address = putWords(x, words);
  const length = x.lf_iscc(address, words.length);
  x.lf_free(address, words.length * 4);
  return keptText(x, length);
}

export function comparison(x) {
  const [offset, mean, overlap] = new Float64Array(x.memory.buffer, x.lf_compare_out(), 3);
  return { offset, mean, overlap };
}

// { found, offset, mean, overlap } of lf_compare(a, b); the three values are
// whatever the kept comparison holds after the call.
export function compare(x, a, b) {
  const pa = putWords(x, a);
  const pb = putWords(x, b);
  const found = x.lf_compare(pa, a.length, pb, b.length);
  x.lf_free(pa, a.length * 4);
  x.lf_free(pb, b.length * 4);
  return { found, ...comparison(x) };
}
