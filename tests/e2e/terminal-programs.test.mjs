// The main terminal with programs that take the mouse, the full screen and
// the keyboard, in headless Chromium against the real sidecar: legacy mouse
// reports reach the program as bytes, a right click goes to a program that
// reads the mouse, Ctrl keys reach full-screen programs, a copied selection
// goes, and the view holds still while output runs after a scroll up.
import test from 'node:test';
import assert from 'node:assert/strict';
import { shareSidecarAndBrowser } from './lib/harness.mjs';
import { openTerminal as openPage, screen, waitScreen as waitScreenText } from './lib/terminal-page.mjs';

const app = shareSidecarAndBrowser(test);

// A fresh page with a shell tab of its own; `frames` collects the "input"
// messages the page sends.
async function openTerminal() {
  const { inputs, ...rest } = await openPage(app);
  return { ...rest, frames: inputs };
}

const waitScreen = (page, re, timeout = 15000) => waitScreenText(page, re, { timeout, trimEnd: true });

// The page position of the middle of a cell (0-based column and row).
async function cellPoint(page, col, row) {
  return page.evaluate(([c, r]) => {
    const t = window.__quenkTerm.term;
    const box = t.element.querySelector('.xterm-screen').getBoundingClientRect();
    return { x: box.left + (c + 0.5) * (box.width / t.cols), y: box.top + (r + 0.5) * (box.height / t.rows) };
  }, [col, row]);
}

