'use strict';
// Quenkdesk sidecar: the local web server that serves the page, its HTTP API
// under /api/ and the JSON WebSocket session protocol, on 127.0.0.1 only.
//
// Environment: PORT (0 = pick a free port), HOST (always bound to 127.0.0.1),
// QUENK_PARENT_PID (exit when that process is gone), QUENK_PUBLIC_DIR
// (the built page tree; defaults to ../public beside this folder),
// QUENK_SECRET_FD (an inherited descriptor holding the per-launch secret;
// without it the sidecar makes its own and prints a one-time sign-in link).

const { createSidecar } = require('./lib/app');
const { takeSecretFromEnv } = require('./lib/auth');

const MANUAL_LINK_TTL_MS = 60 * 60 * 1000;

async function main() {
  const port = Number.parseInt(process.env.PORT || '3030', 10);
  const secret = takeSecretFromEnv(process.env);
  const sidecar = createSidecar({
    port: Number.isFinite(port) ? port : 3030,
    publicDir: process.env.QUENK_PUBLIC_DIR || undefined,
    parentPid: process.env.QUENK_PARENT_PID ? Number(process.env.QUENK_PARENT_PID) : 0,
    secret: secret || undefined,
    // The catalogue is looked at now and then for newly listed models.
    watchNewModels: true,
  });
  const addr = await sidecar.listen();
  console.log(`quenkdesk sidecar listening on http://127.0.0.1:${addr.port}/ pid=${process.pid}`);
  if (!secret) {
    // Started by hand: the only way in is this link, which works once.
    console.log(`open in your browser (works once): http://127.0.0.1:${addr.port}${sidecar.ctx.auth.loginPath(MANUAL_LINK_TTL_MS)}`);
  }
  const stop = (sig) => {
    console.log(`quenkdesk sidecar stopping (${sig})`);
    sidecar.close().finally(() => process.exit(0));
  };
  process.on('SIGTERM', () => stop('SIGTERM'));
  process.on('SIGINT', () => stop('SIGINT'));
}

if (require.main === module) {
  main().catch((err) => {
    console.error(`quenkdesk sidecar failed to start: ${err && err.stack ? err.stack : err}`);
    process.exit(1);
  });
}

module.exports = { createSidecar };
