'use strict';
// What the page needs to start agent CLIs the way the user set them up:
// which of the programs it would type are on the user's search path, and,
// per CLI, the model the CLI's own configuration names (so the page never
// overrides it) and, for OpenCode, the providers the user configured (so a
// prompt never goes to an account the user did not set up). Only reads.
//
// Report: { programs: { <vendor>: boolean }, config: { <vendor>: { model,
// providers? } } } with the keys of the registry's launchable vendors;
// `model` is null when the configuration names none.

const fs = require('node:fs');
const path = require('node:path');
const { whichInAugmentedPath } = require('../cli-status');
const { VENDORS } = require('../vendors');

// The program each launchable vendor's command line starts (registry).
const PROGRAMS = Object.freeze(Object.fromEntries(VENDORS.filter((v) => v.launch && v.command).map((v) => [v.key, v.command.program])));

const MAX_CONFIG_BYTES = 1024 * 1024;

function readText(file) {
  try {
    const st = fs.statSync(file);
    if (!st.isFile() || st.size > MAX_CONFIG_BYTES) return null;
    return fs.readFileSync(file, 'utf8');
  } catch {
    return null;
  }
}

// JSON, or JSON with comments and trailing commas (opencode.jsonc).
function parseJsonc(text) {
  if (typeof text !== 'string') return null;
  try { return JSON.parse(text); } catch { /* try without comments */ }
  let out = '';
  let inStr = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (inStr) {
      out += c;
      if (c === '\\') { out += text[i + 1] || ''; i += 1; } else if (c === '"') inStr = false;
    } else if (c === '"') { inStr = true; out += c; } else if (c === '/' && text[i + 1] === '/') {
      while (i < text.length && text[i] !== '\n') i += 1;
      out += '\n';
    } else if (c === '/' && text[i + 1] === '*') {
      i += 2;
      while (i < text.length && !(text[i] === '*' && text[i + 1] === '/')) i += 1;
      i += 1;
    } else out += c;
  }
  try { return JSON.parse(out.replace(/,(\s*[}\]])/g, '$1')); } catch { return null; }
}

const readJson = (file) => parseJsonc(readText(file));
const str = (v) => (typeof v === 'string' && v.trim() ? v.trim() : null);

// The top-level `model` of a TOML file (the keys before the first table).
function tomlTopModel(text) {
  if (typeof text !== 'string') return null;
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line.startsWith('[')) break;
    const m = /^model\s*=\s*(?:"((?:[^"\\]|\\.)*)"|'([^']*)')/.exec(line);
    if (m) return str(m[1] !== undefined ? m[1] : m[2]);
  }
  return null;
}

function claudeModel(home, env) {
  if (str(env.ANTHROPIC_MODEL)) return str(env.ANTHROPIC_MODEL);
  const dir = str(env.CLAUDE_CONFIG_DIR) || path.join(home, '.claude');
  for (const f of ['settings.json', 'settings.local.json']) {
    const j = readJson(path.join(dir, f));
    if (j && str(j.model)) return str(j.model);
  }
  return null;
}

function codexModel(home, env) {
  const dir = str(env.CODEX_HOME) || path.join(home, '.codex');
  return tomlTopModel(readText(path.join(dir, 'config.toml')));
}

// OpenCode's configuration: the global files, then the project's (the
// folder and its parents up to the home folder), then OPENCODE_CONFIG; a
// later `model` wins. Providers: those the configurations define and those
// signed in (auth.json).
function opencodeSetup(home, env, cwd) {
  const files = [];
  const xdg = str(env.XDG_CONFIG_HOME) || path.join(home, '.config');
  for (const f of ['config.json', 'opencode.json', 'opencode.jsonc']) files.push(path.join(xdg, 'opencode', f));
  if (cwd && path.isAbsolute(cwd)) {
    const chain = [];
    let dir = path.resolve(cwd);
    for (let n = 0; n < 32; n += 1) {
      chain.unshift(dir);
      if (dir === home || path.dirname(dir) === dir) break;
      dir = path.dirname(dir);
    }
    for (const d of chain) for (const f of ['opencode.json', 'opencode.jsonc']) files.push(path.join(d, f));
  }
  if (str(env.OPENCODE_CONFIG)) files.push(str(env.OPENCODE_CONFIG));
  let model = null;
  const providers = new Set();
  for (const f of files) {
    const j = readJson(f);
    if (!j || typeof j !== 'object') continue;
    if (str(j.model)) model = str(j.model);
    if (j.provider && typeof j.provider === 'object') for (const k of Object.keys(j.provider)) providers.add(k);
  }
  const dataDir = str(env.XDG_DATA_HOME) || path.join(home, '.local', 'share');
  const auth = readJson(path.join(dataDir, 'opencode', 'auth.json'));
  if (auth && typeof auth === 'object') for (const k of Object.keys(auth)) providers.add(k);
  return { model, providers: [...providers].sort() };
}

function jsonModel(file) {
  const j = readJson(file);
  if (!j || typeof j !== 'object') return null;
  if (str(j.model)) return str(j.model);
  if (j.model && typeof j.model === 'object') return str(j.model.modelId) || str(j.model.id) || str(j.model.name) || 'configured';
  return str(j.defaultModel);
}

// The readers of a CLI's own configuration, by the name its registry entry
// gives (launch "config": { reader, file? }).
const CONFIG_READERS = {
  none: () => ({ model: null }),
  claude: ({ home, env }) => ({ model: home ? claudeModel(home, env) : null }),
  codex: ({ home, env }) => ({ model: home ? codexModel(home, env) : null }),
  // A JSON file under the home folder that may name the model.
  json: ({ home }, { file }) => ({ model: home ? jsonModel(path.join(home, file)) : null }),
  opencode: ({ home, env, cwd }) => (home ? opencodeSetup(home, env, cwd) : { model: null, providers: [] }),
};
const CONFIGURED = VENDORS.filter((v) => v.launch && v.launch.config && CONFIG_READERS[v.launch.config.reader]);

// opts: { home, env, cwd, pathVar, fixedFolders }
function launchSetup({ home, env = process.env, cwd, pathVar = env.PATH, fixedFolders } = {}) {
  const programs = {};
  for (const [vendor, program] of Object.entries(PROGRAMS)) {
    programs[vendor] = !!whichInAugmentedPath(program, { pathVar, home, fixedFolders });
  }
  const config = {};
  for (const v of CONFIGURED) config[v.key] = CONFIG_READERS[v.launch.config.reader]({ home, env, cwd }, v.launch.config);
  return { programs, config };
}

module.exports = { launchSetup, PROGRAMS, parseJsonc, tomlTopModel };
