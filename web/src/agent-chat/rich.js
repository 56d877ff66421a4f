// Rich text of agent replies: the small Markdown subset agents write
// (fenced code, headings, rules, quotes, tables, lists, paragraphs with
// their line breaks) plus the links this product adds (web addresses, bare
// domains with a path, and path-like words that open the file chooser).
//
// Our own small renderer rather than a general Markdown parser: the forms
// agents use are few, the path and domain links are ours, and nothing a
// general parser would add (raw HTML, images, other URL schemes, reference
// links) may reach the page. Every character of the source is escaped
// before it becomes markup; raw HTML in the text shows as text. Links carry an http(s) href only; paths
// travel in a data attribute and are opened by the chat's click handler.
import { escapeHtml, escapeAttr } from '../core/dom.js';
import { translateOr as tr } from '../core/i18n.js';
import { highlightCode } from './highlight.js';
import { createTextCache } from './cache.js';

const ENDINGS = 'com|org|net|io|dev|ai|co|fr|de|uk|eu|es|it|nl|be|ch|ca|us|gg|me|tv|xyz|edu|gov|info|tech|site|page|ly|to';
const DOMAIN = `(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\\.)+(?:${ENDINGS})(?![a-z0-9-])`;
const URLISH = new RegExp(`^(?:https?://)?${DOMAIN}(?::\\d{1,5})?(?:[/?#]\\S*)?$`, 'i');
const PATH_PREFIXES = ['~/', './', '../', '/Users/', '/home/', '/tmp/', '/private/', '/var/', '/Volumes/'];
const FILE_NAME = /^[\w@+-][\w.@+-]*\.[A-Za-z0-9]{1,6}(?::\d+(?::\d+)?)?$/;
const REL_FILE = /^[\w.@+-]+(?:\/[\w.@+-]+)+\.[A-Za-z0-9]{1,6}(?::\d+(?::\d+)?)?$/;
const TRAILING = /[.,;:!?'"’”)\]}>]+$/;

// A span between backticks that reads as a web address.
export function looksLikeUrl(s) {
  const t = String(s || '').trim();
  return /^https?:\/\/\S+$/i.test(t) || URLISH.test(t);
}

// A word that reads as a path: one of the known roots, or a relative path
// with a file extension. `loose` also takes a bare file name ("app.ts").
export function looksLikePath(s, { loose = false } = {}) {
  const t = String(s || '');
  if (!t || /\s/.test(t) || /^[a-z][a-z0-9+.-]*:\/\//i.test(t)) return false;
  if (PATH_PREFIXES.some((p) => t.startsWith(p) && t.length > p.length)) return true;
  if (REL_FILE.test(t)) return true;
  return loose && FILE_NAME.test(t) && !URLISH.test(t);
}

export const withScheme = (url) => (/^https?:\/\//i.test(url) ? url : `https://${url}`);

// Only http(s) addresses become hrefs.
export function safeHref(url) {
  const s = String(url ?? '').trim();
  return /^https?:\/\/[^\s]+$/i.test(s) ? s : '';
}

const linkHtml = (url, inner) => {
  const href = safeHref(url);
  if (!href) return inner;
  return `<a class="as-link" href="${escapeAttr(href)}" target="_blank" rel="noopener noreferrer">${inner}</a>`;
};
const pathHtml = (path, inner) => `<span class="as-path" role="link" tabindex="0" data-path="${escapeAttr(path)}">${inner}</span>`;

// ---------- inline ----------

// One pass over the raw text finds the forms that become links; the text
// between them is escaped and then takes bold and italic.
const INLINE = new RegExp([
  '`([^`\\n]+)`', // 1 code span
  '\\[([^[\\]\\n]+)\\]\\((https?:\\/\\/[^\\s)]+)\\)', // 2,3 [text](url)
  '(https?:\\/\\/[^\\s<>"\'`]+)', // 4 bare URL
  `((?<![\\w@./-])${DOMAIN}(?::\\d{1,5})?\\/[^\\s<>"'\`]*)`, // 5 bare domain with a path
  '((?<![\\w@:/.-])(?:~\\/|\\.\\.?\\/|\\/(?:Users|home|tmp|private|var|Volumes)\\/|[\\w@+-][\\w.@+-]*\\/)[^\\s<>"\'`]*)', // 6 path-like word
].join('|'), 'gi');

// Marks where a finished link goes back in; taken out of the text first.
const PLACE = '\uE000';
const PLACED = /\uE000(\d+)\uE000/g;

function cutTrailing(s) {
  const m = TRAILING.exec(s);
  return m ? [s.slice(0, m.index), m[0]] : [s, ''];
}

function emphasis(escaped) {
  return escaped
    .replace(/\*\*(?=\S)(.+?)\*\*/g, '<strong>$1</strong>')
    .replace(/(^|[\s([{])\*(?=[^\s*])([^*\n]+?)\*(?=$|[\s)\]}.,;:!?])/g, '$1<em>$2</em>');
}

function codeSpan(body) {
  const code = `<code>${escapeHtml(body)}</code>`;
  if (looksLikeUrl(body)) return linkHtml(withScheme(body.trim()), code);
  if (looksLikePath(body, { loose: true })) return pathHtml(body, code);
  return code;
}

export function renderInline(text) {
  const src = String(text ?? '').split(PLACE).join('');
  const tokens = [];
  let plain = '';
  let last = 0;
  INLINE.lastIndex = 0;
  for (let m = INLINE.exec(src); m; m = INLINE.exec(src)) {
    plain += src.slice(last, m.index);
    last = m.index + m[0].length;
    let token;
    let rest = '';
    if (m[1] !== undefined) token = codeSpan(m[1]);
    else if (m[2] !== undefined) token = linkHtml(m[3], emphasis(escapeHtml(m[2])));
    else if (m[4] !== undefined) {
      const [url, tail] = cutTrailing(m[4]);
      token = linkHtml(url, escapeHtml(url));
      rest = tail;
    } else if (m[5] !== undefined) {
      const [url, tail] = cutTrailing(m[5]);
      token = linkHtml(withScheme(url), escapeHtml(url));
      rest = tail;
    } else {
      const [word, tail] = cutTrailing(m[6]);
      if (looksLikePath(word)) {
        token = pathHtml(word, escapeHtml(word));
        rest = tail;
      } else {
        plain += m[0];
        continue;
      }
    }
    tokens.push(token);
    plain += `${PLACE}${tokens.length - 1}${PLACE}${rest}`;
  }
  plain += src.slice(last);
  return emphasis(escapeHtml(plain)).replace(PLACED, (_, i) => tokens[Number(i)]);
}

// ---------- blocks ----------

const FENCE = /^\s*```\s*([\w+#.-]*)\s*$/;
const FENCE_END = /^\s*```/;
const HEADING = /^(#{1,4})\s+(.*?)\s*#*\s*$/;
const RULE = /^\s*([-*_])(?:\s*\1){2,}\s*$/;
const QUOTE = /^\s*>/;
const FRAMED = /^\s*\|.*\|\s*$/;
const SEPARATOR = /^\s*\|?\s*:?-+:?\s*(?:\|\s*:?-+:?\s*)*\|?\s*$/;
const ITEM = /^(\s*)([-*+]|\d{1,9}[.)])\s+(.*)$/;

const cells = (line) => line.trim().replace(/^\|/, '').replace(/\|$/, '').split('|').map((c) => c.trim());

export function codeCard(code, lang) {
  const title = lang || 'code';
  return `<div class="as-code"><div class="as-code-head"><span class="as-code-lang">${escapeHtml(title)}</span>`
    + `<button type="button" class="as-copy" data-act="copy">${escapeHtml(tr('agentskin.copy', 'Copy'))}</button></div>`
    + `<pre class="as-pre"><code class="hljs">${highlightCode(code, lang)}</code></pre></div>`;
}

function table(head, rows) {
  const th = head.map((c) => `<th>${renderInline(c)}</th>`).join('');
  const body = rows.map((r) => `<tr>${head.map((_, i) => `<td>${renderInline(r[i] ?? '')}</td>`).join('')}</tr>`).join('');
  return `<div class="as-table-wrap"><table class="as-table"><thead><tr>${th}</tr></thead><tbody>${body}</tbody></table></div>`;
}

function isBlockStart(lines, i) {
  const line = lines[i];
  return FENCE.test(line) || HEADING.test(line) || RULE.test(line) || QUOTE.test(line) || ITEM.test(line)
    || (FRAMED.test(line) && i + 1 < lines.length && SEPARATOR.test(lines[i + 1]) && lines[i + 1].includes('-'));
}

// The list that starts at lines[i] (m: its first item matched by ITEM):
// [its markup, the index after it].
function listBlock(lines, i, m) {
  const ordered = /\d/.test(m[2]);
  const items = [];
  while (i < lines.length) {
    const cur = lines[i];
    const im = ITEM.exec(cur);
    if (im && !RULE.test(cur)) {
      if (items.length && im[1].length < 2 && /\d/.test(im[2]) !== ordered) break;
      items.push({ indent: im[1].replace(/\t/g, '  ').length, marker: im[2], lines: [im[3]] });
    } else if (items.length && /^ {2,}\S/.test(cur.replace(/\t/g, '  '))) {
      items[items.length - 1].lines.push(cur.trim());
    } else break;
    i += 1;
  }
  const tag = ordered ? 'ol' : 'ul';
  const start = ordered ? Number.parseInt(m[2], 10) : 1;
  const lis = items.map((it) => {
    const nested = it.indent >= 2 ? ' class="as-li-in"' : '';
    const value = ordered && /\d/.test(it.marker) && it.indent < 2 ? ` value="${Number.parseInt(it.marker, 10)}"` : '';
    return `<li${nested}${value}>${it.lines.map(renderInline).join('<br>')}</li>`;
  }).join('');
  return [`<${tag} class="as-list"${ordered && start !== 1 ? ` start="${start}"` : ''}>${lis}</${tag}>`, i];
}

function renderBlocks(text) {
  const lines = String(text ?? '').replace(/\r/g, '').split('\n');
  const out = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (!line.trim()) { i += 1; continue; }
    let m = FENCE.exec(line);
    if (m) {
      const body = [];
      i += 1;
      while (i < lines.length && !FENCE_END.test(lines[i])) { body.push(lines[i]); i += 1; }
      i += 1;
      out.push(codeCard(body.join('\n'), m[1]));
      continue;
    }
    m = HEADING.exec(line);
    if (m) {
      const n = m[1].length;
      out.push(`<h${n} class="as-h">${renderInline(m[2])}</h${n}>`);
      i += 1;
      continue;
    }
    if (RULE.test(line)) { out.push('<hr class="as-rule">'); i += 1; continue; }
    if (QUOTE.test(line)) {
      const body = [];
      while (i < lines.length && QUOTE.test(lines[i])) { body.push(lines[i].replace(/^\s*>\s?/, '')); i += 1; }
      out.push(`<blockquote class="as-quote">${body.map(renderInline).join('<br>')}</blockquote>`);
      continue;
    }
    if (FRAMED.test(line) && i + 1 < lines.length && SEPARATOR.test(lines[i + 1]) && lines[i + 1].includes('-')) {
      const head = cells(line);
      const rows = [];
      i += 2;
      while (i < lines.length && FRAMED.test(lines[i])) { rows.push(cells(lines[i])); i += 1; }
      out.push(table(head, rows));
      continue;
    }
    m = ITEM.exec(line);
    if (m) {
      let html;
      [html, i] = listBlock(lines, i, m);
      out.push(html);
      continue;
    }
    const para = [];
    while (i < lines.length && lines[i].trim() && (para.length === 0 || !isBlockStart(lines, i))) { para.push(lines[i]); i += 1; }
    out.push(`<p>${para.map(renderInline).join('<br>')}</p>`);
  }
  return out.join('');
}

const cache = createTextCache({ max: 1500, longest: 50000 });

// Markup of an agent's text; cached by text.
export function renderRich(text) {
  const src = String(text ?? '');
  const hit = cache.get(src);
  if (hit !== undefined) return hit;
  const out = renderBlocks(src);
  cache.set(src, out);
  return out;
}
