'use strict';
// Serves the built page tree (public/) for GET and HEAD. Paths are decoded,
// normalised and confined to the tree; "/" and unknown page routes map to
// index.html only for the root. Every answer carries the page's
// Content-Security-Policy (lib/csp.js); an HTML document's policy names the
// hashes of its own inline scripts.

const fs = require('node:fs');
const path = require('node:path');
const { pagePolicy, inlineScriptHashes, releaseFeedOrigin } = require('./csp');
const { desktopEndpoints, frameOrigin } = require('./desktop/endpoints');

const MIME = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.json': 'application/json; charset=utf-8', '.map': 'application/json',
  '.png': 'image/png', '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg', '.gif': 'image/gif', '.webp': 'image/webp',
  '.svg': 'image/svg+xml', '.ico': 'image/x-icon', '.woff': 'font/woff', '.woff2': 'font/woff2', '.ttf': 'font/ttf',
  '.otf': 'font/otf', '.wasm': 'application/wasm', '.txt': 'text/plain; charset=utf-8', '.mp4': 'video/mp4',
  '.webm': 'video/webm', '.mp3': 'audio/mpeg', '.wav': 'audio/wav',
};

function mimeFor(file) {
  return MIME[path.extname(file).toLowerCase()] || 'application/octet-stream';
}

// file -> { key, hashes } of the last HTML read: the hashes of its inline scripts.
const scriptHashCache = new Map();

async function htmlScriptHashes(file, st) {
  const key = `${st.mtimeMs}:${st.size}`;
  const known = scriptHashCache.get(file);
  if (known && known.key === key) return known.hashes;
  const hashes = inlineScriptHashes(await fs.promises.readFile(file, 'utf8'));
  scriptHashCache.set(file, { key, hashes });
  return hashes;
}

async function serveStatic(req, res, ctx) {
  let pathname;
  try {
    pathname = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
  } catch {
    return false;
  }
  if (pathname.includes('\0')) return false;
  if (pathname === '/' || pathname === '') pathname = '/index.html';
  const root = ctx.publicDir;
  const file = path.resolve(root, '.' + path.posix.normalize(pathname));
  if (file !== root && !file.startsWith(root + path.sep)) return false;
  let st;
  try {
    st = await fs.promises.stat(file);
  } catch {
    return false;
  }
  if (!st.isFile()) return false;
  const type = mimeFor(file);
  let scriptHashes = [];
  if (type.startsWith('text/html')) {
    try { scriptHashes = await htmlScriptHashes(file, st); } catch { return false; }
  }
  const host = String(req.headers.host || `127.0.0.1:${ctx.port}`).toLowerCase();
  const headers = {
    'Content-Type': type,
    'Content-Length': st.size,
    'Cache-Control': 'no-cache',
    'X-Content-Type-Options': 'nosniff',
    'Content-Security-Policy': pagePolicy({ host, scriptHashes, feedOrigin: await releaseFeedOrigin(), frameOrigins: [frameOrigin(desktopEndpoints(ctx))].filter(Boolean) }),
  };
  res.writeHead(200, headers);
  if (req.method === 'HEAD') { res.end(); return true; }
  fs.createReadStream(file).on('error', () => res.destroy()).pipe(res);
  return true;
}

module.exports = { serveStatic, mimeFor };
