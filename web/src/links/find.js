// Finding links in terminal text: file paths (with a line and column),
// markdown links, web addresses, and the folder hints and keys the sidecar's
// path resolver takes. Pure functions: no DOM, no terminal, no network.

const SCHEME_URL = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;
const HTTP_URL = /^https?:\/\//i;
const DRIVE_ROOT = /^[A-Za-z]:\//;
const WELL_KNOWN_NAMES = new Set(['makefile', 'dockerfile', 'license', 'readme', 'gemfile', 'procfile']);
const WEB_HOST = /^(?:www\.|(?:[A-Za-z0-9-]+\.)+(?:com|org|net|io|dev|app|ai|co|edu|gov)(?:[/?#]|$))/i;

// ---------- paths ----------

function normalise(p) {
  let root = '';
  let rest = p;
  if (rest.startsWith('/')) { root = '/'; rest = rest.slice(1); }
  else if (rest.startsWith('~/')) { root = '~/'; rest = rest.slice(2); }
  else if (DRIVE_ROOT.test(rest)) { root = rest.slice(0, 3); rest = rest.slice(3); }
  const parts = [];
  for (const part of rest.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') { if (parts.length && parts[parts.length - 1] !== '..') parts.pop(); else if (!root) parts.push('..'); continue; }
    parts.push(part);
  }
  const joined = parts.join('/');
  if (root === '~/' && !joined) return '~';
  return root + joined;
}

// A printed path (or file:// URL) made absolute or home-relative against a
// working folder; the empty text when it cannot name a local file.
export function resolveTerminalPath(text, folder) {
  let s = String(text ?? '').trim();
  if (/^file:\/\//i.test(s)) {
    let u;
    try { u = new URL(s); } catch { return ''; }
    const host = (u.hostname || '').toLowerCase();
    if (host && host !== 'localhost') return '';
    try { s = decodeURIComponent(u.pathname); } catch { return ''; }
    if (/^\/[A-Za-z]:/.test(s)) s = s.slice(1);
  } else if (SCHEME_URL.test(s)) {
    return '';
  }
  if (!s || /[\r\n\0]/.test(s)) return '';
  s = s.replace(/\\ /g, ' ').replace(/\\/g, '/');
  if (!(s.startsWith('/') || s.startsWith('~/') || DRIVE_ROOT.test(s))) {
    if (!folder) return '';
    const base = String(folder).replace(/\\/g, '/').replace(/\/+$/, '');
    s = `${base}/${s}`;
  }
  return normalise(s);
}

export function isPathLike(s) {
  const t = String(s || '');
  if (!t || HTTP_URL.test(t)) return false;
  if (/^(?:file:\/\/|\/|~\/|\.\/|\.\.\/|[A-Za-z]:[\\/])/.test(t)) return true;
  if (t.includes('/') || t.includes('\\')) return true;
  if (/\.[A-Za-z0-9]{1,12}$/.test(t)) return true;
  if (/^\.[A-Za-z0-9_][\w.-]*$/.test(t)) return true;
  return WELL_KNOWN_NAMES.has(t.toLowerCase());
}

export function looksLikeWebHost(s) {
  return WEB_HOST.test(String(s || ''));
}

// Splits ":12", ":12:7", "#L12" or "#L12C7" off the end of a path.
export function splitLocation(s) {
  let m = /^(.*?):(\d+)(?::(\d+))?$/.exec(s);
  if (!m) m = /^(.*?)#L(\d+)(?:C(\d+))?$/.exec(s);
  if (!m || !m[1]) return { path: s, line: undefined, column: undefined };
  return { path: m[1], line: Number(m[2]), column: m[3] !== undefined ? Number(m[3]) : undefined };
}

// ---------- media kinds ----------

const KINDS = {
  image: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'avif', 'heic', 'heif', 'tif', 'tiff', 'ico'],
  pdf: ['pdf'],
  video: ['mp4', 'webm', 'mkv', 'avi', 'mov', 'm4v'],
  audio: ['mp3', 'wav', 'ogg', 'flac', 'aac', 'm4a', 'opus'],
};
const KIND_OF = new Map(Object.entries(KINDS).flatMap(([k, exts]) => exts.map((e) => [e, k])));

export function extensionOf(p) {
  const name = baseName(p);
  const i = name.lastIndexOf('.');
  return i > 0 ? name.slice(i + 1).toLowerCase() : '';
}

// "image", "pdf", "video", "audio" or null.
export function mediaKindOf(p) {
  return KIND_OF.get(extensionOf(p)) || null;
}

export function baseName(p) {
  const s = String(p || '').replace(/\\/g, '/').replace(/\/+$/, '');
  return s.slice(s.lastIndexOf('/') + 1);
}

// ---------- file links ----------

const WORD_RE = /(?:\\ |[^\s"'`<>|])+/g;
const QUOTED_RE = /"([^"\r\n]+)"|'([^'\r\n]+)'|`([^`\r\n]+)`/g;
const MARKDOWN_RE = /\[([^\]\r\n]*)\]\((<[^>\r\n]*>|(?:[^()\s]|\([^()\s]*\))+)\)/g;
const MAX_JOINED = 260;

function trimWord(word) {
  let w = word;
  let lead = 0;
  while (lead < w.length && '([{'.includes(w[lead])) lead += 1;
  w = w.slice(lead);
  let changed = lead > 0;
  // A trailing colon ends compiler and grep locations ("main.c:7:12: error",
  // "app.js:150:match"); it is never part of the path.
  while (w && '.,;!?:'.includes(w[w.length - 1])) { w = w.slice(0, -1); changed = true; }
  // grep -n runs the location into the matched text: "app.js:150:match".
  const run = /^(.+?:\d+(?::\d+)?):[^\d]/.exec(w);
  if (run) { w = run[1]; changed = true; }
  const pairs = { ')': '(', ']': '[', '}': '{' };
  for (;;) {
    const last = w[w.length - 1];
    const open = pairs[last];
    if (!open) break;
    const closes = w.split(last).length - 1;
    const opens = w.split(open).length - 1;
    if (closes <= opens) break;
    w = w.slice(0, -1);
    changed = true;
  }
  return { text: w, offset: lead, changed };
}

// Candidates for file links in one logical line of text, sorted by start:
// { path, text, start, end, line?, column?, alts: [{ path, text, start, end, line?, column? }] }.
export function findTerminalFileLinks(text, folder) {
  const src = String(text || '');
  const taken = [];
  const found = [];
  const overlaps = (s, e) => taken.some(([a, b]) => s < b && e > a);

  const make = (raw, start, end, { forced = false, shown } = {}) => {
    const loc = splitLocation(raw);
    if (!loc.path || (!forced && !isPathLike(loc.path)) || looksLikeWebHost(loc.path)) return null;
    const resolved = resolveTerminalPath(loc.path, folder);
    if (!resolved) return null;
    // `text` is what the link shows (a markdown link's label), `target` what
    // was written as the path: the resolver is asked about the target.
    const c = { path: resolved, text: shown !== undefined ? shown : raw, target: raw, start, end, alts: [] };
    if (loc.line !== undefined) c.line = loc.line;
    if (loc.column !== undefined) c.column = loc.column;
    return c;
  };
  const add = (raw, start, end, opts = {}) => {
    if (end <= start || overlaps(start, end)) return null;
    const c = make(raw, start, end, opts);
    if (!c) return null;
    found.push(c);
    taken.push([start, end]);
    return c;
  };

  for (const m of src.matchAll(MARKDOWN_RE)) {
    const start = m.index;
    const end = start + m[0].length;
    if (overlaps(start, end)) continue;
    let target = m[2];
    if (target.startsWith('<') && target.endsWith('>')) target = target.slice(1, -1);
    const c = make(target.trim(), start, end, { forced: true, shown: m[1] || target });
    if (c) found.push(c);
    taken.push([start, end]);
  }
  for (const m of src.matchAll(QUOTED_RE)) {
    const inner = m[1] ?? m[2] ?? m[3];
    add(inner, m.index + 1, m.index + 1 + inner.length);
  }
  const words = [...src.matchAll(WORD_RE)].map((m) => ({ raw: m[0], start: m.index, end: m.index + m[0].length }));
  words.forEach((w, i) => {
    if (SCHEME_URL.test(w.raw) && !/^file:\/\//i.test(w.raw)) return;
    const t = trimWord(w.raw);
    if (!t.text) return;
    const start = w.start + t.offset;
    const c = add(t.text, start, start + t.text.length);
    if (c && !t.changed && c.line === undefined && /[/\\]/.test(c.text)) c.alts = alternatives(src, words, i, start, folder);
  });
  return found.sort((a, b) => a.start - b.start);
}

// Longer readings of a path printed with spaces: "docs/my notes.md" after
// the word "docs/my". Longest first.
function alternatives(src, words, index, start, folder) {
  const alts = [];
  let prev = words[index];
  for (let k = 1; k <= 4 && index + k < words.length; k += 1) {
    const w = words[index + k];
    if (w.start !== prev.end + 1 || src[prev.end] !== ' ') break;
    let raw = w.raw;
    let cut = false;
    while (raw && '.,;!?:)]}'.includes(raw[raw.length - 1])) { raw = raw.slice(0, -1); cut = true; }
    if (!raw) break;
    const end = w.start + raw.length;
    if (end - start > MAX_JOINED) break;
    const joined = src.slice(start, end);
    const loc = splitLocation(joined);
    const resolved = resolveTerminalPath(loc.path, folder);
    if (resolved) {
      const alt = { path: resolved, text: joined, start, end };
      if (loc.line !== undefined) alt.line = loc.line;
      if (loc.column !== undefined) alt.column = loc.column;
      alts.push(alt);
    }
    if (cut) break;
    prev = w;
  }
  return alts.reverse();
}

// ---------- what the sidecar's resolver is asked ----------

// The key of a candidate: its file name when printed bare, its path inside
// the working folder when printed relative, else the full path.
const writtenPath = (candidate) => splitLocation(String(candidate.target ?? candidate.text ?? '')).path;

export function resolverKey(candidate, folder) {
  const text = writtenPath(candidate);
  if (!/[/\\]/.test(text)) return baseName(candidate.path);
  const base = String(folder || '').replace(/\\/g, '/').replace(/\/+$/, '');
  if (base && !/^[~/]/.test(text) && candidate.path.startsWith(`${base}/`)) return candidate.path.slice(base.length + 1);
  return candidate.path;
}

export function isBareCandidate(candidate) {
  return !/[/\\]/.test(writtenPath(candidate));
}

const HINT_RE = /^(?:~\/|\.\.?\/|\/)?(?:[\w.@+-]+\/)+[\w.@+-]*$/;

// Folders mentioned in the lines above (nearest first): at most `max`.
export function folderHints(linesAbove, max = 12) {
  const out = [];
  for (const line of linesAbove) {
    for (const m of String(line || '').matchAll(/[^\s"'`<>|()[\]{},;]+/g)) {
      let w = m[0].replace(/[.:]+$/, '');
      if (w.length < 3 || w === '/' || w.startsWith('//')) continue;
      const before = String(line).slice(Math.max(0, m.index - 3), m.index);
      if (w.includes('://') || /:\/?\/?$/.test(before)) continue;
      if (!HINT_RE.test(w) || mediaKindOf(w)) continue;
      const last = w.slice(w.lastIndexOf('/') + 1);
      if (/\.[A-Za-z0-9]{1,12}$/.test(last)) w = w.slice(0, w.lastIndexOf('/') + 1);
      if (!w || w === '/' || out.includes(w)) continue;
      out.push(w);
      if (out.length >= max) return out;
    }
  }
  return out;
}

// The resolution cache: entries live `ttlMs`; beyond `max` entries it is
// emptied before the next one is added.
export function createResolveCache({ ttlMs = 20000, max = 300, now = () => Date.now() } = {}) {
  const map = new Map();
  return {
    key: (cwd, hints, candidates) => `${cwd}\n${hints.join('|')}\n${candidates.join('|')}`,
    get(key) {
      const e = map.get(key);
      if (!e) return null;
      if (now() - e.time > ttlMs) { map.delete(key); return null; }
      return e.found;
    },
    set(key, found) {
      if (map.size >= max) map.clear();
      map.set(key, { time: now(), found });
    },
    get size() { return map.size; },
  };
}

// ---------- web addresses ----------

const BARE_TLDS = 'com|fr|org|net|io|co|de|uk|eu|app|dev|ai|shop|store|es|it|be|nl|ch|ca|gov';
const WEB_RE = new RegExp(
  `https?:\\/\\/[^\\s"'\`<>]+|(?<![\\w.@/:-])(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\\.)+(?:${BARE_TLDS})(?![A-Za-z0-9-]|\\.[A-Za-z0-9])(?:[/?#][^\\s"'\`<>]*)?`,
  'gi',
);
const MEDIA_URL = /\.(?:png|jpe?g|gif|webp|svg|mp4|webm|mov|m4v|mp3|wav|m4a|pdf)(?:$|[?#])/i;
const VIDEO_SITE = /^https?:\/\/(?:(?:www\.|m\.|music\.)?youtube\.com\/(?:watch\?|shorts\/|live\/|embed\/)|youtu\.be\/)/i;

export function isVideoSiteUrl(url) {
  return VIDEO_SITE.test(String(url || ''));
}

function urlHost(url) {
  try { return new URL(url).hostname.toLowerCase(); } catch { return ''; }
}

// Web links on one row of text: [{ url, start, end }] (end exclusive).
// Local addresses, media files and video-site links are left to the media
// link providers.
export function findWebLinks(text) {
  const out = [];
  for (const m of String(text || '').matchAll(WEB_RE)) {
    let s = m[0];
    while (s && /[.,;:!?)\]>"'`]$/.test(s)) s = s.slice(0, -1);
    if (!s) continue;
    const url = HTTP_URL.test(s) ? s : `https://${s}`;
    const host = urlHost(url);
    if (!host || host === 'localhost' || host === '127.0.0.1') continue;
    let pathPart = '';
    try { pathPart = new URL(url).pathname; } catch { continue; }
    if (MEDIA_URL.test(pathPart) || isVideoSiteUrl(url)) continue;
    out.push({ url, start: m.index, end: m.index + s.length });
  }
  return out;
}

// A local web address: host localhost, 127.0.0.1 or ::1. A text beginning
// with one of those (and an optional port) counts with "http://" in front;
// the empty text counts as http://localhost:3000.
export function isLocalhostWebUrl(text) {
  let s = String(text ?? '').trim();
  if (!s) s = 'http://localhost:3000';
  else if (/^(?:localhost|127\.0\.0\.1|\[::1\])(?::\d+)?(?:[/?#]|$)/i.test(s)) s = `http://${s}`;
  const host = urlHost(s);
  return host === 'localhost' || host === '127.0.0.1' || host === '[::1]' || host === '::1';
}

// Chooser titles longer than 46 characters keep their first 22 and last 20.
export function shortTitle(title) {
  const s = String(title ?? '');
  return s.length > 46 ? `${s.slice(0, 22)}…${s.slice(-20)}` : s;
}
