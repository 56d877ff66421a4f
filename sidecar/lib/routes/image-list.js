'use strict';
// The pictures the sidecar stored from pasted and dropped images
// (~/.quenkdesk/images unless ctx.imagesDir says otherwise):
//   GET /api/images          -> [{ filename, filepath, url, size, mtimeMs }], oldest first
//   GET /api/images/:name    -> the picture itself
//   DELETE /api/images/:name -> forgets one picture; DELETE /api/images all of them
// Only plain files with a picture extension directly inside the folder are
// listed or served; names are checked before any file system use.

const fs = require('node:fs');
const path = require('node:path');
const { HttpError } = require('../router');
const { imagesDir } = require('../paths');
const { plainFile, sendFileBytes } = require('../file-response');
const { typeIn } = require('../mime');

const EXTS = ['.png', '.jpg', '.jpeg', '.gif', '.webp', '.bmp', '.avif'];
const MAX_LISTED = 1000;
const SAFE_NAME = /^[A-Za-z0-9][A-Za-z0-9._-]{0,199}$/;

function checkName(name) {
  if (typeof name !== 'string' || !SAFE_NAME.test(name) || name.includes('..')) {
    throw new HttpError(400, 'invalid image name');
  }
  const type = typeIn(name, EXTS);
  if (!type) throw new HttpError(400, 'not an image name');
  return type;
}

async function listImages(dir) {
  let names;
  try {
    names = await fs.promises.readdir(dir);
  } catch (err) {
    if (err.code === 'ENOENT' || err.code === 'ENOTDIR') return [];
    throw err;
  }
  const out = [];
  for (const name of names) {
    if (!SAFE_NAME.test(name) || !typeIn(name, EXTS)) continue;
    const filepath = path.join(dir, name);
    const st = await plainFile(filepath);
    if (!st) continue;
    out.push({ filename: name, filepath, url: `/api/images/${encodeURIComponent(name)}`, size: st.size, mtimeMs: Math.round(st.mtimeMs) });
  }
  out.sort((a, b) => a.mtimeMs - b.mtimeMs || a.filename.localeCompare(b.filename));
  return out.slice(-MAX_LISTED);
}

function register(router, ctx) {
  router.get('/api/images', async () => listImages(imagesDir(ctx)));

  router.delete('/api/images', async () => {
    const dir = imagesDir(ctx);
    const names = (await listImages(dir)).map((x) => x.filename);
    return { ok: true, removed: await removeImages(dir, names) };
  });

  router.delete('/api/images/:name', async (req, res, { params }) => {
    checkName(params.name);
    const removed = await removeImages(imagesDir(ctx), [params.name]);
    if (!removed) throw new HttpError(404, 'image not found');
    return { ok: true, removed };
  });

  router.get('/api/images/:name', async (req, res, { params }) => {
    const type = checkName(params.name);
    const file = path.join(imagesDir(ctx), params.name);
    const st = await plainFile(file);
    if (!st) throw new HttpError(404, 'image not found');
    await sendFileBytes(req, res, {
      file,
      size: st.size,
      ranges: false,
      headers: {
        'Content-Type': type,
        'Cache-Control': 'private, max-age=3600',
        'Cross-Origin-Resource-Policy': 'same-origin',
        'X-Content-Type-Options': 'nosniff',
      },
    });
  });
}

// Removes the named pictures (checked names, plain files directly inside
// the folder only); answers how many went.
async function removeImages(dir, names) {
  let removed = 0;
  for (const name of names) {
    const file = path.join(dir, name);
    if (path.dirname(file) !== dir || !(await plainFile(file))) continue;
    try { await fs.promises.unlink(file); removed += 1; } catch { /* already gone */ }
  }
  return removed;
}

module.exports = { register, imagesDir, listImages, removeImages };
