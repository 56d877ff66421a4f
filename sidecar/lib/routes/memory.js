'use strict';
// The memory routes: GET /api/memory (the snapshot; fresh=1 takes a new
// sample unless one was taken within the second), GET /api/memory/history,
// POST /api/memory/client (a page's own figures), POST /api/memory/free,
// POST /api/memory/stop ({ kind, id }: only our own tabs and engines), and GET/POST
// /api/memory/settings (thresholds and idle policy).
const { createMemoryService } = require('../memory/service');
const { runtimeFile } = require('../paths');
const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');

function register(router, ctx, services) {
  const memory = createMemoryService({
    sessions: services.sessions,
    engines: services.engines || null,
    clock: ctx.idleClock,
    log: (line) => console.log(`[memory] ${line}`),
    parentPid: Number(process.env.QUENK_PARENT_PID) || 0,
    settingsFile: runtimeFile(ctx, 'memory-settings.json'),
  });
  services.memory = memory;
  memory.start();
  if (typeof services.atClose === 'function') services.atClose(() => memory.close());

  router.get('/api/memory', (req, res, { query }) => memory.snapshot(query.get('fresh') === '1'));
  router.get('/api/memory/history', () => ({ ok: true, points: memory.history() }));
  router.post('/api/memory/client', (req, res, { body }) => ({ ok: memory.noteClient(body) }), { jsonOnly: true });
  router.post('/api/memory/free', () => memory.free(), { jsonOnly: true });
  router.post('/api/memory/stop', async (req, res, { body }) => {
    const out = await memory.stop(String(body.kind || ''), String(body.id || ''));
    if (!out.ok) throw new HttpError(out.status || 404, out.error, out.status === 409 ? HTTP_ERROR_CODES.CONFLICT : HTTP_ERROR_CODES.NOT_FOUND);
    return out;
  }, { jsonOnly: true });
  router.get('/api/memory/settings', () => ({ ok: true, settings: memory.getSettings() }));
  router.post('/api/memory/settings', (req, res, { body }) => {
    try {
      return { ok: true, settings: memory.setSettings(body) };
    } catch (err) {
      throw new HttpError(500, `could not save the settings: ${err.message}`, HTTP_ERROR_CODES.INTERNAL);
    }
  }, { jsonOnly: true });
}

module.exports = { register };
