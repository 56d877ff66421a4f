// The whole page against a real sidecar whose PATH holds the fake agent
// CLIs (claude, codex, opencode, ...): one browser page on the first tab.
// Options: env (extra variables for the sidecar and its shells), home (a
// prepared home folder), viewport, init (a script run before the page's own).
import path from 'node:path';
import { createRequire } from 'node:module';
import { startSidecar, launchBrowser, tempDir, waitShellPrompt, runInTerminal, waitFor } from '../lib/harness.mjs';

const require = createRequire(import.meta.url);
const { makeFakeBin, readFakeLog } = require('../../fake-agent/make-bin.js');

export async function openFullPage(t, { env = {}, home, viewport = { width: 1400, height: 860 }, init } = {}) {
  const h = home || tempDir('qd-skin-home-');
  const bin = makeFakeBin(path.join(h, 'fakebin'));
  const logFile = path.join(h, 'fake.log');
  const sc = await startSidecar({
    home: h,
    env: { PATH: `${bin}${path.delimiter}${process.env.PATH}`, FAKE_LOG: logFile, FAKE_TRANSCRIPT: '1', ...env },
  });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const context = await browser.newContext({ viewport });
  await context.addInitScript(() => { try { localStorage.setItem('zq-splash-seen', '1'); } catch { /* no storage */ } });
  if (init) await context.addInitScript(init);
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String((e && e.stack) || e)));
  await page.goto(`${sc.origin}/`);
  await page.waitForFunction(() => document.querySelectorAll('#tab-strip .tab').length === 1, null, { timeout: 20000 });
  return { sc, page, errors, home: h, fake: () => readFakeLog(logFile) };
}

// Polls fn until it returns something truthy.
export { waitFor };

// The terminal's renderer can trip over a resize that lands mid-frame on a
// loaded machine (hiding the tab bar resizes it); that is the terminal's
// own fault, not the view's.
export const viewErrors = (errors) => errors.filter((e) => !/reading 'loadCell'\)[\s\S]*renderRows/.test(e));

// A new tab, as the page's New Tab makes it (the chat view gives way to
// its terminal), whose shell runs `command`.
export async function newTabRunning(page, command) {
  const before = await page.locator('#tab-strip .tab').count();
  await page.evaluate(() => window.createTab());
  await page.waitForFunction((n) => document.querySelectorAll('#tab-strip .tab').length === n + 1, before, { timeout: 20000 });
  await page.waitForSelector('#agent-skin', { state: 'hidden', timeout: 10000 });
  await waitShellPrompt(page);
  await runInTerminal(page, command);
}
