// The remote desktop panel in headless Chromium against a sidecar whose box
// service is the stand-in (handed in by this test's composition root): the
// grid with its screens, driver line and phases, an off box, a Mac box's
// console picture, power-on, take control and back, manage when signed
// out, and the down view when the service is away.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { launchBrowser, tempDir, waitFor, ROOT } from './lib/harness.mjs';

const require = createRequire(import.meta.url);
const { startBoxService } = require('../fakes/box-service.cjs');
const { createSidecar } = require('../../sidecar/lib/app.js');
const { newSecret } = require('../../sidecar/lib/auth.js');

const card = (page, id) => page.locator(`#desktop-body .desktop-card[data-box="${id}"]`);

test('remote desktop panel on the stand-in box service', async (t) => {
  const svc = await startBoxService();
  t.after(() => svc.stop());
  const home = tempDir('qd-desk-home-');
  const dataDir = tempDir('qd-desk-data-');
  t.after(() => { fs.rmSync(home, { recursive: true, force: true }); fs.rmSync(dataDir, { recursive: true, force: true }); });
  const secret = newSecret();
  const sc = createSidecar({ port: 0, publicDir: path.join(ROOT, 'public'), dataDir, homeDir: home, secret, desktopEndpoints: { base: svc.base, appCommand: 'no-such-quenkbox' } });
  const { port } = await sc.listen();
  t.after(() => sc.close());
  const origin = `http://127.0.0.1:${port}`;
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const context = await browser.newContext({ viewport: { width: 1500, height: 950 } });
  await context.addCookies([{ name: `quenk_sidecar_${port}`, value: secret, url: origin, httpOnly: true, sameSite: 'Strict' }]);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready);

  await page.click('#btn-toggle-desktop');
  await page.waitForSelector('#desktop-panel.open');
  await waitFor(() => page.locator('#desktop-body .desktop-card').count(), 'the four cards', 15000, { done: (n) => n === 4 });
  assert.equal(await page.textContent('#desktop-sub'), '3 of 4 running');
  assert.equal(await page.textContent('#desktop-title'), 'QuenkBox');
  assert.equal(await page.isHidden('#desktop-back'), true);
  // Names are text.
  assert.equal(await card(page, 'ubu-1').locator('.desktop-box-name').textContent(), '<b>Build</b> box');
  assert.equal(await page.locator('#desktop-body b:has-text("Build")').count(), 0);
  // [box, meta line, power shown, control shown]
  const rows = [['win-1', 'Windows · Running', false, true], ['ubu-1', 'Ubuntu · Installing', false, true], ['mac-1', 'macOS · Running', false, true], ['off-1', 'plan9 · Off', true, false]];
  for (const [id, meta, power, control] of rows) {
    assert.equal(await card(page, id).locator('.desktop-box-meta').textContent(), meta);
    assert.equal(await card(page, id).locator('.desktop-power').isVisible(), power, `${id} power`);
    assert.equal(await card(page, id).locator('.desktop-control').isVisible(), control, `${id} control`);
  }
  assert.equal(await card(page, 'off-1').locator('.desktop-screen-msg').textContent(), 'Off — turn it on with ⏻');
  assert.equal(await card(page, 'ubu-1').locator('.desktop-screen-msg').textContent(), 'Installing tools');
  assert.equal(await card(page, 'win-1').locator('.desktop-driver').textContent(), 'Claude · box_screenshot · looking');
  // Screens through the sidecar: the live frame for win-1, the console picture for the Mac.
  for (const id of ['win-1', 'mac-1']) {
    await waitFor(() => card(page, id).locator('.desktop-screen-img').evaluate((img) => !img.hidden && img.naturalWidth), `${id}'s screen`, 15000);
  }
  const srcs = await page.$$eval('#desktop-body .desktop-screen-img', (ns) => ns.map((n) => n.getAttribute('src') || ''));
  assert.ok(srcs.filter(Boolean).every((s) => s.startsWith(`${origin}/api/desktop/picture?url=`)), srcs.join('\n'));
  assert.ok(svc.requests.includes('GET /screens/win-1-live.png') && svc.requests.includes('GET /api/console.png'));

  // An agent on a box: the small menu, then a new tab opened by the sidecar.
  const tabsBefore = await page.locator('#tab-strip .tab').count();
  await card(page, 'ubu-1').locator('.desktop-agent').click();
  assert.deepEqual(await page.$$eval('.desktop-agent-menu button', (ns) => ns.map((n) => n.textContent)), ['Claude on this box', 'Codex on this box']);
  await page.mouse.click(5, 500);
  assert.equal(await page.locator('.desktop-agent-menu').count(), 0, 'a press outside closes the menu');
  await card(page, 'ubu-1').locator('.desktop-agent').click();
  await page.click('.desktop-agent-menu button[data-vendor="claude"]');
  await page.waitForFunction(() => /is starting on/.test(document.getElementById('toast').textContent));
  assert.equal(await page.textContent('#toast'), '▶️ Claude is starting on <b>Build</b> box — its screen shows here as it works');
  await waitFor(() => page.locator('#tab-strip .tab').count(), 'the agent tab', 15000, { done: (n) => n === tabsBefore + 1 });

  // Power on the off box.
  await card(page, 'off-1').locator('.desktop-power').click();
  await waitFor(() => card(page, 'off-1').locator('.desktop-box-meta').textContent(), 'the box starting', 10000, { done: (s) => s === 'plan9 · Starting' });
  assert.equal(await page.textContent('#desktop-sub'), '4 of 4 running');

  // Take control of win-1, then back.
  await card(page, 'win-1').locator('.desktop-screen').click();
  await page.waitForSelector('#desktop-body iframe.desktop-frame');
  assert.equal(await page.getAttribute('#desktop-body iframe', 'src'), `${svc.base}/embed/box/win-1`);
  assert.equal(await page.getAttribute('#desktop-body iframe', 'allow'), 'clipboard-read; clipboard-write; fullscreen; keyboard-map');
  assert.deepEqual([await page.textContent('#desktop-title'), await page.textContent('#desktop-sub'), await page.isVisible('#desktop-back')],
    ['Windows desk', 'You have control · ← gives it back', true]);
  assert.equal(await page.getAttribute('#desktop-dot', 'title'), 'You are driving this box');
  await waitFor(() => page.frames().find((f) => f.url() === `${svc.base}/embed/box/win-1`), 'the embedded page loaded');
  await page.click('#desktop-back');
  await waitFor(() => page.locator('#desktop-body .desktop-card').count(), 'the grid again', 15000, { done: (n) => n === 4 });

  // Signed out: the manage page shows.
  svc.state.signedIn = false;
  await page.click('#desktop-reload');
  await waitFor(() => page.getAttribute('#desktop-body iframe', 'src').catch(() => null), 'the manage page', 15000, { done: (s) => s === `${svc.base}/embed/home` });
  assert.equal(await page.textContent('#desktop-title'), 'Manage boxes');
  // Closing drops the embedded page; the service away: the down view on opening.
  await page.click('#desktop-close');
  assert.equal(await page.locator('#desktop-body iframe').count(), 0);
  svc.state.signedIn = true;
  svc.state.up = false;
  await page.click('#btn-toggle-desktop');
  await page.waitForSelector('#desktop-body .desktop-down');
  assert.equal(await page.textContent('#desktop-body .desktop-down h3'), 'QuenkBox isn’t running');
  assert.equal(await page.getAttribute('#desktop-dot', 'title'), 'QuenkBox is not running');
  await page.click('#desktop-body .desktop-start-app');
  assert.equal(await page.textContent('#desktop-body .desktop-down h3'), 'Starting QuenkBox…');
  // The service back: the grid comes by itself.
  svc.state.up = true;
  await waitFor(() => page.locator('#desktop-body .desktop-card').count(), 'the grid by itself', 15000, { done: (n) => n === 4 });
  assert.deepEqual(errors, []);
});
