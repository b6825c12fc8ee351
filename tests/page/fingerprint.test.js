// The in-page fingerprint with the real module: files that the native side
// gives no fingerprint are read back, decoded by the browser at 44,100 Hz,
// mixed to mono and fingerprinted in the page.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { launchBrowser, modulePath, openPage, serveApp } from "./harness.js";
import { RATE, makeFiles, tune } from "./audio.js";
import { FILE_HASH, lookupResult, record } from "./fixtures.js";

const SECONDS = 8;
const nativeTool = process.env.LUMEK_NATIVE_FINGERPRINT;

let browser, server, audio, lf;
before(async () => {
  if (!modulePath) return;
  [browser, server] = await Promise.all([launchBrowser(), serveApp()]);
  audio = makeFiles(SECONDS);
  lf = (await WebAssembly.instantiate(readFileSync(modulePath), {})).instance.exports;
});
after(async () => { await browser?.close(); await server?.close(); audio?.remove(); });

const words = (base64) => {
  const b = Buffer.from(base64, "base64");
  return new Uint32Array(b.buffer.slice(b.byteOffset, b.byteOffset + b.length));
};

// Mean differing bits per word at the best alignment of b in a, by the module.
function meanDifferingBits(a, b) {
  const put = (w) => {
    const at = lf.lf_alloc(w.length * 4) >>> 0;
    new Uint32Array(lf.memory.buffer, at, w.length).set(w);
    return at;
  };
  const pa = put(a), pb = put(b);
  const found = lf.lf_compare(pa, a.length, pb, b.length);
  lf.lf_free(pa, a.length * 4);
  lf.lf_free(pb, b.length * 4);
  assert.equal(found, 1, "the two fingerprints share no key at all");
  return new Float64Array(lf.memory.buffer, lf.lf_compare_out() >>> 0, 3)[1];
}

function moduleWords(channels) {
  const n = channels[0].length;
  const mono = new Float32Array(n);
  for (const channel of channels) {
    for (let i = 0; i < n; i++) mono[i] = mono[i] + channel[i] / 32768 / channels.length;
  }
  const at = lf.lf_alloc(n * 4) >>> 0;
  new Float32Array(lf.memory.buffer, at, n).set(mono);
  const count = lf.lf_fingerprint(at, n, RATE);
  lf.lf_free(at, n * 4);
  return new Uint32Array(lf.memory.buffer, lf.lf_out_ptr() >>> 0, count).slice();
}

// A record as inspect gives it for a file the native side does not
// fingerprint; its duration is to be replaced by the decoded one.
const unread = (name) => record({ path: `/music/${name}`, name, audio_sha256: null, fingerprint: null, iscc: null, seconds: 99 });

// Drops each file in turn and gives the lookup's arguments and the name line.
async function fingerprintInPage(t, drops) {
  const { page, shell } = await openPage(t, browser, server, { answers: {
    inspect: drops.map(({ name }) => ({ value: unread(name) })),
    read_audio: drops.map(({ name, offset }) => ({ bytes: audio.files[name].bytes.toString("base64"), offset })),
    lookup: drops.map(() => ({ value: lookupResult() })),
  } });
  const seen = [];
  for (const [i, { name }] of drops.entries()) {
    await shell.drop(`/music/${name}`);
    const lookup = await shell.waitForCall("lookup", i + 1);
    await page.waitForFunction((n) => document.querySelector("#out .name")?.textContent.startsWith(n), name);
    seen.push({ lookup: lookup.args, nameLine: await page.textContent("#out .name") });
  }
  const reads = (await shell.calls("read_audio")).map((c) => c.args);
  assert.deepEqual(reads, drops.map(({ name }) => ({ path: `/music/${name}` })));
  return seen;
}

describe("in-page fingerprint", { skip: !modulePath && "the fingerprint module has not been built" }, () => {
  test("a WAV gives the analysis job's fingerprint of the same file, from a buffer and from a view into one", async (t) => {
    const [fromBuffer, fromView] = await fingerprintInPage(t, [{ name: "tune.wav" }, { name: "tune.wav", offset: 13 }]);
    assert.deepEqual(fromBuffer.lookup, { hashes: [FILE_HASH], fingerprint: fromView.lookup.fingerprint });
    assert.equal(fromBuffer.nameLine, "tune.wav · 0:08");
    const inPage = fromBuffer.lookup.fingerprint;
    assert.ok(inPage && words(inPage).length > 24);
    // The module's words for the samples written into the file, mixed as
    // the page mixes them: the decoder gave exactly those samples.
    assert.equal(inPage, Buffer.from(moduleWords(tune(SECONDS)).buffer).toString("base64"));
    if (nativeTool) {
      const native = execFileSync(nativeTool, [audio.files["tune.wav"].path], { encoding: "utf8" }).trim();
      assert.equal(inPage, native);
    } else {
      t.diagnostic("LUMEK_NATIVE_FINGERPRINT not given: not held against the analysis job");
    }
    assert.equal(server.requests.filter((r) => r === "/lumek-fingerprint.wasm").length, 1, "the module is loaded once");
  });

  for (const name of ["tune.mp3", "tune.ogg"]) {
    test(`${name} is decoded and fingerprinted in the page, close to the WAV it was made from`, async (t) => {
      const [wav, encoded] = await fingerprintInPage(t, [{ name: "tune.wav" }, { name }]);
      assert.deepEqual(encoded.lookup.hashes, [FILE_HASH]);
      assert.equal(encoded.nameLine, `${name} · 0:08`);
      const mean = meanDifferingBits(words(wav.lookup.fingerprint), words(encoded.lookup.fingerprint));
      t.diagnostic(`${mean.toFixed(2)} of 32 bits differ from the WAV`);
      // Unrelated sounds differ in about half of the 32 bits.
      assert.ok(mean < 6, `${mean} of 32 bits differ`);
    });
  }

  test("a sound too short for 24 words sends no fingerprint but shows the decoded duration", async (t) => {
    const [short] = await fingerprintInPage(t, [{ name: "short.wav" }]);
    assert.deepEqual(short.lookup, { hashes: [FILE_HASH], fingerprint: null });
    assert.equal(short.nameLine, "short.wav · 0:03");
  });

  test("undecodable bytes are swallowed and the loaded module serves the next file", async (t) => {
    const { page, shell } = await openPage(t, browser, server, { answers: {
      inspect: [{ value: unread("junk.mp3") }, { value: unread("tune.ogg") }],
      read_audio: [{ bytes: Buffer.from("ID3 but nothing after it").toString("base64") },
        { bytes: audio.files["tune.ogg"].bytes.toString("base64") }],
      lookup: { value: lookupResult() },
    } });
    await shell.drop("/music/junk.mp3");
    assert.deepEqual((await shell.waitForCall("lookup", 1)).args, { hashes: [FILE_HASH], fingerprint: null });
    await page.waitForSelector("#out .name");
    assert.equal(await page.textContent("#out .name"), "junk.mp3 · 1:39");
    await shell.drop("/music/tune.ogg");
    assert.ok((await shell.waitForCall("lookup", 2)).args.fingerprint);
  });
});
