// Reading link text out of an xterm.js buffer. A logical line is what a
// program printed as one line: rows joined across soft wraps, and across
// hard wraps when the text is inside an unfinished markdown link or a path
// that runs to the end of a nearly full row.
//   { text, cells: [{ x, y, endX }] }   one cell entry per UTF-16 unit,
//   x and y 1-based (y = buffer line), endX = the column where the glyph ends.

const MAX_UP = 64;
const MAX_MARKDOWN_UP = 8;
const MAX_PATH_UP = 4;
const MAX_ROWS = 65;
const BARS = /^[\s│┃|]*/;
const PATH_TAIL = /^["'`([]?(?:~|\.\.?|[\w.@+%=,-]+)?\/[\w.@+%=,~:#/-]*$/;
const PATH_HEAD = /^[\w.@+%=,~:#/-]+(?=$|[\s)\]}"'`,;])/;

function bufferOf(term) {
  return term && term.buffer && term.buffer.active;
}

function rowText(buf, y) {
  const line = buf.getLine(y);
  return line ? line.translateToString(true) : '';
}

function groupStart(buf, y) {
  let s = y;
  for (let i = 0; i < MAX_UP && s > 0; i += 1) {
    const line = buf.getLine(s);
    if (!line || !line.isWrapped) break;
    s -= 1;
  }
  return s;
}

function groupText(buf, start) {
  let text = rowText(buf, start);
  for (let y = start + 1; ; y += 1) {
    const line = buf.getLine(y);
    if (!line || !line.isWrapped) break;
    text += line.translateToString(true);
  }
  return text;
}

// True when "](" follows a "[" and the parentheses after it never close.
export function hasUnfinishedMarkdown(text) {
  const s = String(text || '');
  let from = 0;
  for (;;) {
    const at = s.indexOf('](', from);
    if (at < 0) return false;
    if (s.lastIndexOf('[', at) >= 0) {
      let depth = 1;
      for (let i = at + 2; i < s.length && depth > 0; i += 1) {
        if (s[i] === '(') depth += 1;
        else if (s[i] === ')') depth -= 1;
      }
      if (depth > 0) return true;
    }
    from = at + 2;
  }
}

// Whether row y + 1 continues a path that row y ends with.
function continuesPath(buf, cols, y) {
  const next = buf.getLine(y + 1);
  if (!next || next.isWrapped) return false;
  const prev = rowText(buf, y).trimEnd();
  if (prev.length < Math.max(24, cols - 16)) return false;
  const last = prev.slice(prev.search(/\S+$/));
  if (!PATH_TAIL.test(last) || last.endsWith('//')) return false;
  const head = next.translateToString(true).replace(BARS, '');
  return PATH_HEAD.test(head);
}

export function readTerminalLogicalLine(term, lineNumber) {
  const buf = bufferOf(term);
  if (!buf) return null;
  const cols = term.cols || 80;
  const y0 = lineNumber - 1;
  if (y0 < 0 || !buf.getLine(y0)) return null;
  const own = groupStart(buf, y0);
  let start = own;

  // A markdown link that began a few lines above.
  let probe = start;
  for (let i = 0; i < MAX_MARKDOWN_UP && probe > 0; i += 1) {
    const g = groupStart(buf, probe - 1);
    const text = groupText(buf, g);
    if (hasUnfinishedMarkdown(text)) { start = g; break; }
    if (text.trimEnd().endsWith(')')) break;
    probe = g;
  }
  // A path the program wrapped by hand.
  for (let i = 0; i < MAX_PATH_UP && start > 0; i += 1) {
    if (!continuesPath(buf, cols, start - 1)) break;
    start = groupStart(buf, start - 1);
  }
  const line = collect(buf, cols, start);
  // A markdown link above that closed before this row: the row stands alone.
  if (line.lastY < y0 && start !== own) return strip(collect(buf, cols, own));
  return strip(line);
}

function strip(line) {
  return { text: line.text, cells: line.cells };
}

function collect(buf, cols, start) {
  let text = '';
  const cells = [];
  let lastY = start;
  for (let y = start, n = 0; n < MAX_ROWS; y += 1, n += 1) {
    const line = buf.getLine(y);
    if (!line) break;
    let fromX = 0;
    if (y !== start && !line.isWrapped) {
      if (!hasUnfinishedMarkdown(text) && !continuesPath(buf, cols, y - 1)) break;
      const trimmed = text.trimEnd();
      cells.length = trimmed.length;
      text = trimmed;
      fromX = line.translateToString(false).match(BARS)[0].length;
    }
    lastY = y;
    appendRow(line, y, cols, fromX, (chars, cell) => { text += chars; for (let k = 0; k < chars.length; k += 1) cells.push(cell); });
  }
  return { text, cells, lastY };
}

// Walks the cells of one buffer row; `fromX` is a 0-based column.
function appendRow(line, y, cols, fromX, push) {
  const width = Math.min(cols, line.length);
  for (let x = fromX; x < width; x += 1) {
    const c = line.getCell(x);
    if (!c) continue;
    const w = c.getWidth();
    if (w === 0) continue;
    const chars = c.getChars() || ' ';
    push(chars, { x: x + 1, y: y + 1, endX: x + w });
  }
}

// One buffer row as { text, cells } (a space for an empty cell).
export function readTerminalRow(term, lineNumber) {
  const buf = bufferOf(term);
  const line = buf && buf.getLine(lineNumber - 1);
  if (!line) return null;
  let text = '';
  const cells = [];
  appendRow(line, lineNumber - 1, term.cols || 80, 0, (chars, cell) => { text += chars; for (let k = 0; k < chars.length; k += 1) cells.push(cell); });
  return { text, cells };
}

// The buffer range of text offsets [start, end) of a logical line.
export function terminalLinkRange(line, start, end) {
  if (!line || !Array.isArray(line.cells)) return null;
  if (!(start >= 0) || !(end > start) || end > line.cells.length) return null;
  const a = line.cells[start];
  const b = line.cells[end - 1];
  if (!a || !b) return null;
  return { start: { x: a.x, y: a.y }, end: { x: b.endX, y: b.y } };
}

// Text of up to `count` rows above buffer line `lineNumber` (nearest first).
export function rowsAbove(term, lineNumber, count) {
  const buf = bufferOf(term);
  const out = [];
  if (!buf) return out;
  for (let y = lineNumber - 2; y >= 0 && out.length < count; y -= 1) out.push(rowText(buf, y));
  return out;
}
