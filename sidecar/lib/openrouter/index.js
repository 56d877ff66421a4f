'use strict';
// Model-catalogue routes:
//   GET  /api/or/models                 -> { ok, data, source: 'cache' | 'live', fetchedAt } | { ok: false, error }
//   GET  /api/or/tool-support?slug=<id> -> { ok, supportsTools } | { ok: false, error }
//   GET  /api/opencode/has-model?id=openrouter/<id> -> { ok, present }
//   GET  /api/models/opencode[?refresh=1]  -> { ok, models, source: 'cli' | 'files' }
//                                          the models OpenCode offers (opencode-list.js)
//   POST /api/opencode/register-model { modelId, displayName } -> { ok, action } | { ok: false, error }
// and the "new-models" notice: the catalogue is looked at again every few
// hours (the first time a while after the start), and models not seen
// before are announced to the pages.

const { createCatalogue } = require('./catalogue');
const { openrouterEndpoints } = require('./endpoints');
const { hasModel, registerModel, catalogueId } = require('./opencode-models');
const { homeDir, runtimeFile } = require('../paths');

const FIRST_LOOK_MS = 15 * 60 * 1000;
const LOOK_EVERY_MS = 6 * 60 * 60 * 1000;

function register(router, ctx, services) {
  const hub = services.hub;
  const catalogue = createCatalogue({
    endpoints: openrouterEndpoints(ctx),
    cacheFile: runtimeFile(ctx, 'openrouter-models.json'),
    seenFile: runtimeFile(ctx, 'openrouter-seen.json'),
    onNew: (models, totalNew) => { if (hub) hub.broadcast({ type: 'new-models', models, totalNew }); },
  });
  services.modelCatalogue = catalogue;
  if (ctx.watchNewModels) {
    const look = () => { catalogue.models({ fresh: true }).catch(() => {}); };
    const first = setTimeout(look, FIRST_LOOK_MS);
    const every = setInterval(look, LOOK_EVERY_MS);
    first.unref();
    every.unref();
    if (typeof services.atClose === 'function') services.atClose(() => { clearTimeout(first); clearInterval(every); });
  }

  // GET /api/or/models is the arena's (lib/routes/arena.js): one route for
  // the catalogue list, whose model details the arena serves too.
  router.get('/api/or/tool-support', (req, res, { query }) => catalogue.toolSupport(query.get('slug') || ''));
  const opencode = services.opencodeModels;
  router.get('/api/models/opencode', (req, res, { query }) => opencode.list({ refresh: query.get('refresh') === '1' }));
  router.get('/api/opencode/has-model', async (req, res, { query }) => {
    const id = query.get('id') || '';
    const found = await hasModel(homeDir(ctx) || '/', id);
    if (!found.ok || found.present) return found;
    // OpenCode's own listing also knows the models of its built-in catalogue.
    const listed = await opencode.list().catch(() => null);
    return { ok: true, present: !!listed && listed.models.includes(`openrouter/${catalogueId(id)}`) };
  });
  router.post('/api/opencode/register-model', (req, res, { body }) => {
    const home = homeDir(ctx);
    if (!home) return { ok: false, error: 'no home folder' };
    let r;
    try { r = registerModel(home, body.modelId, body.displayName); } catch (err) { return { ok: false, error: err.message }; }
    if (r.ok && r.action === 'added') opencode.forget();
    return r;
  }, { jsonOnly: true });
}

module.exports = { register };
