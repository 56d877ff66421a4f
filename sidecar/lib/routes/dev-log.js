'use strict';
// POST /api/dev-log {level, msg} -> { ok: true }
// The page's own errors (and its start line), written to the sidecar's
// output, which the desktop app appends to ~/.quenk/sidecar.log. One line
// per record: "[page] <level> <msg>"; control characters in the text are
// escaped so a record can never forge another line.

const { HttpError } = require('../router');

const LEVELS = new Set(['error', 'warn', 'info']);
const MAX_MSG_CHARS = 8000;

function escapeControls(text) {
  return text.replace(/[\u0000-\u001f\u007f]/g, (c) => {
    if (c === '\n') return '\\n';
    if (c === '\r') return '\\r';
    if (c === '\t') return '\\t';
    return `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`;
  });
}

// The log line for a request body; throws HttpError for a body that is not a record.
function pageLogLine(body) {
  const level = body && typeof body.level === 'string' ? body.level : '';
  if (!LEVELS.has(level)) throw new HttpError(400, 'level must be "error", "warn" or "info"');
  if (typeof body.msg !== 'string') throw new HttpError(400, 'msg must be a text');
  let msg = body.msg;
  if (msg.length > MAX_MSG_CHARS) msg = `${msg.slice(0, MAX_MSG_CHARS)}… (${body.msg.length} characters)`;
  return `[page] ${level} ${escapeControls(msg)}`;
}

// ctx.pageLog(line) replaces the standard error (tests).
function register(router, ctx) {
  router.post('/api/dev-log', (req, res, { body }) => {
    const line = pageLogLine(body);
    if (typeof ctx.pageLog === 'function') ctx.pageLog(line);
    else console.error(line);
    return { ok: true };
  }, { jsonOnly: true, maxBody: 64 * 1024 });
}

module.exports = { register, pageLogLine };
