// Answers of the commands as the native side gives them, made small.

export const FILE_HASH = "f1".repeat(32);
export const AUDIO_HASH = "a0".repeat(32);
// 24 words: the smallest fingerprint that counts.
export const FINGERPRINT = Buffer.alloc(96, 7).toString("base64");

export function record(overrides = {}) {
  return {
    path: "/home/ann/Music/song.wav",
    name: "song.wav",
    bytes: 1234,
    file_sha256: FILE_HASH,
    audio_sha256: AUDIO_HASH,
    fingerprint: FINGERPRINT,
    iscc: null,
    seconds: 61,
    ...overrides,
  };
}

// 2023-11-14 23:13:20 in Berlin, where the tests' browser lives.
export const T0 = 1700000000000;
export const DAY = 86400000;

export function attestation({ id = "att-1", holds = true, match, ...statement } = {}) {
  const s = { handle: "ann", title: "Song", kind: "track", attested_at: T0, via: "account",
    reservation: { train_ai: "n", policy: null }, ...statement };
  for (const key of Object.keys(s)) if (s[key] === undefined) delete s[key];
  const a = { id, statement: JSON.stringify(s), signature: "c2ln", public_key: "a2V5", holds, s };
  if (match) a.match = match;
  return a;
}

export const lookupResult = (exact = [], recording = [], iscc = null) => ({ exact, iscc, recording });

export const SIGNED_IN = { running: true, enrolled: true, handle: "me", account: "me@example.org" };
