'use strict';
// Where the AI drawer's requests go: only these compiled addresses in the
// shipped program. A test's composition root may hand createSidecar an
// `aiEndpoints` object (local stand-ins); server.js never does, and nothing
// in the environment or a settings file can change them.
//
// ollamaUrl: the local model server. providers: the services reached with
// an API key from the key store (lib/secrets), each speaking the OpenAI
// chat-completions protocol under `baseUrl`. claudeMessagesUrl and
// codexResponsesUrl: the subscription providers, reached with the token
// Claude Code or the Codex CLI saved when the user signed in there.

const RELEASE_ENDPOINTS = Object.freeze({
  ollamaUrl: 'http://127.0.0.1:11434',
  providers: Object.freeze([
    Object.freeze({ id: 'openai', label: 'OpenAI', baseUrl: 'https://api.openai.com/v1' }),
    Object.freeze({ id: 'gemini', label: 'Google Gemini', baseUrl: 'https://generativelanguage.googleapis.com/v1beta/openai' }),
    Object.freeze({ id: 'mistral', label: 'Mistral', baseUrl: 'https://api.mistral.ai/v1' }),
    Object.freeze({ id: 'groq', label: 'Groq', baseUrl: 'https://api.groq.com/openai/v1' }),
    Object.freeze({ id: 'openrouter', label: 'OpenRouter', baseUrl: 'https://openrouter.ai/api/v1' }),
  ]),
  claudeMessagesUrl: 'https://api.anthropic.com/v1/messages',
  codexResponsesUrl: 'https://chatgpt.com/backend-api/codex/responses',
  // A status or model list that takes longer than this counts as no answer.
  listTimeoutMs: 2000,
  // A chat reply that sends nothing for this long is given up.
  idleTimeoutMs: 120000,
});

function aiEndpoints(ctx) {
  return { ...RELEASE_ENDPOINTS, ...((ctx && ctx.aiEndpoints) || {}) };
}

module.exports = { RELEASE_ENDPOINTS, aiEndpoints };
