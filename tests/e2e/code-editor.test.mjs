// The code editor panel in headless Chromium against the real sidecar, with
// the real Monaco: a stored folder that is gone, opening a folder through
// the prompt, the tree, editing and Ctrl+S writing the file whole, a save
// refused after the file changed on disk, openFileInEditor's cursor, tabs
// closing, and Ctrl+Shift+C left to the terminal's copy.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startSidecar, launchBrowser, openPage, tempDir, waitFor, waitShellPrompt } from './lib/harness.mjs';

const ready = (page) => page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready && window.__quenkBoot.done.includes('panels'));
const tabs = (page) => page.$$eval('#code-tabs .code-tab', (ns) => ns.map((n) => ({
  name: n.querySelector('.code-tab-name').textContent, active: n.classList.contains('is-active'), dirty: n.classList.contains('is-dirty'),
})));
const position = (page) => page.evaluate(() => {
  const ed = window.monaco.editor.getEditors()[0];
  const p = ed.getPosition();
  return { line: p.lineNumber, column: p.column, uri: ed.getModel() && ed.getModel().uri.path };
});

test('code editor: folder, tree, edit and save, conflict, openFileInEditor, tabs', async (t) => {
  const home = tempDir('qd-code-home-');
  const project = fs.realpathSync(tempDir('qd-code-project-'));
  t.after(() => fs.rmSync(project, { recursive: true, force: true }));
  fs.mkdirSync(path.join(project, 'lib'));
  fs.writeFileSync(path.join(project, 'app.js'), 'const a = 1;\nconst b = 2;\nconst c = 3;\nconsole.log(a + b + c);\n');
  fs.writeFileSync(path.join(project, 'notes.md'), 'one\ntwo\nthree\nfour\n');
  fs.writeFileSync(path.join(project, 'lib', 'util.js'), 'export const x = 1;\n');
  fs.writeFileSync(path.join(project, '<img src=x>.txt'), 'odd\n');

  const sc = await startSidecar({ home });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  // A stored folder that no longer exists, with the panel left open.
  const { page, errors } = await openPage(browser, `${sc.origin}/`, {
    init: `try { if (!sessionStorage.getItem('seeded')) { sessionStorage.setItem('seeded', '1'); localStorage.setItem('code-panel-folder', '/nonexistent/gone'); localStorage.setItem('code-panel-open', '1'); } } catch {}`,
  });
  await ready(page);
  await page.waitForSelector('#code-panel.open');
  await waitFor(() => page.textContent('#code-folder-path'), 'the folder error', 20000, { done: (s) => /^error: /.test(s || '') });
  assert.equal(await page.locator('#code-tree li').count(), 0, 'the tree stays empty');
  await page.waitForFunction(() => window.monaco && window.monaco.editor.getEditors().length === 1);

  // Opening the folder through the prompt (the shell has no folder picker).
  page.once('dialog', (d) => { assert.equal(d.message(), 'Folder path to open:'); d.accept(project); });
  await page.click('#code-open-folder');
  await page.waitForFunction(() => document.querySelectorAll('#code-tree .code-tree-item').length === 4);
  assert.deepEqual(await page.$$eval('#code-tree .code-tree-root > li > .code-tree-item', (ns) => ns.map((n) => n.textContent)),
    ['lib', ...['<img src=x>.txt', 'app.js', 'notes.md'].sort((a, b) => a.localeCompare(b))]);
  assert.equal(await page.textContent('#code-folder-path'), project);
  assert.equal(await page.locator('#code-tree img').count(), 0, 'file names are text');
  assert.equal(await page.evaluate(() => localStorage.getItem('code-panel-folder')), project);
  // A folder expands and collapses.
  await page.click('#code-tree .code-tree-dir');
  await page.waitForSelector('#code-tree .code-tree-file[data-path$="/lib/util.js"]');
  await page.click('#code-tree .code-tree-dir');
  assert.equal(await page.locator('#code-tree .code-tree-file[data-path$="/lib/util.js"]').count(), 0);

  // Open app.js, type at the end of line 1, save with Ctrl+S.
  const appJs = path.join(project, 'app.js');
  const inodeBefore = fs.statSync(appJs).ino;
  await page.click(`#code-tree .code-tree-file[data-path="${appJs}"]`);
  await waitFor(() => tabs(page), 'the app.js tab', 15000, { done: (ts) => ts.length === 1 && ts[0].active });
  assert.equal(await page.isHidden('#code-save-dot'), true);
  assert.equal(await page.evaluate(() => document.querySelector('#code-tree .code-tree-file.is-active').textContent), 'app.js');
  await page.evaluate(() => { const ed = window.monaco.editor.getEditors()[0]; ed.setPosition({ lineNumber: 1, column: 13 }); ed.focus(); });
  await page.keyboard.type(' // edited');
  await page.waitForSelector('#code-save-dot:not([hidden])');
  assert.equal((await tabs(page))[0].dirty, true);
  await page.keyboard.press('Control+s');
  await waitFor(() => fs.readFileSync(appJs, 'utf8'), 'the saved file', 15000, { done: (s) => s.startsWith('const a = 1; // edited\nconst b = 2;') });
  await page.waitForSelector('#code-save-dot[hidden]', { state: 'attached' });
  assert.equal((await tabs(page))[0].dirty, false);
  assert.equal(await page.textContent('#toast'), 'saved app.js');
  assert.notEqual(fs.statSync(appJs).ino, inodeBefore, 'written to a new file renamed over the old one');

  // Changed on disk meanwhile: the save is refused and the disk keeps the other change.
  fs.writeFileSync(appJs, 'changed elsewhere\n');
  await page.keyboard.type('!');
  await page.click('#code-save');
  await page.waitForFunction(() => /changed on disk/.test(document.getElementById('toast').textContent));
  assert.equal(fs.readFileSync(appJs, 'utf8'), 'changed elsewhere\n');
  assert.equal((await tabs(page))[0].dirty, true);

  // openFileInEditor: the cursor on line 3 (column 1 by default), line centred, focused.
  const notes = path.join(project, 'notes.md');
  assert.equal(await page.evaluate((p) => window.openFileInEditor(p, 3), notes), true);
  assert.deepEqual(await position(page), { line: 3, column: 1, uri: notes });
  assert.equal(await page.evaluate(() => window.monaco.editor.getEditors()[0].hasTextFocus()), true);
  assert.equal(await page.evaluate((p) => window.openFileInEditor(p, 2, 3), notes), true);
  assert.deepEqual(await position(page), { line: 2, column: 3, uri: notes });

  // Three tabs; closing the current one opens the first remaining file.
  await page.evaluate((p) => window.openFileInEditor(p), path.join(project, 'lib', 'util.js'));
  assert.deepEqual((await tabs(page)).map((x) => [x.name, x.active]), [['app.js', false], ['notes.md', false], ['util.js', true]]);
  await page.click('#code-tabs .code-tab.is-active .code-tab-close');
  await waitFor(() => tabs(page), 'the tab closed', 5000, { done: (ts) => ts.length === 2 });
  assert.deepEqual((await tabs(page)).map((x) => [x.name, x.active]), [['app.js', true], ['notes.md', false]]);
  assert.equal((await position(page)).uri, appJs);
  assert.equal(await page.isVisible('#code-save-dot'), true, 'app.js is still unsaved');

  // A file outside the folder through a `..` is refused by the sidecar.
  const outside = await page.evaluate((p) => fetch(`/api/code/read?path=${encodeURIComponent(p)}&root=${encodeURIComponent(document.getElementById('code-folder-path').textContent)}`).then((r) => r.json()), `${project}/../../etc/passwd`);
  assert.deepEqual([outside.ok, outside.code], [false, 'bad-path']);

  // Ctrl+Shift+C in the terminal stays the terminal's copy; elsewhere it toggles.
  await waitShellPrompt(page);
  await page.evaluate(() => window.__quenkTerm.term.focus());
  await page.keyboard.press('Control+Shift+C');
  assert.equal(await page.evaluate(() => document.getElementById('code-panel').classList.contains('open')), true);
  await page.evaluate(() => { document.activeElement.blur(); });
  await page.keyboard.press('Control+Shift+C');
  await page.waitForSelector('#code-panel:not(.open)', { state: 'attached' });
  assert.equal(await page.evaluate(() => localStorage.getItem('code-panel-open')), '0');
  await page.click('#btn-code');
  await page.waitForSelector('#code-panel.open');
  assert.equal((await tabs(page)).length, 2, 'open files survive closing the panel');

  // The toolbar's "More tools" menu holds the panel too; a click on it closes the menu.
  await page.click('#btn-tb-overflow');
  assert.equal(await page.getAttribute('#btn-tb-overflow', 'aria-expanded'), 'true');
  await page.click('#tb-item-code');
  await page.waitForSelector('#code-panel:not(.open)', { state: 'attached' });
  assert.equal(await page.isHidden('#tb-menu'), true);
  assert.equal(await page.getAttribute('#btn-tb-overflow', 'aria-expanded'), 'false');

  // A minute after closing (on the page's clock, run by the test) the editor
  // is disposed and "quenk:panel-closed" fires; the open files stay.
  await page.click('#btn-code');
  await page.waitForSelector('#code-panel.open');
  await page.clock.install();
  await page.evaluate(() => { window.__closed = []; window.addEventListener('quenk:panel-closed', (e) => window.__closed.push(e.detail.panel)); });
  await page.click('#btn-code');
  await page.clock.runFor(59_000);
  assert.equal(await page.evaluate(() => window.monaco.editor.getEditors().length), 1);
  await page.clock.runFor(1_500);
  assert.deepEqual(await page.evaluate(() => [window.monaco.editor.getEditors().length, window.__closed]), [0, ['code']]);
  await page.click('#btn-code');
  await page.waitForFunction(() => window.monaco.editor.getEditors().length === 1);
  assert.deepEqual((await tabs(page)).map((x) => x.name), ['app.js', 'notes.md']);
  assert.equal((await position(page)).uri, appJs, 'the current file shows again');
  assert.deepEqual(errors, []);
});
