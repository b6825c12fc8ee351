// The results drawn from a record and a lookup: the sections in order, the
// owner of record, the AI-training box, the entries and the codes.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage, outline, serveApp } from "./harness.js";
import { AUDIO_HASH, DAY, FILE_HASH, T0, attestation, lookupResult, record } from "./fixtures.js";

let browser, server;
before(async () => { [browser, server] = await Promise.all([launchBrowser(), serveApp()]); });
after(async () => { await browser?.close(); await server?.close(); });

// Draws the results of one drop and gives them as [class, text] pairs, an
// entry as the list of its lines.
async function draw(t, found, rec = record()) {
  const { page, shell } = await openPage(t, browser, server, { answers: {
    inspect: { value: rec }, lookup: { value: found } } });
  await shell.drop(rec.path);
  await page.waitForSelector("#out .codes, #out .err");
  const items = await outline(page);
  return items.map((i) => (i.cls === "entry" ? i.parts.map((p) => [p.cls, p.text]) : [i.cls || i.tag, i.text]));
}

const NOBODY = ["note", "No one has registered this with LUMEK."];
const SECTION = ["div", "Register as yoursTo register ownership, install and open LUMEK License Manager on this computer and sign in: it holds the key that signs your claim. Until then, Fingerprint looks up and verifies only."];
const RECORDING_NOTE = ["note", "The same sound in a different file: re-encoded, trimmed, quieter or cut from a longer track."];
const codes = (...lines) => [["label", "Codes"], ["codes", lines.join("\n")]];
const CODES = codes(`file ${FILE_HASH}`, `audio ${AUDIO_HASH}`);
const box = (text) => ["res", `AI training${text}`];

const ann = attestation({ id: "ann", handle: "ann", attested_at: T0 + 2 * DAY });
const bob = attestation({ id: "bob", handle: "bob", title: "Song (edit)", kind: "stem", attested_at: T0 + 3 * DAY,
  via: "hardware", reservation: { train_ai: "y", policy: "https://bob.example/terms" } });
const cy = attestation({ id: "cy", handle: "cy", attested_at: T0,
  match: { at_seconds: 75.5, overlap_seconds: 12.25, mean_differing_bits: 3.05 } });
const dee = attestation({ id: "dee", handle: "", attested_at: T0 + DAY, reservation: undefined,
  match: { at_seconds: 0.4, overlap_seconds: 0.25, mean_differing_bits: 0.05 } });

const ANN = [["who", "@ann"], ["meta", "Song · track · registered 16/11/2023, 23:13:20"],
  ["how", "Registered from their LUMEK account · reserved from AI training"], ["sig ok", "Signed by LUMEK: checked here."]];
const BOB = [["who", "@bob"], ["meta", "Song (edit) · stem · registered 17/11/2023, 23:13:20"],
  ["how", "Registered with a machine's hardware key · AI training allowed"], ["sig ok", "Signed by LUMEK: checked here."]];
const CY = [["who", "@cy"], ["meta", "Song · track · registered 14/11/2023, 23:13:20"],
  ["meta", "Found at 1:16 of their recording, over 12.3 s · 3.0 of 32 bits differ"],
  ["how", "Registered from their LUMEK account · reserved from AI training"], ["sig ok", "Signed by LUMEK: checked here."]];
const DEE = [["who", "a LUMEK account"], ["meta", "Song · track · registered 15/11/2023, 23:13:20"],
  ["meta", "Found at 0:00 of their recording, over 0.3 s · 0.1 of 32 bits differ"],
  ["how", "Registered from their LUMEK account"], ["sig ok", "Signed by LUMEK: checked here."]];
const lead = (lines) => [["lead", "Owner of record"], ...lines];
const ANN_RESERVES = box("Reserved. @ann reserves this recording from AI training.");
const CY_RESERVES = box("Reserved. @cy reserves this recording from AI training.");

describe("sections", () => {
  const cases = [
    ["no registration at all", lookupResult(), [NOBODY]],
    ["registrations of this file only", lookupResult([ann, bob]),
      [ANN_RESERVES, ["label", "This file"], lead(ANN), BOB]],
    ["registrations of this recording only", lookupResult([], [cy, dee]),
      [CY_RESERVES, ["label", "This recording"], RECORDING_NOTE, lead(CY), DEE]],
    ["a recording older than every registration of the file: the box follows time, the lead the list",
      lookupResult([ann, bob], [cy]),
      [CY_RESERVES, ["label", "This file"], lead(ANN), BOB, ["label", "This recording"], RECORDING_NOTE, CY]],
    ["equal times: the registration of the file is the owner",
      lookupResult([{ ...bob, s: { ...bob.s, attested_at: T0 } }], [cy]),
      [box("Allowed. @bob allows AI training on it — licensing: https://bob.example/terms"), ["label", "This file"],
        lead([BOB[0], ["meta", "Song (edit) · stem · registered 14/11/2023, 23:13:20"], ...BOB.slice(2)]),
        ["label", "This recording"], RECORDING_NOTE, CY]],
  ];
  for (const [name, found, middle] of cases) {
    test(name, async (t) => {
      assert.deepEqual(await draw(t, found), [["name", "song.wav · 1:01"], ...middle, SECTION, ...CODES]);
    });
  }

  test("statements that did not parse read as empty; a failed signature is still listed", async (t) => {
    const broken = [null, "not an object", ["a", "list"], undefined].map((s, i) => {
      const a = attestation({ id: `broken-${i}`, holds: false });
      if (s === undefined) delete a.s; else a.s = s;
      return a;
    });
    const BROKEN = [["who", "a LUMEK account"], ["how", "Registered with a machine's hardware key"],
      ["sig no", "The signature does not check out: do not rely on this."]];
    const drawn = await draw(t, lookupResult([...broken, ann]));
    // Without a time they come after ann, who owns the recording; the lead
    // still goes to the first entry of the list.
    assert.deepEqual(drawn.slice(1, -3), [ANN_RESERVES, ["label", "This file"], lead(BROKEN), BROKEN, BROKEN, BROKEN, ANN]);
  });

  test("registrations without a usable time go after those with one in the owner's order", async (t) => {
    const late = (id, at) => attestation({ id, handle: id, attested_at: at, reservation: undefined });
    const drawn = await draw(t, lookupResult([late("text", "1700000000000"), late("neg", -1), late("frac", 1.5)],
      [late("rec", T0 + 9 * DAY)]));
    assert.deepEqual(drawn[1], box("@rec has not said."));
  });
});

