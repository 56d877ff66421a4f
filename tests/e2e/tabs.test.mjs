// Tabs in headless Chromium against the real sidecar: five tabs, switching
// with the screen restored, renaming, activity of a background tab, closing
// a tab with a running program (confirmation), reopening it from the jump
// palette, titles holding markup, the last session's restore after a
// sidecar restart (once, not twice) and a detached view.
//
// QUENK_SHOTS_DIR=<folder> also saves screenshots of the strip, the close
// confirmation and the jump palette there.
import test from 'node:test';
import assert from 'node:assert';
import path from 'node:path';
import { startSidecar, launchBrowser, tempDir, typeLine } from './lib/harness.mjs';

const SHOTS = process.env.QUENK_SHOTS_DIR || '';
const shot = (page, name) => (SHOTS ? page.screenshot({ path: path.join(SHOTS, `${name}.png`) }) : null);

async function newContext(browser) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 820 } });
  await context.addInitScript(() => { try { localStorage.setItem('zq-splash-seen', '1'); } catch { /* no storage */ } });
  // Nothing outside the machine is reached.
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
  return context;
}

async function openApp(context, url) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String((e && e.stack) || e)));
  const requests = [];
  page.on('request', (r) => requests.push(new URL(r.url()).pathname));
  await page.goto(url);
  return { page, errors, requests };
}

const tabIds = (page) => page.evaluate(() => [...document.querySelectorAll('#tab-strip .tab')].map((t) => t.dataset.id));
const activeId = (page) => page.evaluate(() => window.__quenkTabs.getActiveTabId());
const waitTabCount = (page, n) => page.waitForFunction((k) => document.querySelectorAll('#tab-strip .tab').length === k, n, { timeout: 20000 });
const screenHas = (page, text) => page.waitForFunction(
  (t) => window.__quenkTerm && window.__quenkTerm.bufferLines().some((l) => l.includes(t)), text, { timeout: 20000 },
);
const screenText = (page) => page.evaluate(() => window.__quenkTerm.bufferLines().join('\n'));
const tabEl = (page, id) => page.locator(`#tab-strip .tab[data-id="${id}"]`);

async function switchTo(page, id) {
  await tabEl(page, id).click();
  await page.waitForFunction((t) => window.__quenkTabs.getActiveTabId() === t
    && document.querySelector(`#tab-strip .tab[data-id="${t}"]`).classList.contains('active'), id);
}

