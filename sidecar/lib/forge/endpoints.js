'use strict';
// Where the Forge catalogue and the CLIs' latest versions come from: only
// these compiled addresses in the shipped program. A test's composition
// root may hand createSidecar a `forgeEndpoints` object (a local stand-in
// serving fixture files); server.js never does, and nothing in the
// environment or a settings file can change them.
//
// catalogUrl: the MCP Registry's server list (paged by `cursor`).
// npmLatestUrl: {package} is replaced by the package name, escaped.

const RELEASE_ENDPOINTS = Object.freeze({
  catalogUrl: 'https://registry.modelcontextprotocol.io/v0/servers?limit=100',
  npmLatestUrl: 'https://registry.npmjs.org/{package}/latest',
  timeoutMs: 15000,
  maxBytes: 8 * 1024 * 1024,
  maxPages: 5,
  catalogCacheMs: 6 * 60 * 60 * 1000,
  versionsCacheMs: 60 * 60 * 1000,
});

function forgeEndpoints(ctx) {
  return { ...RELEASE_ENDPOINTS, ...((ctx && ctx.forgeEndpoints) || {}) };
}

module.exports = { RELEASE_ENDPOINTS, forgeEndpoints };
