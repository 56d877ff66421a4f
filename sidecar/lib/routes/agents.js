'use strict';
// Agent routes (the chat view, the grid and agent launching); every POST
// takes a JSON body only:
//   GET  /api/skin/:tab                 ?v=<version>&tail=<n>&lite=1 -> the digest
//   POST /api/skin/:tab/send            { text, files }   -> { ok, queued, live } | 409 while a menu is up
//   POST /api/skin/:tab/key             { key: interrupt | esc | up | down }
//   POST /api/skin/:tab/keys            { seq }           a key sequence from the screen's hints
//   POST /api/skin/:tab/choose          { n, text? }      pick option n of the menu on screen
//   POST /api/skin/:tab/effort          { level }
//   POST /api/skin/:tab/submit          {}
//   POST /api/skin/:tab/remote          { action }        -> { ok: false, code, error } (no agent offers it here)
//   GET  /api/skin/:tab/tool/:id        -> { ok, block } with the result uncut
//   GET  /api/skin/:tab/tool-image/:id/:i, GET /api/sessions/:tab/agent-image/:n   pictures
//   POST /api/skin/upload               { name, mimeType, data } -> { ok, path, url }
//   GET  /api/sessions/:tab/screen      -> { ok, text }
//   GET  /api/sessions/:tab/ready       ?vendor=&wait=<ms> -> { ok, ready, state, reason }
//   GET  /api/sessions/idle             ?stuckMs=<ms>  -> { ok, stuck: [{ id, title }] }

const { HttpError, failure } = require('../router');
const { HTTP_ERROR_CODES, httpCodeFor } = require('../protocol');
const { AgentError } = require('../agents/service');
const { saveUpload, UploadError, MAX_UPLOAD_BODY } = require('../agents/uploads');
const { uploadsDir } = require('../paths');

const RASTER = new Set(['image/png', 'image/jpeg', 'image/gif', 'image/webp', 'image/bmp']);

function sessionOf(sessions, id) {
  const s = sessions.get(id);
  if (!s) throw new HttpError(404, 'no such session', HTTP_ERROR_CODES.NO_SESSION);
  return s;
}

// Runs an agent action, turning its refusals into HTTP answers.
async function act(res, fn) {
  try {
    return await fn();
  } catch (err) {
    if (err instanceof AgentError) {
      res.writeHead(err.status, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
      res.end(JSON.stringify({ ...failure(httpCodeFor(err.status), err.message), ...(err.extra || {}) }));
      return undefined;
    }
    throw err;
  }
}

function sendImage(res, img) {
  if (!img || !RASTER.has(img.mime)) throw new HttpError(404, 'no such picture');
  const buf = Buffer.from(img.data, 'base64');
  res.writeHead(200, {
    'Content-Type': img.mime,
    'Content-Length': buf.length,
    'Cache-Control': 'private, max-age=3600',
    'X-Content-Type-Options': 'nosniff',
  });
  res.end(buf);
}

// services: { sessions, agents } (made by the composition root)
function register(router, ctx, { sessions, agents: service }) {
  const agents = () => service;

  router.post('/api/skin/upload', async (req, res, { body }) => {
    try {
      const rec = await saveUpload(uploadsDir(ctx), body);
      const url = rec.image ? `/api/image-preview?path=${encodeURIComponent(rec.path)}` : `/api/localfile?path=${encodeURIComponent(rec.path)}`;
      return { ok: true, path: rec.path, url, size: rec.size };
    } catch (err) {
      if (err instanceof UploadError) throw new HttpError(err.status, err.message);
      throw err;
    }
  }, { maxBody: MAX_UPLOAD_BODY, jsonOnly: true });

  router.get('/api/skin/:tab', (req, res, { params, query }) => {
    const s = sessions.get(params.tab);
    if (!s) return failure(HTTP_ERROR_CODES.NO_SESSION, 'no such session');
    const tail = Number.parseInt(query.get('tail') || '', 10);
    return agents().digest(s, {
      v: query.get('v') || '',
      tail: Number.isInteger(tail) ? tail : undefined,
      lite: query.get('lite') === '1',
    });
  });

  const action = (name) => (req, res, { params, body }) => act(res, () => agents()[name](sessionOf(sessions, params.tab), body));
  for (const name of ['send', 'key', 'keys', 'choose', 'effort', 'submit']) router.post(`/api/skin/:tab/${name}`, action(name), { jsonOnly: true });

  router.post('/api/skin/:tab/remote', (req, res, { params }) => {
    sessionOf(sessions, params.tab);
    return failure(HTTP_ERROR_CODES.NOT_AVAILABLE, 'Remote control is not available for this agent');
  }, { jsonOnly: true });

  router.get('/api/skin/:tab/tool/:id', (req, res, { params }) => act(res, () => agents().toolBlock(sessionOf(sessions, params.tab), params.id)));

  router.get('/api/skin/:tab/tool-image/:id/:i', (req, res, { params }) => {
    const i = Number.parseInt(params.i, 10);
    if (!Number.isInteger(i) || i < 0) throw new HttpError(404, 'no such picture');
    sendImage(res, agents().toolImage(sessionOf(sessions, params.tab), params.id, i));
  });

  router.get('/api/sessions/:tab/agent-image/:n', (req, res, { params }) => {
    const n = Number.parseInt(params.n, 10);
    if (!Number.isInteger(n) || n < 0) throw new HttpError(404, 'no such picture');
    sendImage(res, agents().agentImage(sessionOf(sessions, params.tab), n));
  });

  router.get('/api/sessions/idle', (req, res, { query }) => {
    const ms = Number.parseInt(query.get('stuckMs') || '120000', 10);
    return agents().idle(Number.isInteger(ms) && ms >= 0 ? ms : 120000);
  });

  router.get('/api/sessions/:tab/screen', async (req, res, { params }) => {
    const s = sessionOf(sessions, params.tab);
    let text = '';
    try { text = await sessions.screenText(s); } catch { text = ''; }
    return { ok: true, text };
  });

  router.get('/api/sessions/:tab/ready', async (req, res, { params, query }) => {
    const s = sessions.get(params.tab);
    if (!s) return { ok: true, ready: false, state: 'exited', reason: 'no such session' };
    const ac = new AbortController();
    res.on('close', () => { if (!res.writableFinished) ac.abort(); });
    return agents().waitReady(s, { wait: Number.parseInt(query.get('wait') || '0', 10), signal: ac.signal });
  });
}

module.exports = { register };
