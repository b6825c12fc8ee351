// The look: computed styles against the palette, wrapping, the type faces
// with and without their files, and screenshots of the main states.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { fontsDir, launchBrowser, openPage, screenshot, serveApp } from "./harness.js";
import { DAY, SIGNED_IN, T0, attestation, lookupResult, record } from "./fixtures.js";

let browser, server;
before(async () => { [browser, server] = await Promise.all([launchBrowser(), serveApp()]); });
after(async () => { await browser?.close(); await server?.close(); });

const INK = "rgb(8, 8, 10)", FG = "rgb(246, 245, 243)", MUTED = "rgb(154, 154, 162)", FAINT = "rgb(98, 98, 107)",
  RULE = "rgb(29, 29, 34)", FLARE = "rgb(255, 59, 33)", ACID = "rgb(217, 255, 63)", FIELD = "rgb(14, 14, 17)";

const owners = lookupResult(
  [attestation({ id: "a", handle: "ann", attested_at: T0 + DAY, reservation: { train_ai: "n", policy: "https://ann.example/terms" } }),
    attestation({ id: "b", handle: null, title: "Song (radio edit)", attested_at: T0 + 2 * DAY, via: "hardware", holds: false })],
  [attestation({ id: "c", handle: "cy", title: "Long Night", kind: "sample", attested_at: T0 + 3 * DAY,
    reservation: { train_ai: "y", policy: null }, match: { at_seconds: 95.2, overlap_seconds: 8.06, mean_differing_bits: 4.25 } })],
  "ISCC:EIAQ7WZJ3Q2RFQLX");

async function results(t, { manager = { value: SIGNED_IN }, found = owners, rec = record({ iscc: "ISCC:EIAQ7WZJ3Q2RFQLY" }),
  viewport } = {}) {
  const { page, shell } = await openPage(t, browser, server, { answers: { manager, inspect: { value: rec }, lookup: { value: found } } });
  if (viewport) await page.setViewportSize(viewport);
  await page.waitForFunction(() => document.getElementById("lm").className !== "lm");
  await shell.drop(rec.path);
  await page.waitForSelector("#out .codes");
  return { page, shell };
}

const style = (page, selector, pseudo, properties) => page.evaluate(([sel, ps, props]) => {
  const cs = getComputedStyle(document.querySelector(sel), ps);
  return Object.fromEntries(props.map((p) => [p, cs.getPropertyValue(p)]));
}, [selector, pseudo, properties]);

