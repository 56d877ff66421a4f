// Small, safe markdown renderer used for "Copy as Formatted HTML" and other
// places that turn terminal text into HTML. Every piece of input text is
// escaped before it becomes markup; link targets are limited to a short list
// of harmless schemes.

const ESC_MAP = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;', '`': '&#96;' };

// Escapes text for markup. With `attr` true the backquote is escaped too,
// for use inside attribute values.
export function escapeHtml(text, attr = false) {
  if (text === null || text === undefined) return '';
  return String(text).replace(attr ? /[&<>"'`]/g : /[&<>"']/g, (c) => ESC_MAP[c]);
}

export function escapeAttr(text) {
  return escapeHtml(text, true);
}

// Removes CSI sequences, OSC sequences (ended by BEL or ST) and carriage returns.
export function stripAnsi(text) {
  return String(text ?? '')
    .replace(/\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)/g, '')
    .replace(/\x1b\[[0-?]*[ -/]*[@-~]/g, '')
    .replace(/\r/g, '');
}

const SAFE_HREF = /^(?:https?:|mailto:|tel:|#|\/)/i;

// Strong and emphasis on already escaped text.
function emphasis(s) {
  return s
    .replace(/\*\*([^*\n]+?)\*\*/g, '<strong>$1</strong>')
    .replace(/__([^_\n]+?)__/g, '<strong>$1</strong>')
    .replace(/(^|[^*])\*([^*\n]+?)\*(?!\*)/g, '$1<em>$2</em>')
    .replace(/(^|[^_])_([^_\n]+?)_(?!_)/g, '$1<em>$2</em>');
}

// Inline markdown of plain text (no markup may come in; everything is escaped).
function inlineText(text) {
  const links = [];
  // Links are cut out first (NUL-delimited placeholders; NUL never survives
  // from the input) so that emphasis never reaches into an href.
  const s = String(text).replace(/\u0000/g, '').replace(/\[([^\]\n]+)\]\(([^)\s]+)\)/g, (_, label, target) => {
    const href = SAFE_HREF.test(target) ? target : '#';
    links.push(`<a href="${escapeHtml(href, true)}">${emphasis(escapeHtml(label))}</a>`);
    return `\u0000${links.length - 1}\u0000`;
  });
  return s.split(/\u0000(\d+)\u0000/).map((p, k) => (k % 2 ? links[Number(p)] : emphasis(escapeHtml(p)))).join('');
}

// Code spans (backquote-delimited, single line) and the rest.
export function inlineMarkdown(text) {
  const src = String(text ?? '');
  let out = '';
  let last = 0;
  const re = /`([^`\n]+)`/g;
  let m;
  while ((m = re.exec(src)) !== null) {
    out += inlineText(src.slice(last, m.index));
    out += `<code>${escapeHtml(m[1])}</code>`;
    last = m.index + m[0].length;
  }
  out += inlineText(src.slice(last));
  return out;
}

function splitCells(line) {
  let s = line.trim();
  if (s.startsWith('|')) s = s.slice(1);
  if (s.endsWith('|')) s = s.slice(0, -1);
  return s.split('|').map((c) => c.trim());
}

function isTableSeparator(line) {
  if (line === undefined || !line.includes('-')) return false;
  const cells = splitCells(line);
  return cells.length > 1 && cells.every((c) => /^:?-{3,}:?$/.test(c));
}

function startsTable(lines, i) {
  return lines[i].includes('|') && isTableSeparator(lines[i + 1]?.trim());
}

const FENCE = /^```([A-Za-z0-9_-]*)\s*$/;
const HEADING = /^(#{1,6}) (.*)$/;
const RULE = /^(?:-{3,}|\*{3,}|_{3,})$/;
const UL_ITEM = /^[-*+] (.*)$/;
const OL_ITEM = /^\d+[.)] (.*)$/;

// The code block whose fence is lines[i]: [its markup, the index after its
// closing fence (or the end)].
function fenceBlock(lines, raw, i, fence) {
  const code = [];
  i += 1;
  while (i < lines.length && lines[i] !== '```') { code.push(raw[i].replace(/\s+$/, '')); i += 1; }
  i += 1; // the closing fence (or the end)
  const lang = fence[1] ? ` data-lang="${escapeHtml(fence[1], true)}"` : '';
  return [`<pre${lang}><code>${escapeHtml(code.join('\n'))}</code></pre>`, i];
}

