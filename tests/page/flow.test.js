// The drop handling and the run of one dropped file: its page calls, its
// step line, its failures, and runs that overlap.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage, outline, serveApp } from "./harness.js";
import { AUDIO_HASH, FILE_HASH, FINGERPRINT, SIGNED_IN, attestation, lookupResult, record } from "./fixtures.js";

let browser, server;
before(async () => { [browser, server] = await Promise.all([launchBrowser(), serveApp()]); });
after(async () => { await browser?.close(); await server?.close(); });

const commands = async (shell) => (await shell.calls()).filter((c) => c.command !== "manager")
  .map((c) => [c.command, c.args]);
const step = async (page) => outline(page).then((items) => items.map((i) => [i.cls, i.text]));
const waitForResults = (page) => page.waitForSelector("#out .codes, #out .err");
const dropZoneClass = (page) => page.evaluate(() => document.getElementById("drop").className);

describe("drop handling", () => {
  test("dragging over the window marks the drop zone, leaving or dropping unmarks it", async (t) => {
    const { page, shell } = await openPage(t, browser, server);
    await shell.emit("drag-enter", { paths: ["/a.wav"] });
    assert.equal(await dropZoneClass(page), "drop over");
    await shell.emit("drag-leave", { paths: [] });
    assert.equal(await dropZoneClass(page), "drop");
    await shell.emit("drag-enter", { paths: [] });
    await shell.drop();
    assert.equal(await dropZoneClass(page), "drop");
    assert.deepEqual(await commands(shell), [], "a drop without paths opens nothing");
  });

  for (const [name, paths, opened] of [
    ["several paths open the first only", ["/music/one.mp3", "/music/two.wav", "/music/three.flac"], "/music/one.mp3"],
    ["an empty first path opens nothing", ["", "/music/two.wav"], null],
    ["any kind of file is opened, without a check of its name", ["/etc/notes.txt"], "/etc/notes.txt"],
  ]) {
    test(name, async (t) => {
      const { page, shell } = await openPage(t, browser, server);
      await shell.drop(...paths);
      await page.waitForTimeout(50);
      assert.deepEqual(await commands(shell), opened ? [["inspect", { path: opened }]] : []);
    });
  }
});

describe("one run", () => {
  test("a record with a fingerprint: inspect, then lookup, never read_audio nor the module", async (t) => {
    const { page, shell } = await openPage(t, browser, server, { answers: { inspect: { manual: true }, lookup: { manual: true } } });
    await shell.drop("/home/ann/Music/song.wav");
    const inspect = await shell.waitForCall("inspect");
    assert.deepEqual(await step(page), [["step", "Reading the file…"]]);
    await shell.settle(inspect, { value: record({ seconds: 125.4 }) });
    const lookup = await shell.waitForCall("lookup");
    assert.deepEqual(await step(page), [["step", "Asking LUMEK…"]]);
    assert.equal(lookup.json, JSON.stringify({ hashes: [AUDIO_HASH, FILE_HASH], fingerprint: FINGERPRINT }));
    await shell.settle(lookup, { value: lookupResult() });
    await waitForResults(page);
    assert.deepEqual(await commands(shell), [
      ["inspect", { path: "/home/ann/Music/song.wav" }],
      ["lookup", { hashes: [AUDIO_HASH, FILE_HASH], fingerprint: FINGERPRINT }],
    ]);
    assert.equal(await page.textContent("#out .name"), "song.wav · 2:05");
    assert.ok(!server.requests.includes("/lumek-fingerprint.wasm"), "the module is not fetched");
  });

  test("a failing inspect shows its text at once, and nothing else is asked", async (t) => {
    const text = "cannot open /gone.mp3: No such file or directory (os error 2)\n  second line";
    const { page, shell } = await openPage(t, browser, server, { answers: { inspect: { error: text } } });
    await shell.drop("/gone.mp3");
    await page.waitForSelector("#out .err");
    assert.deepEqual(await step(page), [["err", text]]);
    assert.deepEqual((await commands(shell)).map(([c]) => c), ["inspect"]);
    assert.equal(await page.textContent("#lm"), "Looking for LUMEK License Manager…", "the status line is untouched");
  });

  test("a failing lookup replaces the step line with its text unchanged", async (t) => {
    const text = "registry lookup failed: error sending request for url (https://registry/verify/x)";
    const { page, shell } = await openPage(t, browser, server, { answers: {
      inspect: { value: record() }, lookup: { error: text } } });
    await shell.drop("/home/ann/Music/song.wav");
    await page.waitForSelector("#out .err");
    assert.deepEqual(await step(page), [["err", text]]);
  });

  test("a failure while drawing shows its kind and message, and nothing drawn before it", async (t) => {
    // A list that is not a list breaks the drawing halfway, after the name line.
    const { page, shell } = await openPage(t, browser, server, { answers: {
      inspect: { value: record() }, lookup: { value: { exact: 5, recording: [], iscc: null } } } });
    await shell.drop("/home/ann/Music/song.wav");
    await page.waitForSelector("#out .err");
    const items = await step(page);
    assert.equal(items.length, 1);
    assert.equal(items[0][0], "err");
    assert.match(items[0][1], /^TypeError: \S/);
  });

  const noFingerprint = record({ path: "/music/take.ogg", name: "take.ogg", audio_sha256: null, fingerprint: null, iscc: null });
  for (const [name, readAudio, seconds, nameLine] of [
    ["read_audio refusing the file", { error: "file is larger than 1 GiB: /music/take.ogg" }, null, "take.ogg"],
    ["bytes that the browser cannot decode", { bytes: Buffer.from("not audio at all ".repeat(64)).toString("base64") },
      null, "take.ogg"],
    ["a failure with a duration from the record keeps that duration", { error: "no" }, 3.2, "take.ogg · 0:03"],
  ]) {
    test(`the in-page pass failing is swallowed: ${name}`, async (t) => {
      const { page, shell } = await openPage(t, browser, server, { answers: {
        inspect: { value: { ...noFingerprint, seconds } }, read_audio: { manual: true }, lookup: { value: lookupResult() } } });
      await shell.drop("/music/take.ogg");
      const read = await shell.waitForCall("read_audio");
      assert.deepEqual(read.args, { path: "/music/take.ogg" });
      assert.deepEqual(await step(page), [["step", "Fingerprinting the sound…"]]);
      await shell.settle(read, readAudio);
      const lookup = await shell.waitForCall("lookup");
      assert.deepEqual(lookup.args, { hashes: [FILE_HASH], fingerprint: null });
      await waitForResults(page);
      assert.equal(await page.textContent("#out .name"), nameLine);
      assert.equal(await page.locator("#out .err").count(), 0);
    });
  }

  test("a module that cannot be fetched is swallowed and tried again for the next file", async (t) => {
    const bare = await serveApp({ hidden: ["/lumek-fingerprint.wasm"] });
    t.after(() => bare.close());
    const wav = Buffer.alloc(44);
    const { page, shell } = await openPage(t, browser, bare, { answers: {
      inspect: { value: noFingerprint }, read_audio: { bytes: wav.toString("base64") }, lookup: { value: lookupResult() } } });
    for (const n of [1, 2]) {
      await shell.drop("/music/take.ogg");
      const lookup = await shell.waitForCall("lookup", n);
      assert.deepEqual(lookup.args, { hashes: [FILE_HASH], fingerprint: null });
      await waitForResults(page);
    }
    assert.equal(bare.requests.filter((r) => r === "/lumek-fingerprint.wasm").length, 2);
  });
});