describe("palette and classes", () => {
  test("the static page before any answer", async (t) => {
    const { page } = await openPage(t, browser, server);
    const cases = [
      ["body", null, { "background-color": INK, color: FG, "font-size": "13px", "line-height": "19.5px", "margin-top": "0px" }],
      ["html", null, { "background-color": INK }],
      [".card", "::before", { content: '"LUMEK"', display: "block", "font-weight": "800", "margin-bottom": "28px" }],
      ["h1", null, { "text-transform": "uppercase", "font-size": "24px", "font-weight": "800" }],
      [".sub", null, { color: MUTED, "font-size": "12px" }],
      ["#lm", null, { color: FAINT, "border-top-color": RULE, "border-bottom-width": "1px", "font-size": "11px" }],
      ["#lm", "::before", { content: "none" }],
      ["#drop", null, { color: MUTED, "border-top-style": "dashed", "border-top-color": FAINT, "text-align": "center" }],
      ["#drop small", null, { color: FAINT, display: "block", "font-size": "10.5px" }],
    ];
    for (const [selector, pseudo, expected] of cases) {
      assert.deepEqual(await style(page, selector, pseudo, Object.keys(expected)), expected, `${selector}${pseudo ?? ""}`);
    }
    const faces = await style(page, "body", null, ["font-family"]);
    assert.equal(faces["font-family"], 'Archivo, "Helvetica Neue", Arial, sans-serif');
    assert.equal((await style(page, "#lm", null, ["font-family"]))["font-family"], '"JetBrains Mono", ui-monospace, monospace');
  });

  test("status, drop zone, results and form", async (t) => {
    const { page, shell } = await results(t);
    await shell.emit("drag-enter", { paths: [] });
    await page.click("#out button");
    await shell.waitForCall("register");
    const cases = [
      ["#lm", null, { color: FAINT }],
      ["#lm", "::before", { "background-color": ACID, width: "6px", height: "6px", "margin-right": "8px" }],
      ["#drop", null, { "border-top-color": ACID, color: FG }],
      [".name span", null, { color: FAINT }],
      ["#out > .label", null, { color: FAINT, "text-transform": "uppercase", "border-bottom-color": RULE, "margin-top": "24px" }],
      [".res", null, { "border-top-color": RULE, "font-size": "12.5px" }],
      [".res b", null, { color: ACID, "font-weight": "600" }],
      [".entry .who", null, { "font-size": "15px", "font-weight": "700" }],
      [".entry .lead", null, { color: FAINT, "text-transform": "uppercase" }],
      [".entry .meta", null, { color: MUTED }],
      [".entry .how", null, { color: FAINT }],
      [".sig.ok", null, { color: ACID }],
      [".sig.no", null, { color: FLARE }],
      [".codes", null, { color: FAINT, "word-break": "break-all", "white-space": "pre-line" }],
      [".warn", null, { "border-top-color": FLARE }],
      ["#out input[type=text]", null, { "background-color": FIELD, color: FG, "border-top-color": RULE, "box-sizing": "border-box" }],
      ["#out select", null, { "background-color": FIELD }],
      ["#out fieldset", null, { "border-top-color": RULE }],
      ["#out legend", null, { color: FAINT, "text-transform": "uppercase" }],
      ["#out fieldset label", null, { display: "flex", "column-gap": "10px" }],
      ["#out fieldset label small", null, { color: FAINT, display: "block" }],
      // The radio buttons in the palette, not the web view's blue and white.
      ["#out fieldset input[type=radio]:checked", null, { appearance: "none", "border-top-color": FG, "background-color": FIELD }],
      ["#out fieldset input[type=radio]:not(:checked)", null, { appearance: "none", "border-top-color": FAINT, "background-color": FIELD }],
      ["#out button", null, { "background-color": FG, color: INK, "text-transform": "uppercase", opacity: "0.4", cursor: "default" }],
      [".done", null, { "white-space": "pre-wrap", "user-select": "text" }],
    ];
    for (const [selector, pseudo, expected] of cases) {
      assert.deepEqual(await style(page, selector, pseudo, Object.keys(expected)), expected, `${selector}${pseudo ?? ""}`);
    }
    await page.focus("#out input[type=text]");
    assert.deepEqual(await style(page, "#out input[type=text]", null, ["border-top-color", "outline-style"]),
      { "border-top-color": FAINT, "outline-style": "none" });
  });

  test("not ready and failing lines are flare red and keep their line breaks", async (t) => {
    const text = "first line\nsecond line\nthird line";
    const { page, shell } = await openPage(t, browser, server, { answers: {
      manager: { value: { running: false } }, inspect: { error: text } } });
    await page.waitForFunction(() => document.getElementById("lm").className === "lm bad");
    await shell.drop("/x.mp3");
    await page.waitForSelector("#out .err");
    assert.deepEqual(await style(page, "#lm", null, ["color"]), { color: FLARE });
    assert.deepEqual(await style(page, ".err", null, ["color", "white-space", "font-size"]),
      { color: FLARE, "white-space": "pre-wrap", "font-size": "12px" });
    const lines = await page.evaluate(() => {
      const range = document.createRange();
      range.selectNodeContents(document.querySelector(".err"));
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    });
    assert.equal(lines, 3);
  });

  test("long codes wrap at any character in the narrowest window, one code a line", async (t) => {
    const rec = record({ iscc: "ISCC:EIAQ7WZJ3Q2RFQLY" });
    const { page } = await results(t, { rec, found: lookupResult(), viewport: { width: 420, height: 560 } });
    const shown = await page.evaluate(() => {
      const codes = document.querySelector(".codes");
      const range = document.createRange();
      const starts = codes.textContent.split("\n").map((line) => {
        const at = codes.textContent.indexOf(line);
        range.setStart(codes.firstChild, at);
        range.setEnd(codes.firstChild, at + 1);
        return Math.round(range.getBoundingClientRect().left);
      });
      return { overflow: document.documentElement.scrollWidth - window.innerWidth,
        inside: codes.scrollWidth <= codes.clientWidth, starts, left: Math.round(codes.getBoundingClientRect().left),
        lines: Math.round(codes.getBoundingClientRect().height / parseFloat(getComputedStyle(codes).lineHeight)) };
    });
    assert.equal(shown.overflow, 0);
    assert.ok(shown.inside);
    assert.deepEqual(shown.starts, [shown.left, shown.left, shown.left]);
    assert.ok(shown.lines > 3, `the hashes wrap (${shown.lines} lines)`);
  });
});

// The faces that actually draw an element's own text, as the browser reports
// them, the one drawing the most glyphs first.
async function renderedFaces(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("DOM.enable");
  await cdp.send("CSS.enable");
  const { root } = await cdp.send("DOM.getDocument");
  const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
  const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
  return fonts.sort((a, b) => b.glyphCount - a.glyphCount);
}
const renderedFace = async (page, selector) => (await renderedFaces(page, selector))[0];

