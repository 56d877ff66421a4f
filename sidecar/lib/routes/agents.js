'use strict';
// Agent routes (the chat view, the grid and agent launching):
//   GET  /api/skin/:tab                 ?v=<version>&tail=<n>&lite=1 -> the digest
//   POST /api/skin/:tab/send            { text, files }   -> { ok, queued, live } | 409 while a menu is up
//   POST /api/skin/:tab/key             { key: interrupt | esc | up | down }
//   POST /api/skin/:tab/keys            { seq }           a key sequence from the screen's hints
//   POST /api/skin/:tab/choose          { n, text? }      pick option n of the menu on screen
//   POST /api/skin/:tab/effort          { level }
//   POST /api/skin/:tab/submit          {}
//   POST /api/skin/:tab/remote          { action }        -> { ok: false, error } (no agent offers it here)
//   GET  /api/skin/:tab/tool/:id        -> { ok, block } with the result uncut
//   GET  /api/skin/:tab/tool-image/:id/:i, GET /api/sessions/:tab/agent-image/:n   pictures
//   POST /api/skin/upload               { name, mimeType, data } -> { ok, path, url }
//   GET  /api/sessions/:tab/screen      -> { ok, text }
//   GET  /api/sessions/:tab/ready       ?vendor=&wait=<ms> -> { ok, ready, state, reason }
//   GET  /api/sessions/idle             ?stuckMs=<ms>  -> { ok, stuck: [{ id, title }] }

const { HttpError } = require('../router');
const { AgentService, AgentError } = require('../agents/service');
const { saveUpload, UploadError, MAX_UPLOAD_BODY } = require('../agents/uploads');
const { uploadsDir, homeDir } = require('../paths');

const RASTER = new Set(['image/png', 'image/jpeg', 'image/gif', 'image/webp', 'image/bmp']);

function agentsOf(ctx) {
  if (!ctx.sessions) throw new HttpError(503, 'sessions are not ready');
  if (!ctx.agents) {
    ctx.agents = new AgentService(ctx.sessions, { home: () => homeDir(ctx) || '/' });
    ctx.closers.push(() => ctx.agents.close());
  }
  return ctx.agents;
}

function sessionOf(ctx, id) {
  const s = ctx.sessions ? ctx.sessions.get(id) : null;
  if (!s) throw new HttpError(404, 'no such session');
  return s;
}

// Runs an agent action, turning its refusals into HTTP answers.
async function act(res, fn) {
  try {
    return await fn();
  } catch (err) {
    if (err instanceof AgentError) {
      res.writeHead(err.status, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
      res.end(JSON.stringify({ ok: false, error: err.message, ...(err.extra || {}) }));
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

function register(router, ctx) {
  const agents = () => agentsOf(ctx);

  router.post('/api/skin/upload', (req, res, { body }) => {
    try {
      const rec = saveUpload(uploadsDir(ctx), body || {});
      const url = rec.image ? `/api/image-preview?path=${encodeURIComponent(rec.path)}` : `/api/localfile?path=${encodeURIComponent(rec.path)}`;
      return { ok: true, path: rec.path, url, size: rec.size };
    } catch (err) {
      if (err instanceof UploadError) throw new HttpError(err.status, err.message);
      throw err;
    }
  }, { maxBody: MAX_UPLOAD_BODY });

  router.get('/api/skin/:tab', (req, res, { params, query }) => {
    const s = ctx.sessions && ctx.sessions.get(params.tab);
    if (!s) return { ok: false, error: 'no such session' };
    const tail = Number.parseInt(query.get('tail') || '', 10);
    return agents().digest(s, {
      v: query.get('v') || '',
      tail: Number.isInteger(tail) ? tail : undefined,
      lite: query.get('lite') === '1',
    });
  });

  const action = (name) => (req, res, { params, body }) => act(res, () => agents()[name](sessionOf(ctx, params.tab), body));
  for (const name of ['send', 'key', 'keys', 'choose', 'effort', 'submit']) router.post(`/api/skin/:tab/${name}`, action(name));

  router.post('/api/skin/:tab/remote', (req, res, { params }) => {
    sessionOf(ctx, params.tab);
    return { ok: false, error: 'Remote control is not available for this agent' };
  });

  router.get('/api/skin/:tab/tool/:id', (req, res, { params }) => act(res, () => agents().toolBlock(sessionOf(ctx, params.tab), params.id)));

  router.get('/api/skin/:tab/tool-image/:id/:i', (req, res, { params }) => {
    const i = Number.parseInt(params.i, 10);
    if (!Number.isInteger(i) || i < 0) throw new HttpError(404, 'no such picture');
    sendImage(res, agents().toolImage(sessionOf(ctx, params.tab), params.id, i));
  });

  router.get('/api/sessions/:tab/agent-image/:n', (req, res, { params }) => {
    const n = Number.parseInt(params.n, 10);
    if (!Number.isInteger(n) || n < 0) throw new HttpError(404, 'no such picture');
    sendImage(res, agents().agentImage(sessionOf(ctx, params.tab), n));
  });

  router.get('/api/sessions/idle', (req, res, { query }) => {
    const ms = Number.parseInt(query.get('stuckMs') || '120000', 10);
    return agents().idle(Number.isInteger(ms) && ms >= 0 ? ms : 120000);
  });

  router.get('/api/sessions/:tab/screen', async (req, res, { params }) => {
    const s = sessionOf(ctx, params.tab);
    let text = '';
    try { text = await ctx.sessions.screenText(s); } catch { text = ''; }
    return { ok: true, text };
  });

  router.get('/api/sessions/:tab/ready', async (req, res, { params, query }) => {
    const s = ctx.sessions && ctx.sessions.get(params.tab);
    if (!s) return { ok: true, ready: false, state: 'exited', reason: 'no such session' };
    const ac = new AbortController();
    res.on('close', () => { if (!res.writableFinished) ac.abort(); });
    return agents().waitReady(s, { wait: Number.parseInt(query.get('wait') || '0', 10), signal: ac.signal });
  });
}

module.exports = { register, agentsOf };
