// The real program's start-up and exit: single instance, the sidecar it
// starts beside itself, and the orderly exit that stops the sidecar and
// removes the lock. Runs under the X display the test runner provides.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ROOT, PROGRAM, skipUnless, until as waitUntil, removeHome, hasProgram, alive } from './lib/app.mjs';
import { startWindowManager } from './lib/window-manager.mjs';

const skip = skipUnless(PROGRAM, 'program');

const until = (what, fn, timeoutMs = 20000) => waitUntil(what, fn, timeoutMs);

function parentOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return 0;
  }
}

function readOr(file, fallback = null) {
  try { return fs.readFileSync(file, 'utf8'); } catch { return fallback; }
}

function launch(home, extraEnv = {}, args = []) {
  const child = spawn(PROGRAM, args, {
    env: { ...process.env, HOME: home, QUENK_LOG: 'stderr', ...extraEnv },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.output = '';
  child.stdout.on('data', (d) => { child.output += d; });
  child.stderr.on('data', (d) => { child.output += d; });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

// Starts the program and waits until its sidecar answers; returns what a
// test needs to stop and check it.
async function startApp(t, extraEnv = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-startup-'));
  fs.mkdirSync(path.join(home, '.quenk'));
  const lockFile = path.join(home, '.quenk', 'quenkdesk.lock');
  fs.writeFileSync(lockFile, '0\n'); // a stale lock is taken over
  const app = launch(home, extraEnv);
  t.after(async () => {
    if (app.exitCode === null && app.signalCode === null) app.kill('SIGKILL');
    await app.exited;
    removeHome(home);
  });
  await until('the lock to hold the program pid', () => readOr(lockFile) === String(app.pid));
  const logFile = path.join(home, '.quenk', 'sidecar.log');
  const listening = await until('the sidecar to listen',
    () => /listening on http:\/\/127\.0\.0\.1:(\d+)\/ pid=(\d+)/.exec(readOr(logFile, '')));
  const port = Number(listening[1]);
  const sidecarPid = Number(listening[2]);
  assert.equal(parentOf(sidecarPid), app.pid, 'the sidecar is the program\'s own child');
  const hello = await until('the hello path', async () => {
    try {
      const res = await fetch(`http://127.0.0.1:${port}/api/sidecar/hello`);
      return res.ok ? await res.text() : null;
    } catch { return null; }
  });
  return { home, app, lockFile, logFile, port, sidecarPid, hello };
}

// The program's visible windows (X window ids), found by process id.
function mainWindows(pid) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' })
      .trim().split(/\s+/).filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

test('one instance runs: the sidecar answers, a second launch exits 0 at once', { skip }, async (t) => {
  const { home, app, lockFile, logFile, sidecarPid, hello } = await startApp(t);
  const body = JSON.parse(hello);
  assert.match(hello, /"ok":true/);
  assert.match(hello, /"pid":/);
  assert.equal(body.pid, sidecarPid);
  assert.equal(body.version, JSON.parse(fs.readFileSync(path.join(ROOT, 'sidecar', 'package.json'), 'utf8')).version);

  const second = launch(home);
  const result = await second.exited;
  assert.deepEqual(result, { code: 0, signal: null }, second.output);
  assert.match(second.output, new RegExp(`Quenkdesk already running \\(pid ${app.pid}\\) — not starting second instance`));
  assert.equal(readOr(lockFile), String(app.pid), 'the first instance keeps the lock');
  assert.equal(readOr(logFile).match(/listening on/g).length, 1, 'the second launch started no sidecar');
});

test('the main window carries the product icon and the class the desktop entry names', { skip }, async (t) => {
  const { app } = await startApp(t);
  const [win] = await until('the main window', () => {
    try {
      const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(app.pid), '--name', '^Quenkdesk$'],
        { encoding: 'utf8' }).trim().split(/\s+/).filter(Boolean);
      return ids.length ? ids : null;
    } catch {
      return null; // nothing matches yet
    }
  });
  const icon = execFileSync('xprop', ['-id', win, '_NET_WM_ICON'], { encoding: 'utf8', maxBuffer: 64 << 20 });
  const sizes = [...icon.matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => [Number(m[1]), Number(m[2])]);
  assert.deepEqual(sizes, [16, 32, 48, 64, 128].map((n) => [n, n]), icon.slice(0, 200));
  const wmClass = execFileSync('xprop', ['-id', win, 'WM_CLASS'], { encoding: 'utf8' });
  const entry = fs.readFileSync(path.join(ROOT, 'config', 'com.quenkdesk.terminal.desktop'), 'utf8');
  const wanted = /^StartupWMClass=(.+)$/m.exec(entry)[1];
  assert.match(wmClass, new RegExp(`= "quenkdesk", "${wanted}"`));
});

// Start-up that cannot go on ends with a crash entry and status 1, and still
// stops its sidecar and gives the lock back.
const FATAL_STARTS = [
  { name: 'a set-up step that fails', args: ['--fail-setup', 'the main window could not be created'], env: {},
    message: 'Failed to setup app: the main window could not be created' },
  { name: 'a set-up step that throws', args: ['--throw-in-setup', 'out of window handles'], env: {},
    message: 'Failed to setup app: out of window handles' },
  { name: 'no display to open', args: [], env: { DISPLAY: '', WAYLAND_DISPLAY: '' },
    message: 'Failed to build the application: cannot open the display: neither DISPLAY nor WAYLAND_DISPLAY is set' },
];
for (const c of FATAL_STARTS) {
  test(`${c.name}: crash entry, exit status 1, sidecar stopped, lock removed`, { skip }, async (t) => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-startup-'));
    t.after(() => removeHome(home));
    const app = launch(home, c.env, c.args);
    const result = await app.exited;
    assert.deepEqual(result, { code: 1, signal: null }, app.output);
    const crashLog = readOr(path.join(home, '.quenk', 'crash.log'), '');
    const entries = crashLog.split(/(?=\n===== \d+ =====\n)/).filter(Boolean);
    assert.equal(entries.length, 1, crashLog);
    assert.match(entries[0], /^\n===== \d+ =====\npanicked at [^\n]+:\d+:\d+:\n(.*)\n\nbacktrace:\n/);
    assert.equal(/:\n(.*)\n\nbacktrace:/.exec(entries[0])[1], c.message);
    assert.ok(app.output.includes(c.message), 'the entry also goes to the standard error');
    assert.equal(fs.existsSync(path.join(home, '.quenk', 'quenkdesk.lock')), false, 'the lock is removed');
    // (A sidecar slower than the launcher's wait never says it listens.)
    const listening = /listening on http:\/\/127\.0\.0\.1:\d+\/ pid=(\d+)/.exec(readOr(path.join(home, '.quenk', 'sidecar.log'), ''));
    if (listening) assert.equal(alive(Number(listening[1])), false, 'the sidecar is gone');
  });
}

