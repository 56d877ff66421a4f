'use strict';
// Plug-in routes:
//   GET    /api/plugin-host/plugins                          -> { ok, plugins }
//   POST   /api/plugin-host/plugins/:id/commands/:command {args} -> { ok, result }
//   GET    /api/plugin-host/plugins/:id/settings             -> { ok, settings }
//   POST   /api/plugin-host/plugins/:id/settings {key, value} -> { ok, settings }
//   POST   /api/plugin-host/plugins/:id/settings/:key/detect -> { ok, value }
//   POST   /api/plugin-host/plugins/:id/enable | /disable    -> { ok }
//   POST   /api/plugin-host/plugins/:id/update               -> { ok, plugin }
//   POST   /api/plugin-host/plugins/:id/uninstall {}         -> { ok }
//   POST   /api/plugin-host/plugins/:id/assets/:asset/download -> { ok }
//   DELETE /api/plugin-host/plugins/:id/assets/:asset        -> { ok }
//   GET    /api/plugin-host/store                            -> { ok, registryUrl, plugins, error? }
//   POST   /api/plugin-host/registry {url}                   -> { ok }
//   POST   /api/plugin-host/install {id}                     -> { ok, plugin }
//   any    /api/plugins/:id/<path>                           the plug-in's namespace
//   GET    /plugins/:id/web/<path>                           its web files (lib/plugins/web.js)

const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');
const { serveWebFile } = require('../plugins/web');
const { namespaceCall } = require('../plugins/namespace');

const STATUS = {
  'bad-request': [400, HTTP_ERROR_CODES.BAD_REQUEST],
  'not-found': [404, HTTP_ERROR_CODES.NOT_FOUND],
  exists: [409, HTTP_ERROR_CODES.CONFLICT],
  integrity: [422, HTTP_ERROR_CODES.BAD_REQUEST],
  'not-available': [409, HTTP_ERROR_CODES.NOT_AVAILABLE],
  'too-large': [413, HTTP_ERROR_CODES.TOO_LARGE],
};

function hasDotSegments(rawUrl) {
  const raw = String(rawUrl || '').split(/[?#]/, 1)[0];
  return /%2e/i.test(raw) || raw.split('/').some((part) => part === '.' || part === '..');
}

async function answer(fn) {
  try {
    return await fn();
  } catch (err) {
    if (err instanceof HttpError) throw err;
    const known = err && STATUS[err.code];
    if (known) throw new HttpError(known[0], err.message, known[1]);
    if (err && (err.code === 'ENOENT' || err.code === 'ECONNREFUSED' || err.name === 'TimeoutError' || err.name === 'TypeError')) {
      throw new HttpError(502, `download failed: ${err.message}`, HTTP_ERROR_CODES.NOT_AVAILABLE);
    }
    throw err;
  }
}

function register(router, ctx, services) {
  const host = () => services.plugins();
  const json = { jsonOnly: true };
  const P = '/api/plugin-host/plugins/:id';
  router.get('/api/plugin-host/plugins', () => answer(() => ({ ok: true, plugins: host().list() })));
  router.post(`${P}/commands/:command`, (req, res, { params }) => answer(() => ({ ok: true, result: host().runCommand(params.id, params.command) })), json);
  router.get(`${P}/settings`, (req, res, { params }) => answer(() => ({ ok: true, settings: host().settings(params.id) })));
  router.post(`${P}/settings`, (req, res, { params, body }) => answer(() => {
    if (typeof body.key !== 'string') throw new HttpError(400, 'key is needed', HTTP_ERROR_CODES.BAD_REQUEST);
    return { ok: true, settings: host().setSetting(params.id, body.key, body.value) };
  }), json);
  router.post(`${P}/settings/:key/detect`, (req, res, { params }) => answer(() => ({ ok: true, value: host().detectSetting(params.id, params.key) })), json);
  router.post(`${P}/enable`, (req, res, { params }) => answer(() => { host().setEnabled(params.id, true); return { ok: true }; }), json);
  router.post(`${P}/disable`, (req, res, { params }) => answer(() => { host().setEnabled(params.id, false); return { ok: true }; }), json);
  router.post(`${P}/update`, (req, res, { params }) => answer(async () => ({ ok: true, plugin: await host().install(params.id) })), json);
  router.post(`${P}/uninstall`, (req, res, { params }) => answer(async () => { await host().uninstall(params.id); return { ok: true }; }), json);
  router.post(`${P}/assets/:asset/download`, (req, res, { params }) => answer(async () => { await host().downloadAsset(params.id, params.asset); return { ok: true }; }), json);
  router.delete(`${P}/assets/:asset`, (req, res, { params }) => answer(async () => { await host().removeAsset(params.id, params.asset); return { ok: true }; }));
  router.get('/api/plugin-host/store', () => answer(async () => ({ ok: true, ...(await host().storeList()) })));
  router.post('/api/plugin-host/registry', (req, res, { body }) => answer(() => { host().setRegistryUrl(body.url); return { ok: true }; }), json);
  router.post('/api/plugin-host/install', (req, res, { body }) => answer(async () => {
    if (typeof body.id !== 'string') throw new HttpError(400, 'id is needed', HTTP_ERROR_CODES.BAD_REQUEST);
    return { ok: true, plugin: await host().install(body.id) };
  }), json);

  // The route was matched on the normalised path: a raw path with dot
  // segments (plain or encoded) may have come from another namespace.
  const ns = (req, res, { params, body, query }) => answer(() => {
    if (hasDotSegments(req.url)) throw new HttpError(400, 'bad path', HTTP_ERROR_CODES.BAD_PATH);
    return namespaceCall(host(), {
      pluginId: params.id, rest: params['*'], method: req.method, body, query,
    });
  });
  for (const method of ['get', 'post', 'put', 'patch', 'delete']) router[method]('/api/plugins/:id/*', ns);
  router.get('/plugins/:id/web/*', (req, res, { params }) => {
    if (hasDotSegments(req.url)) throw new HttpError(404, 'not found', HTTP_ERROR_CODES.NOT_FOUND);
    return serveWebFile(host(), req, res, params.id, params['*']);
  });
}

module.exports = { register };
