// Copying concealed text, on a small stand-in for the emulator: the masking
// tags each concealed line, the stand-in reports the tags at its cursor, and
// a selection copies the values back (or their masked form with privacy mode
// on), across wrapped rows, only where the screen still shows them.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createPrivacyRedactor } from '../src/privacy/redactor.js';
import { createConcealedCopy, CONCEALED_OSC } from '../src/privacy/copy.js';

// A screen of `cols` columns that understands what the masking writes: text,
// CR LF, SGR 7;2m / 27;22m / 2m / 22m / 0m, and OSC sequences (handed to the
// registered handler), wrapping at the right edge.
function fakeTerm(cols = 20) {
  const rows = [[]];
  const wrapped = [false];
  let x = 0; let y = 0; let dim = false; let inverse = false;
  const handlers = new Map();
  let selection = null;
  const markers = [];
  const blank = () => ({ ch: '', dim: false, inverse: false });
  const line = (r) => {
    const cells = rows[r];
    if (!cells) return undefined;
    return {
      isWrapped: wrapped[r],
      getCell: (i) => {
        const c = cells[i] || blank();
        return { getChars: () => c.ch, isDim: () => (c.dim ? 1 : 0), isInverse: () => (c.inverse ? 1 : 0) };
      },
      translateToString(trim, s = 0, e = cols) {
        let end = e;
        if (trim) { let last = 0; cells.forEach((c, i) => { if (c.ch) last = i + 1; }); end = Math.min(e, last); }
        let out = '';
        for (let i = s; i < end; i++) out += (cells[i] && cells[i].ch) || ' ';
        return out;
      },
    };
  };
  const newRow = (wrap) => { y += 1; rows[y] = rows[y] || []; wrapped[y] = wrap; x = 0; };
  const term = {
    cols,
    parser: { registerOscHandler: (id, fn) => { handlers.set(id, fn); return { dispose: () => handlers.delete(id) }; } },
    buffer: { active: { type: 'normal', get cursorX() { return x; }, getLine: line } },
    registerMarker() {
      const m = { line: y, isDisposed: false, fns: [], onDispose(fn) { this.fns.push(fn); }, dispose() { this.isDisposed = true; this.fns.forEach((f) => f()); } };
      markers.push(m);
      return m;
    },
    write(text) {
      const re = /\x1b\](\d+);([^\x07]*)\x07|\x1b\[([\d;]*)m|\r\n|([^\x1b])/gu;
      for (const m of text.matchAll(re)) {
        if (m[1]) { const fn = handlers.get(Number(m[1])); if (fn) fn(m[2]); }
        else if (m[3] !== undefined) {
          for (const p of m[3].split(';')) {
            if (p === '7') inverse = true; else if (p === '27') inverse = false;
            else if (p === '2') dim = true; else if (p === '22') dim = false;
            else if (p === '0' || p === '') { dim = false; inverse = false; }
          }
        } else if (m[0] === '\r\n') newRow(false);
        else {
          if (x >= cols) newRow(true);
          rows[y][x] = { ch: m[4], dim, inverse };
          x += 1;
        }
      }
    },
    select(sx, sy, ex, ey) { selection = { start: { x: sx, y: sy }, end: { x: ex, y: ey } }; },
    hasSelection: () => Boolean(selection),
    getSelectionPosition: () => selection,
    getSelection() {
      if (!selection) return '';
      let out = '';
      for (let r = selection.start.y; r <= selection.end.y; r++) {
        const s = r === selection.start.y ? selection.start.x : 0;
        const e = r === selection.end.y ? selection.end.x : cols;
        const t = line(r).translateToString(true, s, e);
        out += r === selection.start.y || wrapped[r] ? t : `\n${t}`;
      }
      return out;
    },
    // Back to the top left, as after a reset or a redraw.
    homeRow() { x = 0; y = 0; },
    // Lines scrolled away: markers move up, and go when they leave.
    trim(n) {
      rows.splice(0, n); wrapped.splice(0, n); y -= n;
      for (const m of markers) { m.line -= n; if (m.line < 0 && !m.isDisposed) m.dispose(); }
    },
    element: null,
  };
  return term;
}

function setup({ cols = 20, on = false, style } = {}) {
  const state = { on };
  const redactor = createPrivacyRedactor({ style });
  const copy = createConcealedCopy({ reveal: () => !state.on });
  const term = fakeTerm(cols);
  copy.attach(term);
  const show = (text) => term.write(redactor.maskSecrets(text, { tag: copy.tag }));
  return { state, term, copy, show };
}

