// Copying text the terminal shows concealed, against the real sidecar and a
// real shell: with privacy mode off a copy gives the token the program
// printed (the copy shortcut, the browser's copy event, a selection of the
// token alone and one that starts inside it); with privacy mode on it gives
// the masked form; never the blanks on screen.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startSidecar, launchBrowser, openPage, waitShellPrompt, runInTerminal } from './lib/harness.mjs';

const TOKEN = `ghp_${'aB3dE5fG7hJ9kL2mN4pQ6rS8tU1vW0xY'.slice(0, 30)}`;

// Selects `length` cells from column `col` of the output line that starts
// with `start` (not the command line), and gives that line's row.
async function selectOnLine(page, start, col, length) {
  return page.evaluate(({ s, c, n }) => {
    const term = window.__quenkTerm.term;
    const buf = term.buffer.active;
    for (let y = buf.length - 1; y >= 0; y -= 1) {
      const text = buf.getLine(y).translateToString(true);
      if (text.startsWith(s)) {
        term.select(c, y, n);
        return y;
      }
    }
    return -1;
  }, { s: start, c: col, n: length });
}

async function copyWithShortcut(page) {
  await page.evaluate(() => navigator.clipboard.writeText('(nothing copied)'));
  await page.evaluate(() => window.__quenkTerm.term.focus());
  await page.keyboard.press('Control+C');
  const handle = await page.waitForFunction(async () => {
    const text = await navigator.clipboard.readText();
    return text === '(nothing copied)' ? null : text;
  }, null, { timeout: 5000 });
  return handle.jsonValue();
}

// The browser's own copy (menu, Ctrl+Insert): the copy event on the
// emulator's text area.
function copyEvent(page) {
  return page.evaluate(() => {
    const dt = new DataTransfer();
    window.__quenkTerm.term.textarea.dispatchEvent(new ClipboardEvent('copy', { clipboardData: dt, bubbles: true, cancelable: true }));
    return dt.getData('text/plain');
  });
}

test('copying a concealed token gives the token; with privacy mode on its masked form', async (t) => {
  const sc = await startSidecar();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); await sc.stop(); });
  const { context, page, errors } = await openPage(browser, `${sc.origin}/`);
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: sc.origin });
  await waitShellPrompt(page);

  // The token is put together by the shell, so the command line never shows it.
  await runInTerminal(page, `P=ghp_; echo TOK \${P}${TOKEN.slice(4)} END`);
  await page.waitForFunction(() => window.__quenkTerm.bufferLines().some((l) => /^TOK +END$/.test(l.trimEnd())), null, { timeout: 15000 });
  const shown = await page.evaluate(() => window.__quenkTerm.bufferLines().find((l) => l.startsWith('TOK ')).trimEnd());
  assert.equal(shown, `TOK ${' '.repeat(TOKEN.length)} END`, 'the screen conceals the token');

  const whole = `TOK ${TOKEN} END`;
  assert.ok(await selectOnLine(page, 'TOK ', 0, whole.length) >= 0);
  assert.equal(await copyWithShortcut(page), whole);
  // The copy shortcut lets the selection go (the next Ctrl+C interrupts):
  // select again for the browser's own copy.
  await selectOnLine(page, 'TOK ', 0, whole.length);
  assert.equal(await copyEvent(page), whole);
  await selectOnLine(page, 'TOK ', 4, TOKEN.length);
  assert.equal(await copyWithShortcut(page), TOKEN, 'the token alone');
  await selectOnLine(page, 'TOK ', 10, TOKEN.length - 6 + 4);
  assert.equal(await copyWithShortcut(page), `${TOKEN.slice(6)} END`, 'from inside the token');

  // Privacy mode on: the screen is replayed masked, and a copy gives the masked form.
  await page.click('#btn-privacy-mode');
  await page.waitForFunction(() => document.getElementById('btn-privacy-mode').getAttribute('aria-pressed') === 'true');
  await page.waitForFunction(() => window.__quenkTerm.bufferLines().some((l) => /^TOK +END$/.test(l.trimEnd())), null, { timeout: 15000 });
  await selectOnLine(page, 'TOK ', 0, whole.length);
  assert.equal(await copyWithShortcut(page), `TOK ${'\u2588'.repeat(TOKEN.length)} END`);
  await selectOnLine(page, 'TOK ', 0, whole.length);
  assert.equal(await copyEvent(page), `TOK ${'\u2588'.repeat(TOKEN.length)} END`);

  // A program's own inverse blanks are copied as they are.
  await runInTerminal(page, "printf 'INV \\033[7;2m    \\033[0m END\\n'");
  await page.waitForFunction(() => window.__quenkTerm.bufferLines().some((l) => l.startsWith('INV ')), null, { timeout: 15000 });
  await selectOnLine(page, 'INV ', 0, 12);
  assert.equal(await copyWithShortcut(page), 'INV      END');
  assert.deepEqual(errors, []);
});
