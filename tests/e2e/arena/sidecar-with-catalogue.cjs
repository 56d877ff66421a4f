'use strict';
// A test's composition root: the sidecar of server.js, with the model
// catalogue's addresses pointed at the local stand-in whose base address
// the test passes in ARENA_STAND_IN, and the ffmpeg of ARENA_FFMPEG when
// set (this file is never shipped).

const { createSidecar } = require('../../../sidecar/lib/app');
const { takeSecretFromEnv } = require('../../../sidecar/lib/auth');

async function main() {
  const base = process.env.ARENA_STAND_IN;
  const sidecar = createSidecar({
    port: Number.parseInt(process.env.PORT || '0', 10),
    publicDir: process.env.QUENK_PUBLIC_DIR || undefined,
    secret: takeSecretFromEnv(process.env),
    arenaEndpoints: {
      catalogueUrl: `${base}/api/v1/models`,
      benchmarksUrl: `${base}/bench?slug={slug}`,
      endpointsUrl: `${base}/models/{slug}/endpoints`,
      activityUrl: `${base}/activity?permaslug={permaslug}`,
      timeoutMs: 5000,
    },
    // An ffmpeg of the test's choosing (a missing one, to see that answer).
    ffmpegPath: process.env.ARENA_FFMPEG || undefined,
  });
  const addr = await sidecar.listen();
  console.log(`quenkdesk sidecar listening on http://127.0.0.1:${addr.port}/ pid=${process.pid}`);
  process.on('SIGTERM', () => { sidecar.close().finally(() => process.exit(0)); });
}

main().catch((err) => {
  console.error(`test sidecar failed: ${err && err.stack ? err.stack : err}`);
  process.exit(1);
});
