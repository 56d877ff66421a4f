// Terminal links against the real sidecar in headless Chromium. The tab's
// folder is the sidecar's temporary HOME; the desktop launcher is replaced
// by a recorder script, so nothing real is ever opened.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makePng } from './lib/png.mjs';
import { startSidecar, launchBrowser, openPage, tempDir } from './lib/harness.mjs';

const EVIL = '<img src=x onerror=window.__pwned=1>.txt';
// A 64x48 PNG: red left half, blue right half.
const PNG = makePng(64, 48);

async function ready(page) {
  await page.waitForFunction(() => window.__quenkTerm && window.__quenkTerm.term && window.__quenkTerm.activeTabId()
    && window.__quenkLinks && window.__quenkLinks.activeTabCwd()
    && /[$#] $/.test(window.__quenkTerm.bufferLines().join('\n').trimEnd() + ' '), null, { timeout: 20000 });
}

async function run(page, command, waitFor) {
  await page.evaluate(() => window.__quenkTerm.term.focus());
  await page.keyboard.type(command);
  await page.keyboard.press('Enter');
  if (waitFor) {
    // Output rows only: the command line itself holds the text too.
    await page.waitForFunction((s) => window.__quenkTerm.screenText().split('\n')
      .some((row) => row.includes(s) && !/[$#] /.test(row)), waitFor, { timeout: 10000 });
  }
}

// The pixel centre of the first cell of `text` on the screen (searching
// rows from the bottom so a command line's echo is skipped).
async function cellOf(page, text, { fromBottom = true, offset = 0 } = {}) {
  return page.evaluate(({ text, fromBottom, offset }) => {
    const q = window.__quenkTerm;
    const rows = q.screenText().split('\n');
    const order = rows.map((_, i) => i);
    if (fromBottom) order.reverse();
    for (const i of order) {
      const col = rows[i].indexOf(text);
      if (col < 0) continue;
      const screen = document.querySelector('#terminal-container .xterm-screen');
      const r = screen.getBoundingClientRect();
      const cw = r.width / q.term.cols;
      const ch = r.height / q.term.rows;
      return { x: r.left + (col + offset + 0.5) * cw, y: r.top + (i + 0.5) * ch, cw, ch };
    }
    return null;
  }, { text, fromBottom, offset });
}

// Moves onto `text` and, like a hand on a mouse, keeps moving between two
// of its cells until the tooltip shows (the terminal asks its link
// providers when the pointer enters a line and checks their answers on the
// next move). expectTip false: checks that none shows.
async function hover(page, text, opts = {}) {
  const at = await cellOf(page, text, opts);
  assert.ok(at, `"${text}" is on the screen`);
  // Through another row, as a hand does: the terminal asks for a line's
  // links when the pointer enters that line.
  await page.mouse.move(5, 5);
  await page.mouse.move(at.x, at.y + 6 * at.ch);
  await page.mouse.move(at.x, at.y, { steps: 2 });
  const tries = opts.expectTip === false ? 4 : 40;
  for (let i = 0; i < tries; i += 1) {
    const shown = await page.waitForFunction(() => document.querySelector('.links-tooltip.show'), null, { timeout: 250 }).then(() => true, () => false);
    if (shown) break;
    await page.mouse.move(at.x + (i % 2 ? 0 : at.cw), at.y);
  }
  return at;
}

const tooltipText = (page) => page.evaluate(() => {
  const t = document.querySelector('.links-tooltip.show');
  return t ? t.textContent : null;
});

const pointer = (page) => page.evaluate(() => Boolean(document.querySelector('#terminal-container .xterm-cursor-pointer')));

function readOpened(file) {
  try { return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean); } catch { return []; }
}

async function waitOpened(file, want) {
  for (let i = 0; i < 100; i += 1) {
    if (readOpened(file).includes(want)) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`the launcher never got ${want}; it got ${JSON.stringify(readOpened(file))}`);
}

test('terminal links against the real sidecar', async (t) => {
  const tools = tempDir('qd-links-tools-');
  const opened = path.join(tools, 'opened.txt');
  const recorder = path.join(tools, 'open-recorder.sh');
  // The recorder fails as a broken desktop launcher does for fail.test.
  fs.writeFileSync(recorder, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${opened}'; case "$a" in *fail.test*) exit 4;; esac; done\n`, { mode: 0o755 });
  const home = tempDir('qd-links-home-');
  fs.mkdirSync(path.join(home, 'src'));
  fs.writeFileSync(path.join(home, 'src', 'app.ts'), 'export const x = 1;\n');
  fs.writeFileSync(path.join(home, 'shot.png'), PNG);
  fs.writeFileSync(path.join(home, EVIL), 'x');
  fs.writeFileSync(path.join(home, 'my notes.md'), '# notes\n');

  const sc = await startSidecar({ home, env: { QUENK_OPEN_COMMAND: recorder } });
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    await sc.stop();
    fs.rmSync(tools, { recursive: true, force: true });
    fs.rmSync(home, { recursive: true, force: true });
  });
  const { context, page, errors } = await openPage(browser, `${sc.origin}/`);
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: sc.origin });
  await ready(page);
  assert.equal(await page.evaluate(() => window.__quenkLinks.activeTabCwd()), home);

  await t.test('a printed relative path links to the file in the tab folder', async () => {
    await run(page, 'clear; echo "built src/app.ts:42:7 ok"; echo "missing src/nope.ts here"', 'missing src/nope.ts here');
    await hover(page, 'src/app.ts:42:7', { offset: 3 });
    await page.waitForFunction(() => document.querySelector('.links-tooltip.show'), null, { timeout: 10000 });
    const tip = await tooltipText(page);
    assert.ok(tip.includes(path.join(home, 'src', 'app.ts')), tip);
    assert.ok(tip.includes('Click for options'), tip);
    assert.equal(await pointer(page), true);

    const at = await cellOf(page, 'src/app.ts:42:7', { offset: 14 });
    await page.mouse.click(at.x, at.y);
    await page.waitForSelector('.link-chooser');
    const chooser = await page.evaluate(() => ({
      title: document.querySelector('.link-chooser-title').textContent,
      labels: [...document.querySelectorAll('.link-chooser-label')].map((n) => n.textContent),
    }));
    assert.deepEqual(chooser, {
      title: 'src/app.ts:42:7',
      labels: ['Open with default app', 'Open inside Quenkdesk', 'Show in folder', 'Copy path'],
    });
    await page.keyboard.press('4');
    await page.waitForFunction(() => document.getElementById('toast') && document.getElementById('toast').textContent === '📋 Path copied');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), path.join(home, 'src', 'app.ts'));
    assert.equal(await page.evaluate(() => document.querySelector('.link-chooser')), null);

    // A word the sidecar does not find is not a link.
    await page.mouse.move(5, 5);
    await hover(page, 'src/nope.ts', { offset: 2, expectTip: false });
    assert.equal(await tooltipText(page), null);
    assert.equal(await pointer(page), false);
  });

  await t.test('open and reveal go to the desktop launcher with the right path', async () => {
    await page.mouse.move(5, 5);
    const at = await hover(page, 'src/app.ts:42:7', { offset: 1 });
    await page.waitForFunction(() => document.querySelector('.links-tooltip.show'));
    await page.mouse.click(at.x, at.y);
    await page.waitForSelector('.link-chooser');
    await page.click('.link-chooser-option[data-index="1"]');
    await waitOpened(opened, path.join(home, 'src', 'app.ts'));
    await page.mouse.move(5, 5);
    await hover(page, 'src/app.ts:42:7', { offset: 1 });
    await page.waitForFunction(() => document.querySelector('.links-tooltip.show'));
    await page.mouse.click(at.x, at.y);
    await page.waitForSelector('.link-chooser');
    await page.keyboard.press('3');
    await waitOpened(opened, path.join(home, 'src'));
  });

  await t.test('compiler and grep locations link with their line', async () => {
    await page.mouse.move(5, 5);
    await run(page, 'clear; echo "src/app.ts:3:5: error: boom"; echo "src/app.ts:150:const y"', 'src/app.ts:150:const y');
    for (const [text, shown] of [['src/app.ts:3:5:', 'app.ts:3:5'], ['src/app.ts:150:const', 'app.ts:150']]) {
      await hover(page, text, { offset: 2 });
      await page.waitForFunction(() => document.querySelector('.links-tooltip.show'), null, { timeout: 10000 });
      const tip = await tooltipText(page);
      assert.ok(tip.includes(path.join(home, 'src', shown)), tip);
      await page.mouse.move(5, 5);
    }
  });

  await t.test('ls output: file names link, a name holding markup shows as text', async () => {
    await run(page, 'clear; ls -p', 'shot.png');
    await hover(page, 'onerror', { offset: 0 });
    await page.waitForFunction(() => document.querySelector('.links-tooltip.show'), null, { timeout: 10000 });
    const tip = await tooltipText(page);
    assert.ok(tip.includes(path.join(home, EVIL)), tip);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.links-tooltip img').length), 0);
    const at = await cellOf(page, 'onerror');
    await page.mouse.click(at.x, at.y);
    await page.waitForSelector('.link-chooser');
    const title = await page.evaluate(() => document.querySelector('.link-chooser-title').getAttribute('title'));
    assert.ok(title.includes('<img src=x onerror'), title);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.link-chooser img').length), 0);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.link-chooser'));
    assert.equal(await page.evaluate(() => window.__pwned), undefined);

    await page.mouse.move(5, 5);
    await hover(page, 'src/');
    await page.waitForFunction(() => document.querySelector('.links-tooltip.show'), null, { timeout: 10000 });
    assert.ok((await tooltipText(page)).startsWith('📁'));
  });

  await t.test('a picture previews on hover and opens inside the page', async () => {
    await page.mouse.move(5, 5);
    await hover(page, 'shot.png', { offset: 2 });
    await page.waitForFunction(() => {
      const img = document.querySelector('.links-tooltip.show img');
      return img && img.complete && img.naturalWidth === 64;
    }, null, { timeout: 10000 });
    const src = await page.evaluate(() => document.querySelector('.links-tooltip img').getAttribute('src'));
    assert.equal(src, `/api/image-preview?path=${encodeURIComponent(path.join(home, 'shot.png'))}`);
    const at = await cellOf(page, 'shot.png', { offset: 2 });
    await page.mouse.click(at.x, at.y);
    await page.waitForSelector('.link-chooser');
    // A media file gets the media chooser.
    const labels = await page.evaluate(() => [...document.querySelectorAll('.link-chooser-label')].map((n) => n.textContent));
    assert.deepEqual(labels, ['Preview in Quenkdesk', 'Show in folder', 'Open with default app', 'Copy path']);
    await page.keyboard.press('1');
    await page.waitForFunction(() => {
      const img = document.querySelector('.links-viewer img, #image-modal img');
      return img && img.complete && img.naturalWidth === 64;
    }, null, { timeout: 10000 });
    if (process.env.QUENK_LINKS_SHOT) await page.screenshot({ path: process.env.QUENK_LINKS_SHOT });
    await page.keyboard.press('Escape');
  });

  await t.test('web addresses and OSC 8 hyperlinks', async () => {
    await run(page, "clear; echo 'go localhost:3000 https://example.com.'; printf '\\e]8;;https://x.test/<img src=x onerror=window.__pwned=2>\\aosc-link\\e]8;;\\a\\n'", 'osc-link');
    await hover(page, 'https://example.com', { offset: 8 });
    await page.waitForFunction(() => document.querySelector('.links-tooltip.show'), null, { timeout: 10000 });
    assert.equal(await tooltipText(page), '🌐 https://example.comClick for open options · Ctrl-click default browser');
    let at = await cellOf(page, 'https://example.com', { offset: 8 });
    await page.mouse.click(at.x, at.y);
    await page.waitForSelector('.link-chooser');
    const labels = await page.evaluate(() => [...document.querySelectorAll('.link-chooser-label')].map((n) => n.textContent));
    assert.deepEqual(labels, ['Open in default browser', 'Copy URL']);
    await page.keyboard.press('1');
    await waitOpened(opened, 'https://example.com/');

    await page.mouse.move(5, 5);
    await hover(page, 'localhost:3000', { offset: 2, expectTip: false });
    assert.equal(await tooltipText(page), null, 'a local address is not a web link here');

    await hover(page, 'osc-link', { offset: 2 });
    await page.waitForFunction(() => document.querySelector('.links-tooltip.show'), null, { timeout: 10000 });
    assert.ok((await tooltipText(page)).startsWith('🔗 https://x.test/<img src=x onerror=window.__pwned=2>'));
    at = await cellOf(page, 'osc-link', { offset: 2 });
    await page.mouse.click(at.x, at.y);
    await page.waitForSelector('.link-chooser');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
  });

  await t.test('a launcher that fails in the desktop window says why', async () => {
    await run(page, "clear; echo 'see https://fail.test/x now'", 'now');
    // As in the desktop window: a bridge without an opener of its own.
    await page.evaluate(() => { window.desktopBridge = {}; });
    const at = await cellOf(page, 'https://fail.test/x', { offset: 8 });
    await page.mouse.click(at.x, at.y);
    await page.waitForSelector('.link-chooser');
    await page.keyboard.press('1');
    await waitOpened(opened, 'https://fail.test/x');
    await page.waitForFunction(() => /Could not open https:\/\/fail\.test\/x — .*exit 4/.test(document.getElementById('toast').textContent), null, { timeout: 10000 });
    await page.evaluate(() => { delete window.desktopBridge; });
  });

  await t.test('open-path refuses what it must not open, and foreign pages get nothing', async () => {
    const before = readOpened(opened).length;
    const statuses = await page.evaluate(async (home) => {
      const q = (p) => fetch('/api/open-path', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ path: p }) })
        .then((r) => r.status);
      return [await q('src/app.ts'), await q(`${home}/gone.txt`), await q('https://example.com/'), await q('/dev/null')];
    }, home);
    assert.deepEqual(statuses, [400, 404, 400, 400]);
    const foreign = await context.newPage();
    const target = `${sc.origin}/api/open-path?path=${encodeURIComponent(home)}`;
    const preview = `${sc.origin}/api/image-preview?path=${encodeURIComponent(path.join(home, 'shot.png'))}`;
    await foreign.goto(`data:text/html,<img id=a src="${target}"><img id=b src="${preview}">`);
    const loaded = await foreign.evaluate(() => new Promise((resolve) => {
      const b = document.getElementById('b');
      const done = () => resolve(b.naturalWidth);
      if (b.complete) done(); else { b.onload = done; b.onerror = done; }
    }));
    assert.equal(loaded, 0, 'a foreign page cannot load a preview');
    await foreign.close();
    assert.equal(readOpened(opened).length, before, 'nothing was opened');
  });

  assert.deepEqual(errors, []);
});
