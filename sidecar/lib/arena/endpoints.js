'use strict';
// Where the model catalogue, benchmarks, endpoint statistics and activity
// come from: only these compiled addresses in the shipped program. A test's
// composition root may hand createSidecar an `arenaEndpoints` object (a
// local stand-in serving fixture files); server.js never does, and nothing
// in the environment or a settings file can change them.
//
// {slug} and {permaslug} are replaced by the model's slug, each path
// segment escaped.

const RELEASE_ENDPOINTS = Object.freeze({
  catalogueUrl: 'https://openrouter.ai/api/v1/models',
  benchmarksUrl: 'https://openrouter.ai/api/internal/v1/artificial-analysis-benchmarks?slug={slug}',
  endpointsUrl: 'https://openrouter.ai/api/v1/models/{slug}/endpoints',
  activityUrl: 'https://openrouter.ai/api/frontend/stats/endpoint?permaslug={permaslug}',
  timeoutMs: 15000,
  maxBytes: 16 * 1024 * 1024,
  cacheMs: 30 * 60 * 1000,
});

function arenaEndpoints(ctx) {
  return { ...RELEASE_ENDPOINTS, ...((ctx && ctx.arenaEndpoints) || {}) };
}

module.exports = { RELEASE_ENDPOINTS, arenaEndpoints };
