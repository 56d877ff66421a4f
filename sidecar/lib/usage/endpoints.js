'use strict';
// Where the sidecar's usage requests go: only these compiled addresses in
// the shipped program. A test's composition root may hand createSidecar a
// `usageEndpoints` object (a fake server with a CA made at test time);
// server.js never does, and nothing in the environment or a settings file
// can change them.

const USAGE_USER_AGENT = 'quenkdesk-community/0.2';

const RELEASE_ENDPOINTS = Object.freeze({
  claudeUsageUrl: 'https://api.anthropic.com/api/oauth/usage',
  codexUsageUrl: 'https://chatgpt.com/backend-api/wham/usage',
  timeoutMs: 15000,
  ca: null, // null: the system's trusted roots
});

function usageEndpoints(ctx) {
  return { ...RELEASE_ENDPOINTS, ...((ctx && ctx.usageEndpoints) || {}) };
}

module.exports = { USAGE_USER_AGENT, RELEASE_ENDPOINTS, usageEndpoints };
