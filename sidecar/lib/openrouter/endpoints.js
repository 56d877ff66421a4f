'use strict';
// Where the sidecar's model-catalogue requests go (the radar, the new-models
// notice and the arena's model lists and details alike): only these compiled
// addresses in the shipped program. A test's composition root may hand
// createSidecar an `openrouterEndpoints` object (a local stand-in with a CA
// made at test time); server.js never does, and nothing in the environment
// or a settings file can change them.

const RELEASE_ENDPOINTS = Object.freeze({
  modelsUrl: 'https://openrouter.ai/api/v1/models',
  // {id}: the model id, its parts encoded.
  modelEndpointsUrl: 'https://openrouter.ai/api/v1/models/{id}/endpoints',
  // A model's benchmark figures ({slug}) and its endpoints' recent activity
  // ({permaslug}), for the arena's model details.
  benchmarksUrl: 'https://openrouter.ai/api/internal/v1/artificial-analysis-benchmarks?slug={slug}',
  activityUrl: 'https://openrouter.ai/api/frontend/stats/endpoint?permaslug={permaslug}',
  timeoutMs: 15000,
  ca: null, // null: the system's trusted roots
});

function openrouterEndpoints(ctx) {
  return { ...RELEASE_ENDPOINTS, ...((ctx && ctx.openrouterEndpoints) || {}) };
}

module.exports = { RELEASE_ENDPOINTS, openrouterEndpoints };
