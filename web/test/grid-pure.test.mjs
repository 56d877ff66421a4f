// The grid's rules without the DOM: vendor keys, banner detection, the
// layout, tile choice and order, agent states, the Board's times, the live
// set, the activity line, buffer trimming and the prepared buffer, and
// bufferToHtml over real @xterm/headless buffers.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { vendorFromText, tabVendor, isAgentTab, badgeFor, markSvg } from '../src/core/agent-tabs.js';
import { detectBanner, betterDetection } from '../src/core/agent-banner.js';
import { chooseLayout, gridMetrics } from '../src/grid/layout.js';
import {
  pickTiles, agentState, stateChipText, tileStatus, formatSpan, boardTexts, chooseLiveSet, cellsFor, shellStripLine, idleToClose,
} from '../src/grid/logic.js';
import {
  screenActivity, bufferRows, appendRaw, appendSource, trimStart, prepareBuffer, stripAnsi,
} from '../src/core/term-text.js';
import { createPrivacyRedactor } from '../src/privacy/redactor.js';
import { bufferToHtml, safeColor, paletteColor } from '../src/grid/html.js';

const require = createRequire(import.meta.url);
const { Terminal } = require('../../sidecar/node_modules/@xterm/headless');
const ESC = '\x1b';

test('vendorFromText: the first matching name wins, anything else is a shell', () => {
  const rows = [
    ['Claude Code', 'claude'], ['codex --yolo', 'codex'], ['AGY_CLI agy', 'gemini'], ['Antigravity', 'gemini'],
    ['gemini-3-pro', 'gemini'], ['Cursor Agent', 'cursor'], ['OpenCode', 'opencode'], ['GitHub Copilot', 'copilot'],
    ['ollama run', 'ollama'], ['Le Chat', 'mistral'], ['qwen-coder', 'qwen'], ['DeepSeek', 'deepseek'], ['grok', 'grok'],
    ['claude via codex', 'claude'], ['bash', 'shell'], ['', 'shell'], [null, 'shell'],
  ];
  for (const [text, key] of rows) assert.equal(vendorFromText(text), key, String(text));
  assert.deepEqual(badgeFor('nope'), { label: 'Tab', letter: '>', color: '#374151' });
  assert.match(markSvg('claude'), /fill="#d97757"/);
});

test('tabVendor and isAgentTab: the live agent decides when known, else vendor, detection, titles', () => {
  const det = { vendor: 'codex', title: 'Codex', priority: 1, replay: false };
  const rows = [
    [{ liveAgentKnown: true, liveAgent: 'claude', vendor: 'codex' }, null, 'claude', true],
    [{ liveAgentKnown: true, liveAgent: null, vendor: 'codex' }, null, 'shell', false],
    [{ vendor: 'opencode' }, det, 'opencode', true],
    [{ title: 'bash' }, det, 'codex', true],
    [{ title: 'bash' }, { ...det, replay: true }, 'shell', false],
    [{ title: 'bash', agentTitle: 'Grok · grok-build' }, null, 'grok', true],
    [{ title: 'my claude notes' }, null, 'claude', true],
  ];
  for (const [tab, d, v, agent] of rows) {
    assert.equal(tabVendor(tab, d), v, JSON.stringify(tab));
    assert.equal(isAgentTab(tab, d), agent, JSON.stringify(tab));
  }
});

