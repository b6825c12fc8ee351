// The register section: note or form, the prefilled fields, the licensing
// terms check, and the states of the button and the result line.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage, outline, serveApp } from "./harness.js";
import { DAY, FINGERPRINT, SIGNED_IN, T0, attestation, lookupResult, record } from "./fixtures.js";

let browser, server;
before(async () => { [browser, server] = await Promise.all([launchBrowser(), serveApp()]); });
after(async () => { await browser?.close(); await server?.close(); });

// The register section is what stands before the codes' label.
const section = async (page) => {
  const items = await outline(page);
  return items[items.length - 3];
};

async function drawForm(t, { rec = record(), found = lookupResult(), register = { manual: true }, manager = { value: SIGNED_IN } } = {}) {
  const { page, shell } = await openPage(t, browser, server, { answers: {
    manager, inspect: { value: rec }, read_audio: { error: "not here" }, lookup: { value: found }, register } });
  if (manager.value) await page.waitForFunction(() => document.getElementById("lm").className !== "lm");
  await shell.drop(rec.path);
  await page.waitForSelector("#out .codes");
  return { page, shell };
}

const fields = (page) => page.evaluate(() => {
  const [title, terms] = document.querySelectorAll("#out input[type=text]");
  const result = document.querySelector("#out .done, #out .err");
  const button = document.querySelector("#out button");
  return {
    title: title.value, kind: document.querySelector("#out select").value,
    train: document.querySelector("#out input[name=train]:checked").value, terms: terms.value,
    result: [result.className, result.textContent], button: button ? (button.disabled ? "disabled" : "enabled") : "gone",
  };
});

describe("choice of the section", () => {
  for (const [name, manager, note] of [
    ["before the first status answer", { manual: true },
      "To register ownership, install and open LUMEK License Manager on this computer and sign in: it holds the key that signs your claim. Until then, Fingerprint looks up and verifies only."],
    ["License Manager not running", { value: { running: false, error: "refused" } },
      "To register ownership, install and open LUMEK License Manager on this computer and sign in: it holds the key that signs your claim. Until then, Fingerprint looks up and verifies only."],
    ["running, not signed in", { value: { running: true, enrolled: false } },
      "To register ownership, sign in to LUMEK License Manager on this computer: it holds the key that signs your claim."],
  ]) {
    test(`${name}: a note instead of the form`, async (t) => {
      const { page } = await drawForm(t, { manager });
      const shown = await section(page);
      assert.deepEqual(shown.parts.map((p) => [p.tag, p.cls, p.text]),
        [["div", "label", "Register as yours"], ["p", "note", note]]);
    });
  }

  test("signed in: the form, in its order, inside one div without a class", async (t) => {
    const { page } = await drawForm(t);
    const shown = await section(page);
    assert.equal(shown.cls, "");
    assert.deepEqual(shown.parts.map((p) => [p.tag, p.cls, p.text]), [
      ["div", "label", "Register as yours"], ["input", "", ""], ["select", "", "trackstemsamplelooprackmidiother"],
      ["fieldset", "", "AI trainingReserve it from AI trainingA text-and-data-mining reservation any AI developer can find by the sound itself.Allow AI training"],
      ["button", "", "Register as mine"], ["div", "done", ""],
    ]);
    const details = await page.evaluate(() => {
      const [title, terms] = document.querySelectorAll("#out input[type=text]");
      const options = [...document.querySelectorAll("#out option")].map((o) => [o.value, o.textContent, o.selected]);
      const choices = [...document.querySelectorAll("#out fieldset label")].map((l) => {
        const radio = l.querySelector("input");
        return [radio.type, radio.name, radio.value, radio.checked, l.querySelector("span").textContent];
      });
      return { title: [title.placeholder, title.maxLength], terms: terms.placeholder,
        inFieldset: terms.parentElement.tagName, options, choices,
        small: document.querySelector("#out fieldset label span small").textContent };
    });
    assert.deepEqual(details, {
      title: ["Title", 200],
      terms: "Licensing terms (optional): https://…",
      inFieldset: "FIELDSET",
      options: ["track", "stem", "sample", "loop", "rack", "midi", "other"].map((k, i) => [k, k, i === 0]),
      choices: [
        ["radio", "train", "n", true, "Reserve it from AI trainingA text-and-data-mining reservation any AI developer can find by the sound itself."],
        ["radio", "train", "y", false, "Allow AI training"],
      ],
      small: "A text-and-data-mining reservation any AI developer can find by the sound itself.",
    });
  });
});

