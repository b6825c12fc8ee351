// Deterministic test sounds that behave like recordings rather than like
// test tones: notes with harmonics, vibrato and decay, broadband noise shaped
// by resonances and rhythm, and a loud mix that clips. Each is a pure
// function of its seed, rate and length, so Node and a native run can be fed
// the very same float samples.

// mulberry32: a small, fast, well-mixed 32-bit generator.
export function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const semitone = (n) => 440 * 2 ** ((n - 69) / 12);

// A melody of notes (0.25 s to 0.75 s each) over a held chord, each note with
// six harmonics, a little vibrato and an exponential decay.
export function melody(seed, rate, count) {
  const next = random(seed);
  const out = new Float32Array(count);
  const chord = [48, 52, 55].map((n) => n + Math.floor(next() * 12));
  let start = 0;
  while (start < count) {
    const length = Math.floor(rate * (0.25 + next() * 0.5));
    const note = semitone(60 + Math.floor(next() * 24));
    const vibrato = 4 + next() * 2;
    for (let i = start; i < Math.min(count, start + length); i++) {
      const t = i / rate;
      const local = (i - start) / rate;
      const bend = 1 + 0.003 * Math.sin(2 * Math.PI * vibrato * t);
      let value = 0;
      for (let h = 1; h <= 6; h++) value += Math.sin(2 * Math.PI * note * h * bend * t) / (h * h);
      value *= 0.35 * Math.exp(-3 * local);
      for (const n of chord) value += 0.06 * Math.sin(2 * Math.PI * semitone(n) * t);
      out[i] = value;
    }
    start += length;
  }
  return out;
}

// Noise through two moving resonances, gated by syllable-like swells: a
// stand-in for speech or a noisy instrument.
export function voice(seed, rate, count) {
  const next = random(seed);
  const out = new Float32Array(count);
  const resonators = [
    { y1: 0, y2: 0, base: 500 + next() * 300 },
    { y1: 0, y2: 0, base: 1400 + next() * 800 },
  ];
  for (let i = 0; i < count; i++) {
    const t = i / rate;
    const noise = next() * 2 - 1;
    let value = 0;
    for (const [k, r] of resonators.entries()) {
      const f = r.base * (1 + 0.3 * Math.sin(2 * Math.PI * (0.7 + k * 0.4) * t));
      const radius = 0.995;
      const y = noise * 0.02 + 2 * radius * Math.cos((2 * Math.PI * f) / rate) * r.y1 - radius * radius * r.y2;
      r.y2 = r.y1;
      r.y1 = y;
      value += y;
    }
    const swell = Math.max(0, Math.sin(2 * Math.PI * 3.3 * t)) ** 2;
    out[i] = 0.5 * value * swell;
  }
  return out;
}

// Drums and bass under the melody, mixed hot enough that the peaks clip.
export function loudMix(seed, rate, count) {
  const next = random(seed);
  const tune = melody(seed + 1, rate, count);
  const out = new Float32Array(count);
  const beat = Math.floor(rate * 0.5);
  for (let i = 0; i < count; i++) {
    const t = i / rate;
    const sinceBeat = (i % beat) / rate;
    const kick = Math.sin(2 * Math.PI * (60 + 90 * Math.exp(-30 * sinceBeat)) * sinceBeat) * Math.exp(-8 * sinceBeat);
    const hat = (next() * 2 - 1) * Math.exp(-60 * (((i + beat / 2) % beat) / rate));
    const bass = 0.5 * Math.sin(2 * Math.PI * 55 * t);
    out[i] = 1.6 * (tune[i] + 0.8 * kick + 0.3 * hat + bass * 0.4);
  }
  return out;
}

export const kinds = { melody, voice, loudMix };
