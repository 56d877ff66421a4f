// Pure pieces of the terminal view: report stripping, restore query
// stripping, inline media parsing/sizing/placing, the GPU renderer policy,
// font stacks and detection, the colour lock's query test, touch helpers.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createReportGuard, stripTerminalQueries } from '../src/terminal/reports.js';
import { isSoftwareGl } from '../src/terminal/gpu.js';
import { createCursorBlink, CURSOR_OFF_CLASS, BLINK_IDLE_MS, BLINK_HALF_MS } from '../src/terminal/cursor-blink.js';
import {
  parseMediaPayload, mediaCellSize, mediaMarkerOffset, placeMediaItem,
} from '../src/terminal/inline-media.js';
import { createGpuRenderer, GPU_PRESSURE_TOAST } from '../src/terminal/gpu.js';
import {
  defaultFontStack, fontStackFor, detectFontWith, wantedFontStack, readSettingsFontFamily,
  shippedFaceQueries,
} from '../src/terminal/fonts.js';
import { isColorQuery } from '../src/terminal/color-lock.js';
import { wordBounds, cursorMoveKeys, copyToast } from '../src/terminal/touch.js';
import { createAsyncClock } from './helpers/terminal-fakes.mjs';

const ESC = '\x1b';

test('report replies reach the program when idle and are stripped while a restore runs', () => {
  let t = 10_000_000;
  const g = createReportGuard(() => t);
  // [name, input, what is left while restoring]
  const rows = [
    ['plain typing', 'hello', 'hello'],
    ['OSC colour reply (BEL)', `${ESC}]11;rgb:0000/0000/0000\x07`, ''],
    ['OSC colour reply (ST) with text after', `${ESC}]10;rgb:ffff/ffff/ffff${ESC}\\ls`, 'ls'],
    ['device attributes reply', `${ESC}[?64;1;2;6;22c`, ''],
    ['secondary attributes reply', `${ESC}[>0;276;0c`, ''],
    ['cursor position report', `${ESC}[12;5R`, ''],
    ['window report', `${ESC}[8;24;80t`, ''],
    ['focus in and out', `${ESC}[I${ESC}[O`, ''],
    ['cursor keys stay', `${ESC}[A${ESC}[D`, `${ESC}[A${ESC}[D`],
    ['a bare fragment outside suppression is kept', '12;5R', ''],
    ['empty input', '', ''],
  ];
  for (const [name, input] of rows) assert.equal(g.strip(input), input, `${name} (idle: passes)`);
  g.beginRestore();
  for (const [name, input, want] of rows) assert.equal(g.strip(input), want, `${name} (restoring)`);
  g.endRestore();
  t += 1501;
  for (const [name, input] of rows) assert.equal(g.strip(input), input, `${name} (after the restore)`);
});

test('Shift, Ctrl and Alt+F3 always reach the program', () => {
  let t = 5000;
  const g = createReportGuard(() => t);
  const keys = [`${ESC}[1;2R`, `${ESC}[1;5R`, `${ESC}[1;3R`];
  for (const k of keys) assert.equal(g.strip(k), k, 'idle');
  g.beginRestore();
  for (const k of keys) {
    assert.equal(g.strip(k), '', 'without a key press it is a report and is dropped');
    g.noteKey({ type: 'keydown', key: 'F3', shiftKey: true });
    assert.equal(g.strip(k), k, 'right after the F3 key press it is the key');
    t += 1000;
  }
  g.endRestore();
});

test('bare report fragments are dropped while suppressed or restoring, and only then', () => {
  let t = 1000;
  const g = createReportGuard(() => t);
  const rows = [
    ['cursor position fragment', '12;5R', true],
    ['device attributes fragment', '?1;2c', true],
    ['window fragment', '8;24;80t', true],
    ['colour fragment', '11;rgb:0000/1111/2222', true],
    ['a typed word starting with c', 'cd /tmp', false],
    ['a typed word starting with t', 'touch x', false],
    ['a typed R', 'R', false],
    ['digits then a command', '12 items', false],
  ];
  g.suppress(1500);
  for (const [name, input, dropped] of rows) assert.equal(g.strip(input), dropped ? '' : input, `${name} (suppressed)`);
  t += 1501;
  for (const [name, input] of rows) assert.equal(g.strip(input), input, `${name} (after)`);
  g.beginRestore();
  assert.equal(g.strip('12;5R'), '', 'dropped while a restore runs');
  t += 100_000;
  assert.equal(g.strip('12;5R'), '', 'still restoring');
  g.endRestore();
  assert.equal(g.strip('12;5R'), '', 'suppressed 1500 ms after the last restore');
  t += 1501;
  assert.equal(g.strip('12;5R'), '12;5R');
  assert.equal(g.restoresInProgress(), 0);
});

