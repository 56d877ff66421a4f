// Shared pieces for tests of the real desktop binary and its helper
// programs: where the build puts them, when a test must be skipped, waiting
// for a condition, reading the opt-in test hooks a child prints on stderr
// (one JSON object a line), and starting and stopping the program in a
// fresh home.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { removeHome } from '../../lib/temp-dirs.cjs';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const BUILD_DIR = process.env.QUENK_BUILD_DIR || path.join(ROOT, 'build');
// The program built for these tests: the shipped start-up, with its sidecar
// on a free loopback port instead of 3030..3050 (tests/native/tools/),
// beside the shipped program so that it finds the same resource folder.
export const PROGRAM = path.join(BUILD_DIR, 'quenkdesk_test_program');
export const FIXTURES = path.join(ROOT, 'tests', 'process', 'fixtures');

// The reason to skip a test of the executable at `file` (named `what` in the
// message), or false when it can run.
export function skipUnless(file, what) {
  if (!process.env.DISPLAY) return 'needs an X display (run under xvfb-run)';
  if (!fs.existsSync(file)) return `no ${what} at ${file}`;
  return false;
}

// True when `name` is a program on the PATH.
export function hasProgram(name) {
  try {
    execFileSync('sh', ['-c', 'command -v "$1"', 'sh', name], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Resolves with the first truthy value of fn (which may be async); throws
// once timeoutMs has passed without one.
export async function until(what, fn, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await sleep(50);
  }
}

// The page the main window shows while the sidecar starts (a data: URL).
export function isStartingPage(url) {
  const prefix = 'data:text/html,';
  if (!url.startsWith(prefix)) return false;
  try {
    return decodeURIComponent(url.slice(prefix.length)).includes('Starting local services');
  } catch {
    return false;
  }
}

// Whether a process with this pid exists (one of another user's counts).
export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (err) {
    return err.code === 'EPERM';
  }
}

// Calls fn with each whole line a stream gives, as it comes.
export function eachLine(stream, fn) {
  let rest = '';
  stream.on('data', (d) => {
    rest += d;
    let nl;
    while ((nl = rest.indexOf('\n')) >= 0) {
      const line = rest.slice(0, nl);
      rest = rest.slice(nl + 1);
      fn(line);
    }
  });
}

// Collects the test hook lines of a child spawned with a piped stderr into
// child.hooks; child.hook(pred) finds one, child.report(name) returns the
// payload of the page's "test-report" event with that name (or null).
// child.mainPage() is the hook that first sent the main window past the
// starting page (its url: the sidecar's page or the diagnostics page), or
// null while it shows the starting page.
export function readHooks(child) {
  child.hooks = [];
  eachLine(child.stderr, (line) => {
    if (!line.startsWith('{"')) return;
    try { child.hooks.push(JSON.parse(line)); } catch { /* not a hook line */ }
  });
  child.hook = (pred) => child.hooks.find(pred);
  child.mainPage = () => child.hooks.find((x) => (x.hook === 'window-created' || x.hook === 'window-home')
    && x.label === 'quenkdesk' && !isStartingPage(x.url)) || null;
  child.report = (name) => {
    const h = child.hooks.find((x) => x.hook === 'emit' && x.event === 'test-report'
      && JSON.parse(x.payload).name === name);
    return h ? JSON.parse(h.payload) : null;
  };
  return child;
}

// Removes a test's temporary home (shared with the sidecar's tests).
export { removeHome };

// Starts the test program with `args` in a fresh temporary home (named after
// `prefix`) with its test hooks on (readHooks). `env` adds to or overrides
// the environment; as a function it gets the home. child.home is the home,
// child.exited resolves with { code, signal }.
export function launchApp(prefix, { args = [], env = {} } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const extra = typeof env === 'function' ? env(home) : env;
  const child = spawn(PROGRAM, args, {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, '.local', 'share'),
      XDG_CACHE_HOME: path.join(home, '.cache'), QUENK_TEST_HOOKS: '1', ...extra },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  child.home = home;
  readHooks(child);
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

// Ends a program started by launchApp (SIGTERM unless it has already
// exited), removes its home and resolves with how it exited.
export async function stopApp(child) {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  const result = await child.exited;
  removeHome(child.home);
  return result;
}
