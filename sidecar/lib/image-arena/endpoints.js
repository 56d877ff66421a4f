'use strict';
// Where the image services' requests go: only these compiled addresses in
// the shipped program. A test's composition root may hand createSidecar an
// `imageArenaEndpoints` object (a local stand-in with a CA made at test
// time); server.js never does, and nothing in the environment or a
// settings file can change them. Keys travel in request headers only.

const RELEASE_ENDPOINTS = Object.freeze({
  // {model}: the service's own model name, encoded.
  geminiUrl: 'https://generativelanguage.googleapis.com/v1beta/models/{model}:generateContent',
  openaiGenerateUrl: 'https://api.openai.com/v1/images/generations',
  openaiEditUrl: 'https://api.openai.com/v1/images/edits',
  openrouterUrl: 'https://openrouter.ai/api/v1/chat/completions',
  // Pictures take a while; a 4K one may take minutes.
  timeoutMs: 240000,
  // The largest answer taken: a 4K picture in base64 with its JSON.
  maxBytes: 64 * 1024 * 1024,
  ca: null, // null: the system's trusted roots
});

function imageArenaEndpoints(ctx) {
  return { ...RELEASE_ENDPOINTS, ...((ctx && ctx.imageArenaEndpoints) || {}) };
}

module.exports = { RELEASE_ENDPOINTS, imageArenaEndpoints };
