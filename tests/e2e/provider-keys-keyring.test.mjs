// Provider keys through a real Secret Service in headless Chromium: the
// sidecar runs on a private session bus where gnome-keyring holds an
// unlocked login keyring; a key saved in the settings lands in the keyring
// and in no file, page storage or sidecar output.
import test from 'node:test';
import assert from 'node:assert/strict';
import keyringHelper from '../../sidecar/test/helpers/keyring.js';
import { startSidecar, launchBrowser, waitFor } from './lib/harness.mjs';
import { quietContext, newPage } from './lib/spine-page.mjs';

test('an OpenAI key saved in the settings is kept by the keyring only', async (t) => {
  const keyring = await keyringHelper.startKeyring();
  t.after(() => keyring.stop());
  const sc = await startSidecar({ env: { DBUS_SESSION_BUS_ADDRESS: keyring.env.DBUS_SESSION_BUS_ADDRESS } });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const lookup = () => keyring.lookup('openai');

  const context = await quietContext(browser, { storage: { 'zq-splash-seen': '1' } });
  const { page, errors } = await newPage(context);
  await page.goto(`${sc.origin}/`);
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready, null, { timeout: 20000 });
  await page.click('#btn-settings');
  const banner = await waitFor(() => page.evaluate(() => {
    const b = document.getElementById('secrets-storage-banner');
    return b && !b.hidden && { text: b.textContent, safe: b.classList.contains('pk-banner-safe') };
  }), 'the key store banner');
  assert.deepEqual(banner, { text: '🔐 Secret Service · encrypted at rest by your OS · only the local sidecar can read it', safe: true });

  const key = `sk-proj-ring${Date.now().toString(36)}Hk4Wz8Ty`;
  await page.fill('#set-openai-key', key);
  await page.click('#btn-openai-save');
  const masked = `sk-…${key.slice(-4)}`;
  await waitFor(() => page.evaluate(() => (document.querySelector('#openai-key-status code') || {}).textContent), 'the saved status', 15000,
    { done: (s) => s === masked });
  assert.equal(await page.inputValue('#set-openai-key'), '');
  assert.equal(lookup(), key);

  const pageStorage = await page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }]));
  assert.ok(!pageStorage.includes(key), 'the key is in page storage');
  assert.ok(!(await page.content()).includes(key), 'the key is in the page');
  assert.deepEqual(keyringHelper.filesHolding(sc.home, key), []);
  assert.deepEqual(keyringHelper.filesHolding(keyring.dir, key), []);
  assert.ok(!sc.logs().includes(key), 'the key is in the sidecar output');

  await page.click('#btn-openai-clear');
  await waitFor(() => page.evaluate(() => document.getElementById('openai-key-status').textContent), 'the cleared status', 15000,
    { done: (s) => s === 'no key saved' });
  assert.equal(lookup(), null);
  assert.deepEqual(errors, []);
  await context.close();
});
