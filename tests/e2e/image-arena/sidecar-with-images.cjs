'use strict';
// A test's composition root: the sidecar of server.js, with the image
// services' addresses pointed at the local HTTPS stand-in whose base
// address and CA file the test passes in IMAGE_STAND_IN and
// IMAGE_STAND_IN_CA (this file is never shipped).

const fs = require('node:fs');
const { runTestSidecar } = require('../lib/test-sidecar.cjs');

const base = process.env.IMAGE_STAND_IN;
runTestSidecar({
  imageArenaEndpoints: {
    geminiUrl: `${base}/v1beta/models/{model}:generateContent`,
    openaiGenerateUrl: `${base}/v1/images/generations`,
    openaiEditUrl: `${base}/v1/images/edits`,
    openrouterUrl: `${base}/api/v1/chat/completions`,
    ca: fs.readFileSync(process.env.IMAGE_STAND_IN_CA, 'utf8'),
    timeoutMs: 10000,
  },
});
