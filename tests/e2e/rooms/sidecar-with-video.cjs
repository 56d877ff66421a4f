'use strict';
// A test's composition root: the sidecar of server.js, with the video
// analysis pointed at the local HTTPS stand-in whose address and CA file
// the test passes in VIDEO_STAND_IN and VIDEO_STAND_IN_CA (this file is
// never shipped).

const fs = require('node:fs');
const { runTestSidecar } = require('../lib/test-sidecar.cjs');

runTestSidecar({
  videoEndpoints: {
    generateUrl: `${process.env.VIDEO_STAND_IN}/v1beta/models/{model}:generateContent`,
    ca: fs.readFileSync(process.env.VIDEO_STAND_IN_CA, 'utf8'),
    timeoutMs: 10000,
  },
});
