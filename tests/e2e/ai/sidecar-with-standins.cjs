'use strict';
// A test's composition root: the sidecar of server.js, with the AI
// drawer's local model server pointed at the stand-in whose address the
// test passes in AI_OLLAMA_STAND_IN, an OpenAI-style service at
// AI_OPENAI_STAND_IN when given, and the Codex CLI the test names in
// AI_CODEX_CLI (this file is never shipped).

const { createSidecar } = require('../../../sidecar/lib/app');
const { takeSecretFromEnv } = require('../../../sidecar/lib/auth');

async function main() {
  const sidecar = createSidecar({
    port: Number.parseInt(process.env.PORT || '0', 10),
    publicDir: process.env.QUENK_PUBLIC_DIR || undefined,
    secret: takeSecretFromEnv(process.env),
    aiEndpoints: {
      ollamaUrl: process.env.AI_OLLAMA_STAND_IN,
      providers: process.env.AI_OPENAI_STAND_IN ? [{ id: 'openai', label: 'OpenAI', baseUrl: process.env.AI_OPENAI_STAND_IN }] : [],
    },
    codexCommand: process.env.AI_CODEX_CLI || null,
    codexEnv: { CI: null, CONTINUOUS_INTEGRATION: null, BUILD_NUMBER: null, RUN_ID: null },
    gpuInfo: async () => null,
  });
  const addr = await sidecar.listen();
  console.log(`quenkdesk sidecar listening on http://127.0.0.1:${addr.port}/ pid=${process.pid}`);
  process.on('SIGTERM', () => { sidecar.close().finally(() => process.exit(0)); });
}

main().catch((err) => {
  console.error(`test sidecar failed: ${err && err.stack ? err.stack : err}`);
  process.exit(1);
});
