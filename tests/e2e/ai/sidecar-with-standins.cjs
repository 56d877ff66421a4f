'use strict';
// A test's composition root: the sidecar of server.js, with the AI
// drawer's local model server pointed at the stand-in whose address the
// test passes in AI_OLLAMA_STAND_IN, an OpenAI-style service at
// AI_OPENAI_STAND_IN when given, the subscription services at
// AI_CLAUDE_STAND_IN and AI_CHATGPT_STAND_IN when given (full URLs of
// their chat paths), and the Codex CLI the test names in
// AI_CODEX_CLI (this file is never shipped).

const { runTestSidecar } = require('../lib/test-sidecar.cjs');

runTestSidecar({
  aiEndpoints: {
    ollamaUrl: process.env.AI_OLLAMA_STAND_IN,
    providers: process.env.AI_OPENAI_STAND_IN ? [{ id: 'openai', label: 'OpenAI', baseUrl: process.env.AI_OPENAI_STAND_IN }] : [],
    claudeMessagesUrl: process.env.AI_CLAUDE_STAND_IN || 'http://127.0.0.1:9/v1/messages',
    codexResponsesUrl: process.env.AI_CHATGPT_STAND_IN || 'http://127.0.0.1:9/backend-api/codex/responses',
  },
  codexCommand: process.env.AI_CODEX_CLI || null,
  codexEnv: { CI: null, CONTINUOUS_INTEGRATION: null, BUILD_NUMBER: null, RUN_ID: null },
  gpuInfo: async () => null,
});
