'use strict';
// GET /api/cli-status: which AI coding CLIs are installed and signed in
// (the page's fallback outside the desktop window). ctx.cliSearchFolders
// and ctx.modelListLimitMs replace the fixed search folders and the model
// listing's limit (tests). The login shell's PATH is looked up once, on the
// first request (ctx.loginShellPath), and searched after PATH.
const { cliStatusReport } = require('../cli-status');
const { homeDir } = require('../paths');

function register(router, ctx) {
  router.get('/api/cli-status', async () => cliStatusReport({
    pathVar: process.env.PATH,
    loginPath: await ctx.loginShellPath(),
    home: homeDir(ctx),
    fixedFolders: ctx.cliSearchFolders,
    modelListLimitMs: ctx.modelListLimitMs,
  }));
}

module.exports = { register };
