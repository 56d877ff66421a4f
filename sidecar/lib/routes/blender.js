'use strict';
// The 3D tool's routes: POST /api/blender/ensure, GET /api/blender/status,
// POST /api/blender/api/tool/:name (the tool's arguments; `__agent` is
// "panel" for the user's own buttons), the 3D view page GET
// /api/blender/bl (+ bl.js) and its pictures GET /api/blender/image/:name.
const fs = require('node:fs');
const path = require('node:path');
const { createEngineManager } = require('../blender/manager');
const { createStandInEngine } = require('../blender/stand-in');
const { createBlenderEngine, findBlender } = require('../blender/real-engine');
const { IMAGES } = require('../blender/tools');
const { dataSubdir } = require('../paths');
const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');
const { plainFile, sendFileBytes } = require('../file-response');

const VIEW_DIR = path.join(__dirname, '..', 'blender', 'view');
const VIEW_POLICY = [
  "default-src 'none'", "script-src 'self'", "style-src 'self' 'unsafe-inline'", "img-src 'self'",
  "connect-src 'self'", "frame-ancestors 'self'", "base-uri 'none'", "form-action 'none'",
].join('; ');

// ctx.blenderCommand (tests only): false for the stand-in, a path for that
// program; otherwise the `blender` on PATH when there is one.
function blenderCommand(ctx) {
  if (ctx.blenderCommand === false) return null;
  if (typeof ctx.blenderCommand === 'string') return ctx.blenderCommand;
  return findBlender();
}

function idleLimit(memory) {
  const s = memory && memory.getSettings();
  if (!s) return null;
  return s.idleEngines ? s.idleEngineMin * 60_000 : null;
}

function sendView(res, file, type) {
  const body = fs.readFileSync(path.join(VIEW_DIR, file));
  res.writeHead(200, {
    'Content-Type': type, 'Content-Length': body.length, 'Cache-Control': 'no-store',
    'X-Content-Type-Options': 'nosniff', 'Content-Security-Policy': VIEW_POLICY,
  });
  res.end(body);
}

function register(router, ctx, services) {
  const outDir = dataSubdir(ctx, 'blender');
  const command = blenderCommand(ctx);
  const log = (line) => console.log(`[3d] ${line}`);
  const manager = createEngineManager({
    log,
    clock: ctx.idleClock,
    makeEngine: () => (command ? createBlenderEngine({ command, outDir, log }) : createStandInEngine({ outDir })),
    // The memory settings' idle policy (none: kept while idle).
    idleMs: () => idleLimit(services.memory),
  });
  services.blender = manager;
  // The memory service measures it, stops it on request and, on its
  // sampling timer, when it is idle and nobody watches its panel.
  const drop = services.engines ? services.engines.add({
    key: '3d', label: '3D engine', panel: 'blender',
    running: manager.running, pids: manager.pids, busy: manager.busy, lastActivityAt: manager.lastActivityAt,
    stop: manager.stop, stopIfIdle: (ms) => manager.checkIdle(ms),
  }) : () => {};
  if (typeof services.atClose === 'function') services.atClose(() => { drop(); return manager.stop(); });

  router.post('/api/blender/ensure', () => manager.ensure(), { jsonOnly: true });
  router.get('/api/blender/status', async () => ({ ...(await manager.status()), blenderInstalled: Boolean(command) }));
  router.post('/api/blender/api/tool/:name', async (req, res, { params, body }) => {
    const { __agent: agent, ...args } = body || {};
    const out = await manager.tool(params.name, args, agent === 'panel' ? 'panel' : 'agent');
    if (!out.ok) throw new HttpError(/^unknown tool|must be/.test(out.error || '') ? 400 : 500, out.error || 'failed');
    return out;
  }, { jsonOnly: true });
  router.get('/api/blender/bl', (req, res) => { sendView(res, 'index.html', 'text/html; charset=utf-8'); });
  router.get('/api/blender/bl.js', (req, res) => { sendView(res, 'view.js', 'text/javascript; charset=utf-8'); });
  router.get('/api/blender/image/:name', async (req, res, { params }) => {
    if (!IMAGES.includes(params.name)) throw new HttpError(404, 'no such picture', HTTP_ERROR_CODES.NOT_FOUND);
    const file = path.join(outDir, `${params.name}.png`);
    const st = await plainFile(file);
    if (!st) throw new HttpError(404, 'no picture yet', HTTP_ERROR_CODES.NOT_FOUND);
    await sendFileBytes(req, res, { file, size: st.size, headers: { 'Content-Type': 'image/png', 'X-Content-Type-Options': 'nosniff', 'Cache-Control': 'no-store' } });
  });
}

module.exports = { register };