// The table whose head row is lines[i]: [its markup, the index after it].
function tableBlock(lines, i) {
  const head = splitCells(lines[i]).map((c) => `<th>${inlineMarkdown(c)}</th>`).join('');
  const rows = [];
  i += 2;
  while (i < lines.length && lines[i].includes('|')) {
    const cells = splitCells(lines[i]);
    if (cells.length < 2) break;
    rows.push(`<tr>${cells.map((c) => `<td>${inlineMarkdown(c)}</td>`).join('')}</tr>`);
    i += 1;
  }
  return [`<table><thead><tr>${head}</tr></thead><tbody>${rows.join('')}</tbody></table>`, i];
}

// Renders markdown text into an HTML fragment (blocks joined by line breaks).
export function renderMarkdownBody(text) {
  const src = stripAnsi(text).replace(/\u00a0/g, ' ').replace(/\n{4,}/g, '\n\n\n').trim();
  if (!src) return '';
  const raw = src.split('\n');
  const lines = raw.map((l) => l.trim());
  const blocks = [];
  let list = null; // { type: 'ul'|'ol', items: [] }
  const closeList = () => {
    if (list) blocks.push(`<${list.type}>${list.items.map((it) => `<li>${it}</li>`).join('')}</${list.type}>`);
    list = null;
  };
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (line === '') { closeList(); i += 1; continue; }
    const fence = FENCE.exec(line);
    if (fence) {
      closeList();
      let html;
      [html, i] = fenceBlock(lines, raw, i, fence);
      blocks.push(html);
      continue;
    }
    if (startsTable(lines, i)) {
      closeList();
      let html;
      [html, i] = tableBlock(lines, i);
      blocks.push(html);
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      closeList();
      const n = heading[1].length;
      blocks.push(`<h${n}>${inlineMarkdown(heading[2].trim())}</h${n}>`);
      i += 1;
      continue;
    }
    if (RULE.test(line)) {
      closeList();
      blocks.push('<hr>');
      i += 1;
      continue;
    }
    if (line.startsWith('>')) {
      closeList();
      const quoted = [];
      while (i < lines.length && lines[i].startsWith('>')) {
        quoted.push(inlineMarkdown(lines[i].replace(/^>\s?/, '')));
        i += 1;
      }
      blocks.push(`<blockquote>${quoted.join('<br>')}</blockquote>`);
      continue;
    }
    const ul = UL_ITEM.exec(line);
    const ol = ul ? null : OL_ITEM.exec(line);
    if (ul || ol) {
      const type = ul ? 'ul' : 'ol';
      if (list && list.type !== type) closeList();
      if (!list) list = { type, items: [] };
      list.items.push(inlineMarkdown((ul || ol)[1]));
      i += 1;
      continue;
    }
    closeList();
    const para = [inlineMarkdown(line)];
    i += 1;
    while (i < lines.length) {
      const l = lines[i];
      if (l === '' || HEADING.test(l) || FENCE.test(l) || l.startsWith('>') || UL_ITEM.test(l) || OL_ITEM.test(l) || startsTable(lines, i)) break;
      para.push(inlineMarkdown(l));
      i += 1;
    }
    blocks.push(`<p>${para.join('<br>')}</p>`);
  }
  closeList();
  return blocks.join('\n');
}

const DOCUMENT_STYLE = [
  'body{font:14px/1.48 -apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;color:#111827;background:#fff;margin:16px}',
  'h1,h2,h3,h4,h5,h6{color:#0f172a;font-weight:700}',
  'blockquote{margin:8px 0;padding:2px 12px;border-left:3px solid #cbd5e1;color:#475569}',
  'code{font-family:ui-monospace,SFMono-Regular,Menlo,Consolas,"Liberation Mono",monospace;background:#f1f5f9;border-radius:4px;padding:1px 4px}',
  'pre{font:12.5px/1.45 ui-monospace,SFMono-Regular,Menlo,Consolas,"Liberation Mono",monospace;background:#0f172a;color:#e5e7eb;border-radius:8px;padding:12px;white-space:pre-wrap;word-wrap:break-word}',
  'pre code{background:transparent;color:inherit;padding:0;border-radius:0}',
  'table{border-collapse:collapse}',
  'th,td{border:1px solid #cbd5e1;padding:4px 8px}',
  'th{background:#f8fafc}',
  'a{color:#2563eb}',
  'hr{border:0;border-top:1px solid #e5e7eb}',
].join('\n');

// A complete HTML document (UTF-8) holding the rendered markdown.
export function renderMarkdownDocument(text) {
  return `<!DOCTYPE html>\n<html><head><meta charset="utf-8"><style>\n${DOCUMENT_STYLE}\n</style></head><body>\n${renderMarkdownBody(text)}\n</body></html>`;
}
