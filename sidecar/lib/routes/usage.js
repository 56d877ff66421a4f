'use strict';
// GET /api/usage/snapshot?only=<claude|codex>[&fresh=1]: the vendors' usage
// services asked with the CLIs' login tokens, only with the live-quota
// opt-in. GET /api/usage/codex-local: the rate limits the Codex CLI logged
// itself (no token read). GET /api/codex/config: the Codex model and effort.
const { createUsageSnapshots } = require('../usage/snapshot');
const { codexLocalUsage } = require('../usage/codex-log');
const { readCodexConfig } = require('../usage/codex-config');
const { homeDir } = require('../paths');

function register(router, ctx) {
  const snapshots = createUsageSnapshots(ctx);
  router.get('/api/usage/snapshot', (req, res, { query }) => snapshots.snapshot({
    only: query.get('only') || null,
    fresh: query.get('fresh') === '1',
  }));
  router.get('/api/usage/codex-local', () => codexLocalUsage(homeDir(ctx)));
  router.get('/api/codex/config', () => readCodexConfig(homeDir(ctx)));
}

module.exports = { register };
