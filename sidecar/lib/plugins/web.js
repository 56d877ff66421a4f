'use strict';
// Serves a plug-in's web folder at /plugins/<id>/web/<path>. Every answer
// carries a policy that sandboxes it (scripts only, an opaque origin: no
// cookies, storage or DOM of the page) and lets it load nothing but its own
// inline scripts (by hash) and its own folder's files; it may connect to
// nothing, so everything it does goes through the page's message bridge.

const fs = require('node:fs');
const { inlineScriptHashes } = require('../csp');
const { mimeFor } = require('../static');
const { safeEntry } = require('./manifest');

function framePolicy(scriptHashes = []) {
  return [
    'sandbox allow-scripts',
    "default-src 'none'",
    `script-src 'self'${scriptHashes.map((h) => ` ${h}`).join('')}`,
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: blob:",
    "font-src 'self' data:",
    "media-src 'self' data: blob:",
    "connect-src 'none'",
    "form-action 'none'",
    "base-uri 'none'",
    "frame-ancestors 'self'",
  ].join('; ');
}

// The checked relative path of a raw (still encoded) rest of the URL, or
// null. Encoded slashes, backslashes and dots are refused before decoding.
function webPath(raw) {
  if (typeof raw !== 'string' || /%(2f|5c|2e)/i.test(raw) || raw.includes('\\')) return null;
  let rel;
  try {
    rel = decodeURIComponent(raw);
  } catch {
    return null;
  }
  return safeEntry(rel) ? rel : null;
}

function notFound(res) {
  res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8', 'X-Content-Type-Options': 'nosniff' });
  res.end('not found');
}

async function serveWebFile(host, req, res, pluginId, raw) {
  const rel = webPath(raw);
  const file = rel && host.webFile(pluginId, rel);
  const st = file ? await fs.promises.stat(file).catch(() => null) : null;
  if (!st || !st.isFile()) { notFound(res); return; }
  const type = mimeFor(file);
  const hashes = type.startsWith('text/html') ? inlineScriptHashes(await fs.promises.readFile(file, 'utf8')) : [];
  host.noteServed(pluginId, rel);
  res.writeHead(200, {
    'Content-Type': type,
    'Content-Length': st.size,
    'Cache-Control': 'no-store',
    'X-Content-Type-Options': 'nosniff',
    'Referrer-Policy': 'no-referrer',
    'Content-Security-Policy': framePolicy(hashes),
  });
  if (req.method === 'HEAD') { res.end(); return; }
  fs.createReadStream(file).on('error', () => res.destroy()).pipe(res);
}

module.exports = { serveWebFile, framePolicy, webPath };