test('banner detection: one fixture per pattern, priorities, at least 40 characters', () => {
  const pad = (s) => `${s}\r\n${'.'.repeat(40)}`;
  const rows = [
    [` ▐▛███▜▌   ${ESC}[1mClaude Code${ESC}[22m v2.1.3`, 'claude', 'Claude Code', 0],
    ['Opus 4.7 (1M context) with high effort · Claude Max', 'claude', 'Claude Opus 4.7 · high', 0],
    ['│ >_ OpenAI Codex (v0.50.0)', 'codex', 'Codex', 1],
    ['model: gpt-5.5 high   /model to change', 'codex', 'Codex gpt-5.5 · high', 1],
    ['Antigravity CLI 1.0.2', 'gemini', 'Antigravity', 2],
    ['model: gemini-3-pro-preview', 'gemini', 'Antigravity · gemini-3-pro-preview', 2],
    ['Cursor Agent\n  Composer 2.5 fast', 'cursor', 'Cursor · Composer 2.5 fast', 3],
    ['Build anything  ·  Space:prompt', 'grok', 'Grok', 4],
    ['opencode v1.2.3', 'opencode', 'OpenCode 1.2.3', 5],
    ['GitHub Copilot (v0.0.3)', 'copilot', 'Copilot (v0.0.3)', 6],
    ['>>> Send a message (/? for help)', 'ollama', 'Ollama', 7],
  ];
  for (const [text, vendor, title, priority] of rows) {
    assert.deepEqual(detectBanner(pad(text)), { vendor, title, priority }, text);
  }
  assert.equal(detectBanner('Claude Code v2'), null, 'under 40 characters');
  assert.equal(detectBanner(pad('just a shell $')), null);
  const late = `${'x\r\n'.repeat(1100)}Claude Code v2.0.0`;
  assert.equal(detectBanner(late), null, 'only the first 3,072 characters count');
  const grok = { vendor: 'grok', priority: 4 };
  assert.equal(betterDetection(grok, { priority: 1 }), true);
  assert.equal(betterDetection(grok, { priority: 6 }), false);
  assert.equal(betterDetection({ priority: 0 }, { priority: 0 }), false, 'priority 0 is final');
  assert.equal(betterDetection(null, { priority: 7 }), true);
});

test('layout: columns × rows for n tiles in a container', () => {
  const rows = [
    [7, 1200, 800, 'auto', 3, 3],
    [4, 1600, 900, 'auto', 2, 2],
    [1, 1200, 800, 'auto', 1, 1],
    [2, 1600, 600, 'auto', 2, 1],
    [6, 1400, 700, 'auto', 3, 2],
    [12, 1600, 900, 'auto', 4, 3],
    [5, 4, 900, 'auto', 3, 2], // container under 8 px: ceil(sqrt(n))
    [3, 1200, 800, '2', 2, 2],
  ];
  for (const [n, W, H, side, cols, r] of rows) {
    assert.deepEqual(chooseLayout(n, W, H, side), { cols, rows: r }, `${n} in ${W}x${H} (${side})`);
  }
  const tiny = gridMetrics(24, 1000, 500);
  assert.equal(tiny.cls, 'tiny');
  assert.equal(tiny.font, 7);
  const small = gridMetrics(4, 560, 600, '2');
  assert.equal(small.cls, 'small');
  const normal = gridMetrics(1, 1200, 800);
  assert.deepEqual([normal.cls, normal.font, normal.badge, normal.ring], ['normal', 10, 22, 10]);
});

test('tiles: fixed layouts with ghosts, auto with agents first by state, shells in the strip', () => {
  const tab = (id, extra = {}) => ({ id, title: 'Shell', ...extra });
  const six = [1, 2, 3, 4, 5, 6].map((i) => tab(`t${i}`));
  assert.deepEqual(pickTiles({ tabs: six, layout: '2' }), { ids: ['t1', 't2', 't3', 't4'], ghosts: 0, shells: [] });
  assert.deepEqual(pickTiles({ tabs: six.slice(0, 3), layout: '2' }).ghosts, 1);
  assert.deepEqual(pickTiles({ tabs: [...six.slice(0, 2), tab('p', { title: '__quenk_probe__x' })] }).ids, ['t1', 't2']);
  const mixed = [tab('s1'), tab('a1', { vendor: 'claude' }), tab('s2'), tab('a2', { vendor: 'codex' }), tab('s3')];
  const r = pickTiles({ tabs: mixed });
  assert.deepEqual(r.ids, ['a1', 'a2']);
  assert.deepEqual(r.shells, ['s1', 's2', 's3']);
  const states = new Map([['a2', { kind: 'needs' }], ['a1', { kind: 'idle' }]]);
  assert.deepEqual(pickTiles({ tabs: mixed, states, pinned: new Set(['s2']) }).ids, ['a2', 'a1', 's2']);
});