test('restored screens lose the queries that make the emulator answer', () => {
  const rows = [
    ['device attributes', `a${ESC}[cb${ESC}[0c${ESC}[>c${ESC}[?1c`, 'ab'],
    ['device status', `${ESC}[6n${ESC}[5nx${ESC}[?6n`, 'x'],
    ['window reports', `${ESC}[14t${ESC}[18t${ESC}[21t${ESC}[8;24;80t`, `${ESC}[8;24;80t`],
    ['colour queries', `${ESC}]10;?\x07${ESC}]11;?${ESC}\\${ESC}]4;3;?\x07${ESC}]11;#000000\x07`, `${ESC}]11;#000000\x07`],
    ['identify', `${ESC}Zz`, 'z'],
    ['colours and cursor moves stay', `${ESC}[31mred${ESC}[0m${ESC}[2;3H`, `${ESC}[31mred${ESC}[0m${ESC}[2;3H`],
  ];
  for (const [name, input, want] of rows) assert.equal(stripTerminalQueries(input), want, name);
});

test('inline media payloads', () => {
  const b64 = Buffer.from('cat 🐱.png').toString('base64');
  const rows = [
    ['not ours', 'File=name=x:AAAA', null],
    ['valid, all fields', `QuenkMedia=id=0123456789abcdef0123;name=${b64};type=video;cols=20;rows=5;up=3`,
      { ok: true, id: '0123456789abcdef0123', name: 'cat 🐱.png', type: 'video', cols: 20, rows: 5, up: 3 }],
    ['valid, id only', 'QuenkMedia=id=0123456789abcdef0123',
      { ok: true, id: '0123456789abcdef0123', name: '', type: '', cols: 0, rows: 0, up: null }],
    ['19 hex digits', 'QuenkMedia=id=0123456789abcdef012', { ok: false }],
    ['uppercase hex', 'QuenkMedia=id=0123456789ABCDEF0123', { ok: false }],
    ['no id', 'QuenkMedia=cols=3', { ok: false }],
    ['pairs without a key are skipped; value holds "="', 'QuenkMedia==x;id=0123456789abcdef0123;name=%%%=',
      { ok: true, id: '0123456789abcdef0123', name: '', type: '', cols: 0, rows: 0, up: null }],
  ];
  for (const [name, payload, want] of rows) assert.deepEqual(parseMediaPayload(payload), want, name);
});

test('inline media size and anchor', () => {
  const sizes = [
    [0, 0, 80, { cols: 40, rows: 10 }],
    [1, 500, 80, { cols: 2, rows: 200 }],
    [300, -3, 80, { cols: 80, rows: 1 }],
    [20, 5, 10, { cols: 10, rows: 5 }],
  ];
  for (const [c, r, tc, want] of sizes) assert.deepEqual(mediaCellSize(c, r, tc), want, `${c}x${r} in ${tc}`);
  assert.equal(mediaMarkerOffset(null, 0), 0);
  assert.equal(mediaMarkerOffset(null, 5), 1);
  assert.equal(mediaMarkerOffset(4, 5), -4);
});

test('inline media placement', () => {
  const view = { cellWidth: 8, cellHeight: 16, viewportY: 100, termRows: 30 };
  const rows = [
    ['on screen', { line: 110, disposed: false, cols: 20, rows: 5 }, { top: 160, height: 80, width: 160, visible: true }],
    ['partly above the view', { line: 98, disposed: false, cols: 2, rows: 5 }, { top: -32, height: 80, width: 16, visible: true }],
    ['wholly above the view', { line: 90, disposed: false, cols: 2, rows: 5 }, { top: -160, height: 80, width: 16, visible: false }],
    ['below the view', { line: 130, disposed: false, cols: 2, rows: 1 }, { top: 480, height: 16, width: 16, visible: false }],
    ['marker disposed', { line: 110, disposed: true, cols: 2, rows: 1 }, null],
    ['line above the buffer', { line: -1, disposed: false, cols: 2, rows: 1 }, null],
  ];
  for (const [name, item, want] of rows) assert.deepEqual(placeMediaItem(item, view), want, name);
});

