'use strict';
// Where the speech services are: only these compiled addresses in the
// shipped program. A test's composition root may hand createSidecar a
// `voiceEndpoints` object (stand-ins on the loopback); server.js never
// does, and nothing in the environment or a settings file changes them.

const RELEASE_ENDPOINTS = Object.freeze({
  groq: 'https://api.groq.com/openai/v1',
  mistral: 'https://api.mistral.ai/v1',
  openrouter: 'https://openrouter.ai/api/v1',
  gemini: 'https://generativelanguage.googleapis.com/v1beta',
  geminiLive: 'wss://generativelanguage.googleapis.com/ws/google.ai.generativelanguage.v1beta.GenerativeService.BidiGenerateContent',
  // The local recogniser's programs.
  ffmpeg: 'ffmpeg',
  pocketsphinx: 'pocketsphinx_continuous',
  timeoutMs: 60000,
});

function voiceEndpoints(ctx) {
  return { ...RELEASE_ENDPOINTS, ...((ctx && ctx.voiceEndpoints) || {}) };
}

module.exports = { RELEASE_ENDPOINTS, voiceEndpoints };
