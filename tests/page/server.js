// A small static server for app/, sending the page under the same content
// security policy as the shell: a fresh style nonce on every serve and the
// hash of the page's inline module script.
import { createServer } from "node:http";
import { createHash, randomBytes } from "node:crypto";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, sep } from "node:path";

const NONCE_PLACEHOLDER = "LUMEK_STYLE_NONCE";
const IPC_ORIGIN = "http://ipc.localhost";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".wasm": "application/wasm",
  ".ttf": "font/ttf",
  ".txt": "text/plain; charset=utf-8",
};

// Every byte between the ">" of the module script's start tag and its
// "</script", exactly as stored.
export function inlineScriptHash(html) {
  const start = html.indexOf('<script type="module">');
  if (start < 0) throw new Error("the page has no inline module script");
  const from = start + '<script type="module">'.length;
  const to = html.indexOf("</script", from);
  const digest = createHash("sha256").update(html.slice(from, to), "utf8").digest("base64");
  return `'sha256-${digest}'`;
}

export function policy(nonce, scriptHash) {
  return [
    "default-src 'self'",
    `style-src 'self' 'unsafe-inline' 'nonce-${nonce}'`,
    `script-src 'self' 'wasm-unsafe-eval' ${scriptHash}`,
    `connect-src 'self' ipc: ${IPC_ORIGIN}`,
  ].join("; ");
}

// files: a map from address ("/lumek-fingerprint.wasm") to a path on disk,
// consulted before appDir; hidden: addresses answered with 404 whatever exists.
export async function startServer({ appDir, files = {}, hidden = [] }) {
  const requests = [];
  const server = createServer(async (req, res) => {
    const address = decodeURIComponent(new URL(req.url, "http://x").pathname);
    requests.push(address);
    const key = address === "/" ? "/index.html" : address;
    const onDisk = files[key] ?? normalize(join(appDir, key));
    if (hidden.includes(key) || (!files[key] && !onDisk.startsWith(normalize(appDir) + sep))) {
      res.writeHead(404).end();
      return;
    }
    let body;
    try {
      body = await readFile(onDisk);
    } catch {
      res.writeHead(404).end();
      return;
    }
    const headers = { "content-type": TYPES[extname(key)] ?? "application/octet-stream", "cache-control": "no-store" };
    if (key === "/index.html") {
      const html = body.toString("utf8");
      const nonce = randomBytes(16).toString("base64");
      headers["content-security-policy"] = policy(nonce, inlineScriptHash(html));
      body = Buffer.from(html.replaceAll(`nonce="${NONCE_PLACEHOLDER}"`, `nonce="${nonce}"`), "utf8");
    }
    res.writeHead(200, headers).end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    requests,
    close: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}
