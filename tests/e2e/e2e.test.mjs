// The whole road as a user meets it: the real program in a real window on an
// X display, files dropped on it through XDND, the registry and the License
// Manager stand-ins on loopback. Screenshots of every step land in
// $LUMEK_E2E_SCREENSHOTS.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const env = (name) => {
  const value = process.env[name];
  assert.ok(value, `${name} must be set`);
  return value;
};
const program = env('LUMEK_E2E_PROGRAM');
const dropTool = env('LUMEK_XDND_DROP');
const closeTool = env('LUMEK_CLOSE_WINDOW');
const wordsTool = env('LUMEK_FINGERPRINT_WORDS');
const shots = env('LUMEK_E2E_SCREENSHOTS');

const RATE = 44100;
const SECONDS = 30;
// The window is made taller than its start size so the whole form fits.
const WIDTH = 520;
const HEIGHT = 880;

// Palette colours the checks look for.
const FG = [0xf6, 0xf5, 0xf3];
const FLARE = [0xff, 0x3b, 0x21];
const ACID = [0xd9, 0xff, 0x3f];
// The background of the fields and the kind list (not a palette property).
const FIELD = [0x0e, 0x0e, 0x11];
const RULE = [0x1d, 0x1d, 0x22];

// ---- the recording --------------------------------------------------------

// Thirty seconds of a chord progression with a little noise: music-like enough
// for a fingerprint that survives MP3 encoding.
function makeSamples() {
  const samples = new Float32Array(RATE * SECONDS);
  const chords = [
    [220, 277.18, 329.63],
    [246.94, 311.13, 369.99],
    [196, 246.94, 293.66],
    [174.61, 220, 261.63],
  ];
  let seed = 12345;
  const noise = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32 - 0.5) * 0.02;
  for (let i = 0; i < samples.length; i++) {
    const t = i / RATE;
    const chord = chords[Math.floor(t / 1.5) % chords.length];
    const envelope = 0.6 + 0.4 * Math.sin(2 * Math.PI * 0.5 * t);
    let v = 0;
    for (const f of chord) v += Math.sin(2 * Math.PI * f * t) + 0.3 * Math.sin(4 * Math.PI * f * t);
    samples[i] = (v / 6) * envelope * 0.8 + noise();
  }
  return samples;
}

