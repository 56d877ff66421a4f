'use strict';
// Where the video analysis goes: Google's generative AI service, at this
// compiled address only. A test's composition root may hand createSidecar a
// `videoEndpoints` object (a local stand-in with a CA made at test time);
// nothing in the environment or a settings file changes it.

const RELEASE_ENDPOINTS = Object.freeze({
  generateUrl: 'https://generativelanguage.googleapis.com/v1beta/models/{model}:generateContent',
  // A long video takes the model a while.
  timeoutMs: 240000,
  ca: null, // null: the system's trusted roots
});

function videoEndpoints(ctx) {
  return { ...RELEASE_ENDPOINTS, ...((ctx && ctx.videoEndpoints) || {}) };
}

module.exports = { RELEASE_ENDPOINTS, videoEndpoints };
