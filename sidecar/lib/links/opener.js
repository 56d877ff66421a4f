'use strict';
// Hands files, folders and web addresses to the desktop's launcher
// (xdg-open). The target is always one argument of an argument array: no
// shell ever sees it. Targets are absolute paths or http(s) URLs, so none
// can be taken for an option.
//
// The launcher command is injectable: ctx.openCommand (an argument array),
// else the environment's QUENK_OPEN_COMMAND (one program path; tests put a
// recorder there), else "xdg-open".

const { spawn } = require('node:child_process');

// How long a launcher that is still running counts as "started": some
// desktops keep xdg-open alive while the application runs.
const SETTLE_MS = 4000;

function openCommand(ctx) {
  if (ctx && Array.isArray(ctx.openCommand) && ctx.openCommand.length) return ctx.openCommand.map(String);
  const env = process.env.QUENK_OPEN_COMMAND;
  if (env && env.trim()) return [env.trim()];
  return ['xdg-open'];
}

// Resolves { ok: true } or { ok: false, error }.
function launch(target, ctx, { spawnImpl = spawn, settleMs = SETTLE_MS } = {}) {
  const [program, ...args] = openCommand(ctx);
  return new Promise((resolve) => {
    let done = false;
    const finish = (r) => { if (!done) { done = true; clearTimeout(timer); resolve(r); } };
    let child;
    try {
      child = spawnImpl(program, [...args, target], { stdio: 'ignore', detached: true, shell: false });
    } catch (err) {
      resolve({ ok: false, error: `could not start ${program}: ${err && err.message || err}` });
      return;
    }
    const timer = setTimeout(() => finish({ ok: true }), settleMs);
    if (timer.unref) timer.unref();
    child.once('error', (err) => finish({ ok: false, error: err && err.code === 'ENOENT' ? `${program} is not installed` : `could not start ${program}: ${err && err.message || err}` }));
    child.once('exit', (code, signal) => {
      if (code === 0) finish({ ok: true });
      else finish({ ok: false, error: `${program} failed (${signal ? `signal ${signal}` : `exit ${code}`})` });
    });
    if (typeof child.unref === 'function') child.unref();
  });
}

module.exports = { launch, openCommand, SETTLE_MS };
