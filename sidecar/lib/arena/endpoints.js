'use strict';
// Where the model catalogue, benchmarks, endpoint statistics and activity
// come from: only the compiled addresses of the catalogue's table in the
// shipped program. A test's
// composition root may hand createSidecar an `arenaEndpoints` object (a
// local stand-in serving fixture files); server.js never does, and nothing
// in the environment or a settings file can change them.
//
// {slug} and {permaslug} are replaced by the model's slug, each path
// segment escaped.

const CATALOGUE = require('../openrouter/endpoints').RELEASE_ENDPOINTS;

// The catalogue's addresses are the one table in lib/openrouter/endpoints.js;
// the arena adds its own limits.
const RELEASE_ENDPOINTS = Object.freeze({
  catalogueUrl: CATALOGUE.modelsUrl,
  benchmarksUrl: CATALOGUE.benchmarksUrl,
  endpointsUrl: CATALOGUE.modelEndpointsUrl.replace('{id}', '{slug}'),
  activityUrl: CATALOGUE.activityUrl,
  timeoutMs: 15000,
  maxBytes: 16 * 1024 * 1024,
  cacheMs: 30 * 60 * 1000,
});

function arenaEndpoints(ctx) {
  return { ...RELEASE_ENDPOINTS, ...((ctx && ctx.arenaEndpoints) || {}) };
}

module.exports = { RELEASE_ENDPOINTS, arenaEndpoints };
