// Diffs in the chat: lines from an edit's old and new text or from a
// unified diff, the changed words within paired lines, and the card markup.
// A line is { t: 'add' | 'del' | 'ctx' | 'hunk', text, a, b } where a and b
// are the old and new line numbers when known.
import { escapeHtml } from '../core/dom.js';
import { highlightCode } from './highlight.js';
import { pathShown } from './shown.js';

const CONTEXT = 2;
export const MARK_LIMIT = 0.8;

const splitLines = (s) => (s === '' || s === null || s === undefined ? [] : String(s).replace(/\r/g, '').split('\n'));

// An edit: common leading and trailing lines cut down to two of context
// each; the rest of the old text removed, the rest of the new text added.
export function editLines(oldText, newText) {
  const a = splitLines(oldText);
  const b = splitLines(newText);
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head += 1;
  let tail = 0;
  while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail += 1;
  const out = [];
  for (const text of a.slice(Math.max(0, head - CONTEXT), head)) out.push({ t: 'ctx', text });
  for (const text of a.slice(head, a.length - tail)) out.push({ t: 'del', text });
  for (const text of b.slice(head, b.length - tail)) out.push({ t: 'add', text });
  for (const text of a.slice(a.length - tail, a.length - tail + CONTEXT)) out.push({ t: 'ctx', text });
  return out;
}

const SKIP = [/^diff --git/, /^index /, /^Index: /, /^={5,}/, /^--- /, /^\+\+\+ /, /^\\ No newline/];
const HUNK = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@ ?(.*)$/;

// A unified diff, read line by line.
export function unifiedLines(text) {
  const out = [];
  let a = 0;
  let b = 0;
  for (const line of splitLines(text)) {
    if (SKIP.some((re) => re.test(line))) continue;
    const h = HUNK.exec(line);
    if (h) {
      a = Number(h[1]);
      b = Number(h[2]);
      out.push({ t: 'hunk', text: h[3].trim() || '⋯' });
    } else if (line.startsWith('+')) {
      out.push({ t: 'add', text: line.slice(1), b });
      b += 1;
    } else if (line.startsWith('-')) {
      out.push({ t: 'del', text: line.slice(1), a });
      a += 1;
    } else {
      out.push({ t: 'ctx', text: line.startsWith(' ') ? line.slice(1) : line, a, b });
      a += 1;
      b += 1;
    }
  }
  while (out.length && out[out.length - 1].t === 'ctx' && !out[out.length - 1].text) out.pop();
  return out;
}

// Written file: its first lines as added lines, numbered.
export function writtenLines(content, max = 80) {
  const all = splitLines(content);
  // A final line break ends the last line; no empty line follows it.
  if (all.length > 1 && all[all.length - 1] === '') all.pop();
  return { lines: all.slice(0, max).map((text, i) => ({ t: 'add', text, b: i + 1 })), rest: Math.max(0, all.length - max), total: all.length };
}

export function countLines(lines) {
  let add = 0;
  let del = 0;
  for (const l of lines) {
    if (l.t === 'add') add += 1;
    else if (l.t === 'del') del += 1;
  }
  return { add, del };
}

const WORD = /[\p{L}\p{N}_]/u;

// The changed middle of a pair of lines, grown to whole words; null when
// nothing is worth marking on that side.
export function changedSpans(oldLine, newLine) {
  const x = String(oldLine);
  const y = String(newLine);
  let p = 0;
  const max = Math.min(x.length, y.length);
  while (p < max && x[p] === y[p]) p += 1;
  let s = 0;
  while (s < max - p && x[x.length - 1 - s] === y[y.length - 1 - s]) s += 1;
  // Grow to word boundaries so a mark never splits a word.
  while (p > 0 && WORD.test(x[p - 1]) && (WORD.test(x[p] || '') || WORD.test(y[p] || ''))) p -= 1;
  while (s > 0 && WORD.test(x[x.length - s]) && (WORD.test(x[x.length - 1 - s] || '') || WORD.test(y[y.length - 1 - s] || ''))) s -= 1;
  const side = (line) => {
    const start = p;
    const end = line.length - s;
    const len = end - start;
    if (len <= 0 || len > line.length * MARK_LIMIT) return null;
    return { start, end };
  };
  return { del: side(x), add: side(y) };
}

// Pairs every run of removed lines with the added lines right after it and
// stores the marks on the lines (line.mark = { start, end }).
export function markPairs(lines) {
  let i = 0;
  while (i < lines.length) {
    if (lines[i].t !== 'del') { i += 1; continue; }
    const d0 = i;
    while (i < lines.length && lines[i].t === 'del') i += 1;
    const a0 = i;
    while (i < lines.length && lines[i].t === 'add') i += 1;
    const pairs = Math.min(a0 - d0, i - a0);
    for (let k = 0; k < pairs; k += 1) {
      const del = lines[d0 + k];
      const add = lines[a0 + k];
      const spans = changedSpans(del.text, add.text);
      if (spans.del) del.mark = spans.del;
      if (spans.add) add.mark = spans.add;
    }
  }
  return lines;
}

function lineBody(line, lang) {
  const text = line.text;
  if (!line.mark) return highlightCode(text, lang, { auto: false });
  const { start, end } = line.mark;
  return highlightCode(text.slice(0, start), lang, { auto: false })
    + `<mark class="as-wd">${highlightCode(text.slice(start, end), lang, { auto: false })}</mark>`
    + highlightCode(text.slice(end), lang, { auto: false });
}

const SIGN = { add: '+', del: '−', ctx: ' ' };

export function diffRows(lines, lang) {
  marks(lines);
  return lines.map((l) => {
    if (l.t === 'hunk') return `<div class="as-dl as-hunk"><span class="as-ln"></span><span class="as-ln"></span><span class="as-dt">${escapeHtml(l.text)}</span></div>`;
    const a = l.a === undefined || l.t === 'add' ? '' : l.a;
    const b = l.b === undefined || l.t === 'del' ? '' : l.b;
    return `<div class="as-dl as-${l.t}"><span class="as-ln">${a}</span><span class="as-ln">${b}</span>`
      + `<span class="as-sg">${SIGN[l.t]}</span><span class="as-dt">${lineBody(l, lang)}</span></div>`;
  }).join('');
}

function marks(lines) {
  if (!lines.marked) {
    markPairs(lines);
    Object.defineProperty(lines, 'marked', { value: true });
  }
}

export const countsText = ({ add, del }) => `+${add} −${del}`;

// A diff card: header with the path (home as "~", shown through show())
// and counts, then lines highlighted in the language of the path.
export function diffCard(title, lines, { extra = '', show } = {}) {
  const counts = countLines(lines);
  const lang = String(title || '').replace(/ \((?:new|deleted)\)$/, '');
  return `<div class="as-diff"><div class="as-diff-head"><span class="as-diff-path">${escapeHtml(pathShown(title, show))}</span>`
    + `<span class="as-diff-count"><span class="as-plus">+${counts.add}</span> <span class="as-minus">−${counts.del}</span></span></div>`
    + `<div class="as-diff-body${lines.some((l) => l.a !== undefined || l.b !== undefined) ? ' as-numbered' : ''}">${diffRows(lines, lang)}${extra}</div></div>`;
}
