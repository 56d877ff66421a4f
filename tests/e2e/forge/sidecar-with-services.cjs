'use strict';
// A test's composition root: the sidecar of server.js, with Forge's
// catalogue and version addresses pointed at the local stand-in whose base
// address the test passes in FORGE_STAND_IN, and npm replaced by the
// program in FORGE_NPM when set (this file is never shipped).

const { runTestSidecar } = require('../lib/test-sidecar.cjs');
const { standInEndpoints } = require('../../forge-services/stand-in.cjs');

const base = process.env.FORGE_STAND_IN;
runTestSidecar({
  forgeEndpoints: standInEndpoints(base),
  npmCommand: process.env.FORGE_NPM || undefined,
  cliSearchFolders: [],
});
