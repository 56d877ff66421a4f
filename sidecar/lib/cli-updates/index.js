'use strict';
// The agent CLIs' versions against the latest published ones, and their
// updates. The CLIs, their programs and npm packages come from the vendor
// registry (config/vendors.json "npm": its package and the program it
// installs); the latest versions from the
// npm registry's address in Forge's table (lib/forge/endpoints.js), kept
// for a while.
//
//   GET  /api/cli-versions[?refresh=1] -> { ok, versions: name -> { available,
//        installed, latest, outdated, install_kind, install_path, update_cmd, updaters } }
//   POST /api/cli-update-all[?only=<name>] {method?} -> { ok, results, note }
//   GET  /api/cli-update-progress -> { ok, running, key, cmd, text, sessionId, title }
//        (the running update's output so far, and its tab)
//
// An update runs npm with a fixed argument list (install -g <package>@<the
// exact latest version>), or the CLI's own updater, by argv with no shell,
// never through sudo, with a time limit, one at a time and off the loop, in
// a terminal tab of its own ("Update <cli>") where its output shows as it
// comes; closing that tab cancels it. `only` and `method` must be names of
// the table; anything else answers 400. An update of a CLI that is already
// being updated (or of all outdated CLIs while such a run waits or runs)
// answers 409.

const fs = require('node:fs');
const semver = require('semver');
const { VENDORS } = require('../vendors');
const { collectOutput } = require('../cli-status/collect');
const { whichInAugmentedPath } = require('../cli-status');
const { homeDir } = require('../paths');
const { forgeEndpoints } = require('../forge/endpoints');
const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');
const { METHODS, SELF_UPDATERS, methodsOf, describe } = require('./methods');
const { runInTab } = require('./tab-run');

const VERSION_LIMIT_MS = 8000;
const UPDATE_LIMIT_MS = 10 * 60 * 1000;
const PROGRESS_TAIL = 16 * 1024;

const CLIS = Object.freeze(VENDORS.filter((v) => v.npm && v.npm.package && v.npm.program).map((v) => Object.freeze({
  key: v.key, program: v.npm.program, pkg: v.npm.package,
})));

// The first version-looking word of `--version`'s output.
function parseVersion(text) {
  const m = /(\d+\.\d+\.\d+(?:-[0-9A-Za-z.-]+)?)/.exec(String(text));
  return m && semver.valid(m[1]) ? m[1] : null;
}

function installKind(binary, pkg) {
  let real = binary;
  try { real = fs.realpathSync(binary); } catch { /* as found */ }
  return { kind: real.includes(`/node_modules/${pkg}/`) ? 'npm' : 'unknown', path: real };
}

// What a terminal program printed, as plain text: escape sequences (colours,
// cursor moves, titles) left out, and of a line redrawn after a carriage
// return (a progress bar) only its last state.
function plainText(output) {
  return String(output)
    .replace(/\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[@-_]/g, '')
    .split(/\r?\n/).map((l) => l.slice(l.lastIndexOf('\r') + 1)).join('\n');
}

