// The 3D panel in headless Chromium against the real sidecar: the toolbar
// button opens it, the engine starts (Debian's Blender when installed,
// else the stand-in), "Snapshot" shows a picture of the default scene in
// the 3D view, the view hears the panel's visibility, Ctrl+Shift+E closes
// the panel as the user.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startSidecar, launchBrowser, openPage, tempDir, waitFor } from './lib/harness.mjs';

const ready = (page) => page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready && window.__quenkBoot.done.includes('panels'));

test('3D panel: open, engine up, snapshot shown in the view, visibility, close', async (t) => {
  const sc = await startSidecar({ home: tempDir('qd-3d-home-') });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/`);
  await ready(page);
  assert.equal(await page.getAttribute('#blender-dot', 'title'), 'idle — starts on first use');
  assert.equal(await page.textContent('#blender-docname'), 'no scene');

  await page.click('#btn-toggle-blender');
  await page.waitForSelector('#blender-panel.open');
  assert.equal(await page.getAttribute('#btn-toggle-blender', 'aria-expanded'), 'true');
  assert.equal(await page.evaluate(() => localStorage.getItem('quenk-blender-user-closed')), '0');
  await waitFor(() => page.getAttribute('#blender-dot', 'data-state'), 'the engine up', 90000, { done: (s) => s === 'up' });
  const status = await page.evaluate(() => fetch('/api/blender/status').then((r) => r.json()));
  const frame = page.frameLocator('#blender-body iframe');
  await waitFor(() => page.frames().find((f) => f.url().endsWith('/api/blender/bl')), 'the 3D view frame');
  const view = () => page.frames().find((f) => f.url().endsWith('/api/blender/bl'));
  await waitFor(async () => view() && view().evaluate(() => document.body.dataset.visible), 'the view told it shows', 15000, { done: (v) => v === '1' });

  await page.click('#blender-snapshot');
  assert.equal(await page.textContent('#blender-docname'), 'snapshot…');
  const size = await waitFor(() => view() && view().evaluate(() => {
    const img = document.querySelector('#view img');
    return img && img.complete && img.naturalWidth ? [img.naturalWidth, img.naturalHeight] : null;
  }), 'the snapshot in the view', 90000);
  assert.deepEqual(size, status.backend === 'blender' ? [640, 360] : [320, 180]);
  await waitFor(() => frame.locator('#scene').textContent(), 'the scene objects', 15000, { done: (s) => /Cube/.test(s || '') });
  await waitFor(() => page.textContent('#blender-docname'), 'the scene label', 15000, { done: (s) => /^3 obj · headless Blender$/.test(s || '') });

  // Dragging the handle 150 px to the left widens the panel by as much.
  const box = await page.locator('#blender-panel-resize').boundingBox();
  const width = (await page.locator('#blender-panel').boundingBox()).width;
  await page.mouse.move(box.x + 2, box.y + 200);
  await page.mouse.down();
  await page.mouse.move(box.x - 148, box.y + 200);
  assert.equal(await page.evaluate(() => document.body.classList.contains('office-resizing')), true);
  await page.mouse.up();
  assert.equal(await page.evaluate(() => document.body.classList.contains('office-resizing')), false);
  assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--blender-panel-width')), `${Math.round(width + 150)}px`);
  assert.ok(Math.abs((await page.locator('#blender-panel').boundingBox()).width - (width + 150)) <= 1);

  // Ctrl+Shift+E closes it as the user; the view hears it is hidden.
  await page.keyboard.press('Control+Shift+E');
  await page.waitForSelector('#blender-panel:not(.open)', { state: 'attached' });
  assert.equal(await page.evaluate(() => localStorage.getItem('quenk-blender-user-closed')), '1');
  assert.equal(await page.evaluate(() => document.getElementById('blender-panel').inert), true);
  await waitFor(() => view().evaluate(() => document.body.dataset.visible), 'the view told it is hidden', 5000, { done: (v) => v === '0' });
  // openBlenderPanel opens it as the user would.
  await page.evaluate(() => window.openBlenderPanel());
  await page.waitForSelector('#blender-panel.open');
  assert.equal(await page.evaluate(() => localStorage.getItem('quenk-blender-user-closed')), '0');
  assert.deepEqual(errors, []);
});