test('pickTiles with the order on screen: a state change moves no tile, new tiles follow sorted', () => {
  const tab = (id, extra = {}) => ({ id, title: id, ...extra });
  const tabs = [tab('a1', { vendor: 'claude' }), tab('a2', { vendor: 'codex' }), tab('a3', { vendor: 'opencode' }), tab('a4', { vendor: 'claude' })];
  const opened = pickTiles({ tabs, states: new Map([['a3', { kind: 'needs' }]]) }).ids;
  assert.deepEqual(opened, ['a3', 'a1', 'a2', 'a4']);
  // The user answers a3 (ready now) and a4 asks something: nothing moves.
  const later = new Map([['a3', { kind: 'ready' }], ['a4', { kind: 'needs' }], ['a1', { kind: 'busy' }]]);
  assert.deepEqual(pickTiles({ tabs, states: later, order: opened }).ids, opened);
  // A new agent and a closed one: the others keep their order, the new one follows.
  const more = [...tabs.filter((t) => t.id !== 'a2'), tab('a5', { vendor: 'codex' }), tab('a6', { vendor: 'claude' })];
  const st = new Map([...later, ['a6', { kind: 'needs' }]]);
  assert.deepEqual(pickTiles({ tabs: more, states: st, order: opened }).ids, ['a3', 'a1', 'a4', 'a6', 'a5']);
  // Sorting afresh (no order) goes by state again.
  assert.deepEqual(pickTiles({ tabs, states: later }).ids, ['a4', 'a1', 'a3', 'a2']);
});

test('agent state from the short digest, and its chip', () => {
  const rows = [
    [{ ok: true, live: { state: 'choice', menu: { question: 'q' } }, bridge: {} }, 'needs', 'Needs you · a question on screen'],
    [{ ok: true, live: { state: 'blocked', reason: 'trust this folder' }, bridge: {} }, 'needs', 'Needs you · trust this folder'],
    [{ ok: true, live: { state: 'ready' }, bridge: { ask: { id: 'x' } } }, 'needs', 'Needs you · approval'],
    [{ ok: true, live: { state: 'ready' }, bridge: { question: 'which?' } }, 'needs', 'Needs you · a question'],
    [{ ok: true, live: { state: 'busy', status: 'Thinking…' }, bridge: { busy: true } }, 'busy', 'Working · Thinking…'],
    [{ ok: true, live: { state: 'unknown' }, bridge: { busy: true } }, 'busy', 'Working'],
    [{ ok: true, live: { state: 'loading' } }, 'loading', 'Starting…'],
    [{ ok: true, live: { state: 'ready' } }, 'ready', 'Ready'],
    [{ ok: true, live: { state: 'unknown' } }, 'idle', 'Idle'],
  ];
  for (const [reply, kind, chip] of rows) {
    const st = agentState(reply, null, 1000);
    assert.equal(st.kind, kind, JSON.stringify(reply));
    assert.equal(stateChipText(st), chip);
  }
  assert.equal(agentState({ ok: false }), null);
  const first = agentState({ ok: true, live: { state: 'busy' } }, null, 1000);
  assert.equal(agentState({ ok: true, live: { state: 'busy' } }, first, 5000).since, 1000, 'since keeps while the kind stays');
  assert.equal(agentState({ ok: true, live: { state: 'ready' } }, first, 5000).since, 5000);
});

