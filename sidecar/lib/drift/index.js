'use strict';
// Drift routes: GET /api/drift/report, GET /api/drift/status, POST
// /api/drift/run { vendor } -> { ok, total } | { ok: false, error }, POST
// /api/drift/config { weekly }. With the weekly switch on, a vendor whose
// last run is a week old is run again (looked at every hour).

const os = require('node:os');
const path = require('node:path');
const { createDrift } = require('./runner');
const { createCliEngine } = require('./engine');
const { runtimeFile } = require('../paths');

const LOOK_MS = 60 * 60 * 1000;

function register(router, ctx, services) {
  const file = runtimeFile(ctx, 'drift.json') || path.join(os.tmpdir(), 'quenk-drift.json');
  // Each call runs in an empty folder of its own under ~/.quenk/drift-work.
  const engine = ctx.driftEngine || createCliEngine({ workRoot: path.join(path.dirname(file), 'drift-work') });
  const drift = createDrift({ file, engine });
  const weekly = setInterval(() => {
    const v = drift.due();
    if (v) drift.run(v);
  }, LOOK_MS);
  weekly.unref();
  if (typeof services.atClose === 'function') services.atClose(() => clearInterval(weekly));

  router.get('/api/drift/report', () => drift.report());
  router.get('/api/drift/status', () => drift.status());
  router.post('/api/drift/run', (req, res, { body }) => {
    const r = drift.run(String(body.vendor || ''));
    return r.ok ? { ok: true, total: r.total } : r;
  }, { jsonOnly: true });
  router.post('/api/drift/config', (req, res, { body }) => drift.setConfig({ weekly: body.weekly === true }), { jsonOnly: true });
}

module.exports = { register };
