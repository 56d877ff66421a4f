'use strict';
// Media from other sites through the sidecar, for the page's players and
// viewers: GET /api/proxy?url=<http(s) address>.
// Only public internet hosts are reached (lib/outside-fetch.js: loopback,
// private, link-local and other reserved addresses are refused, redirects
// are checked hop by hop); the answer is capped in size and time; its type
// comes from the address's extension, never from the remote server, and it
// is never a document that could run script in the sidecar's origin.

const path = require('node:path');
const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');
const { fetchOutside } = require('../outside-fetch');
const { TYPES } = require('../mime');
const { SANDBOX_CSP } = require('../links/preview');

const MAX_BYTES = 512 * 1024 * 1024;
const TIMEOUT_MS = 120_000;
const PASSED_STATUS = new Set([200, 206, 416]);

function typeOfAddress(href) {
  let pathname = '';
  try { pathname = new URL(href).pathname; } catch { pathname = ''; }
  return TYPES[path.extname(pathname).toLowerCase()] || null;
}

function failureOf(err) {
  if (err && err.code === 'refused-address') return new HttpError(403, err.message, HTTP_ERROR_CODES.REFUSED_ADDRESS);
  if (err && err.code === 'bad-address') return new HttpError(400, err.message, HTTP_ERROR_CODES.BAD_REQUEST);
  if (err && (err.name === 'TimeoutError' || err.name === 'AbortError')) return new HttpError(504, 'the site took too long', HTTP_ERROR_CODES.UPSTREAM_FAILED);
  return new HttpError(502, err && err.code === 'too-many-redirects' ? 'too many redirects' : 'the site could not be reached', HTTP_ERROR_CODES.UPSTREAM_FAILED);
}

// Answers `res` with the media at `address`. `fetchOptions` (tests only)
// hand in a lookup stand-in and allowed addresses.
async function proxyMedia(req, res, address, { fetchOptions = {}, maxBytes = MAX_BYTES, timeoutMs = TIMEOUT_MS } = {}) {
  const raw = String(address || '').trim();
  if (!/^https?:\/\//i.test(raw)) throw new HttpError(400, 'only http(s) addresses are fetched', HTTP_ERROR_CODES.BAD_REQUEST);
  const range = /^bytes=\d*-\d*$/.test(String(req.headers.range || '')) ? req.headers.range : null;
  let upstream;
  try {
    upstream = await fetchOutside(raw, { timeoutMs, ...fetchOptions, range });
  } catch (err) {
    throw failureOf(err);
  }
  const { status, headers, body } = upstream;
  if (!PASSED_STATUS.has(status)) {
    body.resume();
    throw new HttpError(502, `the site answered ${status}`, HTTP_ERROR_CODES.UPSTREAM_FAILED);
  }
  const length = Number(headers['content-length']);
  if (Number.isFinite(length) && length > maxBytes) {
    body.destroy();
    throw new HttpError(413, 'the media is too large', HTTP_ERROR_CODES.TOO_LARGE);
  }
  const type = typeOfAddress(upstream.url) || typeOfAddress(raw);
  const out = {
    'Content-Type': type || 'application/octet-stream',
    'X-Content-Type-Options': 'nosniff',
    'Cross-Origin-Resource-Policy': 'same-origin',
    'Referrer-Policy': 'no-referrer',
    'Cache-Control': 'private, no-store',
  };
  if (type !== 'application/pdf') out['Content-Security-Policy'] = SANDBOX_CSP;
  if (!type) out['Content-Disposition'] = 'attachment';
  if (Number.isFinite(length)) out['Content-Length'] = String(length);
  if (headers['content-range']) out['Content-Range'] = headers['content-range'];
  if (headers['accept-ranges'] === 'bytes') out['Accept-Ranges'] = 'bytes';
  res.writeHead(status, out);
  if (req.method === 'HEAD') { body.destroy(); res.end(); return; }
  await new Promise((resolve) => {
    let seen = 0;
    body.on('data', (chunk) => {
      seen += chunk.length;
      if (seen > maxBytes) { body.destroy(); res.destroy(); }
    });
    body.on('error', () => { res.destroy(); resolve(); });
    res.on('close', () => { body.destroy(); resolve(); });
    body.pipe(res);
  });
}

module.exports = { proxyMedia, typeOfAddress, MAX_BYTES };
