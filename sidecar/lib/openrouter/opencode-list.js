'use strict';
// The models OpenCode itself offers ("<provider>/<model>"): what the
// installed `opencode models` prints (its own catalogue snapshot, the
// providers it has keys for and the models of its settings file). With
// `refresh` OpenCode first reads its catalogue again (`--refresh`); when
// that fails or takes too long the plain listing is used. Without the CLI,
// or when it fails, the list comes from OpenCode's files (its settings and
// the catalogue it keeps in its cache folder).
//
// A listing is kept for a while (OpenCode needs a few seconds to start);
// callers at the same time share one run.

const fs = require('node:fs');
const { collectOutput } = require('../cli-status/collect');
const { whichInAugmentedPath } = require('../cli-status');
const { configFile } = require('./opencode-models');

const LIST_LIMIT_MS = 20000;
const REFRESH_LIMIT_MS = 20000;
const MAX_OUTPUT = 4 * 1024 * 1024;
const KEEP_MS = 10 * 60 * 1000;
const MAX_MODELS = 5000;

const MODEL_LINE = /^[A-Za-z0-9][\w.-]*\/[^\s/][^\s]*$/;
const ANSI = /\x1b\[[0-?]*[ -/]*[@-~]/g;

// "<provider>/<model>" lines of the CLI's output, in its order.
function parseListing(buf) {
  const out = [];
  for (const raw of buf.toString('utf8').split('\n')) {
    const line = raw.replace(ANSI, '').trim();
    if (MODEL_LINE.test(line) && !out.includes(line)) out.push(line);
    if (out.length >= MAX_MODELS) break;
  }
  return out;
}

const isObject = (v) => !!v && typeof v === 'object' && !Array.isArray(v);

function readJson(file) {
  try { return JSON.parse(fs.readFileSync(file, 'utf8')); } catch { return null; }
}

// The models named in OpenCode's settings and its cached catalogue.
function listFromFiles(home) {
  const out = new Set();
  const add = (providers) => {
    if (!isObject(providers)) return;
    for (const [p, entry] of Object.entries(providers)) {
      if (!isObject(entry) || !isObject(entry.models)) continue;
      for (const id of Object.keys(entry.models)) if (out.size < MAX_MODELS) out.add(`${p}/${id}`);
    }
  };
  const cfg = readJson(configFile(home));
  if (isObject(cfg)) add(cfg.provider);
  add(readJson(`${home}/.cache/opencode/models.json`));
  return [...out].filter((id) => MODEL_LINE.test(id));
}

// opts: { home() (the home folder OpenCode reads), search: { pathVar,
// loginPath(), fixedFolders }, now }
function createOpenCodeModels({ home: homeOf, search, now = Date.now }) {
  let kept = null; // { at, models, source }
  let running = null;

  const run = (home, binary, args, limitMs) => collectOutput(binary, args, {
    env: { ...process.env, HOME: home },
    limitMs,
    maxOutput: MAX_OUTPUT,
    fallback: null,
    done: (out, code, signal) => (code !== 0 || signal ? null : parseListing(out)),
  });

  async function fresh(refresh) {
    const home = homeOf();
    const binary = home ? whichInAugmentedPath('opencode', {
      pathVar: search.pathVar, loginPath: await search.loginPath(), home, fixedFolders: search.fixedFolders,
    }) : null;
    let models = null;
    if (binary && refresh) models = await run(home, binary, ['models', '--refresh'], REFRESH_LIMIT_MS);
    if (binary && (!models || !models.length)) models = await run(home, binary, ['models'], LIST_LIMIT_MS);
    if (models && models.length) return { models, source: 'cli' };
    return { models: home ? listFromFiles(home) : [], source: 'files' };
  }

  // { ok, models, source: 'cli' | 'files' }
  async function list({ refresh = false } = {}) {
    if (!refresh && kept && now() - kept.at < KEEP_MS) return { ok: true, models: kept.models, source: kept.source };
    if (!running) {
      running = fresh(refresh).finally(() => { running = null; });
      running.then((r) => { kept = { at: now(), ...r }; }, () => {});
    }
    const r = await running;
    return { ok: true, models: r.models, source: r.source };
  }

  // The last listing, when there is one still kept (no run started).
  const known = () => (kept && now() - kept.at < KEEP_MS ? kept.models : null);

  // After a change of OpenCode's settings: the next listing runs again.
  const forget = () => { kept = null; };

  return { list, known, forget };
}

module.exports = { createOpenCodeModels, parseListing, listFromFiles };
