// Shared helpers for end-to-end tests: start a real sidecar on a free
// loopback port (with its own temporary HOME), and drive Debian's Chromium
// through playwright-core. Every test stops what it started.
import { spawn } from 'node:child_process';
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

// Starts sidecar/server.js. Options: port (0 = free port), home (a temp
// folder by default), env (extra variables). Resolves with
// { port, origin, home, proc, logs(), stop() }.
export async function startSidecar({ port = 0, home, env = {}, publicDir } = {}) {
  const h = home || tempDir('qd-home-');
  const proc = spawn(NODE, [path.join(ROOT, 'sidecar', 'server.js')], {
    env: {
      ...process.env,
      HOME: h,
      PORT: String(port),
      HOST: '127.0.0.1',
      SHELL: '/bin/bash',
      QUENK_NO_LOGIN_SHELL: '1',
      ...(publicDir ? { QUENK_PUBLIC_DIR: publicDir } : {}),
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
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
  return { port: actualPort, origin: `http://127.0.0.1:${actualPort}`, home: h, proc, logs: () => out, stop };
}

export async function launchBrowser(opts = {}) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--disable-quic', '--no-first-run', ...(opts.args || [])],
  });
}

// Opens a page and records page errors and console errors.
export async function openPage(browser, url, { viewport = { width: 1400, height: 900 }, init } = {}) {
  const context = await browser.newContext({ viewport });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e && e.stack || e)));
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
