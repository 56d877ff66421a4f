'use strict';
// Which AI coding CLIs are installed and signed in, and what each offers:
// the same report as the desktop program's quenk_cli_status, for pages
// outside the desktop window. Both follow one fixture table
// (tests/fixtures/cli-status/cases.json).
//
// Report keys in order: claude, codex, gemini, opencode, copilot, ollama;
// each holds status, binary_path, auth_hint, expires_at (always null) and
// providers, in that order.

const fs = require('node:fs');
const path = require('node:path');
const { collectOutput } = require('./collect');

const FIXED_SEARCH_FOLDERS = ['/opt/homebrew/bin', '/usr/local/bin', '/opt/homebrew/opt/node/bin'];
const HOME_SEARCH_FOLDERS = ['.local/bin', '.opencode/bin', '.cargo/bin', '.npm-global/bin'];
const MODEL_LIST_LIMIT_MS = 4000;
const MAX_MODEL_LIST_OUTPUT = 8 * 1024 * 1024;

// Where the install hints send the user.
const CLAUDE_CODE_PAGE = 'claude.ai/code';
const CODEX_PAGE = 'openai.com/codex';
const ANTIGRAVITY_INSTALL_SCRIPT_URL = 'https://antigravity.google/cli/install.sh';
const OPENCODE_SITE = 'opencode.ai';
const OLLAMA_SITE = 'ollama.com';

const SIGN_IN_TOOLS = [
  {
    key: 'claude', program: 'claude', evidence: ['.claude/.credentials.json'],
    install: `Install Claude Code from ${CLAUDE_CODE_PAGE} or \`brew install anthropic/tap/claude-code\`.`,
    signIn: 'Please sign in. Run `claude /login` in a terminal.',
  },
  {
    key: 'codex', program: 'codex', evidence: ['.codex/auth.json'], nonEmptyEvidence: true,
    install: `Install Codex from ${CODEX_PAGE} or \`brew install openai/tap/codex\`.`,
    signIn: 'Please sign in. Run `codex login` in a terminal.',
    noHome: 'Auth file missing. Run `codex login`.',
  },
  {
    key: 'gemini', program: 'agy', evidence: ['.gemini/antigravity-cli/settings.json', '.config/google-cloud-sdk'],
    install: `Install Antigravity CLI with \`curl -fsSL ${ANTIGRAVITY_INSTALL_SCRIPT_URL} | bash\`.`,
    signIn: 'Please sign in. Run `agy`.',
  },
  {
    key: 'opencode', program: 'opencode', evidence: ['.local/share/opencode/auth.json'],
    install: `Install OpenCode from ${OPENCODE_SITE} or \`brew install sst/tap/opencode\`.`,
    signIn: 'Please sign in. Run `opencode providers login`.',
  },
  {
    key: 'copilot', program: 'gh', evidence: ['.config/gh/hosts.yml'],
    install: 'Install GitHub CLI: `brew install gh`. Then `gh extension install github/gh-copilot`.',
    signIn: 'Please sign in. Run `gh auth login`.',
  },
];
const OLLAMA_INSTALL = `Install Ollama from ${OLLAMA_SITE}. No sign-in required \u2014 models run locally.`;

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
    if (s.status === 'ready' && home) s.providers = signInKinds(tool.key, home);
    report[tool.key] = s;
  }
  const ollama = whichInAugmentedPath('ollama', opts);
  const o = ollama ? cliStatus('ready', ollama, null) : cliStatus('not_installed', null, OLLAMA_INSTALL);
  // The program detection found runs, not a second lookup on our own PATH.
  if (ollama && home) o.providers = await listLocalModels(ollama, opts.modelListLimitMs);
  report.ollama = o;
  return report;
}

function signInKinds(key, home) {
  const has = (rel) => presentSize(home, rel) !== null;
  switch (key) {
    case 'claude': return has('.claude/.credentials.json') ? ['claude-login'] : [];
    case 'codex': return has('.codex/auth.json') ? ['codex-login'] : [];
    case 'gemini': return [
      ...(has('.gemini/antigravity-cli/settings.json') ? ['google-account'] : []),
      ...(has('.config/google-cloud-sdk') ? ['vertex-ai'] : []),
    ];
    case 'opencode': return (presentSize(home, '.local/share/opencode/auth.json') ?? 0) >= 3 ? ['opencode-login'] : [];
    default: return [];
  }
}

module.exports = {
  cliStatusReport, augmentedSearchPath, whichInAugmentedPath, parseModelList, listLocalModels,
  FIXED_SEARCH_FOLDERS,
};