test('tile status, Board times and the shell strip line', () => {
  assert.equal(tileStatus({ exitCode: 0 }), 'done');
  assert.equal(tileStatus({ exitCode: 2 }), 'err');
  assert.equal(tileStatus({ lastOutputAt: 9000 }, 10000), 'running');
  assert.equal(tileStatus({ lastOutputAt: 1000 }, 10000), 'idle');
  assert.deepEqual([5000, 65000, 3 * 3600e3 + 5 * 60e3].map(formatSpan), ['5s', '1m 05s', '3h 05m']);
  assert.deepEqual(boardTexts({ state: { kind: 'busy', status: '', since: 0 } }, 12000), { line: 'Working', time: '12s' });
  assert.deepEqual(boardTexts({ status: 'err', lastOutputAt: 1000 }, 62000), { line: 'Exited with an error', time: 'quiet 1m 01s' });
  assert.equal(shellStripLine('❯ '), '');
  assert.equal(shellStripLine('make: done'), 'make: done');
});

test('live set: at most six, pinned first then latest output, zoom and Board cases', () => {
  const now = 100000;
  const recs = Array.from({ length: 9 }, (_, i) => ({ id: `t${i}`, inView: true, touchedAt: 0, lastOutAt: now - 100 * i }));
  recs[8].touchedAt = now - 1000;
  recs[7].inView = false;
  recs[6].lastOutAt = now - 7000;
  assert.deepEqual(chooseLiveSet(recs, { now }), ['t8', 't0', 't1', 't2', 't3', 't4']);
  assert.deepEqual(chooseLiveSet(recs, { now, activeId: 't6' }), ['t8', 't6', 't0', 't1', 't2', 't3']);
  assert.deepEqual(chooseLiveSet(recs, { now, zoomedId: 't5' }), ['t5']);
  assert.deepEqual(chooseLiveSet(recs, { now, board: true }), []);
  assert.deepEqual(chooseLiveSet(recs, { now, board: true, zoomedId: 't2' }), ['t2']);
  assert.deepEqual(chooseLiveSet(recs, { now, allowed: false }), []);
  assert.deepEqual(cellsFor(15, 8, { width: 7, height: 14 }), { cols: 80, rows: 24 });
  assert.deepEqual(cellsFor(15, 8, { width: 7, height: 14 }, { cols: 50, rows: 10 }), { cols: 50, rows: 10 });
  assert.deepEqual(cellsFor(400, 300, { width: 6, height: 12 }), { cols: 63, rows: 24 });
});

test('activity line from the parsed screen: cursor moves, colours and borders never show, rules skipped, long lines cut', async () => {
  const long = 'x'.repeat(100);
  const rows = [
    [`first\r\n${long}\r\n`, `${'x'.repeat(71)}…`],
    ['building\r\n────────\r\n  \r\n', 'building'],
    [`a${ESC}[5Cb`, 'a     b'],
    [`${ESC}[31mred${ESC}[0m done\r\n`, 'red done'],
    ['', ''],
    // A TUI that draws by cursor position: what is on the screen's last row, alone.
    [`${ESC}[2;3H1${ESC}[1;1H• Hello${ESC}[K${ESC}[6;1H${ESC}[48;2;250;250;250m esc to interrupt ${ESC}[0m${ESC}[3;1H`, 'esc to interrupt'],
    [`${ESC}[?1049h${ESC}[H${ESC}[2J• Tool finished${ESC}[K${ESC}[2;1H${ESC}[K`, '• Tool finished'],
    ['╭────────╮\r\n│ > hi   │\r\n╰────────╯\r\n', '> hi'],
  ];
  for (const [raw, line] of rows) {
    const term = new Terminal({ cols: 80, rows: 8, scrollback: 0, allowProposedApi: true });
    await new Promise((r) => term.write(raw, r));
    const b = term.buffer.active;
    assert.equal(screenActivity(bufferRows(b, term.rows, b.baseY)), line, JSON.stringify(raw));
    term.dispose();
  }
  assert.equal(screenActivity(['a', '', '   ']), 'a');
  // A tall screen with the program's rows at its top.
  assert.equal(screenActivity(['$ make', 'done', ...Array(60).fill('')]), 'done');
  assert.equal(screenActivity(['top', ...Array(45).fill('──────')]), '');
});

