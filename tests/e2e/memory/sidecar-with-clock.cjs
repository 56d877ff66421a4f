'use strict';
// A test's composition root: the sidecar of server.js with the 3D stand-in
// engine and a clock of the test's own for the engines' idle policy. Each
// SIGUSR2 moves that clock two hours on and runs the sampling timer's
// work at once, printing "idle check: <stopped engines>" (this file is
// never shipped).

const { createSidecar } = require('../../../sidecar/lib/app');
const { takeSecretFromEnv } = require('../../../sidecar/lib/auth');

const TWO_HOURS = 2 * 3600 * 1000;

async function main() {
  let offset = 0;
  const sidecar = createSidecar({
    port: Number.parseInt(process.env.PORT || '0', 10),
    publicDir: process.env.QUENK_PUBLIC_DIR || undefined,
    secret: takeSecretFromEnv(process.env),
    blenderCommand: false,
    idleClock: () => Date.now() + offset,
  });
  const addr = await sidecar.listen();
  console.log(`quenkdesk sidecar listening on http://127.0.0.1:${addr.port}/ pid=${process.pid}`);
  process.on('SIGUSR2', () => {
    offset += TWO_HOURS;
    sidecar.services.memory.tick().then((stopped) => { console.log(`idle check: ${stopped.join(',') || '-'}`); });
  });
  process.on('SIGTERM', () => { sidecar.close().finally(() => process.exit(0)); });
}

main().catch((err) => {
  console.error(`test sidecar failed: ${err && err.stack ? err.stack : err}`);
  process.exit(1);
});
