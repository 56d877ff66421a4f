// Finding media in terminal text: video-site links, media web links, agent
// picture references, HTML mentions, markdown tables; and the table's CSV,
// plain-text and HTML forms. Pure functions: no DOM, no terminal, no
// network. Every search is bounded by the row it gets.

import { mediaKindOfName } from './policy.js';

// ---------- video site ----------

const VIDEO_SITE_RE = /(?:https?:\/\/)?(?:www\.|m\.)?(?:youtube\.com\/(?:watch\?(?:[^\s]*?&)?v=|shorts\/|embed\/)|youtu\.be\/)([A-Za-z0-9_-]{11})[^\s]*/gi;

// [{ id, url, start, end }]: the site's watch, shorts, embed and short links.
export function findVideoSiteLinks(text) {
  const out = [];
  const s = String(text || '');
  if (!/youtu/i.test(s)) return out;
  for (const m of s.matchAll(VIDEO_SITE_RE)) {
    const prev = m.index > 0 ? s[m.index - 1] : '';
    if (prev && /[\w.-]/.test(prev) && !/^https?:/i.test(m[0])) continue;
    let url = m[0];
    while (/[.,;:!?)\]>"']$/.test(url)) url = url.slice(0, -1);
    out.push({ id: m[1], url: /^https?:/i.test(url) ? url : `https://${url}`, start: m.index, end: m.index + url.length });
  }
  return out;
}

export const videoSiteThumbnail = (id, quality = 'hqdefault') => `https://i.ytimg.com/vi/${encodeURIComponent(id)}/${quality}.jpg`;
export const videoSiteWatch = (id) => `https://www.youtube.com/watch?v=${encodeURIComponent(id)}`;

// ---------- media web links ----------