describe("AI-training box and how line", () => {
  const cases = [
    ["no reservation", { reservation: undefined }, "@ann has not said.", "Registered from their LUMEK account"],
    ["no reservation and no handle", { handle: null, reservation: undefined }, "The owner of record has not said.", "Registered from their LUMEK account"],
    ["reserved with licensing terms", { reservation: { train_ai: "n", policy: "https://ann.example/licence" } },
      "Reserved. @ann reserves this recording from AI training — licensing: https://ann.example/licence",
      "Registered from their LUMEK account · reserved from AI training"],
    ["reserved, with an empty handle and empty terms", { handle: "", reservation: { train_ai: "n", policy: "" } },
      "Reserved. The owner of record reserves this recording from AI training.",
      "Registered from their LUMEK account · reserved from AI training"],
    ["allowed", { reservation: { train_ai: "y", policy: null } }, "Allowed. @ann allows AI training on it.",
      "Registered from their LUMEK account · AI training allowed"],
    ["no train_ai reads as allowed", { reservation: { policy: null } }, "Allowed. @ann allows AI training on it.",
      "Registered from their LUMEK account · AI training allowed"],
    ["any text but \"n\" reads as allowed", { via: "machine", reservation: { train_ai: "N" } }, "Allowed. @ann allows AI training on it.",
      "Registered with a machine's hardware key · AI training allowed"],
  ];
  for (const [name, statement, answer, how] of cases) {
    test(name, async (t) => {
      const drawn = await draw(t, lookupResult([attestation(statement)]));
      assert.deepEqual(drawn[1], box(answer));
      assert.deepEqual(drawn[3].find(([cls]) => cls === "how"), ["how", how]);
    });
  }

  test("the answer's first words are bold and the label inside loses its rule", async (t) => {
    const { page, shell } = await openPage(t, browser, server, { answers: {
      inspect: { value: record() }, lookup: { value: lookupResult([ann]) } } });
    await shell.drop("/x.wav");
    await page.waitForSelector("#out .res");
    const shown = await page.evaluate(() => {
      const label = getComputedStyle(document.querySelector(".res .label"));
      return { bold: document.querySelector(".res b").textContent, border: label.borderBottomWidth,
        margin: label.marginTop, padding: label.paddingBottom,
        answerMargin: getComputedStyle(document.querySelector(".res > div:last-child")).marginTop };
    });
    assert.deepEqual(shown, { bold: "Reserved. ", border: "0px", margin: "0px", padding: "0px", answerMargin: "6px" });
  });
});

describe("name line, match line and codes", () => {
  for (const [seconds, line] of [
    [0.4, "song.wav · 0:00"], [2.5, "song.wav · 0:03"], [59.6, "song.wav · 1:00"], [61, "song.wav · 1:01"],
    [3725, "song.wav · 62:05"], [0, "song.wav"], [null, "song.wav"],
  ]) {
    test(`a duration of ${seconds} s reads "${line}"`, async (t) => {
      assert.deepEqual((await draw(t, lookupResult(), record({ seconds })))[0], ["name", line]);
    });
  }

  test("match values that are missing or no number show as unknown", async (t) => {
    const a = attestation({ match: { at_seconds: "12", overlap_seconds: null } });
    const drawn = await draw(t, lookupResult([], [a]));
    assert.deepEqual(drawn[4][3], ["meta", "Found at ? of their recording, over ? s · ? of 32 bits differ"]);
  });

  for (const [name, rec, iscc, lines] of [
    ["the registry's ISCC over the record's", { iscc: "ISCC:EIAQRECORDRECORD" }, "ISCC:EIAQREGISTRYREGI",
      [`file ${FILE_HASH}`, `audio ${AUDIO_HASH}`, "ISCC:EIAQREGISTRYREGI"]],
    ["the record's ISCC when the registry has none", { iscc: "ISCC:EIAQRECORDRECORD" }, null,
      [`file ${FILE_HASH}`, `audio ${AUDIO_HASH}`, "ISCC:EIAQRECORDRECORD"]],
    ["a file the native side does not read: the file hash alone", { audio_sha256: null, iscc: null }, null,
      [`file ${FILE_HASH}`]],
  ]) {
    test(`codes: ${name}`, async (t) => {
      const drawn = await draw(t, lookupResult([], [], iscc), record(rec));
      assert.deepEqual(drawn.slice(-2), codes(...lines));
    });
  }

  test("texts from outside are shown as text, never as markup", async (t) => {
    const markup = "<img src=x onerror=alert(1)><b>bold</b>";
    const { page, shell } = await openPage(t, browser, server, { answers: {
      inspect: { value: record({ name: markup }) },
      lookup: { value: lookupResult([attestation({ handle: markup, title: markup })]) } } });
    await shell.drop("/x.wav");
    await page.waitForSelector("#out .codes");
    assert.equal(await page.textContent("#out .name"), `${markup} · 1:01`);
    assert.equal(await page.locator("#out img").count(), 0);
    assert.equal(await page.locator("#out .res b").count(), 1);
  });
});
