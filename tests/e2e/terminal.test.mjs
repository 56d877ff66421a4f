// The main terminal against the real sidecar in headless Chromium: output
// order under load, the colour lock, inline media from a program, the font.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startSidecar, launchBrowser, openPage, waitShellPrompt, runInTerminal } from './lib/harness.mjs';

const ready = waitShellPrompt;
const run = runInTerminal;

test('main terminal against the real sidecar', async (t) => {
  const sc = await startSidecar();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); await sc.stop(); });
  const { page, errors } = await openPage(browser, `${sc.origin}/`);
  await ready(page);

  await t.test('seq 1 200000 ends on 200000 with an ordered buffer', async () => {
    await run(page, 'seq 1 200000');
    await page.waitForFunction(() => {
      const lines = window.__quenkTerm.bufferLines().map((l) => l.trim());
      const i = lines.lastIndexOf('200000');
      return i >= 0 && lines.slice(i + 1).some((l) => /[$#]$/.test(l));
    }, null, { timeout: 60000, polling: 250 }).catch(async (err) => {
      const screen = await page.evaluate(() => window.__quenkTerm.bufferLines().slice(-8).join('|'));
      throw new Error(`${err.message}\nlast lines: ${screen}`);
    });
    const lines = await page.evaluate(() => window.__quenkTerm.bufferLines().map((l) => l.trim()));
    const end = lines.lastIndexOf('200000');
    const tail = lines.slice(0, end + 1).filter((l) => /^\d+$/.test(l)).map(Number);
    assert.ok(tail.length >= 4000, `kept ${tail.length} numbered lines`);
    const last = tail.slice(-4000);
    for (let i = 1; i < last.length; i += 1) assert.equal(last[i], last[i - 1] + 1, `line after ${last[i - 1]}`);
    assert.equal(last.at(-1), 200000);
    const screen = await page.evaluate(() => window.__quenkTerm.screenText());
    assert.match(screen, /200000/);
  });

  await t.test('programs cannot set the colours, but may ask for them', async () => {
    const replies = [];
    await page.exposeFunction('__qtReply', (d) => replies.push(d));
    await page.evaluate(() => {
      const q = window.__quenkTerm;
      q.term.onData((d) => window.__qtReply(d));
    });
    const before = await page.evaluate(() => ({ ...window.__quenkTerm.term.options.theme }));
    assert.match(before.background, /^#[0-9a-f]{6}$/);
    await page.evaluate(() => new Promise((r) => window.__quenkTerm.term.write('\x1b]11;#ff0000\x07\x1b]10;#00ff00\x07\x1b]11;?\x07', r)));
    const theme = await page.evaluate(() => window.__quenkTerm.term.options.theme);
    assert.equal(theme.background, before.background);
    assert.equal(theme.foreground, before.foreground);
    await page.waitForFunction(() => true);
    await new Promise((r) => setTimeout(r, 300));
    const wide = (i) => before.background.slice(i, i + 2).repeat(2);
    const answer = `\x1b]11;rgb:${wide(1)}/${wide(3)}/${wide(5)}`;
    assert.ok(replies.some((d) => d.startsWith(answer)), JSON.stringify(replies));
  });

  await t.test('programs that ask get answers, and an emoji between two bars takes two cells', async () => {
    // Each line asks the terminal something and prints what came back; a
    // stripped reply makes `read` time out and print the fallback instead.
    // A question is asked twice at most: one that lands in the moment a
    // screen restore of the fresh tab still holds replies back goes
    // unanswered by design.
    const ask = (name, query, end) => `for i in 1 2; do IFS= read -rs -t 3 -d ${end} -p $'${query}' r && break; r=none; done; printf '${name}=[%q]\\n' "\${r#*[}"`;
    await run(page, [
      'clear',
      "printf '|\\xf0\\x9f\\x98\\x80|'",
      ask('CPR', '\\e[6n', 'R'),
      ask('DA', '\\e[c', 'c'),
      ask('DA2', '\\e[>c', 'c'),
      "echo ASKED-DONE",
    ].join('; '));
    await page.waitForFunction(() => window.__quenkTerm.bufferLines().some((l) => l.startsWith('ASKED-DONE')), null, { timeout: 20000 });
    const text = await page.evaluate(() => window.__quenkTerm.bufferLines().join('\n'));
    // The cursor stood after |, two cells of emoji and | : column 5.
    assert.match(text, /CPR=\[\d+\\;5\]/, text);
    assert.match(text, /DA=\[\\\?[\d\\;]+\]/, text);
    assert.match(text, /DA2=\[\\?>[\d\\;]+\]/, text);
  });

  await t.test('an OSC 1337 picture from a program appears inline', async () => {
    const id = '0123456789abcdef0123';
    const dir = path.join(sc.home, '.quenkdesk', 'media');
    fs.mkdirSync(dir, { recursive: true });
    // A 2x2 red PNG.
    fs.writeFileSync(path.join(dir, `${id}.png`), Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64'));
    const name = Buffer.from('red dot.png').toString('base64');
    await run(page, `clear; printf '\\e]1337;QuenkMedia=id=${id};name=${name};cols=20;rows=5\\a\\n'; echo after-media`);
    await page.waitForSelector('.quenk-inline-media-layer .quenk-inline-media img', { timeout: 10000 });
    const info = await page.evaluate(() => {
      const box = document.querySelector('.quenk-inline-media');
      const img = box.querySelector('img');
      const screen = document.querySelector('#terminal-container .xterm-screen');
      const cellH = screen.clientHeight / window.__quenkTerm.term.rows;
      return { title: box.title, src: img.getAttribute('src'), alt: img.alt, height: box.getBoundingClientRect().height, cellH };
    });
    assert.equal(info.title, 'red dot.png');
    assert.equal(info.alt, 'red dot.png');
    assert.match(info.src, new RegExp(`/api/inline-media/${id}$`));
    assert.ok(Math.abs(info.height - 5 * info.cellH) < 1.5, `height ${info.height} vs 5 x ${info.cellH}`);
    await page.waitForFunction(() => document.querySelector('.quenk-inline-media img').naturalWidth === 2, null, { timeout: 10000 });
    await run(page, `printf '\\e]1337;QuenkMedia=id=0123456789ABCDEF0123;cols=4\\a'; echo bad-id`);
    await page.waitForFunction(() => window.__quenkTerm.bufferLines().some((l) => l.startsWith('bad-id')));
    assert.equal(await page.locator('.quenk-inline-media').count(), 1, 'an invalid id shows nothing');
  });

  await t.test('on software GL the terminal draws with the DOM renderer', async () => {
    const r = await page.evaluate(() => ({
      rows: Boolean(document.querySelector('#terminal-container .xterm-rows')),
      canvas: document.querySelectorAll('#terminal-container .xterm-screen canvas').length,
    }));
    assert.deepEqual(r, { rows: true, canvas: 0 });
  });

  await t.test('the themed terminal uses the shipped font', async () => {
    const font = await page.evaluate(async () => {
      await document.fonts.ready;
      return {
        family: window.__quenkTerm.term.options.fontFamily,
        loaded: document.fonts.check('14px "Quenkdesk Nerd Font"') && document.fonts.check('bold 14px "MesloLGL Nerd Font Mono"'),
        cssVar: getComputedStyle(document.documentElement).getPropertyValue('--terminal-font'),
        size: window.__quenkTerm.term.options.fontSize,
        scrollback: window.__quenkTerm.term.options.scrollback,
      };
    });
    assert.ok(font.loaded, 'font faces loaded');
    assert.match(font.family, /"Quenkdesk Nerd Font"/);
    assert.ok(font.cssVar.trim().length > 0);
    assert.equal(font.size, 14);
    assert.equal(font.scrollback, 5000);
    if (process.env.QUENK_SHOT_DIR) await page.screenshot({ path: path.join(process.env.QUENK_SHOT_DIR, 'terminal.png') });
  });

  await t.test('a scroll event between a reset and the next frame leaves the view where it was', async () => {
    // Right after a reset the viewport's row height is 0 until it refreshes;
    // the browser clamping the scroll offset to 0 then asks for 0 / 0 lines.
    const first = await page.evaluate(() => new Promise((resolve) => {
      const term = window.__quenkTerm.term;
      const vp = document.querySelector('#terminal-container .xterm-viewport');
      term.write('\x1bc', () => {
        vp.scrollTop = 0;
        vp.dispatchEvent(new Event('scroll'));
        vp.dispatchEvent(new Event('scroll'));
        resolve(term.buffer.active.viewportY);
      });
    }));
    assert.equal(first, 0);
    // The screen goes on showing what comes after.
    await run(page, 'echo AFTER-$((6*7))');
    await page.waitForFunction(() => /^AFTER-42$/m.test(window.__quenkTerm.screenText()), null, { timeout: 20000 });
    const view = await page.evaluate(() => {
      const b = window.__quenkTerm.term.buffer.active;
      return { viewportY: b.viewportY, baseY: b.baseY };
    });
    assert.equal(view.viewportY, view.baseY);
  });

  assert.deepEqual(errors, []);
});
