// Every key typed into the real window reaches the session that had the
// focus, in order: words typed between clicks (on the toolbar, then back on
// the terminal) all arrive, none lost when a click overtakes the keys before
// it or the keys overtake the click; and what is typed right after Ctrl+T
// goes to the new tab, not to the one that was active. The shell side is a
// raw-mode reader that keeps every byte it gets.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { openWindow, skipWindow } from './lib/window.mjs';
import { sleep } from './lib/app.mjs';

const run = promisify(execFile);
const skip = skipWindow();
const PROMPT = 'qk$';
let win = null;
let home = null;

const READER = `import os, sys, tty
fd = sys.stdin.fileno()
tty.setraw(fd)
out = open(sys.argv[1], 'ab', buffering=0)
sys.stdout.write('RAW-READY\\r\\n'); sys.stdout.flush()
while True:
    c = os.read(fd, 4096)
    if not c or b'\\x04' in c:
        break
    out.write(c)
`;

before(async () => {
  if (skip) return;
  home = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'quenk-typing-'));
  const rc = `PS1='${PROMPT} '\nunset PROMPT_COMMAND\n`;
  fs.writeFileSync(path.join(home, '.bashrc'), rc);
  fs.writeFileSync(path.join(home, '.bash_profile'), rc);
  fs.writeFileSync(path.join(home, 'reader.py'), READER);
  win = await openWindow({ home });
  await win.ready();
});

after(async () => {
  if (!win) return;
  await win.close();
  fs.rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
});

// A point of the page (CSS pixels of an element's middle) on the display,
// where that element itself is on top: found again before each click, as
// the toolbar fills in (usage chips, status) while the test runs, and a
// click meant for empty toolbar space must not open a chip's popover.
async function screenPoint(selector) {
  const origin = await win.pageOrigin();
  const p = await win.run((sel) => {
    const node = document.querySelector(sel);
    const r = node.getBoundingClientRect();
    const at = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    const top = document.elementFromPoint(at.x, at.y);
    return { ...at, top: top && (top.id || top.className || top.tagName), onTop: Boolean(top && (top === node || node.contains(top))) };
  }, selector);
  assert.ok(p.onTop, `${selector} is on top at its middle: ${JSON.stringify(p)}`);
  return [String(Math.round(origin.x + p.x)), String(Math.round(origin.y + p.y))];
}

const click = (at) => run('xdotool', ['mousemove', ...at, 'click', '1']);

test('words typed between clicks all reach the shell, in order, while another tab floods', { skip }, async () => {
  const file = path.join(home, 'typed.log');
  const mine = await win.run(() => window.__quenkTerm.activeTabId());
  // A second tab prints without end in the background.
  await win.run(() => window.transportSend({ type: 'create-tab', cols: 80, rows: 24, title: 'Shell' }));
  const flooding = await win.waitFor('the second tab', (id) => {
    const now = window.__quenkTerm.activeTabId();
    return now && now !== id ? now : null;
  }, [mine], 30000);
  await win.waitFor('its prompt', (p) => window.__quenkTerm.bufferLines().some((l) => l.trimEnd() === p), [PROMPT], 30000);
  await win.run((id) => { window.transportSend({ type: 'input', sessionId: id, data: 'seq 1 300000000\r' }); return true; }, flooding);
  await win.run((id) => { window.__quenkTabs.switchTab(id); return true; }, mine);
  await win.waitFor('the first tab again', (id) => window.__quenkTerm.activeTabId() === id, [mine], 30000);
  await win.input(`python3 ${path.join(home, 'reader.py')} ${file}\r`);
  await win.waitFor('the raw reader', () => window.__quenkTerm.bufferLines().some((l) => l.includes('RAW-READY')), [], 30000);
  // The first-run splash covers the window for its first seconds.
  await win.waitFor('the splash gone', () => !document.getElementById('splash'), [], 30000);
  let typed = '';
  for (let i = 0; i < 25; i += 1) {
    const word = `w${i}-abcdef `;
    await click(await screenPoint('.toolbar-drag-spacer'));
    await click(await screenPoint('#terminal-container'));
    await win.type(word, 8);
    typed += word;
  }
  const end = Date.now() + 15000;
  let got = '';
  while (Date.now() < end) {
    got = fs.existsSync(file) ? fs.readFileSync(file, 'latin1') : '';
    if (got.length >= typed.length) break;
    await sleep(250);
  }
  await sleep(500);
  got = fs.readFileSync(file, 'latin1');
  await win.run((id) => { window.transportSend({ type: 'input', sessionId: id, data: '\x03' }); return true; }, flooding);
  assert.equal(got, typed);
  await win.input('\x04');
  await win.waitFor('the prompt again', (p) => window.__quenkTerm.bufferLines().map((l) => l.trimEnd()).filter(Boolean).at(-1) === p, [PROMPT], 30000);
});

test('keys typed right after Ctrl+T go to the new tab', { skip }, async () => {
  const file = path.join(home, 'old-tab.log');
  await win.input(`python3 ${path.join(home, 'reader.py')} ${file}\r`);
  await win.waitFor('the raw reader', () => window.__quenkTerm.bufferLines().filter((l) => l.includes('RAW-READY')).length > 0, [], 30000);
  const first = await win.run(() => window.__quenkTerm.activeTabId());
  await win.focus();
  await win.key('ctrl+t');
  await win.type('echo NEWTAB-$((6*7))', 8);
  await win.key('Return');
  const second = await win.waitFor('the new tab', (id) => {
    const now = window.__quenkTerm.activeTabId();
    return now && now !== id ? now : null;
  }, [first], 30000);
  await win.waitFor('the command in the new tab', () => window.__quenkTerm.bufferLines().some((l) => l.trim() === 'NEWTAB-42'), [], 30000);
  assert.notEqual(second, first);
  const old = fs.existsSync(file) ? fs.readFileSync(file, 'latin1') : '';
  assert.equal(old, '', 'the old tab got none of the keys');
});
