'use strict';
// A test's composition root: the sidecar of server.js, with the image
// services' addresses pointed at the local HTTPS stand-in whose base
// address and CA file the test passes in IMAGE_STAND_IN and
// IMAGE_STAND_IN_CA (this file is never shipped).

const fs = require('node:fs');
const { createSidecar } = require('../../../sidecar/lib/app');
const { takeSecretFromEnv } = require('../../../sidecar/lib/auth');

async function main() {
  const base = process.env.IMAGE_STAND_IN;
  const sidecar = createSidecar({
    port: Number.parseInt(process.env.PORT || '0', 10),
    publicDir: process.env.QUENK_PUBLIC_DIR || undefined,
    secret: takeSecretFromEnv(process.env),
    imageArenaEndpoints: {
      geminiUrl: `${base}/v1beta/models/{model}:generateContent`,
      openaiGenerateUrl: `${base}/v1/images/generations`,
      openaiEditUrl: `${base}/v1/images/edits`,
      openrouterUrl: `${base}/api/v1/chat/completions`,
      ca: fs.readFileSync(process.env.IMAGE_STAND_IN_CA, 'utf8'),
      timeoutMs: 10000,
    },
  });
  const addr = await sidecar.listen();
  console.log(`quenkdesk sidecar listening on http://127.0.0.1:${addr.port}/ pid=${process.pid}`);
  process.on('SIGTERM', () => { sidecar.close().finally(() => process.exit(0)); });
}

main().catch((err) => {
  console.error(`test sidecar failed: ${err && err.stack ? err.stack : err}`);
  process.exit(1);
});
