'use strict';
// POST /api/dev-log {level, msg} -> { ok: true }
// The page's own errors (and its start line), written to the sidecar's
// output, which the desktop app appends to ~/.quenk/sidecar.log. One line
// per record: "[page] <level> <msg>", masked, cut and rate-limited by
// lib/page-log. A report over the rate answers 429 and writes nothing.

const { HttpError } = require('../router');
const { createPageLog } = require('../page-log');
const { HTTP_ERROR_CODES } = require('../protocol');

const LEVELS = new Set(['error', 'warn', 'info']);

function checkRecord(body) {
  const level = body && typeof body.level === 'string' ? body.level : '';
  if (!LEVELS.has(level)) throw new HttpError(400, 'level must be "error", "warn" or "info"');
  if (typeof body.msg !== 'string') throw new HttpError(400, 'msg must be a text');
  return { level, msg: body.msg };
}

// ctx.pageLog(line) replaces the standard error (tests).
function register(router, ctx) {
  const log = createPageLog({
    write: (line) => (typeof ctx.pageLog === 'function' ? ctx.pageLog(line) : console.error(line)),
  });
  router.post('/api/dev-log', async (req, res, { body }) => {
    const { level, msg } = checkRecord(body);
    if (!(await log.report(level, msg))) throw new HttpError(429, 'too many page reports', HTTP_ERROR_CODES.TOO_MANY);
    return { ok: true };
  }, { jsonOnly: true, maxBody: 64 * 1024 });
}

module.exports = { register };