test('a lock file naming a live process that holds no lock does not stop the start', { skip }, async (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-startup-'));
  fs.mkdirSync(path.join(home, '.quenk'));
  const lockFile = path.join(home, '.quenk', 'quenkdesk.lock');
  // This test process is alive but is no Quenkdesk: a pid left by a crash
  // and reused since.
  fs.writeFileSync(lockFile, `${process.pid}\n`);
  const app = launch(home);
  t.after(async () => {
    if (app.exitCode === null && app.signalCode === null) app.kill('SIGKILL');
    await app.exited;
    removeHome(home);
  });
  await until('the lock to hold the program pid', () => readOr(lockFile) === String(app.pid));
  await until('the sidecar to listen', () => /listening on/.test(readOr(path.join(home, '.quenk', 'sidecar.log'), '')));
  assert.equal(fs.statSync(path.join(home, '.quenk')).mode & 0o777, 0o700);
  for (const f of ['quenkdesk.lock', 'sidecar.log']) assert.equal(fs.statSync(path.join(home, '.quenk', f)).mode & 0o777, 0o600, f);
  app.kill('SIGTERM');
  assert.deepEqual(await app.exited, { code: 0, signal: null }, app.output);
});

for (const sig of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  test(`${sig} is an orderly exit: the sidecar stops and the lock goes`, { skip }, async (t) => {
    const { app, lockFile, sidecarPid } = await startApp(t);
    await until('the main window', () => mainWindows(app.pid).length > 0);
    app.kill(sig);
    const result = await app.exited;
    assert.deepEqual(result, { code: 0, signal: null }, app.output);
    assert.equal(fs.existsSync(lockFile), false, 'the lock is removed');
    assert.equal(alive(sidecarPid), false, 'the sidecar is gone');
    assert.match(app.output, new RegExp(`killing node sidecar pid=${sidecarPid}`));
  });
}

