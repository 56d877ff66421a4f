// The 3D engine in the memory panel, in headless Chromium against a
// sidecar whose idle policy runs on a clock the test moves: the engine is
// listed as open in a panel while the 3D panel shows it, offers "Stop" once
// the panel is closed, stops after the confirmation (no toast for the
// user's own stop), and when the idle policy stops it the page says so.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startSidecar, launchBrowser, openPage, tempDir, waitFor, ROOT } from './lib/harness.mjs';

const engineRow = '#mem-popover .mem-item[data-kind="engine"][data-id="3d"]';

test('memory panel: the 3D engine listed with its viewer, stopped by the user, and the idle stop told', async (t) => {
  const sc = await startSidecar({
    home: tempDir('qd-eng-home-'),
    script: path.join(ROOT, 'tests', 'e2e', 'memory', 'sidecar-with-clock.cjs'),
  });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/`, { viewport: { width: 1300, height: 800 } });
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready
    && window.__quenkBoot.done.includes('panels') && window.__quenkBoot.done.includes('memory-ui'));
  const refreshed = () => page.evaluate(() => window.__quenkMemory.refresh(true));
  const detail = () => page.locator(`${engineRow} .mem-item-detail`).textContent();

  // The 3D panel starts the engine and watches it.
  await page.click('#btn-toggle-blender');
  await waitFor(() => page.getAttribute('#blender-dot', 'data-state'), 'the engine up', 30000, { done: (s) => s === 'up' });
  await page.evaluate(() => window.__quenkMemory.report());
  await page.click('#mem-chip');
  await waitFor(async () => { await refreshed(); return page.locator(engineRow).count(); }, 'the engine listed', 15000);
  assert.equal(await page.locator('#mem-popover .mem-cat', { hasText: 'Engines' }).count(), 1);
  assert.equal(await page.locator(`${engineRow} .mem-item-label`).textContent(), '3D engine');
  assert.match(await detail(), /^open in a panel · used just now$/);
  assert.equal(await page.locator(`${engineRow} .mem-item-action`).count(), 0, 'a watched engine offers no Stop');
  const snap = await page.evaluate(() => window.__quenkMemory.data());
  assert.deepEqual(snap.engines.map((e) => [e.key, e.busy, e.viewers]), [['engine:3d', false, 1]]);

  // The panel closed: unwatched, and "Stop" after the confirmation.
  await page.keyboard.press('Escape');
  await page.click('#btn-toggle-blender');
  await page.waitForSelector('#blender-panel:not(.open)', { state: 'attached' });
  await page.evaluate(() => window.__quenkMemory.report());
  await page.click('#mem-chip');
  await waitFor(async () => { await refreshed(); return detail(); }, 'the engine unwatched', 15000, { done: (s) => /^unwatched · used /.test(s || '') });
  const stopBtn = page.locator(`${engineRow} .mem-item-action`);
  assert.equal(await stopBtn.textContent(), 'Stop');
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await stopBtn.click();
  assert.equal(asked, 'Stop the 3D engine?\n\nIt starts again when its panel opens or an agent calls one of its tools.');
  assert.equal((await page.evaluate(() => fetch('/api/blender/status').then((r) => r.json()))).running, true, 'declined: still running');
  page.once('dialog', (d) => d.accept());
  await stopBtn.click();
  await page.locator(engineRow).waitFor({ state: 'detached', timeout: 15000 });
  assert.equal((await page.evaluate(() => fetch('/api/blender/status').then((r) => r.json()))).running, false);
  await page.locator('#mem-popover .mem-stop', { hasText: '3D engine stopped just now (stopped by user)' }).waitFor();
  assert.equal(await page.locator('.mem-toast').count(), 0, 'the user\'s own stop is not toasted');

  // Started again by an agent's tool call and then left alone: the idle
  // policy stops it and the page tells.
  const tool = await page.evaluate(() => fetch('/api/blender/api/tool/get_scene', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}',
  }).then((r) => r.status));
  assert.equal(tool, 200);
  await waitFor(async () => { await refreshed(); return page.locator(engineRow).count(); }, 'the engine listed again', 15000);
  const before = sc.logs().split('idle check:').length;
  sc.proc.kill('SIGUSR2');
  await waitFor(() => sc.logs().split('idle check:').length > before, 'the idle check');
  assert.match(sc.logs(), /idle check: 3d\n/);
  await refreshed();
  const toast = page.locator('.mem-toast');
  await toast.waitFor();
  assert.equal(await toast.textContent(), '3D engine stopped: idle · no viewer. It starts again when needed.');
  assert.equal(await toast.locator('button').count(), 0, 'no button on the engine-stop toast');
  assert.equal(await page.locator(engineRow).count(), 0);
  assert.deepEqual(errors, []);
});
