'use strict';
// GET/POST /api/lite: whether the page should run in lite mode (slower
// polling, no animations). Mode "auto" turns it on for machines with 8 GB
// of memory or less. The mode the user chose (POST { mode }) is kept in
// ~/.quenk/lite.json; QUENK_LITE=on|off|auto gives the mode until then.
// A change is pushed to every page as "lite".
const fs = require('fs');
const os = require('os');
const { runtimeFile } = require('../paths');
const { writeFileAtomic } = require('../atomic-file');
const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');

const AUTO_LIMIT_BYTES = 8 * 1024 * 1024 * 1024;
const MODES = ['auto', 'on', 'off'];

function decideLite(mode, totalBytes) {
  if (mode === 'on') return { lite: true, mode, reason: 'lite mode on' };
  if (mode === 'off') return { lite: false, mode, reason: 'lite mode off' };
  const small = totalBytes <= AUTO_LIMIT_BYTES;
  return { lite: small, mode: 'auto', reason: small ? 'auto: 8 GB of memory or less' : 'auto: enough memory' };
}

function storedMode(file) {
  try {
    const m = JSON.parse(fs.readFileSync(file, 'utf8')).mode;
    return MODES.includes(m) ? m : null;
  } catch {
    return null;
  }
}

function register(router, ctx, services = {}) {
  const file = () => runtimeFile(ctx, 'lite.json');
  const mode = () => {
    const f = file();
    return (f && storedMode(f)) || String(process.env.QUENK_LITE || 'auto').toLowerCase();
  };
  router.get('/api/lite', () => ({ ok: true, ...decideLite(mode(), os.totalmem()) }));
  router.post('/api/lite', (req, res, { body }) => {
    if (!MODES.includes(body.mode)) throw new HttpError(400, 'mode must be auto, on or off', HTTP_ERROR_CODES.BAD_REQUEST);
    const before = decideLite(mode(), os.totalmem());
    const f = file();
    if (!f) throw new HttpError(503, 'no home dir', HTTP_ERROR_CODES.NOT_AVAILABLE);
    writeFileAtomic(f, `${JSON.stringify({ mode: body.mode })}\n`);
    const now = decideLite(body.mode, os.totalmem());
    if (now.lite !== before.lite && typeof services.broadcastLite === 'function') services.broadcastLite(now.lite, now.reason);
    return { ok: true, ...now };
  }, { jsonOnly: true });
}

module.exports = { register, decideLite };
