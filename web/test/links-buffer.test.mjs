// Logical lines read from a terminal buffer: soft wraps, paths wrapped by
// the program, markdown links over several rows, wide characters.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readTerminalLogicalLine, terminalLinkRange, readTerminalRow, hasUnfinishedMarkdown } from '../src/links/buffer.js';
import { findTerminalFileLinks } from '../src/links/find.js';

const WIDE = /[\u1100-\u115f\u2e80-\ua4cf\uac00-\ud7a3\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6]|[\u{1f300}-\u{1faff}]/u;

// rows: strings; a row starting with "\u0001" continues the previous row
// as a soft wrap.
function fakeTerm(rows, cols = 80) {
  const lines = rows.map((r) => {
    const wrapped = r.startsWith('\u0001');
    const text = wrapped ? r.slice(1) : r;
    const cells = [];
    for (const ch of text) {
      if (WIDE.test(ch)) { cells.push({ ch, w: 2 }, { ch: '', w: 0 }); } else cells.push({ ch, w: 1 });
    }
    while (cells.length < cols) cells.push({ ch: '', w: 1 });
    return {
      isWrapped: wrapped,
      length: cols,
      getCell: (x) => ({ getChars: () => cells[x].ch, getWidth: () => cells[x].w }),
      translateToString: (trim) => {
        const s = cells.map((c) => (c.w === 0 ? '' : c.ch || ' ')).join('');
        return trim ? s.replace(/\s+$/, '') : s;
      },
    };
  });
  return { cols, buffer: { active: { getLine: (y) => lines[y] } } };
}

const pad = (s, n) => s + ' '.repeat(Math.max(0, n - s.length));

test('a soft-wrapped path is one logical line from any of its rows', () => {
  const path = `/home/u/project/${'deep/'.repeat(18)}file.ts`;
  const rows = ['$ ls', path.slice(0, 80), `\u0001${path.slice(80)}`, 'next'];
  const term = fakeTerm(rows);
  for (const L of [2, 3]) {
    const line = readTerminalLogicalLine(term, L);
    assert.equal(line.text.trimEnd(), path);
    assert.equal(line.cells.length, line.text.length);
    const [c] = findTerminalFileLinks(line.text, '/');
    assert.deepEqual(terminalLinkRange(line, c.start, c.end), { start: { x: 1, y: 2 }, end: { x: path.length - 80, y: 3 } });
  }
});

test('a path the program broke over two rows joins; unrelated rows do not', () => {
  const first = pad('  Wrote /home/user/projects/quenkdesk/web/src/links/providers/tables/', 72);
  const term = fakeTerm([first, '  │ main.js (12 lines)', 'done.', 'short/path/', 'tail.js']);
  const line = readTerminalLogicalLine(term, 2);
  assert.equal(line.text.trimEnd(), '  Wrote /home/user/projects/quenkdesk/web/src/links/providers/tables/main.js (12 lines)');
  assert.equal(readTerminalLogicalLine(term, 1).text, line.text, 'read from the first row too');
  const [c] = findTerminalFileLinks(line.text, '/');
  assert.equal(c.path, '/home/user/projects/quenkdesk/web/src/links/providers/tables/main.js');
  const r = terminalLinkRange(line, c.start, c.end);
  assert.deepEqual(r, { start: { x: 9, y: 1 }, end: { x: 11, y: 2 } });
  assert.equal(readTerminalLogicalLine(term, 3).text.trimEnd(), 'done.');
  assert.equal(readTerminalLogicalLine(term, 5).text.trimEnd(), 'tail.js', 'a short row never continues');
});

test('a markdown link over three rows is one line, read from its last row', () => {
  const term = fakeTerm(['Summary:', 'See [the design notes](docs/', '   architecture/', 'design.md) for more', 'after']);
  const line = readTerminalLogicalLine(term, 4);
  assert.equal(line.text.trimEnd(), 'See [the design notes](docs/architecture/design.md) for more');
  const [c] = findTerminalFileLinks(line.text, '/w');
  assert.deepEqual([c.text, c.path], ['the design notes', '/w/docs/architecture/design.md']);
  assert.deepEqual(terminalLinkRange(line, c.start, c.end), { start: { x: 5, y: 2 }, end: { x: 10, y: 4 } });
  assert.equal(readTerminalLogicalLine(term, 1).text.trimEnd(), 'Summary:');
  assert.equal(readTerminalLogicalLine(term, 5).text.trimEnd(), 'after');
});

test('wide characters take one cell entry per UTF-16 unit and end where the glyph ends', () => {
  const term = fakeTerm(['日本 src/a.ts 🚀 b.md']);
  const line = readTerminalRow(term, 1);
  assert.equal(line.text.trimEnd(), '日本 src/a.ts 🚀 b.md');
  assert.equal(line.cells.length, line.text.length);
  const links = findTerminalFileLinks(line.text, '/w');
  assert.deepEqual(links.map((c) => terminalLinkRange(line, c.start, c.end)), [
    { start: { x: 6, y: 1 }, end: { x: 13, y: 1 } },
    { start: { x: 18, y: 1 }, end: { x: 21, y: 1 } },
  ]);
  assert.deepEqual(line.cells[line.text.indexOf('🚀')], { x: 15, y: 1, endX: 16 });
});

test('edges: missing lines, bad ranges, markdown states', () => {
  const term = fakeTerm(['x']);
  assert.equal(readTerminalLogicalLine(term, 0), null);
  assert.equal(readTerminalLogicalLine(term, 5), null);
  const line = readTerminalLogicalLine(term, 1);
  assert.equal(terminalLinkRange(line, 2, 1), null);
  assert.equal(terminalLinkRange(line, 0, 999), null);
  const md = [['[a](b', true], ['[a](b)', false], ['[a](b (c)', true], ['a](b', false], ['x [a](b) [c](d', true]];
  for (const [s, want] of md) assert.equal(hasUnfinishedMarkdown(s), want, s);
});