describe("title", () => {
  for (const [name, title] of [
    ["song.mp3", "song"], ["take.final.wav", "take.final"], ["noextension", "noextension"],
    ["ends in a dot.", "ends in a dot."], [".wav", ""],
  ]) {
    test(`the name "${name}" gives the title "${title}"`, async (t) => {
      const { page } = await drawForm(t, { rec: record({ name }) });
      assert.equal((await fields(page)).title, title);
    });
  }

  test("a prefilled title over 200 characters stays whole; typing cannot lengthen it past 200", async (t) => {
    const long = "x".repeat(250);
    const { page } = await drawForm(t, { rec: record({ name: `${long}.wav` }) });
    const title = page.locator("#out input[type=text]").first();
    assert.equal(await title.inputValue(), long);
    await title.press("End");
    await page.keyboard.type("abc");
    assert.equal(await title.inputValue(), long, "no character is added to a title over the limit");
    for (let i = 0; i < 52; i++) await page.keyboard.press("Backspace");
    await page.keyboard.type("abcdef");
    assert.equal(await title.inputValue(), "x".repeat(198) + "ab");
  });
});

describe("registering", () => {
  const terms = [
    ["no terms", "", null],
    ["terms made of blanks are sent as null", "   \t ", null],
    ["an https address loses its blanks", "  https://ann.example/terms  ", "https://ann.example/terms"],
    ["\"https://\" alone is sent as it is", "https://", "https://"],
  ];
  for (const [name, typed, policy] of terms) {
    test(`${name}`, async (t) => {
      const { page, shell } = await drawForm(t);
      await page.fill("#out fieldset input[type=text]", typed);
      await page.click("#out button");
      const register = await shell.waitForCall("register");
      assert.equal(register.json, JSON.stringify({ path: "/home/ann/Music/song.wav", title: "song", kind: "track",
        fingerprint: FINGERPRINT, reservation: { train_ai: "n", policy } }));
    });
  }

  for (const typed of ["http://ann.example/terms", "HTTPS://ANN.EXAMPLE/TERMS", "ann.example", " ftp://x"]) {
    test(`terms "${typed}" are refused in the page and nothing is sent`, async (t) => {
      const { page, shell } = await drawForm(t);
      await page.fill("#out fieldset input[type=text]", typed);
      await page.click("#out button");
      assert.deepEqual((await fields(page)).result, ["err", "Licensing terms are an https:// address."]);
      assert.equal((await fields(page)).button, "enabled");
      // Mended terms go out on the next click.
      await page.fill("#out fieldset input[type=text]", "https://ann.example/terms");
      await page.click("#out button");
      const register = await shell.waitForCall("register");
      assert.equal(register.args.reservation.policy, "https://ann.example/terms");
      assert.equal((await shell.calls("register")).length, 1);
    });
  }

  test("the fields go out as they stand: an untrimmed title, the chosen kind and choice, a null fingerprint", async (t) => {
    const rec = record({ path: "/music/take.ogg", name: "take.ogg", fingerprint: null, audio_sha256: null });
    const { page, shell } = await drawForm(t, { rec });
    await page.fill("#out input[type=text] >> nth=0", "  My take  ");
    await page.selectOption("#out select", "rack");
    await page.check("#out input[value=y]");
    await page.click("#out button");
    const register = await shell.waitForCall("register");
    assert.equal(register.json, JSON.stringify({ path: "/music/take.ogg", title: "  My take  ", kind: "rack",
      fingerprint: null, reservation: { train_ai: "y", policy: null } }));
  });

  test("waiting, then success: the button goes and the fields stay", async (t) => {
    const { page, shell } = await drawForm(t);
    await page.selectOption("#out select", "loop");
    await page.click("#out button");
    const register = await shell.waitForCall("register");
    assert.deepEqual((await fields(page)).result, ["done", "Waiting for you to approve it in LUMEK License Manager…"]);
    assert.equal((await fields(page)).button, "disabled");
    await shell.settle(register, { value: { id: "att_01HV", verify: "https://lumek.example/v/att_01HV", extra: 1 } });
    await page.waitForSelector("#out button", { state: "detached" });
    assert.deepEqual(await fields(page), { title: "song", kind: "loop", train: "n", terms: "",
      result: ["done", "Registered · att_01HV\nAnyone can check it: https://lumek.example/v/att_01HV"], button: "gone" });
  });

  test("a success without an attestation still removes the button", async (t) => {
    const { page } = await drawForm(t, { register: { value: null } });
    await page.click("#out button");
    await page.waitForSelector("#out button", { state: "detached" });
    assert.deepEqual((await fields(page)).result, ["done", "Registered"]);
  });

  test("a failure shows the error text unchanged and the form can be sent again as changed", async (t) => {
    const text = "LUMEK License Manager refused: the user declined\n(request 7)";
    const { page, shell } = await drawForm(t, { register: [{ error: text }, { manual: true }] });
    await page.fill("#out fieldset input[type=text]", "https://ann.example/terms");
    await page.click("#out button");
    await page.waitForSelector("#out .err");
    assert.deepEqual(await fields(page), { title: "song", kind: "track", train: "n",
      terms: "https://ann.example/terms", result: ["err", text], button: "enabled" });
    await page.fill("#out input[type=text] >> nth=0", "Song, again");
    await page.click("#out button");
    const second = await shell.waitForCall("register", 2);
    assert.equal(second.args.title, "Song, again");
    assert.deepEqual((await fields(page)).result, ["done", "Waiting for you to approve it in LUMEK License Manager…"]);
  });
});

