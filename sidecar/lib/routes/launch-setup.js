'use strict';
// GET /api/launch/setup?cwd=<folder> -> { ok, programs, config }: which
// agent CLIs the page can start and what their own configuration names
// (lib/launch-setup). ctx.cliSearchFolders replaces the fixed search
// folders (tests), as for /api/cli-status.
const { launchSetup } = require('../launch-setup');
const { homeDir } = require('../paths');

function register(router, ctx) {
  router.get('/api/launch/setup', (req, res, { query }) => {
    const cwd = query.get('cwd') || '';
    return { ok: true, ...launchSetup({ home: homeDir(ctx), cwd, fixedFolders: ctx.cliSearchFolders }) };
  });
}

module.exports = { register };
