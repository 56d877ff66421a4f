// Shared helpers for end-to-end tests: start a real sidecar on a free
// loopback port (with its own temporary HOME), and drive Debian's Chromium
// through playwright-core. Every test stops what it started.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const NODE = process.env.QUENK_TEST_NODE || process.execPath;

export function tempDir(prefix = 'qd-e2e-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Launch secrets of the sidecars started here, by origin: every browser
// context made through launchBrowser() gets each one as the HttpOnly,
// SameSite=Strict cookie the desktop application puts into its web view.
const secrets = new Map();

// Starts sidecar/server.js with a fresh launch secret on an inherited pipe,
// as the desktop application does. Options: port (0 = free port), home (a
// temp folder by default), env (extra variables), script (a test's own
// composition root instead of sidecar/server.js). Resolves with
// { port, origin, home, proc, secret, auth, cookie, logs(), stop() }; `auth`
// holds the headers our own programs send, `cookie` the browser cookie.
export async function startSidecar({ port = 0, home, env = {}, publicDir, script } = {}) {
  const h = home || tempDir('qd-home-');
  const secret = crypto.randomBytes(32).toString('hex');
  const proc = spawn(NODE, [script || path.join(ROOT, 'sidecar', 'server.js')], {
    env: {
      ...process.env,
      HOME: h,
      PORT: String(port),
      HOST: '127.0.0.1',
      SHELL: '/bin/bash',
      QUENK_NO_LOGIN_SHELL: '1',
      ...(publicDir ? { QUENK_PUBLIC_DIR: publicDir } : {}),
      ...env,
      QUENK_SECRET_FD: '3',
    },
    stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
  });
  proc.stdio[3].end(secret);
  let out = '';
  proc.stdout.on('data', (d) => { out += d; });
  proc.stderr.on('data', (d) => { out += d; });
  const actualPort = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`sidecar did not start:\n${out}`)), 15000);
    const onData = () => {
      const m = /listening on http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) { clearTimeout(timer); resolve(Number(m[1])); }
    };
    proc.stdout.on('data', onData);
    proc.on('exit', (code) => { clearTimeout(timer); reject(new Error(`sidecar exited ${code}:\n${out}`)); });
  });
  const stop = () => new Promise((resolve) => {
    if (proc.exitCode !== null || proc.signalCode !== null) return resolve();
    proc.once('exit', () => resolve());
    proc.kill('SIGTERM');
    setTimeout(() => proc.kill('SIGKILL'), 3000).unref();
  });
  const origin = `http://127.0.0.1:${actualPort}`;
  const cookie = { name: `quenk_sidecar_${actualPort}`, value: secret, url: origin, httpOnly: true, sameSite: 'Strict' };
  secrets.set(origin, cookie);
  proc.once('exit', () => secrets.delete(origin));
  return {
    port: actualPort, origin, home: h, proc, secret, cookie, auth: { authorization: `Bearer ${secret}` }, logs: () => out, stop,
  };
}

// Puts the cookies of every running sidecar into a browser context.
export async function addSidecarCookies(context) {
  if (secrets.size) await context.addCookies([...secrets.values()]);
}

// A Content-Security-Policy violation on a page of these browsers, as the
// browser reports it on the console.
const CSP_VIOLATION_RE = /Content Security Policy|Content-Security-Policy/i;

// Opts: args (extra browser flags), signedIn (default true: every new
// context holds the cookies of the running sidecars; false for a browser
// that must sign in through a one-time link).
// Every page of the browser is watched for Content-Security-Policy
// violations: browser.cspViolations lists them, and close() fails when any
// is left (a test that causes some on purpose takes them out of the list).
export async function launchBrowser(opts = {}) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--disable-quic', '--no-first-run', ...(opts.args || [])],
  });
  const violations = [];
  browser.cspViolations = violations;
  const watch = (page) => {
    page.on('console', (msg) => {
      if (CSP_VIOLATION_RE.test(msg.text())) violations.push(`${page.url()}: ${msg.text()}`);
    });
  };
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...a) => {
    const context = await newContext(...a);
    if (opts.signedIn !== false) await addSidecarCookies(context);
    context.pages().forEach(watch);
    context.on('page', watch);
    return context;
  };
  const close = browser.close.bind(browser);
  browser.close = async (...a) => {
    await close(...a);
    if (violations.length) {
      throw new Error(`Content-Security-Policy violations:\n${violations.splice(0).join('\n')}`);
    }
  };
  return browser;
}

// Opens a page and records page errors and console errors. `offline`: the
// page reaches nothing but our own loopback server and starts as a
// returning user (no first-run splash); `beforeGoto(page)` runs before the
// page loads (a clock to install, routes of the test's own).
export async function openPage(browser, url, { viewport = { width: 1400, height: 900 }, init, offline = false, beforeGoto } = {}) {
  const context = await browser.newContext({ viewport });
  if (offline) {
    await context.addInitScript(() => { try { localStorage.setItem('zq-splash-seen', '1'); } catch { /* no storage */ } });
    await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
  }
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e && e.stack || e)));
  if (beforeGoto) await beforeGoto(page);
  await page.goto(url);
  return { context, page, errors };
}

// One sidecar and one browser for every test of a file: started before the
// first test (`test` is node:test's test function) and stopped after the
// last. Returns { sc, browser }, both set once they have started.
export function shareSidecarAndBrowser(test, sidecarOptions = {}) {
  const shared = { sc: null, browser: null };
  test.before(async () => {
    shared.sc = await startSidecar(sidecarOptions);
    shared.browser = await launchBrowser();
  });
  test.after(async () => {
    if (shared.browser) await shared.browser.close();
    if (shared.sc) await shared.sc.stop();
  });
  return shared;
}

// Clicks into the terminal and types one command line with Enter.
export async function typeLine(page, text) {
  await page.locator('#terminal-container').click();
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

// Waits until the main terminal shows a session whose shell prompt is up.
export async function waitShellPrompt(page) {
  await page.waitForFunction(() => window.__quenkTerm && window.__quenkTerm.term && window.__quenkTerm.activeTabId()
    && /[$#] $/.test(window.__quenkTerm.bufferLines().join('\n').trimEnd() + ' '), null, { timeout: 20000 });
}

// Resolves with fn's first value that `done` accepts (by default any truthy
// one), asking fn (which may be async) again every `every` ms; throws once
// `ms` has passed without one, naming `what` and the last value fn gave.
export async function waitFor(fn, what, ms = 15000, { every = 50, done = Boolean } = {}) {
  const end = Date.now() + ms;
  for (;;) {
    const last = await fn();
    if (done(last)) return last;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${shown(last)}`);
    await new Promise((r) => setTimeout(r, every));
  }
}

function shown(value) {
  try { return JSON.stringify(value) ?? String(value); } catch { return String(value); }
}

// Focuses the main terminal and types one command line with Enter.
export async function runInTerminal(page, command) {
  await page.evaluate(() => window.__quenkTerm.term.focus());
  await page.keyboard.type(command);
  await page.keyboard.press('Enter');
}
