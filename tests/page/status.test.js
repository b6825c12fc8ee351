// The License Manager status line: its texts and classes, the poll, and
// answers that arrive out of order.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage, serveApp } from "./harness.js";

let browser, server;
before(async () => { [browser, server] = await Promise.all([launchBrowser(), serveApp()]); });
after(async () => { await browser?.close(); await server?.close(); });

const line = (page) => page.evaluate(() => {
  const el = document.getElementById("lm");
  return { cls: el.className, text: el.textContent, dot: getComputedStyle(el, "::before").content };
});

const NOT_RUNNING = "LUMEK License Manager is not running. Lookups work; registering needs it (it holds this machine's key).";
const NOT_SIGNED_IN = "LUMEK License Manager is running but this machine is not signed in. Sign in there to register.";

describe("status line", () => {
  test("before the first answer it looks for the License Manager, without the ready dot", async (t) => {
    const { page, shell } = await openPage(t, browser, server);
    const call = await shell.waitForCall("manager");
    assert.deepEqual(call.args, {});
    assert.deepEqual(await line(page), { cls: "lm", text: "Looking for LUMEK License Manager…", dot: "none" });
  });

  const cases = [
    ["not running (its error is never shown)", { running: false, error: "connection refused" }, "lm bad", NOT_RUNNING],
    ["running, not signed in", { running: true, enrolled: false, account: "a@b.c", handle: "ann" }, "lm bad", NOT_SIGNED_IN],
    ["signed in with handle and account", { running: true, enrolled: true, account: "ann@example.org", handle: "ann" },
      "lm ok", "LUMEK License Manager · signed in as @ann · ann@example.org"],
    ["signed in with a handle only", { running: true, enrolled: true, account: null, handle: "ann" },
      "lm ok", "LUMEK License Manager · signed in as @ann · "],
    ["signed in with an account only", { running: true, enrolled: true, account: "ann@example.org", handle: "" },
      "lm ok", "LUMEK License Manager · signed in as ann@example.org"],
    ["signed in with neither", { running: true, enrolled: true }, "lm ok", "LUMEK License Manager · signed in as "],
    ["values tested for being set, not for their type", { running: 1, enrolled: "yes", handle: 0, account: false },
      "lm ok", "LUMEK License Manager · signed in as "],
    ["running zero counts as not running", { running: 0, enrolled: true }, "lm bad", NOT_RUNNING],
  ];
  for (const [name, status, cls, text] of cases) {
    test(name, async (t) => {
      const { page } = await openPage(t, browser, server, { answers: { manager: { value: status } } });
      await page.waitForFunction(() => document.getElementById("lm").className !== "lm");
      const shown = await line(page);
      assert.equal(shown.cls, cls);
      assert.equal(shown.text, text);
      assert.equal(shown.dot !== "none", cls === "lm ok", "the ready dot shows only when signed in");
    });
  }

  test("a failed call leaves the line and the status as they were", async (t) => {
    const signedIn = { running: true, enrolled: true, handle: "ann", account: "ann@example.org" };
    const { page, shell } = await openPage(t, browser, server, { clock: true, answers: {
      manager: [{ value: signedIn }, { error: "LUMEK License Manager did not answer" }],
    } });
    await page.waitForFunction(() => document.getElementById("lm").className === "lm ok");
    await page.clock.runFor(5000);
    const second = await shell.waitForCall("manager", 2);
    await page.waitForFunction((id) => window.__stub.calls[id].settled, second.id);
    assert.deepEqual(await line(page), { cls: "lm ok", text: "LUMEK License Manager · signed in as @ann · ann@example.org",
      dot: '""' });
    // The status kept is still the signed-in one: a drop draws the form.
    await shell.answer("inspect", { value: { path: "/a.wav", name: "a.wav", bytes: 4, file_sha256: "f".repeat(64),
      audio_sha256: null, fingerprint: "AAAA", iscc: null, seconds: 1 } });
    await shell.answer("lookup", { value: { exact: [], recording: [], iscc: null } });
    await shell.drop("/a.wav");
    await page.waitForSelector("#out button");
  });
});

describe("poll", () => {
  test("asks every 5,000 ms whether or not the last call has answered", async (t) => {
    const { page, shell } = await openPage(t, browser, server, { clock: true });
    await shell.waitForCall("manager", 1);
    await page.clock.runFor(4999);
    assert.equal((await shell.calls("manager")).length, 1);
    await page.clock.runFor(1);
    await shell.waitForCall("manager", 2);
    await page.clock.runFor(10000);
    await shell.waitForCall("manager", 4);
    assert.ok((await shell.calls("manager")).every((c) => !c.settled), "no call has been answered");
  });

  const running = { running: true, enrolled: false };
  const signedIn = { running: true, enrolled: true, handle: "ann", account: "ann@example.org" };
  for (const [name, firstAnswer, secondAnswer] of [
    ["an earlier call answering last wins", running, signedIn],
    ["the later call answering last wins", signedIn, running],
  ]) {
    test(`${name}: each answer is drawn as it arrives`, async (t) => {
      const { page, shell } = await openPage(t, browser, server, { clock: true });
      const first = await shell.waitForCall("manager", 1);
      await page.clock.runFor(5000);
      const second = await shell.waitForCall("manager", 2);

      await shell.settle(second, { value: secondAnswer });
      await page.waitForFunction((id) => window.__stub.calls[id].settled, second.id);
      const afterSecond = await line(page);
      await shell.settle(first, { value: firstAnswer });
      await page.waitForFunction((id) => window.__stub.calls[id].settled, first.id);
      const afterFirst = await line(page);

      const expected = (s) => (s.enrolled ? "lm ok" : "lm bad");
      assert.equal(afterSecond.cls, expected(secondAnswer));
      assert.equal(afterFirst.cls, expected(firstAnswer));

      // The status that arrived last decides the register section of a drop.
      await shell.answer("inspect", { value: { path: "/a.wav", name: "a.wav", bytes: 4, file_sha256: "f".repeat(64),
        audio_sha256: null, fingerprint: "AAAA", iscc: null, seconds: 1 } });
      await shell.answer("lookup", { value: { exact: [], recording: [], iscc: null } });
      await shell.drop("/a.wav");
      await page.waitForSelector("#out .codes");
      assert.equal(await page.locator("#out button").count(), firstAnswer.enrolled ? 1 : 0);
    });
  }
});
