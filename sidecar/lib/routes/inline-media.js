'use strict';
// Inline media for programs in a terminal. A program stores a picture or a
// video as <id>.<ext> in the sidecar's media folder (~/.quenkdesk/media, or
// ctx.mediaDir) and prints
//   ESC ] 1337 ; QuenkMedia=id=<id>;name=<base64>;cols=N;rows=N BEL
// The page then loads it from
//   GET /api/inline-media/:id   (id: exactly 20 lowercase hex digits)
// Only regular files directly inside the folder with an allowed extension
// are served (no symlinks, no other names); single byte ranges are honoured
// so videos can seek.

const fs = require('node:fs');
const path = require('node:path');
const { HttpError } = require('../router');
const { dataSubdir } = require('../paths');

const ID_RE = /^[0-9a-f]{20}$/;
// Extension -> type, in lookup order. No SVG: a document that can run script
// is never served from the sidecar's origin.
const TYPES = [
  ['.png', 'image/png'], ['.jpg', 'image/jpeg'], ['.jpeg', 'image/jpeg'], ['.gif', 'image/gif'],
  ['.webp', 'image/webp'], ['.avif', 'image/avif'], ['.bmp', 'image/bmp'],
  ['.mp4', 'video/mp4'], ['.webm', 'video/webm'], ['.mov', 'video/quicktime'], ['.ogv', 'video/ogg'],
];

function mediaDir(ctx) {
  return dataSubdir(ctx, 'media', ctx.mediaDir);
}

async function findMedia(dir, id) {
  for (const [ext, type] of TYPES) {
    const file = path.join(dir, id + ext);
    let st;
    try { st = await fs.promises.lstat(file); } catch { continue; }
    if (st.isFile()) return { file, type, size: st.size, mtimeMs: st.mtimeMs };
  }
  return null;
}

// "bytes=a-b" / "bytes=a-" / "bytes=-n" -> { start, end } or null (whole
// file) or false (unsatisfiable).
function parseRange(header, size) {
  if (!header) return null;
  const m = /^bytes=(\d*)-(\d*)$/.exec(String(header).trim());
  if (!m || (m[1] === '' && m[2] === '')) return null;
  let start;
  let end;
  if (m[1] === '') {
    const n = Number(m[2]);
    if (n === 0) return false;
    start = Math.max(0, size - n);
    end = size - 1;
  } else {
    start = Number(m[1]);
    end = m[2] === '' ? size - 1 : Math.min(Number(m[2]), size - 1);
  }
  if (start >= size || start > end) return false;
  return { start, end };
}

function register(router, ctx) {
  router.get('/api/inline-media/:id', async (req, res, { params }) => {
    const id = params.id;
    if (!ID_RE.test(id)) throw new HttpError(400, 'invalid media id');
    const found = await findMedia(mediaDir(ctx), id);
    if (!found) throw new HttpError(404, 'no such media');
    const range = parseRange(req.headers.range, found.size);
    const headers = {
      'Content-Type': found.type,
      'Accept-Ranges': 'bytes',
      'Cache-Control': 'private, max-age=3600',
      'X-Content-Type-Options': 'nosniff',
      'Content-Security-Policy': "default-src 'none'; sandbox",
    };
    if (range === false) {
      res.writeHead(416, { ...headers, 'Content-Range': `bytes */${found.size}` });
      res.end();
      return;
    }
    const start = range ? range.start : 0;
    const end = range ? range.end : found.size - 1;
    if (range) headers['Content-Range'] = `bytes ${start}-${end}/${found.size}`;
    headers['Content-Length'] = found.size === 0 ? 0 : end - start + 1;
    res.writeHead(range ? 206 : 200, headers);
    if (req.method === 'HEAD' || found.size === 0) { res.end(); return; }
    fs.createReadStream(found.file, { start, end })
      .on('error', () => res.destroy())
      .pipe(res);
  });
}

module.exports = { register, mediaDir, parseRange, ID_RE };
