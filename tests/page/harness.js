// Drives the page in headless Chromium, with a stand-in for the shell's
// global object that records every page call and answers as a test scripts it.
import { existsSync, readdirSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";
import { startServer } from "./server.js";

const here = dirname(fileURLToPath(import.meta.url));
export const appDir = resolve(process.env.LUMEK_APP_DIR ?? join(here, "../../app"));
export const artifactsDir = resolve(process.env.LUMEK_PAGE_ARTIFACTS ?? join(here, "../../build/page-screenshots"));

// What the build made for the page, in the build folder: the module and the
// fonts with their licence texts (either may be absent from a build).
export const modulePath = process.env.LUMEK_WASM;
export const fontsDir = process.env.LUMEK_FONTS_DIR;

// Every font file (each face's subsets) and licence text the build made.
function builtFiles() {
  const files = modulePath ? { "/lumek-fingerprint.wasm": modulePath } : {};
  const names = fontsDir && existsSync(fontsDir) ? readdirSync(fontsDir) : [];
  for (const name of names) files[`/fonts/${name}`] = join(fontsDir, name);
  return files;
}

// The page's own files from app/, with what the build made served beside
// them; options.files come on top, options.hidden answer 404.
export function serveApp(options = {}) {
  return startServer({ appDir, ...options, files: { ...builtFiles(), ...(options.files ?? {}) } });
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
    ],
  });
}

// Runs in the page before its own script. Answers, per command: { value },
// { error } (the rejection text), { bytes: base64, offset } (read_audio's
// answer: an ArrayBuffer, or with offset a Uint8Array view that starts
// offset bytes into a larger buffer) or { manual: true } (left pending until
// the test settles it). A list of answers is used up in order, then calls
// stay pending; so do calls of a command without an answer.
function fakeShell(config) {
  const answers = config.answers;
  const calls = [];
  const pending = new Map();
  const handlers = {};
  const violations = [];
  document.addEventListener("securitypolicyviolation", (e) => violations.push(`${e.violatedDirective} ${e.blockedURI}`));

  const toBytes = ({ bytes, offset }) => {
    const raw = atob(bytes);
    if (offset === undefined) {
      const buffer = new ArrayBuffer(raw.length);
      const view = new Uint8Array(buffer);
      for (let i = 0; i < raw.length; i++) view[i] = raw.charCodeAt(i);
      return buffer;
    }
    // Junk around the file's bytes, which a page that ignores the view's
    // offset and length would decode along with them.
    const buffer = new ArrayBuffer(offset + raw.length + 64);
    new Uint8Array(buffer).fill(0x5a);
    const view = new Uint8Array(buffer, offset, raw.length);
    for (let i = 0; i < raw.length; i++) view[i] = raw.charCodeAt(i);
    return view;
  };

  const settle = (id, answer) => {
    const call = pending.get(id);
    if (!call) throw new Error(`call ${id} is not pending`);
    pending.delete(id);
    calls[id].settled = true;
    if ("error" in answer) call.reject(answer.error);
    else if ("bytes" in answer) call.resolve(toBytes(answer));
    else call.resolve(answer.value);
  };

  window.__LUMEK__ = {
    invoke(command, args) {
      const id = calls.length;
      calls.push({ id, command, args, json: JSON.stringify(args), settled: false });
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        const rule = answers[command];
        const answer = Array.isArray(rule) ? rule.shift() : rule;
        if (answer && !answer.manual) queueMicrotask(() => settle(id, answer));
      });
    },
    listen(event, handler) {
      (handlers[event] ??= []).push(handler);
      return Promise.resolve(() => {});
    },
  };

  window.__stub = {
    calls,
    violations,
    settle,
    answer(command, rule) { answers[command] = rule; },
    emit(event, payload) { for (const handler of handlers[event] ?? []) handler(payload); },
    listening: () => Object.keys(handlers).sort(),
  };
}

export class Shell {
  constructor(page) { this.page = page; }

  calls(command) {
    return this.page.evaluate((c) => window.__stub.calls.filter((x) => !c || x.command === c)
      .map(({ id, command, args, json, settled }) => ({ id, command, args, json, settled })), command);
  }

  // The nth call (from 1) of the command, once it has been made.
  async waitForCall(command, nth = 1) {
    await this.page.waitForFunction(([c, n]) => window.__stub.calls.filter((x) => x.command === c).length >= n, [command, nth]);
    return (await this.calls(command))[nth - 1];
  }

  settle(call, answer) {
    return this.page.evaluate(([id, a]) => window.__stub.settle(id, a), [call.id, answer]);
  }

  answer(command, rule) {
    return this.page.evaluate(([c, r]) => window.__stub.answer(c, r), [command, rule]);
  }

  emit(event, payload) {
    return this.page.evaluate(([e, p]) => window.__stub.emit(e, p), [event, payload]);
  }

  drop(...paths) { return this.emit("drop", { paths }); }
}

// A fresh context and page on the served app. The test's end checks that
// the page ran under the policy without a violation or an uncaught error.
export async function openPage(t, browser, server, { answers = {}, clock = false } = {}) {
  const context = await browser.newContext({
    locale: "en-GB",
    timezoneId: "Europe/Berlin",
    viewport: { width: 520, height: 760 },
  });
  // Generous: the machine may be busy, and no test measures speed.
  context.setDefaultTimeout(120000);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  if (clock) {
    // Time stands still until the test moves it.
    await page.clock.install({ time: new Date("2024-03-01T12:00:00Z") });
    await page.clock.pauseAt(new Date("2024-03-01T12:00:01Z"));
  }
  await page.addInitScript(fakeShell, { answers });
  t.after(async () => {
    const violations = await page.evaluate(() => window.__stub.violations).catch(() => []);
    await context.close();
    assert.deepEqual(violations, [], "content security policy violations");
    assert.deepEqual(errors, [], "uncaught errors in the page");
  });
  await page.goto(server.url);
  const shell = new Shell(page);
  await page.waitForFunction(() => window.__stub.listening().length === 3);
  return { page, shell };
}

// The results area, one entry per element: its tag, class and text; an
// element with children of its own also lists those.
export function outline(page, selector = "#out") {
  return page.evaluate((sel) => {
    const describe = (el) => {
      const item = { tag: el.tagName.toLowerCase(), cls: el.className, text: el.textContent };
      if (el.children.length) item.parts = [...el.children].map(describe);
      return item;
    };
    return [...document.querySelector(sel).children].map(describe);
  }, selector);
}

export const outText = (page) => page.evaluate(() => document.getElementById("out").textContent);

export async function screenshot(page, name) {
  await mkdir(artifactsDir, { recursive: true });
  const path = join(artifactsDir, `${name}.png`);
  await page.screenshot({ path, fullPage: true });
  return path;
}
