'use strict';
// Quenkdesk sidecar: the local web server that serves the page, its HTTP API
// under /api/ and the JSON WebSocket session protocol, on 127.0.0.1 only.
//
// Environment: PORT (0 = pick a free port), HOST (always bound to 127.0.0.1),
// QUENK_PARENT_PID (exit when that process is gone), QUENK_PUBLIC_DIR
// (the built page tree; defaults to ../public beside this folder).

const { createSidecar } = require('./lib/app');

async function main() {
  const port = Number.parseInt(process.env.PORT || '3030', 10);
  const sidecar = createSidecar({
    port: Number.isFinite(port) ? port : 3030,
    publicDir: process.env.QUENK_PUBLIC_DIR || undefined,
    parentPid: process.env.QUENK_PARENT_PID ? Number(process.env.QUENK_PARENT_PID) : 0,
  });
  const addr = await sidecar.listen();
  console.log(`quenkdesk sidecar listening on http://127.0.0.1:${addr.port}/ pid=${process.pid}`);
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
