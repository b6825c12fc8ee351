// The License Manager status line: its texts and classes, the poll, and
// answers that arrive out of order.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage, serveApp } from "./harness.js";
import { lookupResult, record } from "./fixtures.js";

let browser, server;
before(async () => { [browser, server] = await Promise.all([launchBrowser(), serveApp()]); });
after(async () => { await browser?.close(); await server?.close(); });

const line = (page) => page.evaluate(() => {
  const el = document.getElementById("lm");
  return { cls: el.className, text: el.textContent, dot: getComputedStyle(el, "::before").content };
});

// Whether a file dropped now is offered the register form, by the status kept.
async function offersForm(page, shell) {
  await shell.answer("inspect", { value: record() });
  await shell.answer("lookup", { value: lookupResult() });
  await shell.drop(record().path);
  await page.waitForSelector("#out .codes");
  return (await page.locator("#out button").count()) === 1;
}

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
    assert.equal(await offersForm(page, shell), true, "the status kept is still the signed-in one");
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

      assert.equal(await offersForm(page, shell), firstAnswer.enrolled, "the status that arrived last decides");
    });
  }
});

describe("announced", () => {
  // Changes of the text inside the status line, as a screen reader hears of them.
  const watchLine = (page) => page.evaluate(() => {
    window.__lineChanges = 0;
    new MutationObserver((records) => { window.__lineChanges += records.length; })
      .observe(document.getElementById("lm"), { childList: true, characterData: true, subtree: true });
  });
  const lineChanges = (page) => page.evaluate(() => window.__lineChanges);

  test("the status line is a polite live region, found by its role", async (t) => {
    const { page } = await openPage(t, browser, server, { answers: { manager: { manual: true } } });
    const status = page.getByRole("status");
    assert.equal(await status.count(), 1);
    assert.equal(await status.getAttribute("id"), "lm");
    assert.equal(await status.textContent(), "Looking for LUMEK License Manager…");
    assert.equal(await status.ariaSnapshot(), '- status: Looking for LUMEK License Manager…');
    // The results area beside it is the page's other polite region.
    assert.equal(await page.locator("#out").getAttribute("aria-live"), "polite");
  });

  test("a poll that brings the same status leaves the line alone; a new status changes it", async (t) => {
    const { page, shell } = await openPage(t, browser, server, { clock: true, answers: {
      manager: [{ value: { running: false } }, { value: { running: false, error: "still refused" } },
        { value: { running: true, enrolled: false } }],
    } });
    await page.waitForFunction(() => document.getElementById("lm").className === "lm bad");
    await watchLine(page);
    await page.clock.runFor(5000);
    const second = await shell.waitForCall("manager", 2);
    await page.waitForFunction((id) => window.__stub.calls[id].settled, second.id);
    assert.equal(await lineChanges(page), 0, "the same text is not written again, so it is not read out again");
    await page.clock.runFor(5000);
    await page.waitForFunction(() => document.getElementById("lm").textContent.includes("not signed in"));
    assert.ok(await lineChanges(page) > 0);
    assert.equal(await page.getByRole("status").textContent(), NOT_SIGNED_IN);
  });
});
