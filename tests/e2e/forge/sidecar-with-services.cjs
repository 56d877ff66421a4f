'use strict';
// A test's composition root: the sidecar of server.js, with Forge's
// catalogue and version addresses pointed at the local stand-in whose base
// address the test passes in FORGE_STAND_IN, and npm replaced by the
// program in FORGE_NPM when set (this file is never shipped).

const { createSidecar } = require('../../../sidecar/lib/app');
const { takeSecretFromEnv } = require('../../../sidecar/lib/auth');

async function main() {
  const base = process.env.FORGE_STAND_IN;
  const sidecar = createSidecar({
    port: Number.parseInt(process.env.PORT || '0', 10),
    publicDir: process.env.QUENK_PUBLIC_DIR || undefined,
    secret: takeSecretFromEnv(process.env),
    forgeEndpoints: { catalogUrl: `${base}/v0/servers?limit=100`, npmLatestUrl: `${base}/npm/{package}/latest`, timeoutMs: 5000 },
    npmCommand: process.env.FORGE_NPM || undefined,
    cliSearchFolders: [],
  });
  const addr = await sidecar.listen();
  console.log(`quenkdesk sidecar listening on http://127.0.0.1:${addr.port}/ pid=${process.pid}`);
  process.on('SIGTERM', () => { sidecar.close().finally(() => process.exit(0)); });
}

main().catch((err) => {
  console.error(`test sidecar failed: ${err && err.stack ? err.stack : err}`);
  process.exit(1);
});
