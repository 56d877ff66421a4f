'use strict';
// The remote desktop panel's routes, in front of the box service (its
// address from lib/desktop/endpoints.js):
//   GET  /api/desktop/status               { portalUp, connected }
//   GET  /api/desktop/boxes                { ok, boxes }
//   GET  /api/desktop/boxes/:id/state      the box state
//   GET  /api/desktop/boxes/:id/live       { ok, sessions }
//   POST /api/desktop/boxes/:id/start      { ok, error }
//   GET  /api/desktop/embed?page=home | ?box=<id>   { ok, base, url }
//   GET  /api/desktop/picture?url=<address on the service>   the picture
//   POST /api/desktop/open-portal, POST /api/desktop/start-app
//   POST /api/desktop/boxes/:id/agent {vendor}  a new tab with that agent on the box
// The page shows the screens through /api/desktop/picture, so it loads no
// picture from another origin.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { desktopEndpoints } = require('../desktop/endpoints');
const { createBoxClient } = require('../desktop/client');
const { launch } = require('../links/opener');
const { agentTab } = require('../desktop/agent');
const { homeDir } = require('../paths');
const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');

const BOX_ID = /^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$/;

function boxId(params) {
  if (!BOX_ID.test(params.id || '')) throw new HttpError(400, 'bad box id', HTTP_ERROR_CODES.BAD_REQUEST);
  return encodeURIComponent(params.id);
}

function onPath(name, envPath = process.env.PATH || '') {
  for (const dir of envPath.split(path.delimiter)) {
    if (!dir) continue;
    const p = path.join(dir, name);
    try { fs.accessSync(p, fs.constants.X_OK); return p; } catch { /* not here */ }
  }
  return null;
}

function register(router, ctx, services = {}) {
  const endpoints = desktopEndpoints(ctx);
  const box = createBoxClient(endpoints);
  // A failed call to the service answers { ok: false, error } (the page shows the down view).
  const relay = async (fn) => {
    try {
      return await fn();
    } catch (err) {
      return { ok: false, error: `QuenkBox is not running (${err.message})` };
    }
  };

  router.get('/api/desktop/status', async () => {
    try {
      const h = await box.json('/api/health');
      return { portalUp: Boolean(h.ok), connected: Boolean(h.signedIn) };
    } catch {
      return { portalUp: false, connected: false };
    }
  });
  router.get('/api/desktop/boxes', () => relay(async () => {
    const r = await box.json('/api/boxes');
    return r.ok ? { ok: true, boxes: Array.isArray(r.boxes) ? r.boxes : [] } : { ok: false, error: String(r.error || 'failed') };
  }));
  router.get('/api/desktop/boxes/:id/state', (req, res, { params }) => { const id = boxId(params); return relay(() => box.json(`/api/boxes/${id}/state`)); });
  router.get('/api/desktop/boxes/:id/live', (req, res, { params }) => { const id = boxId(params); return relay(() => box.json(`/api/boxes/${id}/live`)); });
  router.post('/api/desktop/boxes/:id/start', (req, res, { params }) => { const id = boxId(params); return relay(() => box.json(`/api/boxes/${id}/start`, { method: 'POST', body: {} })); }, { jsonOnly: true });
  // The agent's command is built here from the service's own record of the
  // box: the page names only the box and the agent.
  router.post('/api/desktop/boxes/:id/agent', async (req, res, { params, body }) => {
    boxId(params);
    let boxes;
    try {
      boxes = (await box.json('/api/boxes')).boxes;
    } catch (err) {
      throw new HttpError(502, `QuenkBox is not running (${err.message})`, HTTP_ERROR_CODES.NOT_AVAILABLE);
    }
    const record = (Array.isArray(boxes) ? boxes : []).find((b) => b && b.id === params.id);
    if (!record) throw new HttpError(404, 'no such box', HTTP_ERROR_CODES.NOT_FOUND);
    const tab = agentTab(body.vendor, record);
    if (!tab) throw new HttpError(400, 'vendor must be claude or codex', HTTP_ERROR_CODES.BAD_REQUEST);
    const { sessions, hub } = services;
    let s;
    try {
      s = sessions.create({ title: tab.title, cwd: homeDir(ctx) || '/', vendor: tab.vendor });
    } catch (err) {
      throw new HttpError(503, `could not open a tab: ${err && err.message || err}`, HTTP_ERROR_CODES.NOT_AVAILABLE);
    }
    const created = { type: 'tab-created', sessionId: s.id, ...s.record(), external: true, focus: true };
    delete created.id;
    hub.broadcast(created);
    s.whenReady(() => { if (sessions.get(s.id) === s) s.write(`${tab.cmd}\r`); });
    return { ok: true, sessionId: s.id, agentTitle: tab.agentTitle };
  }, { jsonOnly: true });
  router.get('/api/desktop/embed', (req, res, { query }) => {
    const id = query.get('box');
    if (id !== null) {
      if (!BOX_ID.test(id)) throw new HttpError(400, 'bad box id', HTTP_ERROR_CODES.BAD_REQUEST);
      return { ok: true, base: box.base, url: `${box.base}/embed/box/${encodeURIComponent(id)}` };
    }
    if (query.get('page') !== 'home') throw new HttpError(400, 'page must be home', HTTP_ERROR_CODES.BAD_REQUEST);
    return { ok: true, base: box.base, url: `${box.base}/embed/home` };
  });
  router.get('/api/desktop/picture', async (req, res, { query }) => {
    let pic;
    try {
      pic = await box.picture(String(query.get('url') || ''));
    } catch (err) {
      throw new HttpError(502, err.message, HTTP_ERROR_CODES.NOT_AVAILABLE);
    }
    res.writeHead(200, { 'Content-Type': pic.type, 'Content-Length': pic.body.length, 'Cache-Control': 'no-store', 'X-Content-Type-Options': 'nosniff' });
    res.end(pic.body);
  });
  router.post('/api/desktop/open-portal', () => launch(`${box.base}/`, ctx), { jsonOnly: true });
  router.post('/api/desktop/start-app', () => {
    const program = onPath(endpoints.appCommand);
    if (!program) return { ok: false, error: 'QuenkBox is not installed' };
    const child = spawn(program, [], { stdio: 'ignore', detached: true });
    child.on('error', () => {});
    child.unref();
    return { ok: true };
  }, { jsonOnly: true });
}

module.exports = { register };
