// Copying what the terminal shows concealed. The masking puts a private OSC
// sequence before each line of a concealed value; its payload is a number
// standing for the value and a random key of this page, so a program's
// output can never name a value. The emulator's parser hands the sequence
// over at the cell where the concealment starts, and that place is kept
// (a marker follows its line as the screen scrolls). A copy of a selection
// then gives, for every concealment still on screen, the value's text with
// privacy mode off, or its masked form with privacy mode on (full blocks,
// or the blur's shade): never the blanks the screen shows.
//
//   const copy = createConcealedCopy({ reveal: () => !privacyOn })
//   mask(text, { tag: copy.tag })      the terminal's masking
//   copy.attach(term) -> { dispose }   reads the tags, answers the copy event
//   copy.selectionText(term, {reveal}) the selection as a copy gives it
import { cellsOf, BLUR_CHAR } from './conceal.js';
import { PLAIN_FILL } from './plain.js';

export const CONCEALED_OSC = 7127;
// Values and places kept: enough for screens full of secrets; each place
// holds a marker, which the emulator moves on every trimmed line.
const MAX_VALUES = 256;
const MAX_PLACES = 128;

function randomKey() {
  const bytes = new Uint8Array(8);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// Whether n cells from x show a concealment: dim reverse blanks, or the dim
// shade of the blur style. Gives 'blur', 'blank' or null.
function concealedLook(line, x, n) {
  let look = null;
  for (let i = x; i < x + n; i++) {
    const cell = line.getCell(i);
    if (!cell || !cell.isDim()) return null;
    const chars = cell.getChars();
    const here = chars === BLUR_CHAR ? 'blur' : (cell.isInverse() && (chars === ' ' || chars === '') ? 'blank' : null);
    if (!here || (look && here !== look)) return null;
    look = here;
  }
  return look;
}

// The characters of a value whose cells start in [from, to).
function charsInCells(value, from, to) {
  let out = '';
  let at = 0;
  for (const c of value) {
    if (at >= from && at < to) out += c;
    at += cellsOf(c);
  }
  return out;
}

const cellCount = (value) => {
  let n = 0;
  for (const c of value) n += cellsOf(c);
  return n;
};

export function createConcealedCopy({ reveal = () => true, key = randomKey() } = {}) {
  const ids = new Map(); // value -> id, least recently tagged first
  const values = new Map(); // id -> value
  let nextId = 1;
  const places = []; // { term, id, marker, x, wrap, alt }, oldest first

  function tag(line) {
    let id = ids.get(line);
    if (id !== undefined) ids.delete(line);
    else {
      id = nextId++;
      values.set(id, line);
    }
    ids.set(line, id);
    while (ids.size > MAX_VALUES) {
      const [oldValue, oldId] = ids.entries().next().value;
      ids.delete(oldValue);
      values.delete(oldId);
    }
    return `\x1b]${CONCEALED_OSC};${key}:${id}\x07`;
  }

  function dropPlace(place) {
    const i = places.indexOf(place);
    if (i >= 0) places.splice(i, 1);
  }

  // A tag reached the emulator: the concealment starts at the cursor.
  function note(term, payload) {
    const sep = payload.indexOf(':');
    if (sep < 0 || payload.slice(0, sep) !== key) return;
    const id = Number(payload.slice(sep + 1));
    if (!values.has(id)) return;
    const buf = term.buffer.active;
    const marker = term.registerMarker(0);
    if (!marker) return;
    // Past the last column the next character starts the next row.
    const wrap = buf.cursorX >= term.cols;
    const place = { term, id, marker, x: wrap ? 0 : buf.cursorX, wrap, alt: buf.type !== 'normal' };
    places.push(place);
    marker.onDispose(() => dropPlace(place));
    while (places.length > MAX_PLACES) places.shift().marker.dispose();
  }

  // The rows a place's concealment covers, when the screen still shows it
  // whole there: [{ row, x, n, off, look, value }].
  function piecesOf(buf, cols, place) {
    const value = values.get(place.id);
    if (value === undefined || place.marker.isDisposed || place.marker.line < 0) return null;
    const total = cellCount(value);
    const pieces = [];
    let row = place.marker.line + (place.wrap ? 1 : 0);
    let x = place.x;
    for (let off = 0; off < total; row += 1, x = 0) {
      const line = buf.getLine(row);
      if (!line || (off > 0 && !line.isWrapped)) return null;
      const n = Math.min(total - off, cols - x);
      const look = n > 0 ? concealedLook(line, x, n) : null;
      if (!look) return null;
      pieces.push({ row, x, n, off, look, value });
      off += n;
    }
    return pieces;
  }

  // The concealments on the selected rows; where two claim a cell, the
  // newer one (the screen was written over, or reset) wins.
  function concealedRows(term, buf, alt, cols, range) {
    const byRow = new Map();
    const claimed = new Set();
    const cellsOfPieces = (pieces) => pieces.flatMap((p) => Array.from({ length: p.n }, (_, k) => `${p.row}:${p.x + k}`));
    for (let i = places.length - 1; i >= 0; i--) {
      const place = places[i];
      if (place.term !== term || place.alt !== alt) continue;
      const pieces = piecesOf(buf, cols, place);
      if (!pieces) continue;
      const cells = cellsOfPieces(pieces);
      if (cells.some((c) => claimed.has(c))) continue;
      for (const c of cells) claimed.add(c);
      for (const p of pieces) {
        if (p.row < range.start.y || p.row > range.end.y) continue;
        if (!byRow.has(p.row)) byRow.set(p.row, []);
        byRow.get(p.row).push(p);
      }
    }
    return byRow;
  }

  // options.reveal: the values themselves whatever the mode (learning from
  // a selection, which never leaves the page).
  function selectionText(term, options = {}) {
    const given = term.getSelection();
    if (!places.length || !given) return given;
    const range = term.getSelectionPosition();
    if (!range) return given;
    const buf = term.buffer.active;
    const alt = buf.type !== 'normal';
    const cols = term.cols;
    const byRow = concealedRows(term, buf, alt, cols, range);
    if (!byRow.size) return given;
    const shownAs = (options.reveal ?? reveal())
      ? (p, from, to) => charsInCells(p.value, from, to)
      : (p, from, to) => (p.look === 'blur' ? BLUR_CHAR : PLAIN_FILL).repeat(to - from);
    // The selection's text as the emulator gives it, row by row, with the
    // concealments put in; wrapped rows join their row above.
    let plain = '';
    let shown = '';
    for (let y = range.start.y; y <= range.end.y; y++) {
      const line = buf.getLine(y);
      const sx = y === range.start.y ? range.start.x : 0;
      const ex = y === range.end.y ? range.end.x : cols;
      const text = line ? line.translateToString(true, sx, ex) : '';
      let out = text;
      const list = (byRow.get(y) || []).sort((a, b) => b.x - a.x);
      for (const p of list) {
        const a = Math.max(sx, p.x);
        const b = Math.min(ex, p.x + p.n);
        if (a >= b) continue;
        const i0 = line.translateToString(false, sx, a).length;
        const i1 = line.translateToString(false, sx, b).length;
        if (i0 > out.length) continue;
        out = out.slice(0, i0) + shownAs(p, p.off + a - p.x, p.off + b - p.x) + out.slice(Math.min(i1, out.length));
      }
      const joins = y > range.start.y && line && line.isWrapped;
      const sep = y === range.start.y || joins ? '' : '\n';
      plain += sep + text;
      shown += sep + out;
    }
    // A selection this reading does not give the same as the emulator (a
    // column selection) is copied as the emulator gives it.
    const nbsp = /\u00a0/g;
    if (plain.replace(nbsp, ' ') !== given.replace(/\r\n/g, '\n')) return given;
    return shown.replace(nbsp, ' ');
  }

  function attach(term) {
    const osc = term.parser.registerOscHandler(CONCEALED_OSC, (payload) => {
      try { note(term, payload); } catch (err) { console.warn('[privacy] concealed place not kept:', err); }
      return true;
    });
    // The browser's own copy (menu, Ctrl+Insert) goes through the emulator's
    // copy event: answered first, with the same text.
    const el = term.element;
    const onCopy = (e) => {
      if (!e.clipboardData || !term.hasSelection()) return;
      const text = selectionText(term);
      if (text === term.getSelection()) return;
      e.clipboardData.setData('text/plain', text);
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    if (el) el.addEventListener('copy', onCopy, true);
    return {
      dispose() {
        osc.dispose();
        if (el) el.removeEventListener('copy', onCopy, true);
      },
    };
  }

  return { tag, attach, selectionText, placeCount: () => places.length };
}
