// The tasks panel in headless Chromium against the real sidecar: a task
// added with a trailing "30m" shows its time left and survives a sidecar
// restart; starting, snoozing, done and the editor go through the sidecar;
// titles are text.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startSidecar, launchBrowser, openPage, tempDir, waitShellPrompt } from './lib/harness.mjs';

const ready = (page) => page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.done.includes('panels'));
const rows = (page) => page.$$eval('#tasks-list .task-row', (ns) => ns.map((n) => ({
  title: n.querySelector('.task-title').textContent,
  notes: (n.querySelector('.task-notes') || {}).textContent || '',
  pill: n.querySelector('.task-pill').textContent,
  status: n.dataset.status,
  active: n.dataset.active,
})));

test('tasks panel: add with a timer, start, snooze, edit, done, a restart', async (t) => {
  const home = tempDir('qd-tasks-home-');
  let sc = await startSidecar({ home });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const a = await openPage(browser, `${sc.origin}/`);
  await ready(a.page);
  // Ctrl+Shift+T from the terminal at the shell prompt opens the panel.
  await waitShellPrompt(a.page);
  await a.page.evaluate(() => document.querySelector('#terminal-container .xterm-helper-textarea').focus());
  await a.page.keyboard.press('Control+Shift+T');
  await a.page.waitForSelector('#tasks-panel.open');
  assert.equal(await a.page.locator('#tab-strip .tab').count(), 1, 'no tab opened');
  assert.equal(await a.page.isVisible('#tasks-empty'), true);

  await a.page.fill('#tasks-input', 'Write the report 30m');
  await a.page.click('#tasks-add-btn');
  await a.page.waitForFunction(() => document.querySelectorAll('#tasks-list .task-row').length === 1);
  let r = (await rows(a.page))[0];
  assert.equal(r.title, 'Write the report');
  assert.match(r.pill, /^(30:00|29:5\d)$/, 'the time left on the focus row');
  assert.equal(await a.page.inputValue('#tasks-input'), '', 'the box is emptied');
  assert.equal(await a.page.isVisible('#tasks-empty'), false);

  // A second task typed with Ctrl+Enter: two lines, markup as text.
  await a.page.fill('#tasks-input', '<img src=x onerror="window.__owned=1">\nline two');
  await a.page.press('#tasks-input', 'Control+Enter');
  await a.page.waitForFunction(() => document.querySelectorAll('#tasks-list .task-row').length === 2);
  r = (await rows(a.page))[0];
  assert.deepEqual([r.title, r.notes], ['<img src=x onerror="window.__owned=1">', 'line two']);
  assert.equal(await a.page.locator('#tasks-list img').count(), 0);

  // Start the markup task (no timer: it gets the chosen one), then snooze.
  await a.page.locator('#tasks-list .task-row').first().locator('.task-start').click();
  await a.page.waitForFunction(() => document.querySelector('#tasks-list .task-row[data-active="true"]'));
  assert.equal(await a.page.evaluate(() => document.body.classList.contains('focus-mode')), true);
  await a.page.waitForSelector('#tasks-mini:not([hidden])');
  assert.match(await a.page.textContent('#tasks-mini .tasks-mini-time'), /^(25:00|24:5\d)$/);
  await a.page.locator('#tasks-list .task-row[data-active="true"] .task-snooze').click();
  await a.page.waitForFunction(() => /^(30:00|29:5\d)$/.test(document.querySelector('#tasks-list .task-row[data-active="true"] .task-pill').textContent));

  // The editor: an empty title is not saved; Ctrl+Enter saves.
  await a.page.locator('#tasks-list .task-row[data-active="true"] .task-edit').click();
  await a.page.fill('.task-editor-title', '');
  await a.page.click('.task-editor-save');
  assert.equal(await a.page.locator('.task-editor').count(), 1, 'still open on an empty title');
  await a.page.fill('.task-editor-title', 'Renamed');
  await a.page.press('.task-editor-notes', 'Control+Enter');
  await a.page.waitForFunction(() => [...document.querySelectorAll('#tasks-list .task-title')].some((n) => n.textContent === 'Renamed'));

  // Done: the active task lets go, focus mode's mini timer hides.
  await a.page.locator('#tasks-list .task-row[data-active="true"] .task-check').click();
  await a.page.waitForFunction(() => document.querySelector('#tasks-list .task-row[data-status="done"]'));
  await a.page.waitForSelector('#tasks-mini', { state: 'hidden' });
  assert.equal(await a.page.textContent('#tasks-count'), '1');

  // A restart: the list comes back from the sidecar's file.
  const port = sc.port;
  await sc.stop();
  sc = await startSidecar({ home, port });
  const b = await openPage(browser, `${sc.origin}/`);
  await ready(b.page);
  await b.page.click('#btn-toggle-tasks');
  await b.page.waitForFunction(() => document.querySelectorAll('#tasks-list .task-row').length === 2);
  const after = await rows(b.page);
  assert.deepEqual(after.map((x) => [x.title, x.status]), [['Renamed', 'done'], ['Write the report', 'pending']]);
  assert.match(after[1].pill, /^(30:00|29:\d\d)$/);

  // "✕ done" clears the done task.
  await b.page.click('#btn-tasks-clear-done');
  await b.page.waitForFunction(() => document.querySelectorAll('#tasks-list .task-row').length === 1);
  assert.equal(await b.page.evaluate(() => window.__owned), undefined);
  for (const x of [a, b]) assert.deepEqual(x.errors, []);
});
