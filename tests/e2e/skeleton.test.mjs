import test from 'node:test';
import assert from 'node:assert';
import { startSidecar, launchBrowser, openPage } from './lib/harness.mjs';

test('the sidecar serves the page to headless Chromium', async (t) => {
  const sc = await startSidecar();
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, sc.origin + '/');
  assert.equal(await page.title(), 'Quenkdesk');
  assert.deepEqual(errors, []);
});
