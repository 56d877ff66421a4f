'use strict';
// Which shell a new session runs, with which arguments, where and with which
// environment. Mirrors the desktop application's own rules so a tab behaves
// the same whichever side runs it.

const fs = require('node:fs');
const path = require('node:path');

const LOGIN_SHELLS = new Set(['sh', 'bash', 'dash', 'fish', 'zsh', 'ksh']);
const FALLBACK_SHELLS = ['/bin/zsh', '/bin/bash', '/bin/sh'];

// Variables the application adds for the sidecar itself; a user's shell
// must not inherit them (a dev server reading PORT would collide with us).
const SIDECAR_ONLY = ['PORT', 'HOST', 'QUENK_SIDECAR', 'QUENK_PARENT_PID', 'QUENK_PUBLIC_DIR', 'QUENK_SECRET_FD'];

function exists(p) {
  try { fs.statSync(p); return true; } catch { return false; }
}

function chooseShell(env = process.env, has = exists) {
  const s = env.SHELL;
  if (typeof s === 'string' && s !== '' && has(s)) return s;
  for (const f of FALLBACK_SHELLS) if (has(f)) return f;
  return '/bin/sh';
}

function shellArgs(shell, env = process.env) {
  if (env.QUENK_NO_LOGIN_SHELL === '1') return [];
  return LOGIN_SHELLS.has(path.basename(shell).toLowerCase()) ? ['-l'] : [];
}

function homeDir(env = process.env) {
  return typeof env.HOME === 'string' && env.HOME !== '' ? env.HOME : '/';
}

function isDir(p) {
  try { return fs.statSync(p).isDirectory(); } catch { return false; }
}

// The folder a session starts in: the asked folder when it is an existing
// directory ("~" and "~/..." name the home folder), else the home folder.
function startFolder(asked, env = process.env) {
  const home = homeDir(env);
  if (typeof asked === 'string' && asked.trim() !== '') {
    let p = asked.trim();
    if (p === '~') p = home;
    else if (p.startsWith('~/')) p = path.join(home, p.slice(2));
    if (path.isAbsolute(p) && isDir(p)) return p;
  }
  return isDir(home) ? home : '/';
}

function sessionEnv(shell, env = process.env) {
  const out = {};
  for (const [k, v] of Object.entries(env)) {
    if (typeof v === 'string') out[k] = v;
  }
  delete out.NO_COLOR;
  for (const k of SIDECAR_ONLY) delete out[k];
  out.TERM = 'xterm-256color';
  out.COLORTERM = 'truecolor';
  out.FORCE_COLOR = '1';
  out.CLICOLOR = '1';
  out.CLICOLOR_FORCE = '1';
  out.TERM_PROGRAM = 'Quenkdesk';
  out.AGY_CLI_HIDE_ACCOUNT_INFO = typeof env.AGY_CLI_HIDE_ACCOUNT_INFO === 'string' ? env.AGY_CLI_HIDE_ACCOUNT_INFO : '1';
  out.SHELL = shell;
  return out;
}

function shellLaunch({ cwd, env = process.env } = {}) {
  const shell = chooseShell(env);
  return { file: shell, args: shellArgs(shell, env), cwd: startFolder(cwd, env), env: sessionEnv(shell, env) };
}

module.exports = { chooseShell, shellArgs, startFolder, sessionEnv, shellLaunch, homeDir, LOGIN_SHELLS };