test('raw buffers are trimmed at a line break, never inside an escape or a surrogate pair', () => {
  const keep = 100;
  let buf = '';
  for (let i = 0; i < 40; i += 1) buf = appendRaw(buf, `line ${i} ${ESC}[31m😀${ESC}[0m\r\n`, keep);
  assert.ok(buf.length <= keep * 1.25);
  assert.match(buf, /^line \d+ /, 'starts at a line');
  const noNl = `${'a'.repeat(50)}${ESC}[38;2;1;2;3m${'😀'.repeat(30)}`;
  for (let k = 20; k < 70; k += 1) {
    const s = noNl.slice(trimStart(noNl, k));
    assert.ok(!/^[\udc00-\udfff]/.test(s), `no lone low surrogate at ${k}`);
    assert.ok(!/^[\d;]*m/.test(s), `no cut escape at ${k}`);
  }
});

test('output kept before masking: trimmed like the raw buffer, never leaving the end of a cut token', () => {
  const keep = 100;
  const key = `sk-proj-${'Q'.repeat(40)}`;
  // No line break near the cut, which falls inside the key.
  const long = `${'word '.repeat(30)}${key}${' tail'.repeat(14)} `;
  const lines = Array.from({ length: 40 }, (_, i) => `line ${i} ${ESC}[31m${key}${ESC}[0m\r\n`).join('');
  const rows = [
    // [what, text, expected start]
    ['short text unchanged', 'abc def', 'abc def'],
    ['a cut at a line start', lines, 'line '],
    ['a cut through a token', long, ' tail'],
  ];
  const redactor = createPrivacyRedactor();
  for (const [what, text, start] of rows) {
    const kept = appendSource('', text, keep);
    assert.ok(kept.startsWith(start), `${what}: ${JSON.stringify(kept.slice(0, 20))}`);
    assert.ok(text.endsWith(kept), `${what}: a tail of the text`);
    assert.ok(kept.length <= keep * 1.25, `${what}: trimmed`);
    // Masked anew, no part of the key shows.
    assert.ok(!/QQQQ/.test(redactor.maskSecrets(kept)), `${what}: no end of the key in clear`);
  }
  // What appendRaw keeps of the cut token would show its end once masked on its own.
  assert.match(redactor.maskSecrets(appendRaw('', long, keep)), /QQQQ/);
  let buf = '';
  for (const chunk of lines.match(/[^]{1,37}/g)) buf = appendSource(buf, chunk, keep);
  assert.ok(buf.startsWith('line ') && lines.endsWith(buf), 'chunk by chunk as at once');
});

test('prepared buffer: the restore banner once, the cursor-up tail rewritten', () => {
  const banner = '--- previous session (content restored after crash/quit) ---';
  const three = `${banner}\r\na\r\n${banner}\r\nb\r\n${banner}\r\nc`;
  assert.equal(prepareBuffer(three).split(banner).length - 1, 1);
  assert.ok(prepareBuffer(three).endsWith(`${banner}\r\nc`));
  const rows = [
    [`text\r\n\r\n${ESC}[3A${ESC}[?25h`, `text${ESC}[1A${ESC}[?25h`],
    [`text\r\n\r\n${ESC}[2A`, 'text'],
    [`text\r\n\r\n\r\n\r\n${ESC}[1A${ESC}[K`, `text\r\n\r\n\r\n${ESC}[K`],
    [`text\r\n${ESC}[3A`, `text\r\n${ESC}[3A`],
  ];
  for (const [raw, out] of rows) assert.equal(prepareBuffer(raw), out, JSON.stringify(raw));
  assert.equal(stripAnsi(`a${ESC}]0;title\x07b`), 'ab');
});

