'use strict';

function register(router, ctx) {
  // Compact JSON: the launcher looks for "ok":true and "pid" in the raw text.
  router.get('/api/sidecar/hello', () => ({ ok: true, pid: process.pid, version: ctx.version }));
}

module.exports = { register };
