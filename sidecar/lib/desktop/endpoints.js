'use strict';
// Where the box service (QuenkBox) is: only this compiled table in the
// shipped program. A test's composition root may hand createSidecar a
// `desktopEndpoints` object (a stand-in service on the loopback);
// server.js never does, and nothing in the environment or a settings file
// can change it.
//
// The service is addressed as "localhost", never "127.0.0.1": the page
// embeds its pages in frames, and the sidecar's launch cookie belongs to
// the host 127.0.0.1 (any port), so a frame on that host would receive it.

const RELEASE_ENDPOINTS = Object.freeze({
  base: 'http://localhost:4780', // the service's web pages and API
  appCommand: 'quenkbox', // the program that starts it (looked up on PATH)
  timeoutMs: 5000,
  maxPictureBytes: 8 * 1024 * 1024,
});

function desktopEndpoints(ctx) {
  return { ...RELEASE_ENDPOINTS, ...((ctx && ctx.desktopEndpoints) || {}) };
}

// The service's origin when the page may frame it (never the sidecar's
// cookie host), else null.
function frameOrigin(endpoints) {
  try {
    const url = new URL(endpoints.base);
    if (url.hostname === '127.0.0.1' || !/^https?:$/.test(url.protocol)) return null;
    return url.origin;
  } catch {
    return null;
  }
}

module.exports = { RELEASE_ENDPOINTS, desktopEndpoints, frameOrigin };
