'use strict';
// A test's composition root: the sidecar of server.js with the speech
// services pointed at the local stand-in whose base address the test passes
// in VOICE_STAND_IN (the live service's address in VOICE_LIVE_STAND_IN),
// and a key store that keeps its keys in the test's home folder (this file
// is never shipped).

const { runTestSidecar } = require('../lib/test-sidecar.cjs');
const { createKeyring } = require('../../../sidecar/lib/secrets/keyring');

const base = process.env.VOICE_STAND_IN;
runTestSidecar({
  keyring: createKeyring({ env: { PATH: process.env.PATH } }),
  voiceEndpoints: {
    groq: `${base}/groq`, mistral: `${base}/mistral`, openrouter: `${base}/openrouter`, gemini: `${base}/gemini`, timeoutMs: 20000,
    geminiLive: process.env.VOICE_LIVE_STAND_IN,
  },
});
