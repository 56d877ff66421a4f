'use strict';
// Terminal links: which printed paths exist, opening and revealing them with
// the desktop, opening web addresses, and local files for previews.
//   POST /api/paths/resolve {cwd, hints, candidates, roots} -> { ok, found: { key: { path, dir } } }
//   POST /api/open-path {path, reveal}        open a file or folder / show its folder
//   POST /api/open {url}                      open an http(s) address or a file:// path
//   GET  /api/image-preview?path=<p>          a local picture
//   GET  /api/localfile?path=<p>              a local file's bytes (players, viewers)
// Only http(s) addresses and existing local files and folders are ever
// handed to the launcher.

const fs = require('node:fs');
const path = require('node:path');
const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');
const { requireLocalPath, homeDir } = require('../links/local-path');
const { resolvePaths } = require('../links/resolve');
const { launch } = require('../links/opener');
const { imageType, rawType, refuseForeignFetch, sendFile } = require('../links/preview');

async function existing(p) {
  let st;
  try { st = await fs.promises.stat(p); } catch { throw new HttpError(404, 'file does not exist', HTTP_ERROR_CODES.NO_SUCH_PATH); }
  if (!st.isFile() && !st.isDirectory()) throw new HttpError(400, 'not a regular file or folder');
  return st;
}

async function launchOrFail(target, ctx) {
  const r = await launch(target, ctx, ctx.launchOptions);
  if (!r.ok) throw new HttpError(502, r.error);
  return { ok: true };
}

function register(router, ctx) {
  router.post('/api/paths/resolve', async (req, res, { body }) => {
    refuseForeignFetch(req, ctx);
    const found = await resolvePaths(body, { home: homeDir(ctx) });
    return { ok: true, found };
  });

  // Both start programs, so they take JSON by POST only: a foreign page can
  // neither trigger them with a tag nor send them with its own Origin.
  router.post('/api/open-path', async (req, res, { body }) => {
    refuseForeignFetch(req, ctx);
    const p = requireLocalPath(typeof body.path === 'string' ? body.path : null, ctx);
    await existing(p);
    const reveal = body.reveal === true;
    if (!reveal) return launchOrFail(p, ctx);
    const parent = path.dirname(p);
    if (parent === p) return { ok: true };
    return launchOrFail(parent, ctx);
  });

  router.post('/api/open', async (req, res, { body }) => {
    refuseForeignFetch(req, ctx);
    const raw = String(typeof body.url === 'string' ? body.url : '').trim();
    let u;
    try { u = new URL(raw); } catch { throw new HttpError(400, 'not a valid address'); }
    if (u.protocol === 'http:' || u.protocol === 'https:') {
      if (!u.hostname) throw new HttpError(400, 'not a valid address');
      return launchOrFail(u.href, ctx);
    }
    if (u.protocol === 'file:') {
      const p = requireLocalPath(raw, ctx);
      await existing(p);
      return launchOrFail(p, ctx);
    }
    throw new HttpError(400, 'only http(s) addresses and local files can be opened');
  });

  router.get('/api/image-preview', async (req, res, { query }) => {
    refuseForeignFetch(req, ctx);
    const p = requireLocalPath(query.get('path'), ctx);
    const type = imageType(p);
    if (!type) throw new HttpError(415, 'not a picture');
    await sendFile(req, res, p, type);
  });

  router.get('/api/localfile', async (req, res, { query }) => {
    refuseForeignFetch(req, ctx);
    const p = requireLocalPath(query.get('path'), ctx);
    await sendFile(req, res, p, rawType(p));
  });
}

module.exports = { register };
