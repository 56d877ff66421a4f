'use strict';
// The provider key store's routes:
//   GET  /api/secrets/status  { ok, storage {encrypted_at_rest, name, location, note},
//                               services { <service>: {has_key, masked} } }
//   POST /api/secrets/set     {service, api_key} -> { ok, service, has_key, masked }
//   POST /api/secrets/clear   {service} -> { ok, service, has_key: false }
// Changes take only a JSON body from the page's own origin. No reply, log
// line or error text ever holds a key.
const { isService, keyProblem } = require('../secrets');
const { isOwnOrigin } = require('../guard');
const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');

function requireOwnOrigin(req, ctx) {
  const origin = req.headers.origin;
  if (origin === undefined || !isOwnOrigin(String(origin), ctx)) {
    throw new HttpError(403, 'keys change only from the page itself', HTTP_ERROR_CODES.FORBIDDEN_ORIGIN);
  }
}

function serviceOf(body) {
  const service = body && body.service;
  if (!isService(service)) throw new HttpError(400, 'unknown service', HTTP_ERROR_CODES.BAD_REQUEST);
  return service;
}

// A store failure, told without its details (they may name the tool's
// output, never the key, but stay in the sidecar).
function unavailable(err) {
  console.error(`key store: ${err && err.message ? err.message : err}`);
  return new HttpError(503, 'the key store did not answer', HTTP_ERROR_CODES.NOT_AVAILABLE);
}

function register(router, ctx, services) {
  const store = services.secrets;
  if (!store) return;

  router.get('/api/secrets/status', async () => {
    try {
      return { ok: true, ...(await store.status()) };
    } catch (err) {
      throw unavailable(err);
    }
  });

  router.post('/api/secrets/set', async (req, res, { body }) => {
    requireOwnOrigin(req, ctx);
    const service = serviceOf(body);
    const key = typeof body.api_key === 'string' ? body.api_key.trim() : body.api_key;
    const problem = keyProblem(key);
    if (problem) throw new HttpError(400, problem, HTTP_ERROR_CODES.BAD_REQUEST);
    try {
      const { masked } = await store.set(service, key);
      return { ok: true, service, has_key: true, masked };
    } catch (err) {
      throw unavailable(err);
    }
  }, { jsonOnly: true, maxBody: 8192 });

  router.post('/api/secrets/clear', async (req, res, { body }) => {
    requireOwnOrigin(req, ctx);
    const service = serviceOf(body);
    try {
      await store.clear(service);
      return { ok: true, service, has_key: false };
    } catch (err) {
      throw unavailable(err);
    }
  }, { jsonOnly: true, maxBody: 8192 });
}

module.exports = { register };