describe("type faces", () => {
  test("without the font files the faces fall back to system faces and the page still works", async (t) => {
    const bare = await serveApp({ hidden: ["/fonts/Archivo.ttf", "/fonts/JetBrainsMono.ttf"] });
    t.after(() => bare.close());
    const { page } = await openPage(t, browser, bare, { answers: { manager: { value: SIGNED_IN } } });
    await page.waitForFunction(() => document.getElementById("lm").className === "lm ok");
    await page.evaluate(() => document.fonts.ready);
    const text = await renderedFace(page, "h1");
    const data = await renderedFace(page, "#lm");
    assert.equal(text.isCustomFont, false);
    assert.equal(data.isCustomFont, false);
    assert.notEqual(text.familyName, data.familyName, "the data face falls back to a monospace face of its own");
    const used = await page.evaluate(() => [...document.fonts].filter((f) => f.status !== "unloaded").map((f) => f.status));
    assert.deepEqual(used, ["error", "error"]);
  });

  const standIn = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
  const standInMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
  test("the faces are loaded from the page's fonts folder", { skip: !existsSync(standIn) && "no stand-in font" }, async (t) => {
    const served = await serveApp({ files: { "/fonts/Archivo.ttf": standIn, "/fonts/JetBrainsMono.ttf": standInMono } });
    t.after(() => served.close());
    const { page } = await openPage(t, browser, served);
    await page.evaluate(() => document.fonts.ready);
    const text = await renderedFace(page, "h1");
    assert.equal(text.isCustomFont, true);
    assert.match(text.familyName, /DejaVu Serif/);
    const data = await renderedFace(page, "#lm");
    assert.equal(data.isCustomFont, true);
    assert.match(data.familyName, /DejaVu Sans Mono/);
  });

  const built = fontsDir && ["Archivo.ttf", "JetBrainsMono.ttf"].every((f) => existsSync(join(fontsDir, f)));
  test("the built fonts draw the text and the data", { skip: !built && "the fonts are not built" }, async (t) => {
    const { page } = await openPage(t, browser, server);
    await page.evaluate(() => document.fonts.ready);
    assert.match((await renderedFace(page, "h1")).familyName, /^Archivo/);
    assert.match((await renderedFace(page, "#lm")).familyName, /^JetBrains Mono/);
  });

  // Names from everywhere: a face of the system taking over in mid-word is
  // what the further subsets of each face are there to prevent. (Archivo has
  // no Cyrillic or Greek; the data face has both.)
  test("names in Polish, Czech, Vietnamese, Cyrillic and Greek keep the page's faces", { skip: !built && "fonts not built into app/fonts" }, async (t) => {
    const name = "Łódź – Žluťoučký kůň – Tiếng Việt.wav";
    const { page } = await results(t, {
      manager: { value: { ...SIGNED_IN, handle: "łukasz.žofie", account: "Дмитрий·Σωκράτης·Nguyễn@example.org" } },
      rec: record({ name, path: `/home/ann/Music/${name}` }),
      found: lookupResult([attestation({ id: "a", handle: "Đặng Thị Hương", attested_at: T0 })], []),
    });
    await page.evaluate(() => document.fonts.ready);
    const cases = [
      ["#out .name", /^Archivo/, "Łódź"],
      ["#out .entry .who", /^Archivo/, "Đặng"],
      ["#lm", /^JetBrains Mono/, "Дмитрий"],
    ];
    for (const [selector, face, sample] of cases) {
      const text = await page.textContent(selector);
      assert.ok(text.includes(sample), `${selector} shows ${sample}: ${text}`);
      const faces = await renderedFaces(page, selector);
      assert.deepEqual(faces.filter((f) => !face.test(f.familyName) || !f.isCustomFont), [],
        `${selector} "${text}" is drawn in ${face} alone`);
    }
  });
});

describe("screenshots", () => {
  test("idle", async (t) => {
    const { page } = await openPage(t, browser, server, { answers: { manager: { value: SIGNED_IN } } });
    await page.waitForFunction(() => document.getElementById("lm").className === "lm ok");
    await page.evaluate(() => document.fonts.ready);
    await screenshot(page, "idle");
  });

  test("results with registrations", async (t) => {
    const { page } = await results(t, { manager: { value: { running: true, enrolled: false } } });
    await page.evaluate(() => document.fonts.ready);
    await screenshot(page, "results");
  });

  test("register form", async (t) => {
    const { page } = await results(t, { found: lookupResult([], [owners.recording[0]]) });
    await page.fill("#out input[type=text] >> nth=0", "Night drive (final)");
    await page.fill("#out fieldset input[type=text]", "http://ann.example/terms");
    await page.click("#out button");
    await page.focus("#out input[type=text] >> nth=0");
    await page.evaluate(() => document.fonts.ready);
    await screenshot(page, "register-form");
  });

  test("error", async (t) => {
    const { page, shell } = await openPage(t, browser, server, { answers: {
      manager: { value: { running: false } },
      inspect: { error: "cannot read /home/ann/Music/take.mp3: Permission denied (os error 13)" } } });
    await page.waitForFunction(() => document.getElementById("lm").className === "lm bad");
    await shell.drop("/home/ann/Music/take.mp3");
    await page.waitForSelector("#out .err");
    await page.evaluate(() => document.fonts.ready);
    await screenshot(page, "error");
  });
});
