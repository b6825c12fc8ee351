// Audio files made by the tests: a WAV written here from known samples, and
// the same sound encoded by sox as MP3 and OGG Vorbis.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const RATE = 44100;

// A tune of short notes, a different voice on each channel, so that the
// fingerprint's words vary from frame to frame.
export function tune(seconds, rate = RATE) {
  const n = Math.round(seconds * rate);
  const left = new Int16Array(n);
  const right = new Int16Array(n);
  let seed = 20240301;
  const random = () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return seed / 2 ** 32;
  };
  const noteLength = Math.round(rate / 4);
  let f = 220;
  for (let i = 0; i < n; i++) {
    const within = i % noteLength;
    if (within === 0) f = 220 * 2 ** (Math.floor(random() * 24) / 12);
    const envelope = Math.min(1, within / 200, (noteLength - within) / 200);
    const t = i / rate;
    const l = 0.35 * Math.sin(2 * Math.PI * f * t) + 0.15 * Math.sin(4 * Math.PI * f * t);
    const r = 0.3 * Math.sin(3 * Math.PI * f * t) + 0.1 * Math.sin(2 * Math.PI * 0.5 * f * t);
    left[i] = Math.round(l * envelope * 32767);
    right[i] = Math.round(r * envelope * 32767);
  }
  return [left, right];
}

export function wavBytes(channels, rate = RATE) {
  const frames = channels[0].length;
  const data = frames * channels.length * 2;
  const b = Buffer.alloc(44 + data);
  b.write("RIFF", 0, "ascii");
  b.writeUInt32LE(36 + data, 4);
  b.write("WAVEfmt ", 8, "ascii");
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(channels.length, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * channels.length * 2, 28);
  b.writeUInt16LE(channels.length * 2, 32);
  b.writeUInt16LE(16, 34);
  b.write("data", 36, "ascii");
  b.writeUInt32LE(data, 40);
  for (let i = 0, at = 44; i < frames; i++) {
    for (const channel of channels) {
      b.writeInt16LE(channel[i], at);
      at += 2;
    }
  }
  return b;
}

// Files in a fresh folder: name -> { path, bytes }.
export function makeFiles(seconds) {
  const dir = mkdtempSync(join(tmpdir(), "lumek-page-audio-"));
  const files = {};
  const add = (name) => { const path = join(dir, name); files[name] = { path, bytes: readFileSync(path) }; };
  writeFileSync(join(dir, "tune.wav"), wavBytes(tune(seconds)));
  add("tune.wav");
  execFileSync("sox", [join(dir, "tune.wav"), "-C", "192", join(dir, "tune.mp3")]);
  add("tune.mp3");
  execFileSync("sox", [join(dir, "tune.wav"), "-C", "6", join(dir, "tune.ogg")]);
  add("tune.ogg");
  writeFileSync(join(dir, "short.wav"), wavBytes(tune(3)));
  add("short.wav");
  return { files, remove: () => rmSync(dir, { recursive: true, force: true }) };
}