function writeTerm(term, data) { return new Promise((r) => term.write(data, r)); }

test('bufferToHtml over @xterm/headless buffers', async () => {
  const theme = { red: '#ff0000', foreground: '#eeeeee', background: '#111111', blue: 'url(javascript:x)' };
  const rows = [
    ['plain text, trailing blanks cut', 'hello   ', 'hello'],
    ['palette red from the theme', `${ESC}[31mred${ESC}[0m plain`, '<span style="color:#ff0000">red</span> plain'],
    ['a bad theme colour falls back', `${ESC}[34mb`, '<span style="color:#3465a4">b</span>'],
    ['256 cube and grey', `${ESC}[38;5;196mx${ESC}[48;5;240my`, '<span style="color:#ff0000">x</span><span style="color:#ff0000;background:#585858">y</span>'],
    ['RGB', `${ESC}[38;2;1;2;3mz`, '<span style="color:#010203">z</span>'],
    ['bold, dim, italic, underline', `${ESC}[1mb${ESC}[0m${ESC}[2md${ESC}[0m${ESC}[3mi${ESC}[0m${ESC}[4mu`,
      '<span style="font-weight:700">b</span><span style="opacity:.6">d</span><span style="font-style:italic">i</span><span style="text-decoration:underline">u</span>'],
    ['inverse swaps with the defaults', `${ESC}[7mv`, '<span style="color:#111111;background:#eeeeee">v</span>'],
    ['inverse blanks are kept', `a${ESC}[7m  `, 'a<span style="color:#111111;background:#eeeeee">  </span>'],
    ['markup is escaped', '<b>&amp;</b>', '&lt;b&gt;&amp;amp;&lt;/b&gt;'],
    ['wide characters once', '日本x', '日本x'],
    ['same style shares one span', `${ESC}[32mab${ESC}[32mcd`, '<span style="color:#4e9a06">abcd</span>'],
  ];
  for (const [what, input, expected] of rows) {
    const term = new Terminal({ cols: 20, rows: 2, allowProposedApi: true });
    await writeTerm(term, input);
    const out = bufferToHtml(term.buffer.active, 1, 20, theme);
    assert.equal(out, expected, what);
    term.dispose();
  }
  const term = new Terminal({ cols: 10, rows: 3, allowProposedApi: true });
  await writeTerm(term, 'one\r\ntwo\r\nthree\r\nfour');
  assert.equal(bufferToHtml(term.buffer.active, 3, 10, {}), 'two\nthree\nfour', 'the active screen from its base row');
  assert.equal(safeColor('red', '#000'), 'red');
  assert.equal(safeColor('#12345g', '#000'), '#000');
  assert.equal(safeColor('red;background:url(x)', '#000'), '#000');
  assert.equal(paletteColor(16), '#000000');
  assert.equal(paletteColor(231), '#ffffff');
  assert.equal(paletteColor(255), '#eeeeee');
});

test('idleToClose: agents waiting at their prompt or on a question stay, stuck ones and quiet shells go', () => {
  const stuck = ['sh', 'ready', 'needs', 'busy', 'loading', 'idle', 'unknown'].map((id) => ({ id, title: id }));
  const states = { ready: { kind: 'ready' }, needs: { kind: 'needs' }, busy: { kind: 'busy' }, loading: { kind: 'loading' }, idle: { kind: 'idle' } };
  const r = idleToClose(stuck, { agentOf: (id) => id !== 'sh', stateOf: (id) => states[id] || null });
  assert.deepEqual(r.close.map((s) => s.id), ['sh', 'busy', 'loading']);
  assert.deepEqual(r.waiting.map((s) => s.id), ['ready', 'needs', 'idle', 'unknown']);
});