test('legacy mouse reports reach the program as single bytes, 0x80 and up included', async () => {
  const { context, page, errors, frames } = await openTerminal();
  try {
    const cols = await page.evaluate(() => window.__quenkTerm.term.cols);
    assert.ok(cols > 100, `${cols} columns`);
    // Mouse mode 1000 without SGR: a press is ESC [ M, then the button,
    // column and row, each 32 plus its value.
    await page.keyboard.type("clear; printf '\\e[?1000h'; stty raw -echo; head -c 6 | od -An -tx1 | tr -d ' \\n' > /dev/tty; stty sane; printf '\\e[?1000l\\nREPORT-DONE\\n'\n");
    await page.waitForFunction(() => window.__quenkTerm.term.modes.mouseTrackingMode !== 'none', null, { timeout: 10000 });
    const col = 110;
    const p = await cellPoint(page, col, 4);
    await page.mouse.click(p.x, p.y);
    await waitScreen(page, /REPORT-DONE/);
    const hex = (await screen(page)).match(/^(1b5b4d[0-9a-f]+)/m);
    assert.ok(hex, await screen(page));
    const want = `1b5b4d20${(32 + col + 1).toString(16)}${(32 + 5).toString(16)}`;
    assert.equal(hex[1], want);
    assert.ok(frames.some((m) => m.binary === true && m.data.startsWith('\x1b[M')), JSON.stringify(frames.slice(-4)));
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a right click goes to a program that reads the mouse; Shift+right-click opens the menu', async () => {
  const { context, page, errors, frames } = await openTerminal();
  try {
    const menuOpen = () => page.evaluate(() => Boolean(document.querySelector('.term-ctx-menu')));
    const p = await cellPoint(page, 10, 3);
    // The shell does not read the mouse: the menu opens.
    await page.mouse.click(p.x, p.y, { button: 'right' });
    await page.waitForFunction(() => document.querySelectorAll('.term-ctx-menu').length === 1, null, { timeout: 5000 });
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.term-ctx-menu'));

    await page.keyboard.type("clear; printf '\\e[?1000h\\e[?1006h'; stty raw -echo; head -c 20 | od -An -c; stty sane; printf '\\e[?1006l\\e[?1000l\\nCLICK-DONE\\n'\n");
    await page.waitForFunction(() => window.__quenkTerm.term.modes.mouseTrackingMode !== 'none', null, { timeout: 10000 });
    await page.mouse.click(p.x, p.y, { button: 'right' });
    // SGR reports of button 2 (the right one) pressed and released at
    // column 11, row 4.
    await waitScreen(page, /CLICK-DONE/);
    assert.ok(frames.some((m) => m.data.startsWith('\x1b[<2;11;4M')), JSON.stringify(frames.slice(-4)));
    assert.equal(await menuOpen(), false, 'no menu over the program');

    await page.keyboard.type("printf '\\e[?1000h'; sleep 30\n");
    await page.waitForFunction(() => window.__quenkTerm.term.modes.mouseTrackingMode !== 'none', null, { timeout: 10000 });
    const before = frames.length;
    await page.keyboard.down('Shift');
    await page.mouse.click(p.x, p.y, { button: 'right' });
    await page.keyboard.up('Shift');
    await page.waitForFunction(() => document.querySelectorAll('.term-ctx-menu').length === 1, null, { timeout: 5000 });
    assert.ok(!frames.slice(before).some((m) => m.binary), 'Shift+right-click is not reported');
    await page.keyboard.press('Escape');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a full-screen program gets Ctrl+V, W, T, F; the shortcuts are on Ctrl+Shift there', async () => {
  const { context, page, errors } = await openTerminal();
  try {
    await page.evaluate(() => navigator.clipboard.writeText('FROM-CLIPBOARD'));
    const tabs = () => page.evaluate(() => window.__quenkCore.tabs.getTabs().length);
    const tabCount = await tabs();
    await page.keyboard.type("clear; printf '\\e[?1049h'; stty raw -echo; head -c 5 | od -An -tx1 > keys.out; stty sane; printf '\\e[?1049l'; echo KEYS=$(tr -d ' \\n' < keys.out)\n");
    await page.waitForFunction(() => window.__quenkTerm.term.buffer.active.type === 'alternate', null, { timeout: 10000 });
    for (const key of ['Control+V', 'Control+W', 'Control+T', 'Control+F', 'Control+3']) await page.keyboard.press(key);
    await waitScreen(page, /^KEYS=\w+/);
    const text = await screen(page);
    assert.match(text, /^KEYS=161714061b$/m, text);
    assert.doesNotMatch(text, /FROM-CLIPBOARD/);
    assert.equal(await tabs(), tabCount, 'no tab was opened');
    assert.equal(await page.evaluate(() => document.querySelector('.close-tab-confirm')), null);

    // Ctrl+Shift+W asks to close the tab there; Ctrl+Shift+V pastes.
    await page.keyboard.type("clear; printf '\\e[?1049h'; stty -echo; IFS= read -r line; stty sane; printf '\\e[?1049l'; echo \"LINE=$line\"\n");
    await page.waitForFunction(() => window.__quenkTerm.term.buffer.active.type === 'alternate', null, { timeout: 10000 });
    await page.keyboard.press('Control+Shift+W');
    await page.waitForFunction(() => document.querySelectorAll('.close-tab-confirm [role="alertdialog"]').length === 1);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.close-tab-confirm'));
    await page.keyboard.press('Control+Shift+V');
    await page.keyboard.press('Enter');
    await waitScreen(page, /^LINE=FROM-CLIPBOARD$/);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('Ctrl+C copies a selection once and clears it; the next Ctrl+C interrupts', async () => {
  const { context, page, errors, frames } = await openTerminal();
  try {
    await page.keyboard.type('echo copy-me-$((6*7)); sleep 30\n');
    await waitScreen(page, /^copy-me-42$/);
    await page.evaluate(() => window.__quenkTerm.term.selectAll());
    await page.keyboard.press('Control+C');
    await page.waitForFunction(async () => (await navigator.clipboard.readText()).includes('copy-me-42'));
    await page.waitForFunction(() => !window.__quenkTerm.term.hasSelection(), null, { timeout: 5000 });
    assert.ok(!frames.some((m) => m.data === '\x03'), 'the copy did not interrupt');
    await page.keyboard.press('Control+C');
    await page.keyboard.type('echo after-$((1+2))\n');
    await waitScreen(page, /^after-3$/);
    assert.ok(frames.some((m) => m.data === '\x03'));
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a tab whose shell has exited closes without asking', async () => {
  const { context, page, errors } = await openTerminal();
  try {
    const tab = await page.evaluate(() => window.__quenkTerm.activeTabId());
    await page.keyboard.type('exit\n');
    await page.waitForFunction((id) => window.__quenkCore.tabs.getTabs().find((t) => t.id === id)?.alive === false, tab, { timeout: 10000 });
    await waitScreen(page, /\[Process exited\]/);
    await page.keyboard.press('Control+W');
    await page.waitForFunction((id) => !window.__quenkCore.tabs.getTabs().some((t) => t.id === id), tab, { timeout: 10000 });
    assert.equal(await page.evaluate(() => document.querySelector('.close-tab-confirm')), null);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// [what, the command, the wheel steps]
const WHEEL_CASES = [
  ['one small step while the scrollback grows', 'for i in $(seq 1 4000); do echo "tick$i"; sleep 0.01; done', [-40]],
  ['a few steps with a full scrollback', 'seq -f "fill%g" 1 6000; for i in $(seq 1 4000); do echo "tick$i"; sleep 0.01; done', [-120, -120, -40]],
  ['one small step with a full scrollback', 'seq -f "fill%g" 1 6000; for i in $(seq 1 4000); do echo "tick$i"; sleep 0.01; done', [-40]],
];

test('scrolled up with the wheel, the view holds still while output runs', async () => {
  await wheelCases(WHEEL_CASES.slice(1));
});

test('scrolled up with the wheel by one small step while the scrollback grows, the view holds still', async () => {
  await wheelCases(WHEEL_CASES.slice(0, 1));
});

async function wheelCases(cases) {
  for (const [what, command, steps] of cases) {
    const { context, page, errors } = await openTerminal();
    try {
      await page.keyboard.type(`clear; ${command}\n`);
      // The new tab's start (its reveal keeps the view at the bottom for a
      // while) is over before the wheel turns.
      await waitScreen(page, /^tick300$/, 30000);
      await page.waitForFunction(() => window.__quenkTerm.out.follow.pinnedUntil < Date.now());
      const topRow = () => page.evaluate(() => {
        const b = window.__quenkTerm.term.buffer.active;
        return b.getLine(b.viewportY).translateToString(true);
      });
      const p = await cellPoint(page, 20, 10);
      await page.mouse.move(p.x, p.y);
      for (const dy of steps) await page.mouse.wheel(0, dy);
      await page.waitForFunction(() => {
        const b = window.__quenkTerm.term.buffer.active;
        return b.viewportY < b.baseY;
      }, null, { timeout: 5000 }).catch(async (err) => {
        const state = await page.evaluate(() => {
          const b = window.__quenkTerm.term.buffer.active;
          return { viewportY: b.viewportY, baseY: b.baseY, following: window.__quenkTerm.out.follow.following };
        });
        throw new Error(`${what}: the wheel did not scroll up: ${JSON.stringify(state)}`, { cause: err });
      });
      // Settled after the wheel, then watched while output goes on.
      await new Promise((r) => setTimeout(r, 300));
      const first = await topRow();
      const seen = new Set();
      for (let i = 0; i < 15; i += 1) {
        await new Promise((r) => setTimeout(r, 100));
        seen.add(await topRow());
      }
      assert.deepEqual([...seen], [first], `${what}: the top row of the view stayed the same`);
      const last = await page.evaluate(() => window.__quenkTerm.bufferLines().filter((l) => l.startsWith('tick')).at(-1));
      assert.notEqual(last, 'tick300', `${what}: output went on meanwhile`);
      await page.keyboard.press('Control+C');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  }
}
