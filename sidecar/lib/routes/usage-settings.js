'use strict';
// GET/POST /api/usage/settings: the live-quota and CLI-login switches.
// The POST turns token reading on, so it takes only a JSON body
// (Content-Type application/json, which a cross-site form cannot send)
// from the page's own origin (an Origin header naming it is required).
// Failures answer { ok: false, code, error } (codes of lib/protocol.js).
const { readUsageSettings, writeUsageSettings, checkChange } = require('../usage-settings');
const { runtimeFile } = require('../paths');
const { isOwnOrigin } = require('../guard');
const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');

function register(router, ctx) {
  const file = () => runtimeFile(ctx, 'usage-settings.json');

  router.get('/api/usage/settings', () => ({ ok: true, ...readUsageSettings(file()) }));

  router.post('/api/usage/settings', (req, res, { body }) => {
    const origin = req.headers.origin;
    if (origin === undefined || !isOwnOrigin(String(origin), ctx)) {
      throw new HttpError(403, 'usage settings change only from the page itself', HTTP_ERROR_CODES.FORBIDDEN_ORIGIN);
    }
    const problem = checkChange(body);
    if (problem) throw new HttpError(400, problem, HTTP_ERROR_CODES.BAD_REQUEST);
    const target = file();
    if (!target) throw new HttpError(503, 'no home dir', HTTP_ERROR_CODES.NOT_AVAILABLE);
    try {
      return { ok: true, error: null, ...writeUsageSettings(target, body) };
    } catch (err) {
      throw new HttpError(500, `could not save setting: ${err.message}`, HTTP_ERROR_CODES.INTERNAL);
    }
  }, { jsonOnly: true });
}

module.exports = { register };
