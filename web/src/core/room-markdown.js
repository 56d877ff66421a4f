// Room Markdown: the small dialect agents write into swarm rooms. Every
// piece of the source reaches the result escaped; the only markup is ours,
// and links are made for http(s) addresses only (opened in a new browsing
// context with no opener and no referrer).

const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export const escapeHtml = (s) => String(s ?? '').replace(/[&<>"']/g, (c) => ESC[c]);

const TLDS = 'com|org|net|io|ai|dev|co|gov|edu|me|app|so|xyz|news';
const LINK_ATTRS = 'target="_blank" rel="noopener noreferrer"';

// Placeholders for pieces that later rules must not touch: \u0000<n>\u0000.
function createStash() {
  const items = [];
  return {
    put(html) { items.push(html); return `\u0000${items.length - 1}\u0000`; },
    restore(text) {
      let out = text;
      // Stashed pieces may hold other placeholders (a link around code).
      for (let i = 0; i < 4 && out.includes('\u0000'); i++) out = out.replace(/\u0000(\d+)\u0000/g, (_, n) => items[Number(n)]);
      return out;
    },
  };
}

const link = (href, text) => `<a href="${href}" ${LINK_ATTRS}>${text}</a>`;

// Inline marks over escaped text.
function inline(escaped, stash) {
  let s = escaped.replace(/`([^`\n]+)`/g, (_, code) => stash.put(`<code>${code}</code>`));
  s = s.replace(/\[([^\]\n]+)\]\((https?:\/\/[^\s)]+)\)/g, (_, text, href) => stash.put(link(href, text)));
  s = s.replace(/(^|[\s(])(https?:\/\/[^\s<)]+)/g, (_, pre, href) => `${pre}${stash.put(link(href, href))}`);
  s = s.replace(new RegExp(`(^|[\\s(])((?:[a-z0-9-]+\\.)+(?:${TLDS}))(?![\\w.])(/[^\\s<)]*)?`, 'gi'),
    (_, pre, host, rest = '') => `${pre}${stash.put(link(`https://${host}${rest}`, `${host}${rest}`))}`);
  s = s.replace(/\*\*([^*\n]+)\*\*/g, '<strong>$1</strong>');
  s = s.replace(/(^|[\s([])_([^_\n]+)_(?=$|[\s.,;:!?)\]])/g, '$1<em>$2</em>');
  s = s.replace(/(^|[\s(])@([A-Za-z0-9_.-]*[A-Za-z0-9_])/g, '$1<span class="mention">@$2</span>');
  return s;
}

const TABLE_SEP = /^\s*\|?\s*:?-{3,}:?\s*(\|\s*:?-{3,}:?\s*)+\|?\s*$/;
const cells = (line) => line.trim().replace(/^\|/, '').replace(/\|$/, '').split('|').map((c) => c.trim());

function table(lines, stash) {
  const head = cells(lines[0]).map((c) => `<th>${inline(c, stash)}</th>`).join('');
  const rows = lines.slice(2).map((l) => `<tr>${cells(l).map((c) => `<td>${inline(c, stash)}</td>`).join('')}</tr>`).join('');
  return `<table><thead><tr>${head}</tr></thead><tbody>${rows}</tbody></table>`;
}

// Block structure of escaped lines; returns blocks (strings) where null marks
// a blank line.
function blocks(lines, stash) {
  const out = [];
  let list = null; // { tag, items }
  let quote = null; // lines
  const flush = () => {
    if (list) out.push(`<${list.tag}>${list.items.map((i) => `<li>${i}</li>`).join('')}</${list.tag}>`);
    if (quote) out.push(`<blockquote>${quote.join('<br>')}</blockquote>`);
    list = null;
    quote = null;
  };
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (line.trim().startsWith('|') && lines[i + 1] !== undefined && TABLE_SEP.test(lines[i + 1]) && lines[i + 1].includes('|')) {
      let j = i + 2;
      while (j < lines.length && lines[j].trim().startsWith('|')) j++;
      flush();
      out.push(table(lines.slice(i, j), stash));
      i = j - 1;
      continue;
    }
    let m;
    if (!line.trim()) { flush(); out.push(null); continue; }
    if (/^\u0000\d+\u0000$/.test(line.trim())) { flush(); out.push(line.trim()); continue; }
    if ((m = /^(#{1,6})\s+(.*)$/.exec(line))) { flush(); out.push(`<h${m[1].length}>${inline(m[2], stash)}</h${m[1].length}>`); continue; }
    if (/^\s*([-_*])(\s*\1){2,}\s*$/.test(line)) { flush(); out.push('<hr>'); continue; }
    if ((m = /^\s*[-*]\s+(.*)$/.exec(line)) || (m = /^\s*(\d+)\.\s+(.*)$/.exec(line))) {
      const tag = m.length === 3 ? 'ol' : 'ul';
      if (quote || (list && list.tag !== tag)) flush();
      if (!list) list = { tag, items: [] };
      list.items.push(inline(m[m.length - 1], stash));
      continue;
    }
    if ((m = /^&gt;\s?(.*)$/.exec(line))) {
      if (list) flush();
      if (!quote) quote = [];
      quote.push(inline(m[1], stash));
      continue;
    }
    flush();
    out.push({ text: inline(line, stash) });
  }
  flush();
  return out;
}

// Consecutive plain lines form a paragraph (line breaks kept).
function paragraphs(parts) {
  const out = [];
  let para = [];
  const end = () => { if (para.length) out.push(`<p>${para.join('<br>')}</p>`); para = []; };
  for (const p of parts) {
    if (p && typeof p === 'object') { para.push(p.text); continue; }
    end();
    if (p !== null) out.push(p);
  }
  end();
  return out.join('');
}

export function renderRoomMarkdown(text) {
  const stash = createStash();
  const source = String(text ?? '').replace(/\r\n?/g, '\n').replace(/\u0000/g, '');
  const withFences = source.replace(/```([\w+#.-]*)[^\n]*\n([\s\S]*?)(?:```|$)/g, (_, lang, code) =>
    `\n${stash.put(`<pre data-lang="${escapeHtml(lang)}"><code>${escapeHtml(code.replace(/\n$/, ''))}</code></pre>`)}\n`);
  const lines = withFences.split('\n').map((l) => (/\u0000\d+\u0000/.test(l) ? l : escapeHtml(l)));
  return stash.restore(paragraphs(blocks(lines, stash)));
}
