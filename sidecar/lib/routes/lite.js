'use strict';
// GET /api/lite: whether the page should run in lite mode (slower polling,
// no animations). Mode "auto" turns it on for machines with 8 GB of memory
// or less; QUENK_LITE=on|off|auto overrides the mode.
const os = require('os');

const AUTO_LIMIT_BYTES = 8 * 1024 * 1024 * 1024;

function decideLite(mode, totalBytes) {
  if (mode === 'on') return { lite: true, mode, reason: 'lite mode on' };
  if (mode === 'off') return { lite: false, mode, reason: 'lite mode off' };
  const small = totalBytes <= AUTO_LIMIT_BYTES;
  return { lite: small, mode: 'auto', reason: small ? 'auto: 8 GB of memory or less' : 'auto: enough memory' };
}

function register(router) {
  router.get('/api/lite', () => {
    const mode = String(process.env.QUENK_LITE || 'auto').toLowerCase();
    return { ok: true, ...decideLite(mode, os.totalmem()) };
  });
}

module.exports = { register, decideLite };
