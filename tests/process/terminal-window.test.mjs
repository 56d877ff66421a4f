// The terminal in the real desktop window under an X display, with the real
// sidecar and shell, driven by real key presses: big output ends at the
// prompt, Ctrl+C stops a flood, wide characters take two cells, vttest gets
// its answers, the shipped icon face draws from the first output on, and tab
// switches under a flood raise no page error.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openWindow, skipWindow, inkIn, pixelAt, lastLineIs } from './lib/window.mjs';
import { sleep } from './lib/app.mjs';

const skip = skipWindow();
const PROMPT = 'qd$ ';
let win = null;

// A shell with a prompt of its own and nothing else from the machine's
// start-up files.
function prepareHome(dir) {
  const rc = `PS1='${PROMPT}'\nunset PROMPT_COMMAND\n`;
  fs.writeFileSync(path.join(dir, '.bashrc'), rc);
  fs.writeFileSync(path.join(dir, '.bash_profile'), rc);
}

// Page-side reader of the main terminal (run in the page).
const viewState = () => {
  const term = window.__quenkTerm.term;
  const b = term.buffer.active;
  const vp = document.querySelector('#terminal-container .xterm-viewport');
  const rows = [];
  for (let y = b.viewportY; y < b.viewportY + term.rows; y += 1) rows.push(b.getLine(y).translateToString(true));
  return {
    viewportY: b.viewportY,
    baseY: b.baseY,
    rows,
    scrollGap: vp ? Math.round(vp.scrollHeight - vp.clientHeight - vp.scrollTop) : null,
    visibleRows: [...document.querySelectorAll('#terminal-container .xterm-rows > div')].map((d) => d.textContent),
  };
};

async function atPrompt(what, timeoutMs = 30000) {
  try {
    await win.waitFor(what, lastLineIs, [PROMPT.trimEnd()], timeoutMs);
  } catch (err) {
    const tail = await win.run(() => window.__quenkTerm.bufferLines().filter((l) => l.trim()).slice(-4)).catch(() => []);
    throw new Error(`${err.message}; last lines: ${JSON.stringify(tail)}`, { cause: err });
  }
}

// Runs a command line in the shell of the active tab and waits until it has
// ended: its end marker printed and the prompt back as the last line.
let runs = 0;
async function shell(line, timeoutMs = 60000) {
  runs += 1;
  const marker = `END-${runs * 7}`;
  await win.input(`${line}; echo END-$((${runs}*7))\r`);
  await win.waitFor(`the end of ${line}`, (m, p) => {
    const lines = window.__quenkTerm.bufferLines().map((l) => l.trimEnd()).filter((l) => l !== '');
    return lines.length >= 2 && lines.at(-1) === p && lines.at(-2) === m;
  }, [marker, PROMPT.trimEnd()], timeoutMs);
}

before(async () => {
  if (skip) return;
  const home = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'quenk-termwin-'));
  prepareHome(home);
  win = await openWindow({ home });
  win.ownHome = home;
  await win.ready();
  await atPrompt('the first prompt');
  await win.input('stty -echoctl\r');
});