describe("warning", () => {
  const early = attestation({ handle: "ann", attested_at: T0 });
  const later = attestation({ handle: "bob", attested_at: T0 + DAY });
  for (const [name, found, warning] of [
    ["no owner of record: no warning", lookupResult(), null],
    ["names the owner of record by the merged order", lookupResult([later], [early]),
      "Already registered by @ann (14/11/2023). Registering adds your claim after theirs, in its history."],
    ["an owner without a handle is another account", lookupResult([{ ...early, s: { ...early.s, handle: null } }]),
      "Already registered by another account (14/11/2023). Registering adds your claim after theirs, in its history."],
    ["an owner whose statement did not parse", lookupResult([{ ...early, s: null }]),
      "Already registered by another account (date unknown). Registering adds your claim after theirs, in its history."],
  ]) {
    test(name, async (t) => {
      const { page } = await drawForm(t, { found });
      const warn = (await section(page)).parts.filter((p) => p.cls === "warn").map((p) => p.text);
      assert.deepEqual(warn, warning ? [warning] : []);
    });
  }
});

describe("accessible names", () => {
  // What assistive technology is given for the form, read from the browser's
  // accessibility tree: each field by its role and the name it is announced by.
  test("every field of the form is found by its role and its name", async (t) => {
    const { page } = await drawForm(t);
    const fields = [
      ["textbox", "Title", (f) => f.inputValue(), "song"],
      ["combobox", "Kind", (f) => f.inputValue(), "track"],
      ["group", "AI training", (f) => f.evaluate((el) => el.tagName), "FIELDSET"],
      ["radio", "Reserve it from AI training A text-and-data-mining reservation any AI developer can find by the sound itself.",
        (f) => f.isChecked(), true],
      ["radio", "Allow AI training", (f) => f.isChecked(), false],
      ["textbox", "Licensing terms (optional)", (f) => f.getAttribute("placeholder"), "Licensing terms (optional): https://…"],
      ["button", "Register as mine", (f) => f.isEnabled(), true],
    ];
    for (const [role, name, read, expected] of fields) {
      const field = page.getByRole(role, { name, exact: true });
      assert.equal(await field.count(), 1, `one ${role} named "${name}"`);
      assert.equal(await read(field), expected, `${role} "${name}" is the field it names`);
    }
    // The tree as a whole: nothing in the form is left without a name.
    const form = page.locator("#out > div").filter({ has: page.locator("button") });
    assert.equal(await form.ariaSnapshot(), [
      '- text: Register as yours',
      '- textbox "Title": song',
      '- combobox "Kind":',
      '  - option "track" [selected]',
      '  - option "stem"',
      '  - option "sample"',
      '  - option "loop"',
      '  - option "rack"',
      '  - option "midi"',
      '  - option "other"',
      '- group "AI training":',
      '  - text: AI training',
      '  - radio "Reserve it from AI training A text-and-data-mining reservation any AI developer can find by the sound itself." [checked]',
      '  - text: Reserve it from AI training A text-and-data-mining reservation any AI developer can find by the sound itself.',
      '  - radio "Allow AI training"',
      '  - text: Allow AI training',
      '  - textbox "Licensing terms (optional)":',
      '    - /placeholder: "Licensing terms (optional): https://…"',
      '- button "Register as mine"',
    ].join("\n"));
  });
});
