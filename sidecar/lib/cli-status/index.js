'use strict';
// Which AI coding CLIs are installed and signed in, and what each offers:
// the same report as the desktop program's quenk_cli_status, for pages
// outside the desktop window. Both follow one fixture table
// (tests/fixtures/cli-status/cases.json).
//
// Report keys: the registry's vendors with a "status" entry, those checked
// for a sign-in first, in registry order (claude, codex, gemini, opencode,
// copilot), then those that list local models (ollama); each holds status,
// binary_path, auth_hint, expires_at (always null) and providers, in that
// order.

const fs = require('node:fs');
const path = require('node:path');
const { collectOutput } = require('./collect');
const { VENDORS, registry } = require('../vendors');

const FIXED_SEARCH_FOLDERS = ['/opt/homebrew/bin', '/usr/local/bin', '/opt/homebrew/opt/node/bin'];
// Per-user install folders under the home folder (the registry's list).
const HOME_SEARCH_FOLDERS = registry.homeSearchFolders;
const MODEL_LIST_LIMIT_MS = 4000;
const MAX_MODEL_LIST_OUTPUT = 8 * 1024 * 1024;

// The checks come from the vendor registry's "status" entries: the program
// looked for, the files that show a sign-in, the hints, the sign-in kinds;
// one entry lists local models instead ("localModels").
const SIGN_IN_TOOLS = VENDORS.filter((v) => v.status && !v.status.localModels).map((v) => ({ key: v.key, ...v.status }));
const LOCAL_MODEL_TOOLS = VENDORS.filter((v) => v.status && v.status.localModels).map((v) => ({ key: v.key, ...v.status }));

// The extended search path: PATH, then each non-empty component of the
// login shell's PATH (login-path.js), each fixed folder and each
// home-relative folder not already one of its components.
function augmentedSearchPath({ pathVar, loginPath, home, fixedFolders = FIXED_SEARCH_FOLDERS }) {
  let text = typeof pathVar === 'string' ? pathVar : '';
  const add = (dir) => {
    if (!text.split(':').includes(dir)) text += `:${dir}`;
  };
  if (typeof loginPath === 'string') for (const dir of loginPath.split(':')) if (dir) add(dir);
  for (const dir of fixedFolders) add(dir);
  if (home) for (const rel of HOME_SEARCH_FOLDERS) add(`${home}/${rel}`);
  return text;
}

// The first regular file named `name` on the extended search path
// (symbolic links followed, execute permission not required), or null.
function whichInAugmentedPath(name, opts) {
  for (const dir of augmentedSearchPath(opts).split(':')) {
    if (!dir) continue;
    const candidate = path.join(dir, name);
    try {
      if (fs.statSync(candidate).isFile()) return candidate;
    } catch { /* not there */ }
  }
  return null;
}

// Size of a path under the home folder when its status can be read.
function presentSize(home, rel) {
  if (!home) return null;
  try {
    return fs.statSync(path.join(home, rel)).size;
  } catch {
    return null;
  }
}

function cliStatus(status, binaryPath, authHint, providers = []) {
  return { status, binary_path: binaryPath, auth_hint: authHint, expires_at: null, providers };
}

function isBlank(c) {
  return c === ' ' || c === '\t' || c === '\v' || c === '\f' || c === '\r';
}

// Model names from the listing's output: the first line (the heading) is
// skipped; each other line gives its first run of non-blank characters.
function parseModelList(buf) {
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(buf);
  } catch {
    return [];
  }
  if (text === '') return [];
  const lines = text.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  const names = [];
  for (const raw of lines.slice(1)) {
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    let b = 0;
    while (b < line.length && isBlank(line[b])) b += 1;
    let e = b;
    while (e < line.length && !isBlank(line[e])) e += 1;
    if (e > b) names.push(line.slice(b, e));
  }
  return names;
}

// Runs "<program> list" with a time limit; the model names, or [] when it
// cannot start, fails, ends by a signal, prints too much or runs too long
// (then it and everything it started are killed).
function listLocalModels(program, limitMs = MODEL_LIST_LIMIT_MS) {
  return collectOutput(program, ['list'], {
    limitMs,
    maxOutput: MAX_MODEL_LIST_OUTPUT,
    fallback: [],
    done: (out, code, signal) => (code !== 0 || signal ? [] : parseModelList(out)),
  });
}

// opts: { pathVar, loginPath, home, fixedFolders, modelListLimitMs }
async function cliStatusReport(opts) {
  const { home } = opts;
  const report = {};
  for (const tool of SIGN_IN_TOOLS) {
    const binary = whichInAugmentedPath(tool.program, opts);
    let s;
    if (!binary) {
      s = cliStatus('not_installed', null, tool.install);
    } else if (!home) {
      s = cliStatus('needs_auth', binary, tool.noHome || tool.signIn);
    } else {
      const ready = tool.evidence.some((rel) => {
        const size = presentSize(home, rel);
        return size !== null && (!tool.nonEmptyEvidence || size > 0);
      });
      s = ready ? cliStatus('ready', binary, null) : cliStatus('needs_auth', binary, tool.signIn);
    }
    if (s.status === 'ready' && home) s.providers = signInKinds(tool, home);
    report[tool.key] = s;
  }
  for (const tool of LOCAL_MODEL_TOOLS) {
    const binary = whichInAugmentedPath(tool.program, opts);
    const s = binary ? cliStatus('ready', binary, null) : cliStatus('not_installed', null, tool.install);
    // The program detection found runs, not a second lookup on our own PATH.
    if (binary && home) s.providers = await listLocalModels(binary, opts.modelListLimitMs);
    report[tool.key] = s;
  }
  return report;
}

// The sign-in kinds whose file is there (with at least `minSize` bytes
// when the entry asks for it), in the entry's order.
function signInKinds(tool, home) {
  const kinds = [];
  for (const k of tool.kinds || []) {
    const size = presentSize(home, k.path);
    if (k.minSize ? (size ?? 0) >= k.minSize : size !== null) kinds.push(k.kind);
  }
  return kinds;
}

module.exports = {
  cliStatusReport, augmentedSearchPath, whichInAugmentedPath, parseModelList, listLocalModels,
  FIXED_SEARCH_FOLDERS,
};
