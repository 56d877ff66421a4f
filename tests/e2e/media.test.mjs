// Media of the terminal against the real sidecar in headless Chromium: a
// printed picture path reaches the tray and the lightbox, the ask bar, a
// spreadsheet file and a markdown table open in the spreadsheet viewer,
// local media files and web pages link as media, and the media proxy
// refuses local addresses.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makePng } from './lib/png.mjs';
import { createRequire } from 'node:module';
import { startSidecar, launchBrowser, openPage, tempDir, waitFor, ROOT } from './lib/harness.mjs';

const require = createRequire(path.join(ROOT, 'sidecar', 'package.json'));
const ExcelJS = require('exceljs');

// A w x h PNG, red on the left half and blue on the right.

async function ready(page) {
  await page.waitForFunction(() => window.__quenkTerm && window.__quenkTerm.term && window.__quenkTerm.activeTabId()
    && window.__quenkLinks && window.__quenkLinks.activeTabCwd() && window.__quenkCore && window.__quenkCore.media
    && /[$#] $/.test(window.__quenkTerm.bufferLines().join('\n').trimEnd() + ' '), null, { timeout: 20000 });
}

async function run(page, command, waitText) {
  await page.evaluate(() => window.__quenkTerm.term.focus());
  await page.keyboard.type(command);
  await page.keyboard.press('Enter');
  if (waitText) {
    await page.waitForFunction((s) => window.__quenkTerm.screenText().split('\n')
      .some((row) => row.includes(s) && !/[$#] /.test(row)), waitText, { timeout: 10000 });
  }
}

// The pixel centre of the first cell of `text` on an output row.
async function cellOf(page, text) {
  return page.evaluate((needle) => {
    const q = window.__quenkTerm;
    const rows = q.screenText().split('\n');
    for (let i = rows.length - 1; i >= 0; i -= 1) {
      const col = rows[i].indexOf(needle);
      if (col < 0 || /[$#] /.test(rows[i])) continue;
      const r = document.querySelector('#terminal-container .xterm-screen').getBoundingClientRect();
      const cw = r.width / q.term.cols;
      const ch = r.height / q.term.rows;
      return { x: r.left + (col + 0.5) * cw, y: r.top + (i + 0.5) * ch, cw, ch };
    }
    return null;
  }, text);
}

// Moves onto `text` as a hand does until the terminal shows a link there.
async function pointAtLink(page, text) {
  const at = await cellOf(page, text);
  assert.ok(at, `"${text}" is on the screen`);
  await page.mouse.move(5, 5);
  await page.mouse.move(at.x, at.y + 6 * at.ch);
  await page.mouse.move(at.x, at.y, { steps: 2 });
  for (let i = 0; i < 40; i += 1) {
    const linked = await page.evaluate(() => Boolean(document.querySelector('#terminal-container .xterm-cursor-pointer')));
    if (linked) return at;
    await page.waitForTimeout(100);
    await page.mouse.move(at.x + (i % 2 ? 0 : at.cw), at.y);
  }
  assert.fail(`no link on "${text}"`);
  return at;
}

test('terminal media against the real sidecar', async (t) => {
  const home = tempDir('qd-media-home-');
  fs.mkdirSync(path.join(home, 'pics'));
  const shot = path.join(home, 'pics', 'shot.png');
  fs.writeFileSync(shot, makePng(64, 48));
  fs.writeFileSync(path.join(home, 'pics', 'second.png'), makePng(32, 32));
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet('Costs');
  ws.addRow(['Item', 'Price']);
  ws.addRow(['Tea', 3.5]);
  ws.addRow(['<b>Cake</b>', 4]);
  await wb.xlsx.writeFile(path.join(home, 'costs.xlsx'));

  const sc = await startSidecar({ home });
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    await sc.stop();
    fs.rmSync(home, { recursive: true, force: true });
  });
  const { page, errors } = await openPage(browser, `${sc.origin}/`, {
    init: () => { try { localStorage.setItem('zq-media-display', 'inline'); } catch { /* none */ } },
  });
  await ready(page);

  await t.test('a printed picture path shows in the tray and opens in the lightbox', async () => {
    await run(page, `printf 'saved %s\\n' '${shot}'`, 'saved ');
    const items = await waitFor(() => page.evaluate(() => window.__quenkCore.media.trayItems()), 'a tray entry', 15000,
      { done: (list) => Array.isArray(list) && list.length > 0 });
    assert.equal(items[0].key, shot);
    assert.equal(items[0].mediaType, 'image');
    assert.match(items[0].version, /^\d+-\d+$/);
    assert.ok(await page.isVisible('.terminal-media-tray .terminal-media-chip'));
    // The panel got an image card with the picture's size.
    await waitFor(() => page.evaluate(() => document.querySelector('#image-list .image-card .image-card-size')?.textContent), 'the card size');
    assert.equal(await page.textContent('#image-count'), '1');

    await page.hover('.terminal-media-tray');
    await page.click('.terminal-media-preview');
    await page.waitForSelector('#image-modal.open');
    const shown = await waitFor(() => page.evaluate(() => {
      const img = document.getElementById('modal-img');
      return img && img.complete && img.naturalWidth ? { w: img.naturalWidth, h: img.naturalHeight, src: img.getAttribute('src') } : null;
    }), 'the lightbox picture');
    assert.deepEqual([shown.w, shown.h], [64, 48]);
    assert.match(shown.src, /\/api\/image-preview\?path=/);
    assert.equal(await page.textContent('#modal-label'), 'shot.png');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#image-modal:not(.open)', { state: 'attached' });
  });

  await t.test('"Hide" empties the tray; the picture comes back only once the file changes', async () => {
    const before = await page.evaluate(() => window.__quenkCore.media.trayItems()[0]);
    await page.hover('.terminal-media-tray');
    await page.click('.terminal-media-footer button:last-child');
    await waitFor(() => page.evaluate(() => !document.querySelector('.terminal-media-tray')), 'the tray to go');
    // The same file at the same version stays hidden.
    const [mtimeMs, size] = before.version.split('-').map(Number);
    await page.evaluate((item) => window.noteMediaDetected(item), {
      src: before.src, mediaType: 'image', fileName: 'shot.png', filePath: before.filePath, mtimeMs, size,
    });
    assert.deepEqual(await page.evaluate(() => window.__quenkCore.media.trayItems()), []);
    // A changed file comes back with its new version.
    const later = new Date(mtimeMs + 60_000);
    fs.utimesSync(shot, later, later);
    await run(page, 'clear', null);
    await run(page, `printf 'again %s\\n' '${shot}'`, 'again ');
    const back = await waitFor(() => page.evaluate(() => window.__quenkCore.media.trayItems()), 'the entry back', 15000,
      { done: (list) => Array.isArray(list) && list.length === 1 });
    assert.equal(back[0].version, `${later.getTime()}-${size}`);
  });

  await t.test('ask mode asks once per tab; "Not now" keeps it away', async () => {
    await page.evaluate(() => window.setMediaDisplayMode('ask'));
    assert.equal(await page.evaluate(() => localStorage.getItem('zq-inline-media-v3')), 'yes');
    await run(page, `printf 'made %s\\n' '${path.join(home, 'pics', 'second.png')}'`, 'made ');
    await page.waitForSelector('.terminal-media-prompt');
    assert.match(await page.textContent('.terminal-media-prompt'), /Media detected\. Open in the Media panel\?/);
    await page.click('.terminal-media-prompt button:nth-of-type(2)');
    assert.equal(await page.$('.terminal-media-prompt'), null);
    await page.evaluate(() => window.noteMediaDetected({ src: '/x.png', mediaType: 'image', fileName: 'x.png' }));
    assert.equal(await page.$('.terminal-media-prompt'), null);
    await page.evaluate(() => window.setMediaDisplayMode('inline'));
  });

  await t.test('a .xlsx link opens in the spreadsheet viewer', async () => {
    await run(page, 'clear', null);
    await run(page, "printf 'report costs.xlsx\\n'", 'report costs.xlsx');
    const at = await pointAtLink(page, 'costs.xlsx');
    await page.mouse.click(at.x, at.y);
    await page.waitForSelector('.link-chooser');
    await page.click('.link-chooser-option:has-text("Open inside Quenkdesk")');
    await page.waitForSelector('#sheet-modal.open');
    const cells = await page.evaluate(() => [...document.querySelectorAll('#sheet-body tr')].map((r) => [...r.children].map((c) => c.textContent)));
    assert.deepEqual(cells, [['#', 'Item', 'Price'], ['1', 'Tea', '3.5'], ['2', '<b>Cake</b>', '4']]);
    assert.equal(await page.$('#sheet-body b'), null, 'cells are text, never markup');
    assert.match(await page.textContent('#sheet-status'), /^2 rows × 2 columns/);
    await page.click('#sheet-close');
    await page.waitForSelector('#sheet-modal:not(.open)', { state: 'attached' });
  });

  await t.test('a markdown table gets a badge that opens it', async () => {
    await run(page, 'clear', null);
    await run(page, "printf '| k | v |\\n|---|---|\\n| \"a\" | 1 |\\n'", '| "a" | 1 |');
    const badge = await page.waitForSelector('.table-badge', { timeout: 10000 });
    assert.match(await badge.textContent(), /1 rows · Open spreadsheet/);
    await badge.click();
    await page.waitForSelector('#sheet-modal.open');
    assert.match(await page.textContent('#sheet-title'), /Table · 2 columns, 1 rows/);
    await page.keyboard.press('Escape');
  });

  await t.test('a web address wrapped over rows links on its later rows', async () => {
    await run(page, 'clear', null);
    const url = `https://example.com/${'w'.repeat(150)}/${'z'.repeat(160)}`;
    // The shell makes the address, so only its output row carries it (the
    // typed command, wrapped by the line editor, would otherwise match too).
    await run(page, "printf 'https://example.com/%s/%s\\n' \"$(printf 'w%.0s' {1..150})\" \"$(printf 'z%.0s' {1..160})\"", 'zzzz');
    const at = await pointAtLink(page, 'zzzzzzzzzz');
    const tip = await waitFor(() => page.evaluate(() => document.querySelector('.links-tooltip.show')?.textContent || null), 'the tooltip', 10000);
    assert.equal(tip, `🔗 ${url.slice(0, 200)}…Click for open options · Ctrl-click Live Browser (${url.length} chars)`);
    await page.mouse.click(at.x, at.y);
    await page.waitForSelector('.link-chooser');
    assert.equal(await page.evaluate(() => document.querySelector('.link-chooser-title').getAttribute('title')), url);
    await page.keyboard.press('Escape');
    await page.mouse.move(5, 5);
  });

  await t.test('local media files and web pages: the media chooser, a file gone, pages to the editor at their line', async () => {
    const tone = path.join(home, 'pics', 'tone.wav');
    fs.writeFileSync(tone, Buffer.alloc(64));
    fs.mkdirSync(path.join(home, 'site'));
    const pageFile = path.join(home, 'site', 'index.html');
    fs.writeFileSync(pageFile, '<p>hi</p>');
    const editorAsks = [];
    await page.route('**/api/open-in-editor', async (route) => {
      editorAsks.push(JSON.parse(route.request().postData()));
      await route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":true,"editor":"code"}' });
    });
    const labels = () => page.evaluate(() => [...document.querySelectorAll('.link-chooser-label')].map((n) => n.textContent));

    await run(page, 'clear', null);
    await run(page, `printf 'made %s\\n' '${tone}'`, 'made ');
    let at = await pointAtLink(page, 'tone.wav');
    const tip = await waitFor(() => page.evaluate(() => document.querySelector('.links-tooltip.show')?.textContent || null), 'the tooltip', 10000);
    assert.match(tip, /tone\.wav.*Click for open options · Ctrl-click to play/);
    await page.mouse.click(at.x, at.y);
    await page.waitForSelector('.link-chooser');
    assert.deepEqual(await labels(), ['Preview in Quenkdesk', 'Show in folder', 'Open with default app', 'Copy path']);
    assert.equal(await page.isVisible('.link-chooser-note'), false);
    await page.keyboard.press('Escape');
    // Gone from the disk since it was linked: the chooser says so.
    fs.rmSync(tone);
    await page.mouse.click(at.x, at.y);
    await page.waitForSelector('.link-chooser-note:not([hidden])');
    assert.equal(await page.textContent('.link-chooser-note'), '⚠️ file no longer exists on disk');
    await page.keyboard.press('Escape');

    // Web pages: a tool's write opens the editor at the line it names; a
    // page opened by hand opens at its own line (no live preview installed).
    await run(page, 'clear', null);
    await run(page, "printf 'Wrote site/index.html (12 lines)\\nopen ./site/index.html:7\\n'", 'open ./site');
    for (const [text, line] of [['site/index.html (12', 12], ['./site/index.html:7', 7]]) {
      at = await pointAtLink(page, text);
      await page.mouse.click(at.x + at.cw, at.y);
      await waitFor(() => editorAsks.length > 0 || null, `the editor asked for ${text}`);
      assert.deepEqual(editorAsks.shift(), { path: pageFile, line });
    }

    // A file:// page: its chooser leads with the preview.
    await run(page, 'clear', null);
    await run(page, `printf 'see file://%s\\n' '${pageFile}'`, 'see file://');
    at = await pointAtLink(page, 'file://');
    await page.mouse.click(at.x + at.cw, at.y);
    await page.waitForSelector('.link-chooser');
    assert.deepEqual(await labels(), ['Web preview: index.html', 'Show in folder', 'Open with default app', 'Copy path']);
    await page.keyboard.press('Escape');
    await page.unroute('**/api/open-in-editor');
    await page.mouse.move(5, 5);
  });

  await t.test('the media proxy refuses local and link-local addresses', async () => {
    const statuses = await page.evaluate(async () => {
      const out = [];
      for (const u of ['http://127.0.0.1:22/', 'http://169.254.169.254/', 'file:///etc/passwd']) {
        const r = await fetch(`/api/proxy?url=${encodeURIComponent(u)}`);
        out.push([u, r.status]);
      }
      return out;
    });
    assert.deepEqual(statuses, [['http://127.0.0.1:22/', 403], ['http://169.254.169.254/', 403], ['file:///etc/passwd', 400]]);
  });

  await t.test('the panel: opened from the menu, filtered by kind, cleared with the saved pictures', async () => {
    const saved = path.join(home, '.quenkdesk', 'images');
    fs.mkdirSync(saved, { recursive: true });
    fs.writeFileSync(path.join(saved, 'pasted-1.png'), makePng(8, 8));
    await page.evaluate(() => window.addMediaCard({ type: 'audio', src: '/api/localfile?path=%2Fnone%2Ftone.ogg', title: 'tone.ogg' }));
    await page.click('#btn-tb-overflow');
    await page.click('#btn-toggle-panel');
    await page.waitForSelector('#image-panel.open');
    assert.ok(await page.evaluate(() => document.getElementById('btn-toggle-panel').classList.contains('active')));
    const counts = async () => page.evaluate(() => ({
      images: [...document.querySelectorAll('#image-list .image-card')].filter((c) => !c.hidden).length,
      media: [...document.querySelectorAll('#image-list .media-card')].filter((c) => !c.hidden).length,
    }));
    const cases = [['audio', { images: 0, media: 1 }], ['images', { images: 2, media: 0 }], ['video', { images: 0, media: 0 }], ['all', { images: 2, media: 1 }]];
    for (const [tab, want] of cases) {
      await page.click(`.panel-tab[data-panel-tab="${tab}"]`);
      assert.deepEqual(await counts(), want, tab);
    }
    assert.equal(await page.textContent('#image-count'), '3');
    await page.click('#btn-clear-images');
    assert.equal(await page.textContent('#image-count'), '0');
    assert.ok(await page.isVisible('#image-empty'));
    await waitFor(() => !fs.existsSync(path.join(saved, 'pasted-1.png')), 'the saved picture to go');
    await page.click('#btn-panel-close');
    await page.waitForSelector('#image-panel:not(.open)', { state: 'attached' });
    // The scripting surface toggles the same panel, its menu item with it.
    assert.equal(await page.evaluate(() => window.quenkdesk.togglePanel()), true);
    assert.ok(await page.evaluate(() => document.getElementById('image-panel').classList.contains('open')
      && document.getElementById('btn-toggle-panel').classList.contains('active')));
    assert.equal(await page.evaluate(() => window.quenkdesk.togglePanel(false)), false);
    assert.equal(await page.evaluate(() => document.getElementById('btn-toggle-panel').classList.contains('active')), false);
  });

  await t.test('a session log card opens the log viewer on its file', async () => {
    await page.evaluate(() => {
      const url = URL.createObjectURL(new Blob(['LOGGED-LINE\n'], { type: 'text/plain' }));
      window.addMediaCard({ type: 'log', url, title: 'session.log', filename: 'session.log', filepath: '/tmp/logs/session.log' });
    });
    await page.evaluate(() => window.quenkdesk.togglePanel(true));
    await page.click('#image-list .media-card .media-card-icon');
    await page.waitForFunction(() => /LOGGED-LINE/.test(document.getElementById('log-body')?.textContent || ''));
    assert.deepEqual(await page.evaluate(() => ({
      title: document.querySelector('#log-viewer-modal .log-viewer-title').textContent,
      path: document.querySelector('#log-viewer-modal .log-viewer-path').textContent,
    })), { title: 'session.log', path: '/tmp/logs/session.log' });
    await page.keyboard.press('Escape');
    await page.evaluate(() => window.quenkdesk.togglePanel(false));
  });

  assert.deepEqual(errors, []);
});
