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

const path = require('node:path');
const { HttpError } = require('../router');
const { mediaDir } = require('../paths');
const { plainFile, parseRange, sendFileBytes } = require('../file-response');
const { TYPES } = require('../mime');

const ID_RE = /^[0-9a-f]{20}$/;
// Extensions, in lookup order. No SVG: a document that can run script is
// never served from the sidecar's origin.
const EXTS = ['.png', '.jpg', '.jpeg', '.gif', '.webp', '.avif', '.bmp', '.mp4', '.webm', '.mov', '.ogv'];

async function findMedia(dir, id) {
  for (const ext of EXTS) {
    const file = path.join(dir, id + ext);
    const st = await plainFile(file);
    if (st) return { file, type: TYPES[ext], size: st.size, mtimeMs: st.mtimeMs };
  }
  return null;
}

function register(router, ctx) {
  router.get('/api/inline-media/:id', async (req, res, { params }) => {
    const id = params.id;
    if (!ID_RE.test(id)) throw new HttpError(400, 'invalid media id');
    const found = await findMedia(mediaDir(ctx), id);
    if (!found) throw new HttpError(404, 'no such media');
    await sendFileBytes(req, res, {
      file: found.file,
      size: found.size,
      headers: {
        'Content-Type': found.type,
        'Accept-Ranges': 'bytes',
        'Cache-Control': 'private, max-age=3600',
        'X-Content-Type-Options': 'nosniff',
        'Content-Security-Policy': "default-src 'none'; sandbox",
      },
    });
  });
}

module.exports = { register, mediaDir, parseRange, ID_RE };