function gpuHarness(clock) {
  const toasts = [];
  const addons = [];
  let refreshes = 0;
  const gpu = createGpuRenderer({
    term: { loadAddon() {} },
    createAddon: () => {
      const a = { disposed: false, atlas: 0, onContextLoss(fn) { a.lose = fn; }, clearTextureAtlas() { a.atlas += 1; }, dispose() { a.disposed = true; } };
      addons.push(a);
      return a;
    },
    now: clock.now,
    setTimer: clock.setTimer,
    clearTimer: clock.clearTimer,
    toast: (t) => toasts.push(t),
    refresh: () => { refreshes += 1; },
    bottomIfFollowing: () => {},
    log: () => {},
  });
  return { gpu, toasts, addons, refreshes: () => refreshes };
}

test('GPU renderer: two losses within 90 s fall back to the DOM renderer for good, once', async () => {
  const clock = createAsyncClock();
  const h = gpuHarness(clock);
  assert.equal(h.gpu.build(), true);
  h.addons[0].lose();
  assert.equal(h.gpu.active(), false);
  assert.equal(h.addons[0].disposed, true);
  await clock.advance(500);
  assert.equal(h.gpu.active(), true, 'rebuilt 500 ms after the first loss');
  assert.equal(h.addons[1].atlas, 1);
  await clock.advance(80_000 - 500);
  h.addons[1].lose();
  assert.equal(h.gpu.active(), false);
  assert.equal(h.gpu.disabled(), true);
  assert.deepEqual(h.toasts, [GPU_PRESSURE_TOAST]);
  await clock.advance(10_000);
  assert.equal(h.gpu.active(), false, 'never rebuilt');
  assert.equal(h.gpu.build(), false);
  assert.equal(h.addons.length, 2);
});

test('GPU renderer: losses 100 s apart rebuild both times', async () => {
  const clock = createAsyncClock();
  const h = gpuHarness(clock);
  h.gpu.build();
  h.addons[0].lose();
  await clock.advance(100_000);
  h.addons[1].lose();
  await clock.advance(500);
  assert.equal(h.gpu.active(), true);
  assert.equal(h.addons.length, 3);
  assert.deepEqual(h.toasts, []);
});

test('GPU renderer: a failing add-on leaves the DOM renderer; hidden release and restore', async () => {
  const clock = createAsyncClock();
  const failing = createGpuRenderer({
    term: { loadAddon() { throw new Error('no WebGL2'); } },
    createAddon: () => ({ dispose() {}, onContextLoss() {}, clearTextureAtlas() {} }),
    now: clock.now, setTimer: clock.setTimer, clearTimer: clock.clearTimer,
    toast: () => {}, refresh: () => {}, bottomIfFollowing: () => {}, log: () => {},
  });
  assert.equal(failing.build(), false);
  assert.equal(failing.active(), false);
  const h = gpuHarness(clock);
  h.gpu.build();
  h.gpu.releaseHidden();
  assert.equal(h.gpu.active(), false);
  h.gpu.restoreHidden();
  assert.equal(h.gpu.active(), true);
  h.gpu.restoreHidden();
  assert.equal(h.addons.length, 2, 'restores only what was released');
});

test('font stacks', () => {
  const def = defaultFontStack();
  assert.ok(def.startsWith('"SF Mono", "Menlo", "Monaco", "Consolas", "DejaVu Sans Mono", "MesloLGL Nerd Font Mono"'));
  assert.ok(def.endsWith('"Quenkdesk Nerd Font", monospace'));
  assert.equal(fontStackFor('auto'), def);
  assert.equal(fontStackFor(''), def);
  assert.equal(fontStackFor('Quenkdesk Nerd Font'), def, 'the alias behaves as auto');
  assert.ok(fontStackFor('Fira "X"').startsWith('"Fira \\"X\\"", "SF Mono"'));
  assert.equal(wantedFontStack('auto', 'DETECTED'), 'DETECTED');
  assert.equal(wantedFontStack('Quenkdesk Nerd Font', 'DETECTED'), 'DETECTED');
  assert.equal(wantedFontStack('Fira Code', 'DETECTED'), fontStackFor('Fira Code'));
  const store = (v) => ({ getItem: () => v });
  assert.equal(readSettingsFontFamily(store(null)), 'auto');
  assert.equal(readSettingsFontFamily(store('{bad')), 'auto');
  assert.equal(readSettingsFontFamily(store('{"fontFamily":"Menlo"}')), 'Menlo');
});

test('font detection picks the first candidate that changes a width', () => {
  const widths = { monospace: 100, serif: 90 };
  const installed = new Set(['Hack Nerd Font', 'DejaVu Sans Mono']);
  const measure = (font) => {
    const m = /^14px (?:"([^"]+)", )?(monospace|serif)$/.exec(font);
    if (!m[1]) return widths[m[2]];
    return installed.has(m[1]) ? 95 : widths[m[2]];
  };
  assert.deepEqual(detectFontWith(measure), { family: 'Hack Nerd Font', stack: fontStackFor('Hack Nerd Font') });
  assert.deepEqual(detectFontWith(() => null), { family: null, stack: defaultFontStack() });
  assert.deepEqual(detectFontWith((f) => widths[f.split(' ').pop()]), { family: null, stack: defaultFontStack() });
});