after(async () => {
  if (!win) return;
  await win.close();
  fs.rmSync(win.ownHome, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
});

// Where a line that starts with `head` sits in the view: { row } or null.
const rowOf = (head) => {
  const term = window.__quenkTerm.term;
  const b = term.buffer.active;
  for (let r = 0; r < term.rows; r += 1) {
    const line = b.getLine(b.viewportY + r);
    if (line && line.translateToString(true).startsWith(head)) return { row: r };
  }
  return null;
};

// Runs first: the icons are the first thing the shell prints. The icon is a
// solid disc (one the terminal never draws itself); drawn from a missing
// face it would be a hollow box or nothing, so the middle of its cell tells
// them apart.
test('Nerd Font icons printed right after start are drawn as icons', { skip }, async () => {
  // U+F111 twice, as UTF-8 bytes (whatever the shell's locale).
  await shell("printf 'NF1 \\357\\204\\221\\357\\204\\221 M\\n'");
  await sleep(2500); // past any late font arrival and its redraw
  const { row } = await win.waitFor('the icon line', rowOf, ['NF1 '], 15000);
  const text = await win.run((r) => {
    const b = window.__quenkTerm.term.buffer.active;
    return b.getLine(b.viewportY + r).translateToString(true);
  }, row);
  assert.equal(text, 'NF1 \uf111\uf111 M');
  const g = await win.cellGeometry();
  const shot = await win.screenshot();
  const cell = (col) => ({ left: g.left + col * g.w, top: g.top + row * g.h, width: g.w, height: g.h });
  const middle = (col) => ({ left: g.left + (col + 0.35) * g.w, top: g.top + (row + 0.4) * g.h, width: g.w * 0.3, height: g.h * 0.2 });
  // The terminal's background, from the middle of the blank cell.
  const bg = pixelAt(shot, g.left + 3.5 * g.w, g.top + (row + 0.5) * g.h);
  assert.ok(inkIn(shot, cell(3), bg) < 0.02, 'the blank cell before the icons is empty');
  assert.ok(inkIn(shot, cell(7), bg) > 0.05, `the letter M is drawn where expected (ink ${inkIn(shot, cell(7), bg)})`);
  for (const col of [4, 5]) {
    const ink = inkIn(shot, middle(col), bg);
    assert.ok(ink > 0.4, `the disc in column ${col} is solid in its middle (ink ${ink.toFixed(2)})`);
  }
});

test('after clear and twenty thousand lines the view ends at the prompt', { skip }, async () => {
  await shell('clear; seq 1 20000', 90000);
  // Give a stranded view time to show itself, then read what is drawn.
  await sleep(1500);
  const v = await win.run(viewState);
  assert.equal(v.viewportY, v.baseY, `the view sits at the bottom (${JSON.stringify(v.rows.slice(-3))})`);
  assert.ok(v.rows.some((r) => r === '20000'), `the last number is on screen: ${JSON.stringify(v.rows.slice(-3))}`);
  assert.equal(v.rows.map((r) => r.trimEnd()).filter(Boolean).pop(), PROMPT.trimEnd());
  if (v.scrollGap !== null) assert.ok(v.scrollGap <= 2, `the scroll area is at its end (gap ${v.scrollGap} px)`);
  // What the renderer drew (DOM rows) is the same bottom, not line 1.
  if (v.visibleRows.length) {
    assert.ok(v.visibleRows.some((r) => r.trim() === '20000'), `drawn rows: ${JSON.stringify(v.visibleRows.slice(-3))}`);
  }
});

test('Ctrl+C during yes brings the prompt back', { skip }, async () => {
  await win.input('clear; yes\r');
  await win.waitFor('a screen of y', () => window.__quenkTerm.screenText().split('\n').filter((l) => l === 'y').length > 10);
  await sleep(1500);
  await win.focus();
  await win.key('ctrl+c');
  await atPrompt('the prompt after Ctrl+C', 30000);
  await shell('true');
});

test('an emoji between two bars takes two cells', { skip }, async () => {
  // U+1F600 as UTF-8 bytes.
  await shell("clear; printf '|\\360\\237\\230\\200|\\n'");
  const cells = await win.waitFor('the emoji line', () => {
    const b = window.__quenkTerm.term.buffer.active;
    for (let y = 0; y < b.length; y += 1) {
      const line = b.getLine(y);
      if (line.getCell(0).getChars() !== '|' || line.translateToString(true) !== '|\u{1F600}|') continue;
      return [0, 1, 2, 3].map((x) => { const c = line.getCell(x); return [c.getChars(), c.getWidth()]; });
    }
    return null;
  });
  assert.deepEqual(cells, [['|', 1], ['\u{1F600}', 2], ['', 0], ['|', 1]]);
});

test('vttest draws its start screen and its cursor-position report is answered', { skip: skip || (!fs.existsSync('/usr/bin/vttest') && 'needs vttest') }, async () => {
  await win.input('clear; vttest\r');
  await win.focus();
  await win.waitFor('the vttest menu', () => /Enter choice number/.test(window.__quenkTerm.screenText()), [], 20000);
  const menu = await win.run(() => window.__quenkTerm.screenText());
  assert.match(menu, /VT100 test program/);
  // Terminal reports, then the device status reports (the cursor position
  // report among them): vttest asks, the terminal answers, vttest shows it.
  await win.command('6');
  await win.waitFor('the reports menu', () => /Device Status Report/i.test(window.__quenkTerm.screenText()), [], 20000);
  const choice = await win.run(() => {
    const m = window.__quenkTerm.screenText().match(/^\s*(\d+)\.\s.*Device Status Report/im);
    return m ? m[1] : null;
  });
  assert.ok(choice, 'the menu lists the device status report');
  await win.command(choice);
  let report = null;
  for (let i = 0; i < 12 && !report; i += 1) {
    await sleep(1500);
    report = await win.run(() => {
      const s = window.__quenkTerm.screenText();
      return /\d+\s*;\s*\d+\s*R/.test(s) ? s : null;
    });
    if (!report && !/Enter choice number/.test(await win.run(() => window.__quenkTerm.screenText()))) await win.key('Return');
  }
  assert.ok(report, `a cursor position report shows: ${await win.run(() => window.__quenkTerm.screenText())}`);
  assert.doesNotMatch(report, /no response|not ok|failed/i);
  // Leave vttest: Return back to the menus, then 0 to quit each.
  for (let i = 0; i < 6; i += 1) {
    const s = await win.run(() => window.__quenkTerm.screenText());
    if (s.trimEnd().endsWith(PROMPT.trimEnd())) break;
    if (/Enter choice number/.test(s)) await win.command('0');
    else await win.key('Return');
    await sleep(500);
  }
  await win.key('ctrl+c');
  await shell('clear', 30000);
});

test('switching tabs while one floods raises no page error and shows each tab again', { skip }, async () => {
  const first = await win.run(() => window.__quenkTerm.activeTabId());
  await win.run(() => window.transportSend({ type: 'create-tab', cols: 80, rows: 24, title: 'Shell' }));
  const second = await win.waitFor('the second tab', (id) => {
    const now = window.__quenkTerm.activeTabId();
    return now && now !== id ? now : null;
  }, [first]);
  await atPrompt('the second tab prompt');
  await shell('echo SECOND-$((6*7))');
  await win.waitFor('the second tab marker', () => /^SECOND-42$/m.test(window.__quenkTerm.screenText()));
  // The first tab floods in the background and on screen.
  await win.run((id) => { window.transportSend({ type: 'input', sessionId: id, data: 'clear; seq 1 300000000\r' }); return true; }, first);
  const before = await win.pageErrors();
  for (let i = 0; i < 6; i += 1) {
    const to = i % 2 === 0 ? first : second;
    await win.run((id) => { window.__quenkTabs.switchTab(id); return true; }, to);
    try {
      await win.waitFor(`tab ${to} shown`, (id, marker) => {
        const t = window.__quenkTerm;
        const c = document.getElementById('terminal-container');
        if (t.activeTabId() !== id || !c || getComputedStyle(c).visibility === 'hidden') return false;
        const text = t.screenText();
        return marker ? text.includes(marker) : /\d{3,}/.test(text);
      }, [to, to === second ? 'SECOND-42' : ''], 20000);
    } catch (err) {
      const state = await win.run(() => {
        const t = window.__quenkTerm;
        const c = document.getElementById('terminal-container');
        return {
          active: t.activeTabId(),
          visibility: c ? getComputedStyle(c).visibility : null,
          screen: t.screenText().split('\n').filter((l) => l.trim()).slice(-6),
          view: { length: t.term.buffer.active.length, baseY: t.term.buffer.active.baseY, viewportY: String(t.term.buffer.active.viewportY) },
          lines: t.bufferLines().map((l, i) => [i, l]).filter(([, l]) => l.trim()).slice(-4),
        };
      }).catch((e) => e.message);
      throw new Error(`${err.message} (switch ${i}; state: ${JSON.stringify(state)})`, { cause: err });
    }
    await sleep(700);
  }
  await win.run((id) => { window.__quenkTabs.switchTab(id); return true; }, first);
  await win.waitFor('the flooding tab shown', (id) => window.__quenkTerm.activeTabId() === id, [first]);
  await win.input('\x03');
  await atPrompt('the prompt after the flood', 60000);
  await shell('true');
  const errors = (await win.pageErrors()).slice(before.length);
  assert.deepEqual(errors, []);
});
