'use strict';
// Presenter routes:
//   POST /api/present/result {id, result} -> { ok }: the page's result of a
//        "present" message; 404 for an id that is not waiting
//   POST /api/present/run {action, args?} -> the page's result: for our own
//        programs, with the presenter's own token (lib/auth.js presentToken)
//        or the launch secret

const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');

function register(router, ctx, services) {
  const { presenter } = services;
  router.post('/api/present/result', (req, res, { body }) => {
    if (typeof body.id !== 'string' || !presenter.settle(body.id, body.result)) {
      throw new HttpError(404, 'no present request is waiting under that id', HTTP_ERROR_CODES.NOT_FOUND);
    }
    return { ok: true };
  }, { jsonOnly: true });
  router.post('/api/present/run', async (req, res, { body }) => {
    if (typeof body.action !== 'string') throw new HttpError(400, 'action is needed', HTTP_ERROR_CODES.BAD_REQUEST);
    const args = body.args && typeof body.args === 'object' && !Array.isArray(body.args) ? body.args : {};
    try {
      return await presenter.run(body.action, args);
    } catch (err) {
      throw new HttpError(503, err.message, HTTP_ERROR_CODES.NOT_AVAILABLE);
    }
  }, { jsonOnly: true });
}

module.exports = { register };
