// The session protocol in headless Chromium against the real sidecar: the
// new-tab profile picker of a sidecar without profiles shows its empty
// state; an error with the "not-built" code (a feature the sidecar does not
// have) is dropped quietly, while other errors are still shown.
import test from 'node:test';
import assert from 'node:assert';
import { shareSidecarAndBrowser, openPage } from './lib/harness.mjs';

const shared = shareSidecarAndBrowser(test);

const init = () => {
  try { localStorage.setItem('zq-splash-seen', '1'); } catch { /* no storage */ }
  window.__toasts = [];
  window.__errors = [];
  document.addEventListener('DOMContentLoaded', () => {
    const node = document.getElementById('toast');
    if (node) new MutationObserver(() => window.__toasts.push(node.textContent)).observe(node, { childList: true, characterData: true, subtree: true });
  });
};

// Watches every error and profile list through the transport's public message slot.
const watchErrors = (page) => page.evaluate(() => {
  const prev = window.transport._handlers.message;
  window.__lists = [];
  window.transport._handlers.message = (m) => {
    if (m && m.type === 'error') window.__errors.push(m);
    if (m && m.type === 'profile-list') window.__lists.push(m);
    prev(m);
  };
});

test('the profile picker of a sidecar without profiles shows its empty state and no toast', async () => {
  const { context, page, errors } = await openPage(shared.browser, `${shared.sc.origin}/`, { init });
  try {
    await page.waitForFunction(() => window.transport && window.transport.isConnected && document.querySelectorAll('#tab-strip .tab').length === 1, null, { timeout: 20000 });
    await watchErrors(page);
    await page.locator('#btn-new-tab-menu').click();
    await page.waitForFunction(() => window.__lists.length > 0, null, { timeout: 10000 });
    await page.waitForFunction(() => [...document.querySelectorAll('.term-ctx-menu .term-ctx-label')].some((n) => /first profile/.test(n.textContent)));
    // A feature the sidecar does not have answers "not-built": no toast.
    await page.evaluate(() => window.transport._handlers.message({ type: 'error', code: 'not-built', message: 'list-profiles is not available in this version' }));
    // A later error of another kind is still shown, so nothing before it was.
    await page.evaluate(() => window.transportSend({ type: 'attach' }));
    await page.waitForFunction(() => window.__errors.some((m) => m.code === 'bad-message'), null, { timeout: 10000 });
    await page.waitForFunction(() => window.__toasts.length > 0);
    const toasts = await page.evaluate(() => window.__toasts.filter(Boolean));
    assert.deepEqual(toasts.filter((t) => /profiles|not available/.test(t)), [], JSON.stringify(toasts));
    assert.ok(toasts.some((t) => /attach needs sessionId/.test(t)), JSON.stringify(toasts));
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
