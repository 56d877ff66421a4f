'use strict';
// What a test's own composition root shares with sidecar/server.js: the
// port, page folder and launch secret from the environment the harness
// sets, the "listening" line it waits for, and a clean stop on SIGTERM.
// `options` are the test's own (its stand-in addresses, clocks...);
// `started(sidecar)` runs once it listens. Never shipped.

const { createSidecar } = require('../../../sidecar/lib/app');
const { takeSecretFromEnv } = require('../../../sidecar/lib/auth');

function runTestSidecar(options, started = () => {}) {
  const main = async () => {
    const sidecar = createSidecar({
      port: Number.parseInt(process.env.PORT || '0', 10),
      publicDir: process.env.QUENK_PUBLIC_DIR || undefined,
      secret: takeSecretFromEnv(process.env),
      ...options,
    });
    const addr = await sidecar.listen();
    console.log(`quenkdesk sidecar listening on http://127.0.0.1:${addr.port}/ pid=${process.pid}`);
    process.on('SIGTERM', () => { sidecar.close().finally(() => process.exit(0)); });
    started(sidecar);
  };
  main().catch((err) => {
    console.error(`test sidecar failed: ${err && err.stack ? err.stack : err}`);
    process.exit(1);
  });
}

module.exports = { runTestSidecar };