// deps: { sessions, hub } (the session manager and the pages' hub: an
// update runs in a tab of its own), fetch, clock; `limitMs` and
// `selfUpdaters` replace the time limit and the CLIs' own updaters (the
// composition root's choice; tests hand in their own).
function createCliUpdates(ctx, {
  sessions, hub, fetch: fetchFn = globalThis.fetch, clock = Date.now, limitMs = UPDATE_LIMIT_MS, selfUpdaters = SELF_UPDATERS,
} = {}) {
  const endpoints = forgeEndpoints(ctx);
  const latestKept = new Map(); // pkg -> { version, at }
  // The update running now: its CLI, its tab and the tail of its output.
  const idle = { running: false, key: null, cmd: null, text: '', sessionId: null, title: null };
  const progress = { ...idle };
  const noteOutput = (text) => { progress.text = (progress.text + text).slice(-PROGRESS_TAIL); };
  let queue = Promise.resolve();
  // CLIs with an update waiting or running, and whether an update of all
  // outdated CLIs waits or runs.
  const busy = new Set();
  let allPending = false;

  async function latestOf(pkg, refresh) {
    const kept = latestKept.get(pkg);
    if (kept && !refresh && clock() - kept.at < endpoints.versionsCacheMs) return kept.version;
    try {
      const url = endpoints.npmLatestUrl.replace('{package}', pkg.replace('/', '%2F'));
      const res = await fetchFn(url, { signal: AbortSignal.timeout(endpoints.timeoutMs), headers: { accept: 'application/json' } });
      if (!res.ok) throw new Error(String(res.status));
      const json = await res.json();
      // Only a plain version is taken: it becomes part of npm's argument.
      const version = json && typeof json.version === 'string' && semver.valid(json.version) === json.version ? json.version : null;
      latestKept.set(pkg, { version, at: clock() });
      return version;
    } catch {
      return kept ? kept.version : null;
    }
  }

  async function findProgram(name) {
    return whichInAugmentedPath(name, {
      pathVar: process.env.PATH, loginPath: await ctx.loginShellPath(), home: homeDir(ctx), fixedFolders: ctx.cliSearchFolders,
    });
  }

  const installedVersion = (binary) => collectOutput(binary, ['--version'], {
    limitMs: VERSION_LIMIT_MS, maxOutput: 64 * 1024, fallback: null, done: (buf) => parseVersion(buf.toString('utf8')),
  });

  // The entry GET /api/cli-versions shows, and (not shown) the commands
  // of the CLI's methods.
  async function entryOf(cli, refresh) {
    const [binary, latest] = await Promise.all([findProgram(cli.program), latestOf(cli.pkg, refresh)]);
    const methods = methodsOf(cli, { latest, binary, npm: ctx.npmCommand || 'npm', updaters: selfUpdaters });
    const cmd = methods.npm ? methods.npm.cmd : null;
    const updaters = describe(cli, methods);
    const hidden = { enumerable: false, value: methods };
    if (!binary) return Object.defineProperty({ available: false, installed: null, latest, outdated: false, install_kind: 'unknown', install_path: null, update_cmd: cmd, updaters }, 'methods', hidden);
    const installed = await installedVersion(binary);
    const where = installKind(binary, cli.pkg);
    const outdated = !!(installed && latest && semver.lt(installed, latest));
    return Object.defineProperty({ available: true, installed, latest, outdated, install_kind: where.kind, install_path: where.path, update_cmd: cmd, updaters }, 'methods', hidden);
  }

  async function versions(refresh) {
    const entries = await Promise.all(CLIS.map((c) => entryOf(c, refresh)));
    return Object.fromEntries(CLIS.map((c, i) => [c.key, entries[i]]));
  }

  async function updateOne(cli, wanted) {
    const before = await entryOf(cli, true);
    const method = before.methods[wanted] !== undefined ? wanted : 'npm';
    const base = { key: cli.key, method, before: before.installed };
    const c = before.methods[method];
    if (!c) {
      const warning = method === 'npm' ? 'the latest version is not known (offline?)' : `${cli.program} is not found`;
      return { ...base, ok: false, changed: false, after: before.installed, sameAsLatest: false, cmd: null, warning, stderr: '' };
    }
    // npm is looked up when the composition root names none.
    const program = method === 'npm' && !ctx.npmCommand ? (await findProgram('npm')) || 'npm' : c.program;
    const title = `Update ${cli.key}`;
    Object.assign(progress, { ...idle, running: true, key: cli.key, cmd: c.cmd, title });
    let r;
    try {
      r = await runInTab({ sessions, hub }, {
        title, program, args: c.args, cwd: homeDir(ctx) || undefined, limitMs,
        onOutput: noteOutput,
        onStart: (sessionId) => { progress.sessionId = sessionId; },
      });
    } finally {
      Object.assign(progress, { running: false });
    }
    const after = (await entryOf(cli, false)).installed;
    const changed = !!after && after !== before.installed;
    const sameAsLatest = !!after && after === before.latest;
    const who = method === 'npm' ? 'npm' : cli.program;
    let warning;
    if (r.cancelled) warning = 'cancelled: its tab was closed before it ended';
    else if (r.timedOut) warning = `${who} ran past its time limit and was stopped`;
    else if (r.code !== 0) warning = `${who} exited ${r.code}`;
    else if (!sameAsLatest && method === 'npm') warning = `${cli.program} still reports ${after || 'no version'}: the copy on PATH is not npm's (${before.install_kind} install at ${before.install_path || '?'})`;
    else if (!sameAsLatest) warning = `${cli.program} still reports ${after || 'no version'} (latest ${before.latest || '?'})`;
    const failed = r.cancelled || r.timedOut || r.code !== 0;
    const out = { ...base, ok: !failed && sameAsLatest, changed, after, sameAsLatest, cmd: c.cmd, warning, stderr: failed ? plainText(r.output).trim().slice(-4000) : '' };
    if (r.cancelled) out.cancelled = true;
    if (r.timedOut) out.timedOut = true;
    return out;
  }

  // `reserved`: the CLIs this run takes (freed by the caller when it ends).
  async function update(only, method, reserved) {
    let targets = CLIS;
    if (only !== null) targets = CLIS.filter((c) => c.key === only);
    else {
      const now = await versions(true);
      // A CLI another request updates is left to it.
      targets = CLIS.filter((c) => now[c.key].outdated && !busy.has(c.key));
      for (const c of targets) { busy.add(c.key); reserved.push(c.key); }
    }
    const results = [];
    for (const cli of targets) results.push(await updateOne(cli, method));
    const note = targets.length ? `${results.filter((r) => r.ok).length} of ${targets.length} updated` : 'nothing to update';
    return { ok: results.every((r) => r.ok), results, note };
  }

  return {
    versions,
    progress: () => ({ ...progress, text: plainText(progress.text) }),
    // `only`: a CLI key or null; `method`: one of METHODS or undefined.
    update(only, method = 'npm') {
      if (only !== null && !CLIS.some((c) => c.key === only)) throw new HttpError(400, 'unknown CLI', HTTP_ERROR_CODES.BAD_REQUEST);
      if (!METHODS.includes(method)) throw new HttpError(400, 'unknown update method', HTTP_ERROR_CODES.BAD_REQUEST);
      if (only !== null && method === 'self-update' && !selfUpdaters[only]) throw new HttpError(400, 'this CLI has no updater of its own', HTTP_ERROR_CODES.BAD_REQUEST);
      if (only !== null && busy.has(only)) throw new HttpError(409, `an update of ${only} is already running`, HTTP_ERROR_CODES.CONFLICT);
      if (only === null && allPending) throw new HttpError(409, 'an update of all outdated CLIs is already running', HTTP_ERROR_CODES.CONFLICT);
      const reserved = [];
      if (only !== null) { busy.add(only); reserved.push(only); } else allPending = true;
      const job = queue.then(() => update(only, method, reserved)).finally(() => {
        for (const k of reserved) busy.delete(k);
        if (only === null) allPending = false;
      });
      queue = job.catch(() => {});
      return job;
    },
  };
}

function register(router, ctx, services) {
  const updates = services.cliUpdates || createCliUpdates(ctx, {
    sessions: services.sessions, hub: services.hub, ...(ctx.cliUpdates || {}),
  });
  router.get('/api/cli-versions', async (req, res, { query }) => ({ ok: true, versions: await updates.versions(query.get('refresh') === '1') }));
  // What the running update has printed so far (the panel shows it live).
  router.get('/api/cli-update-progress', () => ({ ok: true, ...updates.progress() }));
  router.post('/api/cli-update-all', (req, res, { query, body }) => {
    const method = body && typeof body === 'object' && body.method !== undefined ? body.method : undefined;
    return updates.update(query.has('only') ? query.get('only') : null, method);
  }, { jsonOnly: true });
}

module.exports = { register, createCliUpdates, parseVersion, plainText, CLIS };