describe("overlapping runs", () => {
  test("the slower first run still draws last; each run writes only its own step line", async (t) => {
    const { page, shell } = await openPage(t, browser, server, { answers: {
      manager: { value: SIGNED_IN }, inspect: { manual: true }, lookup: { manual: true } } });
    await shell.drop("/music/first.wav");
    const firstInspect = await shell.waitForCall("inspect", 1);
    await shell.drop("/music/second.wav");
    const secondInspect = await shell.waitForCall("inspect", 2);
    assert.deepEqual(await step(page), [["step", "Reading the file…"]]);

    // The first run moves on unseen: the step line shown is the second run's.
    await shell.settle(firstInspect, { value: record({ path: "/music/first.wav", name: "first.wav" }) });
    const firstLookup = await shell.waitForCall("lookup", 1);
    assert.deepEqual(await step(page), [["step", "Reading the file…"]]);

    await shell.settle(secondInspect, { value: record({ path: "/music/second.wav", name: "second.wav", seconds: 2 }) });
    const secondLookup = await shell.waitForCall("lookup", 2);
    assert.deepEqual(await step(page), [["step", "Asking LUMEK…"]]);

    await shell.settle(secondLookup, { value: lookupResult() });
    await page.waitForSelector("#out .name");
    assert.equal(await page.textContent("#out .name"), "second.wav · 0:02");

    await shell.settle(firstLookup, { value: lookupResult([attestation()]) });
    await page.waitForFunction(() => document.querySelector("#out .name")?.textContent.startsWith("first.wav"));
    assert.equal(await page.locator("#out .entry").count(), 1);

    // The first run's form registers the first file.
    await page.click("#out button");
    const register = await shell.waitForCall("register");
    assert.equal(register.args.path, "/music/first.wav");
  });

  test("a drop while a registration waits replaces the results; the answer lands in the form no longer shown", async (t) => {
    const { page, shell } = await openPage(t, browser, server, { answers: {
      manager: { value: SIGNED_IN }, inspect: { value: record() }, lookup: { value: lookupResult() }, register: { manual: true } } });
    await shell.drop("/home/ann/Music/song.wav");
    await page.click("#out button");
    const register = await shell.waitForCall("register");
    await shell.drop("/home/ann/Music/song.wav");
    await shell.waitForCall("lookup", 2);
    await page.waitForSelector("#out button:not([disabled])");
    await shell.settle(register, { error: "LUMEK License Manager did not answer in time" });
    await page.waitForTimeout(50);
    assert.equal(await page.locator("#out .err").count(), 0);
    assert.equal(await page.textContent("#out .done"), "");
  });
});