// 16-bit mono PCM: the file's own samples, so the test knows exactly what the
// program decodes.
function writeWav(file, samples) {
  const pcm = Buffer.alloc(samples.length * 2);
  const decoded = new Float32Array(samples.length);
  for (let i = 0; i < samples.length; i++) {
    const v = Math.max(-32768, Math.min(32767, Math.round(samples[i] * 32767)));
    pcm.writeInt16LE(v, i * 2);
    decoded[i] = v / 32768;
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + pcm.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(pcm.length, 40);
  fs.writeFileSync(file, Buffer.concat([header, pcm]));
  return { pcm, decoded };
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

function audioHash(pcm) {
  const hash = crypto.createHash('sha256').update(`lumek-audio-1 ${RATE} 1\n`);
  const wide = Buffer.alloc((pcm.length / 2) * 4);
  for (let i = 0; i < pcm.length / 2; i++) wide.writeInt32LE(pcm.readInt16LE(i * 2) * 65536, i * 4);
  return hash.update(wide).digest('hex');
}

async function nativeFingerprint(decoded, dir) {
  const file = path.join(dir, 'samples.f32');
  fs.writeFileSync(file, Buffer.from(decoded.buffer));
  const { stdout } = await run(wordsTool, [file, String(RATE)], { maxBuffer: 1 << 24 });
  const words = stdout.trim().split('\n').map(Number);
  const bytes = Buffer.alloc(words.length * 4);
  words.forEach((w, i) => bytes.writeUInt32LE(w, i * 4));
  return bytes.toString('base64');
}

// ---- the services and the window -----------------------------------------------

class LineProcess {
  constructor(command, args, options = {}) {
    this.child = spawn(command, args, { stdio: ['pipe', 'pipe', 'inherit'], ...options });
    this.lines = [];
    this.waiters = [];
    readline.createInterface({ input: this.child.stdout }).on('line', (line) => {
      const value = JSON.parse(line);
      this.lines.push(value);
      for (const w of [...this.waiters]) if (w.match(value)) {
        this.waiters.splice(this.waiters.indexOf(w), 1);
        w.resolve(value);
      }
    });
  }
  next(match, ms = 20000) {
    const found = this.lines.find(match);
    if (found) {
      this.lines.splice(this.lines.indexOf(found), 1);
      return Promise.resolve(found);
    }
    return new Promise((resolve, reject) => {
      const waiter = { match, resolve };
      this.waiters.push(waiter);
      setTimeout(() => {
        if (this.waiters.includes(waiter)) reject(new Error('no such line in time'));
      }, ms);
    });
  }
  async ask(command) {
    this.lines = this.lines.filter((l) => !('ok' in l));
    this.child.stdin.write(`${JSON.stringify(command)}\n`);
    return this.next((l) => 'ok' in l);
  }
}

async function until(what, check, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await sleep(200);
  }
}

async function screenshot(name) {
  fs.mkdirSync(shots, { recursive: true });
  const file = path.join(shots, `${name}.png`);
  await run('import', ['-window', 'root', '-crop', `${WIDTH}x${HEIGHT}+0+0`, '+repage', file]);
  const { stdout } = await run('convert', [file, '-depth', '8', 'rgb:-'], { encoding: 'buffer', maxBuffer: 1 << 26 });
  return { file, rgb: stdout };
}

// The page draws when it has its answers; the screen is read until it shows
// what is expected, or for as long as a loaded machine may need.
async function screenshotUntil(name, predicate, ms = 30000) {
  let last;
  await until(name, async () => predicate((last = await screenshot(name))), ms).catch(() => {});
  return last;
}

const near = (rgb, i, colour, tolerance = 24) =>
  Math.abs(rgb[i] - colour[0]) <= tolerance &&
  Math.abs(rgb[i + 1] - colour[1]) <= tolerance &&
  Math.abs(rgb[i + 2] - colour[2]) <= tolerance;

function countColour(shot, colour, top = 0, bottom = HEIGHT) {
  let n = 0;
  for (let y = top; y < bottom; y++)
    for (let x = 0; x < WIDTH; x++) if (near(shot.rgb, (y * WIDTH + x) * 3, colour)) n++;
  return n;
}

// The wide bars of one colour, from the top: runs of rows (gaps of up to 2
// rows allowed, for the text drawn on them) where most of the row has it.
function bars(shot, colour, tolerance) {
  const found = [];
  for (let y = 0; y < HEIGHT; y++) {
    let n = 0;
    for (let x = 0; x < WIDTH; x++) if (near(shot.rgb, (y * WIDTH + x) * 3, colour, tolerance)) n++;
    if (n <= WIDTH / 2) continue;
    const last = found[found.length - 1];
    if (last && y - last.bottom <= 3) last.bottom = y;
    else found.push({ top: y, bottom: y });
  }
  return found.map((b) => ({ ...b, x: Math.round(WIDTH / 2), y: Math.round((b.top + b.bottom) / 2) }));
}

// The register button is the lowest wide bar in the foreground colour (its
// label, in the background colour, leaves most of each row in the bar's).
function findButton(shot) {
  const bar = bars(shot, FG, 6).pop();
  return bar && bar.bottom - bar.top >= 20 ? bar : null;
}

// The form's fields in their order: the title, the kind list, the terms.
const findFields = (shot) => bars(shot, FIELD, 2).filter((b) => b.bottom - b.top >= 20);

// The share of the pixels of rows top..bottom (inside the card's margins)
// that are near one of the colours.
function share(shot, top, bottom, colours, tolerance) {
  let n = 0;
  let total = 0;
  for (let y = top; y < bottom; y++)
    for (let x = 30; x < WIDTH - 30; x++, total++)
      if (colours.some((c) => near(shot.rgb, (y * WIDTH + x) * 3, c, tolerance))) n++;
  return n / total;
}

// Where the text's bright pixels lie inside a box of the screen: the first
// band of rows holding any (from the top), and the leftmost and rightmost
// column of that band. The arrow of the kind list, in the muted colour, is
// not bright enough to count.
function textBand(shot, top, bottom, left, right) {
  const bright = (x, y) => {
    const i = (y * WIDTH + x) * 3;
    return Math.min(shot.rgb[i], shot.rgb[i + 1], shot.rgb[i + 2]) > 200;
  };
  let band = null;
  for (let y = top; y < bottom; y++) {
    let first = -1, last = -1;
    for (let x = left; x < right; x++) if (bright(x, y)) { if (first < 0) first = x; last = x; }
    if (first < 0) {
      if (band) break;
      continue;
    }
    band ??= { top: y, left: first, right: last };
    band.bottom = y;
    band.left = Math.min(band.left, first);
    band.right = Math.max(band.right, last);
  }
  return band;
}

// The status line sits between the sub text and the drop zone.
const STATUS_TOP = 170;
const STATUS_BOTTOM = 235;

test('a dropped recording is looked up, registered and found again as the same sound', { timeout: 240000 }, async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumek-e2e-'));
  const wavPath = path.join(dir, 'Evening Chords.wav');
  const mp3Path = path.join(dir, 'Evening Chords (radio).mp3');
  const samples = makeSamples();
  const { pcm, decoded } = writeWav(wavPath, samples);
  await run('lame', ['--quiet', '-b', '192', wavPath, mp3Path]);
  const wavBytes = fs.readFileSync(wavPath);
  const expected = {
    file: sha256(wavBytes),
    audio: audioHash(pcm),
    fingerprint: await nativeFingerprint(decoded, dir),
  };

  const services = new LineProcess(process.execPath, [path.join(here, 'test-services.mjs')]);
  t.after(() => services.child.kill());
  const ready = await services.next((l) => l.event === 'ready');

  const app = spawn(program, [ready.registry, ready.license_manager], { stdio: ['ignore', 'inherit', 'inherit'] });
  let exitCode = null;
  const exited = new Promise((resolve) => app.on('exit', (code) => resolve((exitCode = code))));
  t.after(() => exitCode === null && app.kill('SIGKILL'));

  // Polled rather than `--sync`: windows that come and go while the program
  // starts make a single search fail with BadWindow.
  const window = await until('the window', async () => {
    try {
      const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^LUMEK Fingerprint$']);
      return stdout.trim().split('\n')[0];
    } catch {
      return null;
    }
  }, 60000);
  await run('xdotool', ['windowsize', window, String(WIDTH), String(HEIGHT)]);
  // The page is up once its status line shows the ready dot: its script has
  // run, listens for drops and has had our License Manager's answer. (A status
  // request alone proves nothing: another program on this machine may ask.)
  const idle = await until('the page to show it is signed in', async () => {
    const shot = await screenshot('1-idle-signed-in');
    return countColour(shot, ACID, STATUS_TOP, STATUS_BOTTOM) > 10 && shot;
  }, 60000);
  assert.equal(countColour(idle, FLARE, STATUS_TOP, STATUS_BOTTOM), 0, 'a signed-in status line is not red');

  const drop = (file) => run(dropTool, [window, '260', '300', file]);
  const registryRequests = async () => (await services.ask({ op: 'registry-requests' })).requests;
  const matchesAfter = async (count) =>
    until('the lookup to finish', async () => {
      const requests = await registryRequests();
      return requests.filter((r) => r.path === '/match').length >= count && requests;
    }, 60000);

  await t.test('1. a WAV nobody has registered', async () => {
    await drop(wavPath);
    const requests = await matchesAfter(1);
    assert.deepEqual(
      requests.map((r) => `${r.method} ${r.path}`),
      [`GET /verify/${expected.audio}`, `GET /verify/${expected.file}`, 'POST /match'],
    );
    assert.deepEqual(JSON.parse(requests[2].body), { fingerprint: expected.fingerprint });
    const shot = await screenshotUntil('2-unregistered-with-form', (s) => findButton(s));
    assert.ok(findButton(shot), 'the register form is offered');
  });

  await t.test('1b. the kind list opens in the page\'s colours', async () => {
    const closed = await screenshot('2b-kind-list-closed');
    const fields = findFields(closed);
    assert.ok(fields.length >= 2, `the title field and the kind list are on screen (${fields.length} fields)`);
    const list = fields[1];
    // Under the list lie the AI-training choices on the page's background;
    // the open list, a popup of GTK's over the window, covers them with its
    // rows in the colours of the page's fields and rules (GTK's own themes
    // would draw it white, or dark grey).
    const top = list.bottom + 4;
    const bottom = list.bottom + 100;
    const inFieldColours = (s) => share(s, top, bottom, [FIELD, RULE], 4);
    assert.ok(inFieldColours(closed) < 0.3, `closed, the page shows under the list (${inFieldColours(closed)})`);
    await run('xdotool', ['mousemove', '--window', window, String(list.x), String(list.y), 'click', '1']);
    const open = await screenshotUntil('2c-kind-list-open', (s) => inFieldColours(s) > 0.6);
    // Closed again before anything is judged, so that the steps after this
    // one find the form as it was.
    await run('xdotool', ['key', 'Escape']);
    const shut = await screenshotUntil('2d-kind-list-closed-again', (s) => inFieldColours(s) < 0.3);
    assert.ok(inFieldColours(open) > 0.6, `the open list is drawn in the fields' colours (${inFieldColours(open)})`);
    assert.ok(inFieldColours(shut) < 0.3, 'Escape closes the list');
    // Its first row, "track", is drawn as the closed list draws the chosen
    // "track": in the same face at the same size (the same width of ink) and
    // with the same inset (it starts in the same column).
    const chosen = textBand(closed, list.top, list.bottom, 0, WIDTH - 60);
    const row = textBand(open, list.bottom + 2, list.bottom + 40, 0, WIDTH - 60);
    assert.ok(chosen && row, 'text in the closed list and in the open list\'s first row');
    const width = (band) => band.right - band.left + 1;
    assert.ok(Math.abs(row.left - chosen.left) <= 1,
      `the row's text starts where the closed list's does (${row.left} and ${chosen.left})`);
    assert.ok(Math.abs(width(row) - width(chosen)) <= 1,
      `"track" is as wide open as closed, so in the same face and size (${width(row)} and ${width(chosen)} px)`);
  });

  await t.test('2. registering it through the form', async () => {
    const shot = await screenshot('3-before-register');
    const button = findButton(shot);
    assert.ok(button);
    await run('xdotool', ['mousemove', '--window', window, String(button.x), String(button.y), 'click', '1']);
    const attest = await services.next((l) => l.event === 'license-manager-request' && l.request?.op === 'attest');
    assert.deepEqual(attest.request, {
      fingerprint: expected.fingerprint,
      from: 'LUMEK Fingerprint',
      kind: 'track',
      op: 'attest',
      path: wavPath,
      reservation: { policy: null, train_ai: 'n' },
      title: 'Evening Chords',
    });
    const after = await screenshotUntil('4-registered', (s) => !findButton(s));
    assert.equal(findButton(after), null, 'the button is gone once registered');
  });

  await t.test('3. the same sound as an MP3 is found as this recording', async () => {
    await drop(mp3Path);
    const requests = await matchesAfter(2);
    const lookup = requests.slice(3);
    assert.deepEqual(
      lookup.map((r) => `${r.method} ${r.path}`),
      [`GET /verify/${sha256(fs.readFileSync(mp3Path))}`, 'POST /match'],
      'an MP3 has no audio hash: only its file hash and the in-page fingerprint go out',
    );
    const { fingerprint } = JSON.parse(lookup[1].body);
    assert.ok(fingerprint.length >= 128, 'the page fingerprinted the MP3');
    // What the registry answered that lookup: the registration, by its sound.
    const reply = await fetch(`${ready.registry}/match`, { method: 'POST', body: lookup[1].body });
    const { matches } = await reply.json();
    assert.equal(matches.length, 1);
    assert.equal(JSON.parse(matches[0].statement).title, 'Evening Chords');
    const shown = (s) => countColour(s, ACID, STATUS_BOTTOM, HEIGHT) > 50;
    const shot = await screenshotUntil('5-mp3-found-as-recording', shown);
    assert.ok(shown(shot), 'a checked signature and an AI-training answer are shown');
  });

  await t.test('4. the License Manager stops', async () => {
    await services.ask({ op: 'stop-license-manager' });
    // One poll of 5 s, and the failed connection answers at once.
    await until('the status line to turn red', async () => {
      const shot = await screenshot('6-license-manager-stopped');
      return countColour(shot, FLARE, STATUS_TOP, STATUS_BOTTOM) > 20;
    }, 9000);
  });

  await run(closeTool, [window]);
  assert.equal(await exited, 0);
});