test('tabs: open, switch, rename, activity, close with confirmation, reopen; restore after a restart; solo view', async (t) => {
  const home = tempDir('qd-home-');
  let sc = await startSidecar({ home });
  const port = sc.port;
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  let context = await newContext(browser);
  const { page, errors } = await openApp(context, `${sc.origin}/`);

  // ---- five tabs ----
  await waitTabCount(page, 1);
  for (let n = 2; n <= 5; n += 1) {
    await page.click('#btn-new-tab');
    await waitTabCount(page, n);
    await page.waitForFunction((k) => document.querySelectorAll('#tab-strip .tab')[k - 1].classList.contains('active'), n);
  }
  const ids = await tabIds(page);
  assert.equal(new Set(ids).size, 5);
  assert.equal(await activeId(page), ids[4]);

  // ---- a tab's screen comes back on switch ----
  await switchTo(page, ids[0]);
  await typeLine(page, 'echo SCREEN_"A"_MARK');
  await screenHas(page, 'SCREEN_A_MARK');
  await switchTo(page, ids[1]);
  await page.waitForFunction(() => !window.__quenkTerm.bufferLines().some((l) => l.includes('SCREEN_A_MARK')));
  await switchTo(page, ids[0]);
  await screenHas(page, 'SCREEN_A_MARK');

  // ---- rename by double-click; the sidecar keeps the title ----
  await tabEl(page, ids[2]).dblclick();
  await page.waitForSelector('#tab-strip .tab-title.editing');
  await page.keyboard.type('build');
  await page.keyboard.press('Enter');
  await page.waitForFunction((id) => document.querySelector(`#tab-strip .tab[data-id="${id}"] .tab-title`).textContent === 'build', ids[2]);
  await page.evaluate(() => window.transportSend({ type: 'list-tabs' }));
  await page.waitForFunction((id) => {
    const t = window.__quenkTabs.getTabs().find((x) => x.id === id);
    return t && t.title === 'build' && t.titleSource === 'user';
  }, ids[2]);
  // Escape gives the old title back.
  await tabEl(page, ids[2]).dblclick();
  await page.keyboard.type('nope');
  await page.keyboard.press('Escape');
  await page.waitForFunction((id) => document.querySelector(`#tab-strip .tab[data-id="${id}"] .tab-title`).textContent === 'build', ids[2]);

  // ---- a marker printed in a background tab lights its activity mark ----
  await switchTo(page, ids[0]);
  await page.evaluate((id) => window.transportSend({ type: 'input', sessionId: id, data: 'echo BG_"MARK"_1\r' }), ids[3]);
  await page.waitForFunction((id) => {
    const el = document.querySelector(`#tab-strip .tab[data-id="${id}"]`);
    return el && (el.classList.contains('tab-live') || el.classList.contains('tab-done'));
  }, ids[3]);
  await page.waitForFunction((id) => window.__quenkTabs.tabActivity.get(id)?.recentLines.includes('BG_MARK_1'), ids[3]);
  assert.ok(!(await screenText(page)).includes('BG_MARK_1'), 'background output stays off the active screen');
  // It turns "done" once quiet, and switching to it clears the mark.
  await page.waitForFunction((id) => document.querySelector(`#tab-strip .tab[data-id="${id}"]`).classList.contains('tab-done'), ids[3], { timeout: 20000 });
  await shot(page, 'strip');
  await switchTo(page, ids[3]);
  assert.equal(await tabEl(page, ids[3]).evaluate((el) => el.classList.contains('tab-done')), false);
  await screenHas(page, 'BG_MARK_1');

  // ---- close a tab running `sleep`: confirmation, Cancel keeps it, Close ends it ----
  await switchTo(page, ids[1]);
  await typeLine(page, 'cd /tmp && sleep 300');
  await page.waitForFunction((id) => {
    window.transportSend({ type: 'list-tabs' });
    return window.__quenkTabs.getTabs().find((x) => x.id === id)?.cwd === '/tmp';
  }, ids[1], { polling: 200 });
  await page.locator('#terminal-container').click();
  await page.keyboard.press('Control+w');
  const dialog = page.locator('.close-tab-confirm [role="alertdialog"]');
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /Close “.*”\?.*Anything still running in this shell will be stopped\./s);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel');
  await shot(page, 'close-confirm');
  await page.keyboard.press('x'); // swallowed
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  assert.equal((await tabIds(page)).length, 5);
  await tabEl(page, ids[1]).locator('.tab-close').click();
  await dialog.waitFor();
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Close tab');
  await page.keyboard.press('Enter');
  await waitTabCount(page, 4);
  assert.ok(!(await tabIds(page)).includes(ids[1]));
  assert.equal(await activeId(page), ids[2], 'the tab after the closed one becomes active');
  await page.evaluate(() => window.transportSend({ type: 'list-tabs' }));
  await page.waitForFunction(() => window.__quenkTabs.getTabs().length === 4);

  // ---- reopen it from the jump palette (recently closed) ----
  await page.click('#btn-tab-search');
  await page.waitForSelector('#jump-palette .jump-input');
  const sections = await page.locator('#jump-palette .jump-section').allTextContents();
  assert.deepEqual(sections.map((s) => s.replace(/[▾▸]/g, '').trim()), ['Open Tabs4', 'Recently Closed1']);
  await shot(page, 'jump-palette');
  await page.keyboard.type('bld');
  assert.deepEqual(await page.locator('#jump-palette .jump-row .jump-title').allTextContents(), ['build']);
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Backspace');
  const closedRow = page.locator('#jump-palette .jump-row.closed');
  assert.equal(await closedRow.locator('.jump-stamp').textContent(), 'just now');
  assert.equal(await closedRow.locator('.jump-folder').textContent(), '/tmp');
  await closedRow.click();
  await waitTabCount(page, 5);
  const reopened = (await tabIds(page)).find((id) => !ids.includes(id));
  await page.waitForFunction((id) => window.__quenkTabs.getActiveTabId() === id
    && window.__quenkTabs.getTabs().find((t) => t.id === id)?.cwd === '/tmp', reopened);

  // ---- a title holding markup is shown literally everywhere ----
  const evil = '<img src=x onerror="window.__owned=1"><b>bold</b>';
  await page.evaluate(([id, title]) => window.transportSend({ type: 'rename-tab', sessionId: id, title }), [ids[0], evil]);
  await page.waitForFunction(([id, title]) => document.querySelector(`#tab-strip .tab[data-id="${id}"] .tab-title`).textContent === title, [ids[0], evil]);
  await tabEl(page, ids[0]).hover();
  await page.waitForSelector('.tab-preview');
  assert.equal(await page.locator('.tab-preview b').first().textContent(), evil);
  await page.click('#btn-tab-search');
  assert.ok((await page.locator('#jump-palette .jump-title').allTextContents()).includes(evil));
  await page.keyboard.press('Escape');
  await tabEl(page, ids[0]).locator('.tab-close').click();
  assert.equal(await page.locator('.close-tab-confirm .tab-confirm-title').textContent(), `Close “${evil}”?`);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#tab-strip img, .tab-preview img, #jump-palette img[src="x"]').length), 0);
  assert.equal(await page.evaluate(() => window.__owned), undefined);

  // ---- a detached view shows its tab and leaves the saved tabs alone ----
  const saved = await page.evaluate(() => [localStorage.getItem('zq-tabs'), localStorage.getItem('zq-active')]);
  const solo = await openApp(context, `${sc.origin}/?solo=${ids[3]}`);
  await solo.page.waitForFunction((id) => window.__quenkTabs && window.__quenkTabs.getActiveTabId() === id
    && window.__quenkTabs.getTabs().length === 5, ids[3]);
  await screenHas(solo.page, 'BG_MARK_1');
  assert.equal(await solo.page.evaluate(() => document.body.classList.contains('solo-mode')), true);
  assert.equal(await solo.page.locator('#tab-bar').isVisible(), false);
  await solo.page.evaluate(() => { window.transportSend({ type: 'list-tabs' }); window.__quenkTabs.saveTabState(); });
  await solo.page.waitForFunction(() => window.__quenkTabResumeChecked === true);
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('zq-tabs'), localStorage.getItem('zq-active')]), saved);
  assert.ok(!solo.requests.includes('/api/tabs/last-session'), 'a detached view runs no restore');
  await solo.page.close();

  // ---- restart with the same HOME: the last session comes back once ----
  const before = (await page.evaluate(() => window.__quenkTabs.getTabs().map((x) => x.title))).sort();
  assert.equal(before.length, 5);
  await page.close();
  await context.close();
  await sc.stop();
  sc = await startSidecar({ home, port });
  context = await newContext(browser);
  const second = await openApp(context, `${sc.origin}/`);
  await second.page.waitForFunction(() => document.getElementById('toast')?.textContent === '🔄 Restoring 5 tabs from last session', null, { timeout: 20000 });
  await second.page.waitForFunction((n) => window.__quenkTabs.getTabs().length === n && document.querySelectorAll('#tab-strip .tab').length === n, 5);
  const after = (await second.page.evaluate(() => window.__quenkTabs.getTabs().map((x) => x.title))).sort();
  assert.deepEqual(after, before);
  // A reload restores nothing more.
  await second.page.reload();
  await second.page.waitForFunction(() => window.__quenkTabResumeChecked === true && window.__quenkTabs.getTabs().length === 5);
  const offer = await second.page.evaluate(() => fetch('/api/tabs/last-session').then((r) => r.json()));
  assert.deepEqual(offer.tabs, []);
  assert.deepEqual(await second.page.evaluate(() => fetch('/api/tabs/restore', { method: 'POST', body: '{}' }).then((r) => r.json())), { ok: true, restored: [] });
  await second.page.evaluate(() => window.transportSend({ type: 'list-tabs' }));
  await second.page.waitForFunction(() => window.__quenkTabs.getTabs().length === 5);
  assert.deepEqual(errors, []);
  assert.deepEqual(second.errors, []);
});