test('a stop request during start-up still ends in order', { skip }, async (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-startup-'));
  t.after(() => removeHome(home));
  const lockFile = path.join(home, '.quenk', 'quenkdesk.lock');
  const app = launch(home);
  // The lock is taken before the sidecar starts: stop the program right then.
  await until('the lock', () => readOr(lockFile) === String(app.pid), 20000);
  app.kill('SIGTERM');
  const result = await app.exited;
  assert.deepEqual(result, { code: 0, signal: null }, app.output);
  assert.equal(fs.existsSync(lockFile), false, 'the lock is removed');
  const listening = /pid=(\d+)/.exec(readOr(path.join(home, '.quenk', 'sidecar.log'), ''));
  if (listening) assert.equal(alive(Number(listening[1])), false, 'the sidecar is gone');
});

const wmSkip = skip || (!hasProgram('openbox') ? 'needs openbox' : !hasProgram('xdotool') ? 'needs xdotool' : false);

test('closing the main window through the window manager ends the app in order', { skip: wmSkip }, async (t) => {
  await startWindowManager(t);
  const { app, lockFile, hello } = await startApp(t, {
    WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1', WEBKIT_DISABLE_COMPOSITING_MODE: '1', LIBGL_ALWAYS_SOFTWARE: '1', GDK_BACKEND: 'x11',
  });
  const sidecarPid = JSON.parse(hello).pid;
  assert.ok(Number.isInteger(sidecarPid) && sidecarPid > 0, hello);
  const [win] = await until('the main window', () => {
    try {
      const ids = execFileSync('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(app.pid), '--name', '^Quenkdesk$'],
        { encoding: 'utf8' }).trim().split(/\s+/).filter(Boolean);
      return ids.length ? ids : null;
    } catch {
      return null; // nothing matches yet
    }
  });
  if (hasProgram('wmctrl')) {
    execFileSync('wmctrl', ['-c', 'Quenkdesk']);
  } else {
    // The window manager's own close key on the focused window.
    execFileSync('xdotool', ['windowactivate', '--sync', win]);
    execFileSync('xdotool', ['key', 'alt+F4']);
  }
  await until('the program to exit', () => app.exitCode !== null || app.signalCode !== null);
  const result = await app.exited;
  assert.deepEqual(result, { code: 0, signal: null }, app.output);
  assert.equal(fs.existsSync(lockFile), false, 'the lock is removed');
  assert.equal(alive(sidecarPid), false, 'the sidecar is gone');
  assert.match(app.output, new RegExp(`killing node sidecar pid=${sidecarPid}`));
});

test('a second launch brings the running window forward, minimised or not', { skip: wmSkip }, async (t) => {
  await startWindowManager(t);
  const { home, app } = await startApp(t, {
    WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1', WEBKIT_DISABLE_COMPOSITING_MODE: '1', LIBGL_ALWAYS_SOFTWARE: '1', GDK_BACKEND: 'x11',
  });
  const [win] = await until('the main window', () => {
    const ids = mainWindows(app.pid);
    return ids.length ? ids : null;
  });
  const socket = path.join(home, '.quenk', 'quenkdesk.sock');
  await until('the second-start socket', () => fs.existsSync(socket));
  assert.equal(fs.statSync(socket).mode & 0o777, 0o600);
  execFileSync('xdotool', ['windowminimize', '--sync', win]);
  await until('the window to be minimised', () => !mainWindows(app.pid).includes(win));

  const second = launch(home);
  const result = await second.exited;
  assert.deepEqual(result, { code: 0, signal: null }, second.output);
  await until('the window to be shown again', () => mainWindows(app.pid).includes(win));
  await until('the window to be active', () => {
    try { return execFileSync('xdotool', ['getactivewindow'], { encoding: 'utf8' }).trim() === win; } catch { return false; }
  });
  assert.equal(app.exitCode, null, 'the first instance runs on');
});
