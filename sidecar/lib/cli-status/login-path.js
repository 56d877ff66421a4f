'use strict';
// The program search path the user's own shell sets up. A sidecar started
// from the desktop inherits the session's short PATH, while the folders
// that nvm, a custom npm prefix, bun or pnpm add live in the shell start-up
// files; the CLI status searches those folders too.
//
// The user's shell runs as an interactive login shell with a command that
// prints its environment (env -0) between two markers; only PATH is taken.
// Bash reads .bashrc only when not a login shell, so for bash the command
// sources ~/.bashrc itself first. The shell gets a session of its own (no
// controlling terminal), stdin from /dev/null, errors discarded, and is
// killed with everything it started at the time limit.

const crypto = require('node:crypto');
const os = require('node:os');
const path = require('node:path');
const { collectOutput } = require('./collect');

const LOGIN_SHELL_LIMIT_MS = 4000;
const MAX_OUTPUT = 4 * 1024 * 1024;
const POSIX_SHELLS = new Set(['sh', 'bash', 'dash', 'zsh', 'ksh', 'mksh']);

// PATH from `env -0` output between the first two markers; null without
// both markers, without PATH, or when it is not UTF-8.
function pathFromMarkedEnv(buf, marker) {
  const m = Buffer.from(marker);
  const open = buf.indexOf(m);
  if (open < 0) return null;
  const close = buf.indexOf(m, open + m.length);
  if (close < 0) return null;
  let found = null;
  for (const entry of buf.subarray(open + m.length, close).toString('latin1').split('\0')) {
    if (entry.startsWith('PATH=')) found = entry.slice(5);
  }
  if (found === null) return null;
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(Buffer.from(found, 'latin1'));
  } catch {
    return null;
  }
}

// The user's shell: SHELL when absolute, else the user database's.
function userShell(env = process.env) {
  if (env.SHELL && env.SHELL.startsWith('/')) return env.SHELL;
  try {
    const { shell } = os.userInfo();
    return shell && shell.startsWith('/') ? shell : null;
  } catch {
    return null;
  }
}

// Runs `shell` as an interactive login shell with HOME = `home` over `env`;
// resolves to the PATH it ends up with, or null (unknown shell, failure, no
// marked environment, or past the limit).
function readLoginShellPath({ shell, home, env = process.env, limitMs = LOGIN_SHELL_LIMIT_MS }) {
  if (!shell || !shell.startsWith('/') || !home) return Promise.resolve(null);
  const name = path.basename(shell).toLowerCase();
  if (!POSIX_SHELLS.has(name) && name !== 'fish') return Promise.resolve(null);
  const marker = `__QUENK_ENV_${crypto.randomBytes(12).toString('hex')}__`;
  const rc = name === 'bash' ? 'if [ -r "$HOME/.bashrc" ]; then . "$HOME/.bashrc"; fi >/dev/null 2>&1; ' : '';
  const command = `${rc}printf '%s' ${marker}; env -0; printf '%s' ${marker}`;
  return collectOutput(shell, ['-l', '-i', '-c', command], {
    env: { ...env, HOME: home },
    limitMs,
    maxOutput: MAX_OUTPUT,
    fallback: null,
    done: (out) => pathFromMarkedEnv(out, marker),
  });
}

// One lookup for the life of the caller, begun on first use: a function
// giving the same promise every time.
function loginShellPathOnce(optsFn) {
  let pending = null;
  return () => {
    if (!pending) pending = readLoginShellPath(optsFn());
    return pending;
  };
}

module.exports = { readLoginShellPath, pathFromMarkedEnv, loginShellPathOnce, userShell, LOGIN_SHELL_LIMIT_MS };