test('tab controls: a long press on "+" keeps the picker open without a toast; a folded tab bar comes back at the top edge', async (t) => {
  const home = tempDir('qd-home-');
  const sc = await startSidecar({ home });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const context = await newContext(browser);
  await context.addInitScript(() => {
    window.__toasts = [];
    document.addEventListener('DOMContentLoaded', () => {
      const node = document.getElementById('toast');
      if (node) new MutationObserver(() => window.__toasts.push(node.textContent)).observe(node, { childList: true, characterData: true, subtree: true });
    });
  });
  const { page, errors } = await openApp(context, `${sc.origin}/`);
  await waitTabCount(page, 1);
  await page.waitForFunction(() => window.transport && window.transport.isConnected);

  await page.evaluate(() => { window.__toasts = []; });
  // Long press: the picker opens under the held button and stays after the release.
  const plus = await page.locator('#btn-new-tab').boundingBox();
  await page.mouse.move(plus.x + plus.width / 2, plus.y + plus.height / 2);
  await page.mouse.down();
  await page.waitForSelector('.term-ctx-menu');
  await page.mouse.up();
  // Whatever the release would do has happened once this round trip is back.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));
  const items = await page.evaluate(() => [...document.querySelectorAll('.term-ctx-menu .term-ctx-item')].map((n) => n.textContent));
  assert.ok(items.some((s) => s.includes('Default tab (no profile)')), JSON.stringify(items));
  assert.ok(items.some((s) => s.includes('Create your first profile')), JSON.stringify(items));
  assert.deepEqual(await tabIds(page).then((ids) => ids.length), 1, 'the release made no tab');
  assert.deepEqual(await page.evaluate(() => window.__toasts), [], 'the picker opens quietly');
  await page.locator('.term-ctx-menu .term-ctx-item', { hasText: 'Default tab (no profile)' }).click();
  await waitTabCount(page, 2);
  // A plain click afterwards still makes a tab.
  await page.click('#btn-new-tab');
  await waitTabCount(page, 3);

  // Folded away, then pointed at: the bar comes back over the content and its
  // controls work; moving away folds it again.
  await page.click('#btn-hide-tabs');
  const barHeight = () => page.evaluate(() => document.getElementById('tab-bar').getBoundingClientRect().height);
  const termTop = () => page.evaluate(() => document.getElementById('terminal-container').getBoundingClientRect().top);
  await page.waitForFunction(() => document.getElementById('tab-bar').getBoundingClientRect().height <= 4);
  await page.mouse.move(700, 400);
  const top = await termTop();
  await page.mouse.move(700, 1);
  await page.waitForFunction(() => document.getElementById('tab-bar').getBoundingClientRect().height > 20);
  assert.equal(await termTop(), top, 'the layout did not move');
  const bar = await page.locator('#tab-bar').boundingBox();
  await page.mouse.move(700, bar.y + bar.height / 2, { steps: 4 });
  await page.click('#btn-new-tab');
  await waitTabCount(page, 4);
  await page.mouse.move(700, 500, { steps: 4 });
  await page.waitForFunction(() => document.getElementById('tab-bar').getBoundingClientRect().height <= 4);
  assert.ok((await barHeight()) <= 4);
  assert.deepEqual(await page.evaluate(() => window.__toasts.filter((x) => !x.startsWith('New tab'))), []);
  assert.deepEqual(errors, []);
  await context.close();
});
