'use strict';
// A test's composition root: the sidecar of server.js with the speech
// services pointed at the local stand-in whose base address the test passes
// in VOICE_STAND_IN (the live service's address in VOICE_LIVE_STAND_IN), and a key store that keeps its keys in the test's home
// folder (this file is never shipped).

const { createSidecar } = require('../../../sidecar/lib/app');
const { takeSecretFromEnv } = require('../../../sidecar/lib/auth');
const { createKeyring } = require('../../../sidecar/lib/secrets/keyring');

async function main() {
  const base = process.env.VOICE_STAND_IN;
  const sidecar = createSidecar({
    port: Number.parseInt(process.env.PORT || '0', 10),
    publicDir: process.env.QUENK_PUBLIC_DIR || undefined,
    secret: takeSecretFromEnv(process.env),
    keyring: createKeyring({ env: { PATH: process.env.PATH } }),
    voiceEndpoints: {
      groq: `${base}/groq`, mistral: `${base}/mistral`, openrouter: `${base}/openrouter`, gemini: `${base}/gemini`, timeoutMs: 20000,
      geminiLive: process.env.VOICE_LIVE_STAND_IN,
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
