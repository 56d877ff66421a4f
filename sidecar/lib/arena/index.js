'use strict';
// The model arena's sidecar side: the model lists and catalogue, the
// contestants' working folders, the runs, votes and leaderboard, and
// opening a contestant's folder in a file manager or an editor.
//
//   const arena = createArena(ctx)
//   arena.catalogue, arena.models({ refresh }) (refresh: the catalogue read again), arena.prepare(body),
//   arena.store() (opened on first use), arena.open(kind, body), arena.close(),
//   arena.artifacts() (what the contestants hand in; broadcast as "arena-artifact"),
//   arena.usage({ vendor, cwd, since }) (exact tokens from a CLI's records),
//   arena.summary (finalize, markdown), arena.reveal (the reveal video's MP4 and manifest)

const fsp = require('node:fs/promises');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { arenaEndpoints } = require('./endpoints');
const { createCatalogue } = require('./catalogue');
const { buildModelLists } = require('./models');
const { prepareWorkspaces, WorkspaceError } = require('./workspace');
const { ArenaStore, ArenaError } = require('./store');
const { ArenaArtifacts } = require('./artifacts');
const { cliUsage } = require('./cli-usage');
const { createSummary } = require('./summary');
const { createReveal } = require('./reveal');
const { cliStatusReport } = require('../cli-status');
const { homeDir, runtimeFile, dataDir } = require('../paths');

// What opens a folder (the file manager), run by argv.
const OPENERS = {
  finder: { program: 'xdg-open', args: (p) => [p] },
};

function runDetached(program, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { detached: true, stdio: 'ignore' });
    child.once('error', (e) => reject(new ArenaError(e.code === 'ENOENT' ? `${program} is not installed` : e.message, 'not-installed')));
    child.once('spawn', () => { child.unref(); resolve(); });
  });
}

function createArena(ctx, { fetch, openers = OPENERS, broadcast = () => {}, opencodeModels = null } = {}) {
  const catalogue = createCatalogue(arenaEndpoints(ctx), { fetch });
  let store = null;
  let artifacts = null;
  const arenaRoot = () => ctx.arenaDir || runtimeFile(ctx, 'arena');

  async function cliModels(refresh) {
    // The CLIs that list their own models (Ollama's local models, and the
    // models OpenCode offers).
    const report = await cliStatusReport({
      pathVar: process.env.PATH,
      loginPath: await ctx.loginShellPath(),
      home: homeDir(ctx),
      fixedFolders: ctx.cliSearchFolders,
      modelListLimitMs: ctx.modelListLimitMs,
    });
    const out = {};
    for (const [key, s] of Object.entries(report)) {
      if (s && s.status === 'ready' && Array.isArray(s.providers) && s.providers.every((x) => typeof x === 'string') && key === 'ollama') out[key] = s.providers;
    }
    const oc = report.opencode;
    if (opencodeModels && oc && oc.status !== 'not_installed') {
      const listed = await opencodeModels.list({ refresh }).catch(() => null);
      if (listed && listed.source === 'cli' && listed.models.length) out.opencode = listed.models;
    }
    return out;
  }

  const getStore = () => {
    if (!store) store = new ArenaStore(path.join(dataDir(ctx), 'arena'));
    return store;
  };
  // One run's folder (its workspaces, summary and videos); null without a home.
  const runDir = (id) => { const root = arenaRoot(); return root ? path.join(root, id) : null; };
  const summary = createSummary({ runDir, store: getStore, limits: ctx.arenaSummaryLimits });
  const reveal = createReveal({ runDir, ffmpeg: ctx.ffmpegPath || 'ffmpeg', limits: ctx.revealLimits });

  return {
    catalogue,
    summary,
    reveal,
    async models({ refresh = false } = {}) {
      const [cat, own] = await Promise.all([catalogue.models({ fresh: refresh }), cliModels(refresh).catch(() => ({}))]);
      return buildModelLists({ cliModels: own, catalogue: cat });
    },
    prepare(body) {
      const b = body || {};
      return prepareWorkspaces({
        root: arenaRoot(), home: homeDir(ctx), sessionId: b.sessionId, source: b.source, agents: b.agents, limits: ctx.arenaLimits,
      });
    },
    store: getStore,
    // kind: finder; an existing folder is opened, an existing file's folder.
    async open(kind, body) {
      const opener = openers[kind];
      if (!opener) throw new ArenaError('unknown opener');
      const p = body && typeof body.path === 'string' ? body.path : '';
      if (!path.isAbsolute(p) || p.includes('\0')) throw new ArenaError('the path must be absolute');
      let st;
      try { st = await fsp.stat(p); } catch { st = null; }
      if (!st || !(st.isDirectory() || st.isFile())) throw new ArenaError('no such folder', 'not-found');
      // A file is shown in its folder: the file itself is never opened (run).
      await runDetached(opener.program, opener.args(st.isDirectory() ? p : path.dirname(p)));
      return { ok: true };
    },
    artifacts() {
      if (!artifacts) {
        artifacts = new ArenaArtifacts({
          dir: path.join(dataDir(ctx), 'arena', 'artifacts'), workRoot: arenaRoot(), onArtifact: (record) => broadcast({ type: 'arena-artifact', ...record }),
        });
      }
      return artifacts;
    },
    usage({ vendor, cwd, since }) { return cliUsage({ home: homeDir(ctx), vendor, cwd, since }); },
    close() { if (store) { store.close(); store = null; } },
  };
}

module.exports = { createArena, WorkspaceError, ArenaError };