test('colour lock lets queries through and swallows sets', () => {
  const rows = [['?', true], ['?;?', true], ['#ff0000', false], ['rgb:ff/00/00', false], ['?;#fff', false], ['', false]];
  for (const [data, query] of rows) assert.equal(isColorQuery(data), query, JSON.stringify(data));
});

test('touch helpers', () => {
  assert.deepEqual(wordBounds('ls -la "my file"|wc', 4), [3, 6]);
  assert.equal(wordBounds('a b', 1), null);
  assert.deepEqual(wordBounds('(foo)', 2), [1, 4]);
  assert.equal(cursorMoveKeys(5, 8, 80), '\x1b[C\x1b[C\x1b[C');
  assert.equal(cursorMoveKeys(5, 3, 80), '\x1b[D\x1b[D');
  assert.equal(cursorMoveKeys(5, 5, 80), '');
  assert.equal(cursorMoveKeys(0, 90, 80), '');
  assert.equal(copyToast('short'), '📋 short');
  assert.equal(copyToast('x'.repeat(50)), `📋 ${'x'.repeat(42)}…`);
});

test('the WebGL renderer is for hardware GL only', () => {
  const rows = [
    ['llvmpipe (LLVM 15.0.6, 256 bits)', true],
    ['Mesa/X.org, llvmpipe (LLVM 15.0.6, 256 bits)', true],
    ['Google SwiftShader', true],
    ['ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)', true],
    ['Software Rasterizer', true],
    ['softpipe', true],
    ['', true],
    [undefined, true],
    ['Mesa Intel(R) UHD Graphics 620 (KBL GT2)', false],
    ['AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)', false],
    ['NVIDIA GeForce RTX 3060/PCIe/SSE2', false],
  ];
  for (const [name, soft] of rows) assert.equal(isSoftwareGl(name), soft, String(name));
});

test('the cursor blinks on a timer that stops when the terminal is idle', async () => {
  const clock = createAsyncClock();
  const classes = new Set();
  const el = { classList: { toggle: (c, on) => (on ? classes.add(c) : classes.delete(c)) } };
  const b = createCursorBlink({ element: () => el, now: clock.now, setTimer: clock.setTimer, clearTimer: clock.clearTimer });
  b.setEnabled(true);
  const seen = new Set();
  for (let t = 0; t < 3000; t += 100) { await clock.advance(100); seen.add(classes.has(CURSOR_OFF_CLASS)); }
  assert.deepEqual([...seen].sort(), [false, true], 'it blinks while active');
  b.activity();
  assert.equal(classes.has(CURSOR_OFF_CLASS), false, 'typing shows the cursor at once');
  await clock.advance(BLINK_IDLE_MS + 2 * BLINK_HALF_MS);
  assert.equal(b.running(), false, 'idle: no timer left running');
  assert.equal(classes.has(CURSOR_OFF_CLASS), false, 'idle: the cursor stays on');
  b.activity();
  assert.equal(b.running(), true, 'activity starts it again');
  b.setEnabled(false);
  assert.equal(b.running(), false);
  assert.equal(classes.has(CURSOR_OFF_CLASS), false);
});

test('the shipped faces are asked for with a sample that loads the symbols face too', async () => {
  const css = (await import('node:fs')).readFileSync(new URL('../styles/terminal.css', import.meta.url), 'utf8');
  // The symbols face's unicode-range, as the style sheet declares it.
  const ranges = [...css.matchAll(/unicode-range:\s*([^;]+);/g)].flatMap((m) => m[1].split(',').map((r) => {
    const [a, b] = r.trim().replace(/U\+/gi, '').split('-');
    return [parseInt(a, 16), parseInt(b || a, 16)];
  }));
  assert.ok(ranges.length > 0, 'the symbols face has a range');
  const queries = shippedFaceQueries();
  assert.ok(queries.some(([font]) => font.startsWith('14px')) && queries.some(([font]) => font.startsWith('bold')));
  for (const [font, text] of queries) {
    const points = [...text].map((c) => c.codePointAt(0));
    assert.ok(points.some((p) => p < 0x80), `${font}: a letter loads the text face`);
    assert.ok(points.some((p) => ranges.some(([a, b]) => p >= a && p <= b)), `${font}: an icon loads the symbols face`);
  }
});