const KEY = 'ghp_aB3dE5fG7hJ9kL2mN4pQ6rS8tU1vW0';

test('a selection over concealed values copies them; privacy mode on copies the masked form', () => {
  const h = setup({ cols: 80 });
  h.show(`TOK ${KEY} END\r\n`);
  assert.equal(h.term.buffer.active.getLine(0).translateToString(true), `TOK ${' '.repeat(KEY.length)} END`);
  // [start column, end column, copied with privacy mode off]
  const cases = [
    [0, 80, `TOK ${KEY} END`],
    [4, 4 + KEY.length, KEY],
    [10, 4 + KEY.length + 4, `${KEY.slice(6)} END`],
    [0, 8, `TOK ${KEY.slice(0, 4)}`],
  ];
  for (const [s, e, want] of cases) {
    h.term.select(s, 0, e, 0);
    assert.equal(h.copy.selectionText(h.term), want, `${s}-${e}`);
  }
  h.state.on = true;
  h.term.select(0, 0, 80, 0);
  assert.equal(h.copy.selectionText(h.term), `TOK ${'\u2588'.repeat(KEY.length)} END`);
  assert.equal(h.copy.selectionText(h.term, { reveal: true }), `TOK ${KEY} END`, 'learning sees the value');
});

test('a value wrapped over two rows, the blur style, and multi-line keys', () => {
  const h = setup({ cols: 20 });
  h.show(`key ${KEY}\r\n`);
  h.term.select(0, 0, 20, 1);
  assert.equal(h.copy.selectionText(h.term), `key ${KEY}`);
  const b = setup({ cols: 40, on: true, style: 'blur' });
  b.show(`x ${KEY} y\r\n`);
  b.term.select(0, 0, 40, 0);
  assert.equal(b.copy.selectionText(b.term), `x ${'\u2592'.repeat(KEY.length)} y`);
  const pem = `-----BEGIN RSA PRIVATE KEY-----\r\nMIIEowIBAAKCAQEAaB3dE5\r\n-----END RSA PRIVATE KEY-----`;
  const p = setup({ cols: 40 });
  p.show(`${pem}\r\n`);
  p.term.select(0, 0, 40, 2);
  assert.equal(p.copy.selectionText(p.term), pem.replace(/\r\n/g, '\n'));
});

test('only what the screen still shows concealed is put back', () => {
  const h = setup({ cols: 80 });
  h.show(`TOK ${KEY} END\r\n`);
  const other = setup({ cols: 80 });
  other.show('TOK ');
  other.term.write(`\x1b[7;2m${' '.repeat(KEY.length)}\x1b[27;22m END\r\n`);
  other.term.select(0, 0, 80, 0);
  assert.equal(other.copy.selectionText(other.term), `TOK ${' '.repeat(KEY.length)} END`, 'blanks no tag named stay blanks');
  // A forged tag without this page's key names nothing.
  other.term.write(`\x1b]${CONCEALED_OSC};0000:1\x07\x1b[7;2m${' '.repeat(8)}\x1b[27;22m\r\n`);
  other.term.select(0, 1, 80, 1);
  assert.equal(other.copy.selectionText(other.term), ' '.repeat(8));
  // Another terminal showing the same blanks at the same place gets nothing.
  const tile = fakeTerm(80);
  tile.write(`TOK \x1b[7;2m${' '.repeat(KEY.length)}\x1b[27;22m END\r\n`);
  tile.select(0, 0, 80, 0);
  assert.equal(h.copy.selectionText(tile), tile.getSelection());
  // Scrolled out of the buffer: the place goes with its line.
  assert.equal(h.copy.placeCount(), 1);
  h.term.trim(1);
  assert.equal(h.copy.placeCount(), 0);
});

test('an older place under a newer concealment that covers it gives way', () => {
  const h = setup({ cols: 80 });
  h.show(`TOK ${KEY} END\r\n`);
  // The screen is written again from the top (a reset or a redraw): a longer
  // value now covers the cells the first one had, starting elsewhere.
  const longer = `ghp_${'Zz9Yy8Xx7Ww6Vv5Uu4Tt3Ss2Rr1Qq0Pp'}`;
  h.term.homeRow();
  h.show(`T ${longer} END\r\n`);
  h.term.select(0, 0, 80, 0);
  assert.equal(h.copy.selectionText(h.term), `T ${longer} END`);
});