const HTTP_RE = /https?:\/\/[^\s"'`<>]+/gi;

// http(s) addresses on a row without trailing punctuation: [{ url, start, end }].
export function findHttpUrls(text) {
  const out = [];
  const s = String(text || '');
  if (!/https?:\/\//i.test(s)) return out;
  for (const m of s.matchAll(HTTP_RE)) {
    let url = m[0];
    while (/[.,;:!?)\]>"']$/.test(url)) url = url.slice(0, -1);
    if (url.length > 8) out.push({ url, start: m.index, end: m.index + url.length });
  }
  return out;
}

// The kind of a media web link ("image", "pdf", "audio", "video") or null.
export function webMediaKind(url) {
  let path;
  try { path = new URL(url).pathname; } catch { return null; }
  const kind = mediaKindOfName(path, { web: true });
  if (!kind || kind === 'html') return null;
  if (kind === 'image') return 'image';
  if (/\.pdf/i.test(path)) return 'pdf';
  return kind;
}

// [{ url, kind, start, end }]: media web links (video-site links excluded).
export function findMediaWebLinks(text) {
  const out = [];
  for (const u of findHttpUrls(text)) {
    if (findVideoSiteLinks(u.url).length) continue;
    const kind = webMediaKind(u.url);
    if (kind) out.push({ ...u, kind });
  }
  return out;
}

// ---------- agent pictures ----------

const AGENT_IMAGE_RE = /\[Image #?(\d{1,4})\]/g;

// [{ n, start, end }] for "[Image #3]" and "[Image 3]".
export function findAgentImageRefs(text) {
  const s = String(text || '');
  if (!s.includes('[Image')) return [];
  return [...s.matchAll(AGENT_IMAGE_RE)].map((m) => ({ n: Number(m[1]), start: m.index, end: m.index + m[0].length }));
}

// ---------- HTML mentions ----------

// The line number written after a path: "(12 of", "(12-30 lines", ":12",
// "#L12" (each optionally ":<col>"); else undefined.
export function lineAfterPath(text, offset) {
  const next = String(text || '').slice(offset, offset + 120);
  let m = /^\s*\((\d+)(?:[-:]\d+)?\s+(?:of|lines?)\b/i.exec(next);
  if (m) return Number(m[1]);
  m = /^(?::|#L)(\d+)(?::\d+)?/.exec(next);
  return m ? Number(m[1]) : undefined;
}

const BULLET = '(?:[◆◇✦✧▪▫●○•*-]\\s*)?';
const TOOL_VERB = new RegExp(`^\\s*${BULLET}(?:Read|Search|Grep|Glob|Edit|Edited|Write|Wrote|Patch|Update|Open)\\b`, 'i');
const READER_VERB = /\b(?:Read|Search|Grep|Edited|Wrote)\b/i;
// Lower-case only: a shell command, where "Open" labels a tool's action.
const OPENER = new RegExp(`^\\s*${BULLET}(?:open|xdg-open|start)\\s*$`);
const SERVE_WORDS = /\b(?:preview|serve|served|server|open in browser|web preview|live preview|browser|localhost|created|saved|wrote|generated)\b/i;

// Whether an HTML mention on a line reads as "look at this page" rather
// than a tool reading or writing the file.
export function htmlMentionPreviewable(line, mention, offset, { hasFolder = true } = {}) {
  const text = String(line || '');
  const m = String(mention || '');
  const before = text.slice(0, offset);
  const after = text.slice(offset + m.length);
  if (OPENER.test(before)) return true;
  if (TOOL_VERB.test(before)) return false;
  if (/^\s*\(\d+(?:[-:]\d+)?\s+of\s+\d+/i.test(after)) return false;
  if (READER_VERB.test(before) && /^\s*\(\d+/.test(after)) return false;
  if (/^file:\/\//i.test(m)) return true;
  if (SERVE_WORDS.test(text)) return true;
  if (m.startsWith('./') || m.startsWith('../')) return true;
  const relative = !/^(?:file:\/\/|~\/|\/|[A-Za-z]:[\\/])/.test(m);
  if (relative && /\/[^/]+\.html?$/i.test(m)) return true;
  return relative && !hasFolder;
}

// ---------- markdown tables ----------

const isBarLine = (t) => t.length >= 2 && t.startsWith('|') && t.endsWith('|');
const isSeparator = (t) => isBarLine(t) && /^\|[\s|:-]*\|$/.test(t) && t.includes('-');
const cellsOf = (t) => t.slice(1, -1).split('|').map((c) => c.trim());

// Tables in screen lines: runs of at least 3 bar lines whose second line is
// a separator. [{ row (index of the first line), lines, header, rows }].
export function findMarkdownTables(lines) {
  const out = [];
  let i = 0;
  while (i < lines.length) {
    const t = String(lines[i] || '').trim();
    if (!isBarLine(t)) { i += 1; continue; }
    let j = i;
    while (j < lines.length && isBarLine(String(lines[j] || '').trim())) j += 1;
    const run = lines.slice(i, j).map((l) => String(l).trim());
    if (run.length >= 3 && isSeparator(run[1])) {
      const rows = run.slice(2).filter((l) => !isSeparator(l)).map(cellsOf);
      out.push({ row: i, lines: run.length, header: cellsOf(run[0]), rows });
    }
    i = j;
  }
  return out;
}

const quoteCsv = (c) => `"${String(c ?? '').replace(/"/g, '""')}"`;

export function tableToCsv(header, rows) {
  return [header, ...rows].map((r) => r.map(quoteCsv).join(',')).map((l) => `${l}\n`).join('');
}

export function tableToText(header, rows) {
  return [header, ...rows].map((r) => `${r.join('\t')}\n`).join('');
}

export function escapeHtml(s) {
  return String(s ?? '').replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
}

export function tableToHtml(header, rows) {
  const head = `<tr><th>#</th>${header.map((c) => `<th>${escapeHtml(c)}</th>`).join('')}</tr>`;
  const body = rows.map((r, i) => `<tr><td>${i + 1}</td>${r.map((c) => `<td>${escapeHtml(c)}</td>`).join('')}</tr>`).join('');
  return `<table><thead>${head}</thead><tbody>${body}</tbody></table>`;
}

// ---------- media card sources ----------

// A card's source without trailing punctuation and slashes.
export function cleanMediaSource(src) {
  let s = String(src || '').trim();
  for (;;) {
    const t = s.replace(/[.,;:!?'")\]>]+$/, '').replace(/\/+$/, '');
    if (t === s) break;
    s = t;
  }
  return s;
}

// A card's name: the last path segment without query and trailing punctuation.
export function mediaNameOf(src) {
  const s = cleanMediaSource(src).split(/[?#]/)[0];
  return cleanMediaSource(s.slice(s.lastIndexOf('/') + 1));
}
