'use strict';
// A test's composition root: the sidecar of server.js, with the model
// catalogue's addresses pointed at the local stand-in whose base address
// the test passes in ARENA_STAND_IN, and the ffmpeg of ARENA_FFMPEG when
// set (this file is never shipped).

const { runTestSidecar } = require('../lib/test-sidecar.cjs');

const base = process.env.ARENA_STAND_IN;
runTestSidecar({
  arenaEndpoints: {
    catalogueUrl: `${base}/api/v1/models`,
    benchmarksUrl: `${base}/bench?slug={slug}`,
    endpointsUrl: `${base}/models/{slug}/endpoints`,
    activityUrl: `${base}/activity?permaslug={permaslug}`,
    timeoutMs: 5000,
  },
  // An ffmpeg of the test's choosing (a missing one, to see that answer).
  ffmpegPath: process.env.ARENA_FFMPEG || undefined,
});
