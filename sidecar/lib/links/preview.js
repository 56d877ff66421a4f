'use strict';
// Serving local files to the page: pictures for previews and raw files for
// the media players. The bytes go only to the sidecar's own page: the
// request guard refuses foreign hosts and origins, cross-site fetches are
// refused again here, and every answer carries
// Cross-Origin-Resource-Policy: same-origin. A file is never served as a
// document that could run script in the sidecar's origin: HTML is plain
// text, and everything but PDF is sandboxed.

const fs = require('node:fs');
const path = require('node:path');
const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');
const { isOwnOrigin } = require('../guard');
const { sendFileBytes } = require('../file-response');
const { IMAGE_TYPES, MEDIA_TYPES } = require('../mime');

const TEXT_EXTS = new Set(['.txt', '.log', '.md', '.markdown', '.json', '.csv', '.tsv', '.yaml', '.yml', '.toml',
  '.xml', '.html', '.htm', '.js', '.mjs', '.cjs', '.ts', '.tsx', '.jsx', '.css', '.py', '.rs', '.go', '.c', '.h',
  '.cpp', '.hpp', '.sh', '.ini', '.conf']);

const SANDBOX_CSP = "default-src 'none'; img-src data:; style-src 'unsafe-inline'; sandbox";

function imageType(file) {
  return IMAGE_TYPES[path.extname(file).toLowerCase()] || null;
}

function rawType(file) {
  const ext = path.extname(file).toLowerCase();
  if (IMAGE_TYPES[ext]) return IMAGE_TYPES[ext];
  if (MEDIA_TYPES[ext]) return MEDIA_TYPES[ext];
  if (TEXT_EXTS.has(ext)) return 'text/plain; charset=utf-8';
  return 'application/octet-stream';
}

// Refuses fetches a browser marks as coming from another site, unless they
// carry the sidecar's own origin.
function refuseForeignFetch(req, ctx) {
  const site = String(req.headers['sec-fetch-site'] || '');
  if (site !== 'cross-site' && site !== 'same-site') return;
  const origin = req.headers.origin;
  if (origin && isOwnOrigin(String(origin), ctx)) return;
  throw new HttpError(403, 'forbidden site', HTTP_ERROR_CODES.FORBIDDEN_SITE);
}

async function statFile(file) {
  let st;
  try { st = await fs.promises.stat(file); } catch { throw new HttpError(404, 'file does not exist', HTTP_ERROR_CODES.NO_SUCH_PATH); }
  if (!st.isFile()) throw new HttpError(400, 'not a regular file');
  return st;
}

// Streams `file` (single byte ranges honoured) with the safe headers.
async function sendFile(req, res, file, type) {
  const st = await statFile(file);
  const etag = `"${st.size.toString(16)}-${Math.floor(st.mtimeMs).toString(16)}"`;
  const headers = {
    'Content-Type': type,
    'Accept-Ranges': 'bytes',
    'Cache-Control': 'private, no-cache',
    ETag: etag,
    'Cross-Origin-Resource-Policy': 'same-origin',
    'X-Content-Type-Options': 'nosniff',
    'Referrer-Policy': 'no-referrer',
  };
  if (type !== 'application/pdf') headers['Content-Security-Policy'] = SANDBOX_CSP;
  if (req.headers['if-none-match'] === etag) {
    res.writeHead(304, headers);
    res.end();
    return;
  }
  await sendFileBytes(req, res, { file, size: st.size, headers });
}

module.exports = { imageType, rawType, refuseForeignFetch, sendFile, statFile, SANDBOX_CSP };
