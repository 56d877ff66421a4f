// The conversation as keyed entries { key, html }: system notes, and turns
// that open with the user's prompt (or a "!" shell command) and gather the
// agent's replies, tool cards, files changed and media. The html of an
// entry depends only on the messages and the given view state, so an
// unchanged entry gives the same string and keeps its DOM node.
import { escapeHtml, escapeAttr } from '../core/dom.js';
import { renderRich, safeHref } from './rich.js';
import { toolCard, filesChangedCard, filesNamedBy, cardChanges, toolTitle, cardIdOf } from './tools.js';
import { clockTime, extension, fileSize, isMedia, mediaKind, plural, str, workedFor } from './text.js';
import { nameShown, pathShown, showText } from './shown.js';
import { ICONS } from '../core/chat-marks.js';

export const SHELL_OUT_MAX = 4000;
export const GRID_MAX = 120;
export const GALLERY_TILES = 8;
export const TAIL_STEP = 80;
const TURN_SLACK_MS = 20000;

const list = (v) => (Array.isArray(v) ? v : []);
const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
const timeOf = (m) => {
  const t = Date.parse(str(m && m.ts));
  return Number.isFinite(t) ? t : NaN;
};

// An image source the page may load: http(s), the sidecar's own routes or
// an inline picture; anything else is treated as a local path and goes
// through the sidecar's image route. '' when nothing fits.
export function safeImageSrc(src, imageUrl) {
  const s = str(src).trim();
  if (!s) return '';
  if (/^https?:\/\/\S+$/i.test(s) || /^\/api\/\S*$/.test(s) || /^data:image\/[a-z0-9.+-]+[;,]\S*$/i.test(s)) return s;
  if (typeof imageUrl !== 'function') return '';
  let routed = '';
  try { routed = str(imageUrl(s)).trim(); } catch { routed = ''; }
  return /^https?:\/\/\S+$/i.test(routed) || /^\/api\/\S*$/.test(routed) ? routed : '';
}

const call = (fn, ...args) => {
  if (typeof fn !== 'function') return '';
  try { return str(fn(...args)); } catch { return ''; }
};

// ---------- files changed per turn ----------

// Message id -> { files, live } for the assistant messages that end a turn
// with recorded changes.
export function assignTurnChanges(messages, turnChanges) {
  const out = new Map();
  if (!Array.isArray(turnChanges) || !turnChanges.length) return out;
  const users = [];
  messages.forEach((m, i) => { if (m && m.role === 'user') users.push(i); });
  for (const tc of list(turnChanges)) {
    const at = Number(tc && tc.at);
    if (!Number.isFinite(at)) continue;
    const end = Number.isFinite(Number(tc.endedAt)) && tc.endedAt !== null ? Number(tc.endedAt) : Infinity;
    const u = users.findIndex((i) => {
      const t = timeOf(messages[i]);
      return t >= at - TURN_SLACK_MS && t <= end;
    });
    if (u < 0) continue;
    const from = users[u];
    const to = u + 1 < users.length ? users[u + 1] : messages.length;
    let target = -1;
    for (let i = from + 1; i < to; i += 1) if (messages[i] && messages[i].role === 'assistant') target = i;
    if (target < 0) continue;
    const id = str(messages[target].id);
    const prev = out.get(id) || { files: [], live: false, from: [] };
    prev.files = prev.files.concat(list(tc.files).filter((f) => f && typeof f === 'object'));
    prev.live = prev.live || Boolean(tc.live);
    prev.from.push(tc);
    out.set(id, prev);
  }
  return out;
}

// ---------- pieces ----------

function chip(label, cls = '') {
  return `<span class="as-chip${cls ? ` ${cls}` : ''}">${escapeHtml(label)}</span>`;
}

function entryIcon(kind, name) {
  if (kind === 'dir') return '▸';
  if (kind === 'video') return '▶';
  return extension(name).slice(0, 4).toUpperCase();
}

function shellCard(shell, ctx) {
  const s = obj(shell);
  const error = Boolean(s.error);
  const entries = list(s.entries);
  let body;
  if (entries.length) {
    const cells = entries.slice(0, GRID_MAX).map((raw) => {
      const e = obj(raw);
      const kind = str(e.kind);
      const name = str(e.name) || nameShown(e.path, ctx.showPath);
      const thumb = kind === 'image' ? safeImageSrc(call(ctx.imageUrl, str(e.path)), null) : '';
      const face = thumb ? `<img class="as-ent-thumb" src="${escapeAttr(thumb)}" alt="" loading="lazy" data-drop="1">`
        : `<span class="as-ent-icon">${escapeHtml(entryIcon(kind, name))}</span>`;
      const size = kind === 'dir' ? '' : fileSize(e.size);
      return `<button type="button" class="as-ent as-ent-${escapeAttr(kind.replace(/[^a-z]/gi, '') || 'file')}" data-act="entry" data-kind="${escapeAttr(kind)}" data-path="${escapeAttr(str(e.path))}">`
        + `${face}<span class="as-ent-name">${escapeHtml(name)}${kind === 'dir' ? '/' : ''}</span>`
        + `${size ? `<span class="as-ent-size">${escapeHtml(size)}</span>` : ''}</button>`;
    }).join('');
    const more = entries.length > GRID_MAX ? `<div class="as-ent-more">+${entries.length - GRID_MAX} more</div>` : '';
    body = `<div class="as-grid">${cells}</div>${more}`;
  } else if (s.out === null || s.out === undefined) {
    body = '<pre class="as-out as-waiting">running…</pre>';
  } else {
    const out = str(s.out);
    const cut = out.length > SHELL_OUT_MAX ? `${out.slice(0, SHELL_OUT_MAX)}\n…` : out;
    body = `<pre class="as-out${error ? ' as-err' : ''}">${escapeHtml(cut)}</pre>`;
  }
  return `<div class="as-shell${error ? ' as-error' : ''}"><div class="as-shell-cmd">${ICONS.shell}<span>$ ${escapeHtml(str(s.cmd))}</span></div>${body}</div>`;
}

function userPart(m, ctx) {
  const blocks = list(m.blocks);
  const texts = [];
  const numbers = [];
  const extras = [];
  let bareImages = 0;
  for (const raw of blocks) {
    const b = obj(raw);
    if (b.type === 'text') texts.push(str(b.text));
    else if (b.type === 'command') extras.push(chip(str(b.text), 'as-cmd-chip'));
    else if (b.type === 'image') {
      const src = b.src ? safeImageSrc(b.src, ctx.imageUrl) : b.path ? safeImageSrc(call(ctx.imageUrl, str(b.path)), null) : '';
      if (src) extras.push(`<img class="as-pimg" src="${escapeAttr(src)}" alt="Image" data-drop="1" data-act="image" data-src="${escapeAttr(src)}" data-path="${escapeAttr(str(b.path))}">`);
      else bareImages += 1;
    }
  }
  let prompt = texts.join('\n').replace(/\[Image #(\d+)\]/g, (_, n) => {
    if (!numbers.includes(n)) numbers.push(n);
    return '';
  }).replace(/[ \t]{2,}/g, ' ').trim();
  prompt = prompt.replace(/[ \t]+\n/g, '\n');
  const pics = numbers.map((n) => {
    const src = typeof ctx.agentImageUrl === 'function' ? safeImageSrc(call(ctx.agentImageUrl, Number(n)), null) : '';
    const label = `Image #${n}`;
    return src ? `<img class="as-pimg" src="${escapeAttr(src)}" alt="${escapeAttr(label)}" title="${escapeAttr(label)}" data-drop="1" data-act="image" data-src="${escapeAttr(src)}">`
      : chip(label, 'as-img-chip');
  });
  for (let i = numbers.length; i < bareImages; i += 1) pics.push(chip('Image', 'as-img-chip'));
  const label = m.queued && m.pending ? 'queued' : m.queued ? 'sent while working' : '';
  const time = clockTime(m.ts);
  const head = `<div class="as-prompt-head">${time ? `<span class="as-time">${escapeHtml(time)}</span>` : ''}${label ? `<span class="as-label">${label}</span>` : ''}</div>`;
  const media = pics.length || extras.length ? `<div class="as-prompt-media">${pics.join('')}${extras.join('')}</div>` : '';
  return `<div class="as-user" data-mid="${escapeAttr(str(m.id))}">${head}${prompt ? `<div class="as-prompt">${escapeHtml(prompt)}</div>` : ''}${media}</div>`;
}

const LOCAL_URL = /https?:\/\/(?:localhost|127\.0\.0\.1|0\.0\.0\.0)(?::\d{1,5})?(?:[/?#][^\s<>"'`)\]]*)?/gi;

function previewsOf(m, made, show) {
  const cards = [];
  const seen = new Set();
  for (const raw of list(m.blocks)) {
    const b = obj(raw);
    if (b.type !== 'text') continue;
    for (const hit of str(b.text).matchAll(LOCAL_URL)) {
      const url = hit[0].replace(/[.,;:]+$/, '');
      if (seen.has(url) || !safeHref(url)) continue;
      seen.add(url);
      cards.push(`<div class="as-preview">${ICONS.globe}<span class="as-preview-title">Running locally</span>`
        + `<span class="as-preview-what">${escapeHtml(url)}</span><button type="button" class="as-btn" data-act="preview" data-url="${escapeAttr(url)}">Open preview</button></div>`);
    }
  }
  for (const f of made) {
    if (seen.has(f)) continue;
    seen.add(f);
    cards.push(`<div class="as-preview">${ICONS.page}<span class="as-preview-title">Page ready to preview</span>`
      + `<span class="as-preview-what">${escapeHtml(pathShown(f, show))}</span><button type="button" class="as-btn" data-act="preview" data-file="${escapeAttr(f)}">Open preview</button></div>`);
  }
  return cards.join('');
}

// The media items of an assistant message, without duplicates: { kind,
// path, url, name } where name is what is shown (a file's base name through
// showPath).
export function galleryItems(m, { changes, turnFiles = [], imageUrl, fileUrl, toolImageUrl, showPath } = {}) {
  const items = [];
  const seen = new Set();
  const html = [];
  const addFile = (file, kindHint) => {
    const path = str(file);
    if (!path || seen.has(path)) return;
    const kind = kindHint === 'video' ? 'video' : mediaKind(path);
    if (!kind) return;
    seen.add(path);
    const url = kind === 'video' ? safeImageSrc(call(fileUrl, path), null) : safeImageSrc(call(imageUrl, path), null);
    if (url) items.push({ kind, path, url, name: nameShown(path, showPath) });
  };
  for (const raw of list(m.made)) {
    const f = obj(raw);
    if (f.kind === 'html' || /\.html?$/i.test(str(f.file))) {
      if (f.file && !html.includes(str(f.file))) html.push(str(f.file));
    } else addFile(f.file, f.kind === 'video' ? 'video' : '');
  }
  const tools = list(m.blocks).map(obj).filter((b) => b.type === 'tool');
  for (const b of tools) {
    const own = b.id && changes && Object.prototype.hasOwnProperty.call(changes, b.id) ? list(changes[b.id]) : [];
    for (const c of own.concat(list(b.files))) if (c && c.kind !== 'delete' && isMedia(c.file)) addFile(c.file);
  }
  for (const c of turnFiles) if (c && c.kind !== 'delete' && isMedia(c.file)) addFile(c.file);
  for (const b of tools) {
    const n = Math.min(Number(b.images) || 0, 50);
    for (let i = 0; i < n; i += 1) {
      const url = safeImageSrc(call(toolImageUrl, str(b.id), i), null);
      const key = `shot:${str(b.id)}:${i}`;
      if (!url || seen.has(key)) continue;
      seen.add(key);
      items.push({ kind: 'image', path: '', url, name: `${str(b.name)} ${i + 1}.png` });
    }
  }
  return { items, html };
}

export function hiddenMediaText(items) {
  const images = items.filter((i) => i.kind === 'image').length;
  const videos = items.length - images;
  const parts = [];
  if (images) parts.push(plural(images, 'image'));
  if (videos) parts.push(plural(videos, 'video'));
  return `${parts.join(' · ')} — show`;
}

function mediaAttrs(it) {
  return `data-act="media" data-kind="${it.kind}" data-src="${escapeAttr(it.url)}" data-path="${escapeAttr(it.path)}"`;
}

function gallery(m, items, ctx) {
  if (!items.length) return '';
  const id = str(m.id);
  if (!ctx.media && !(ctx.revealed && ctx.revealed.has(id))) {
    return `<div class="as-gallery as-hidden-media"><button type="button" class="as-media-chip" data-act="reveal" data-mid="${escapeAttr(id)}">${ICONS.image}${escapeHtml(hiddenMediaText(items))}</button></div>`;
  }
  if (items.length === 1) {
    const it = items[0];
    const big = it.kind === 'video'
      ? `<video class="as-media-big" controls preload="metadata" src="${escapeAttr(it.url)}" title="${escapeAttr(it.name)}"></video>`
      : `<img class="as-media-big" src="${escapeAttr(it.url)}" alt="${escapeAttr(it.name)}" title="${escapeAttr(it.name)}" loading="lazy" data-drop="1" ${mediaAttrs(it)}>`;
    return `<div class="as-gallery as-one">${big}</div>`;
  }
  const all = Boolean(ctx.expanded && ctx.expanded.has(id));
  const shown = all ? items : items.slice(0, GALLERY_TILES);
  const tiles = shown.map((it) => `<button type="button" class="as-tile as-tile-${it.kind}" title="${escapeAttr(it.name)}" ${mediaAttrs(it)}>`
    + (it.kind === 'video' ? `<span class="as-tile-face">${ICONS.play}<span>${escapeHtml(it.name)}</span></span>`
      : `<img src="${escapeAttr(it.url)}" alt="${escapeAttr(it.name)}" loading="lazy" data-drop="1">`)
    + '</button>').join('');
  let more = '';
  if (items.length > GALLERY_TILES) {
    more = all ? `<button type="button" class="as-tile-more" data-act="gallery-less" data-mid="${escapeAttr(id)}">Show less</button>`
      : `<button type="button" class="as-tile-more" data-act="gallery-more" data-mid="${escapeAttr(id)}">+${items.length - GALLERY_TILES} more</button>`;
  }
  return `<div class="as-gallery as-tiles">${tiles}${more}</div>`;
}

function assistantPart(m, ctx, turnChange, waiting) {
  const parts = [];
  let rail = [];
  const flush = () => {
    if (rail.length) parts.push(`<div class="as-rail">${rail.join('')}</div>`);
    rail = [];
  };
  const blocks = list(m.blocks).map(obj);
  const named = new Set();
  for (const b of blocks) {
    if (b.type === 'tool') {
      const card = toolCard(b, ctx);
      if (card.waiting) waiting.push(card.toolId);
      rail.push(card.html);
      for (const n of filesNamedBy(b)) named.add(n);
      for (const c of cardChanges(b, ctx.changes)) named.add(str(c.file));
      continue;
    }
    flush();
    if (b.type === 'text') {
      const muted = b.phase === 'commentary';
      parts.push(`<div class="as-text${muted ? ' as-muted' : ''}">${renderRich(str(b.text))}</div>`);
    } else if (b.type === 'plan') {
      parts.push(`<div class="as-card as-plan open"><div class="as-card-head">${ICONS.plan}<span class="as-verb">Proposed plan</span></div>`
        + `<div class="as-card-body as-text">${renderRich(str(b.text))}</div></div>`);
    } else if (b.type === 'command') {
      parts.push(chip(str(b.text), 'as-cmd-chip'));
    }
  }
  flush();
  if (m.durationMs !== undefined && m.durationMs !== null && Number.isFinite(Number(m.durationMs))) {
    parts.push(`<div class="as-worked">${ICONS.clock}${escapeHtml(workedFor(m.durationMs))}</div>`);
  }
  const turnFiles = turnChange ? turnChange.files : [];
  // A tool's input comes masked as it is shown, the files recorded with
  // their real names: a file counts as named in either form.
  const namedAs = (file) => named.has(file) || [...named].some((n) => n && (n.endsWith(`/${file}`) || file.endsWith(`/${n}`)));
  const named2 = (f) => {
    const file = str(f.file);
    if (namedAs(file)) return true;
    const shown = showText(ctx.showPath, file);
    return shown !== file && shown !== '' && namedAs(shown);
  };
  const changed = turnFiles.filter((f) => !isMedia(f.file) && !named2(f));
  if (changed.length) parts.push(filesChangedCard(str(m.id), changed, { live: turnChange.live, closed: ctx.closed, show: ctx.showPath }));
  const { items, html } = galleryItems(m, { ...ctx, turnFiles });
  parts.push(gallery(m, items, ctx));
  parts.push(previewsOf(m, html, ctx.showPath));
  return `<div class="as-reply" data-mid="${escapeAttr(str(m.id))}">${parts.join('')}</div>`;
}

function systemEntry(m) {
  const blocks = list(m.blocks).map(obj);
  const id = str(m.id);
  if (m.recap) {
    const body = blocks.map((b) => str(b.text)).filter(Boolean).join(' ');
    return `<div class="as-sys as-recap" data-mid="${escapeAttr(id)}"><span class="as-recap-title">While you were away</span> ${escapeHtml(body)}</div>`;
  }
  const body = blocks.map((b) => str(b.text)).filter(Boolean).join('\n');
  return `<div class="as-sys${m.error ? ' as-error' : ''}" data-mid="${escapeAttr(id)}">${escapeHtml(body)}</div>`;
}

// ---------- memo ----------

const ids = new WeakMap();
let nextId = 1;
function objId(o) {
  if (!o || typeof o !== 'object') return '-';
  let id = ids.get(o);
  if (!id) { id = nextId; nextId += 1; ids.set(o, id); }
  return id;
}

// What an assistant message's markup depends on besides the message.
function replySignature(m, ctx, turnChange) {
  const id = str(m.id);
  let sig = `${ctx.media ? 1 : 0}${ctx.revealed && ctx.revealed.has(id) ? 1 : 0}${ctx.expanded && ctx.expanded.has(id) ? 1 : 0}`;
  sig += `|${turnChange ? turnChange.from.map(objId).join(',') : ''}|${ctx.closed && ctx.closed.has(`files:${id}`) ? 1 : 0}`;
  for (const b of list(m.blocks)) {
    if (!b || b.type !== 'tool') continue;
    const card = cardIdOf(b, toolTitle(b));
    const tid = b.id ? str(b.id) : '';
    const ch = tid && ctx.changes && Object.prototype.hasOwnProperty.call(ctx.changes, tid) ? objId(ctx.changes[tid]) : '';
    sig += `|${ctx.opened && ctx.opened.has(card) ? 1 : 0}${ctx.closed && ctx.closed.has(card) ? 1 : 0}${tid && ctx.fetched && ctx.fetched.has(tid) ? 1 : 0}${tid && tid === ctx.askId ? 1 : 0}${ch}`;
  }
  return sig;
}

// The markup of one message from the memo when neither the message nor
// what it depends on changed. `epoch` moves whenever the view's state
// moves; within one epoch the signature need not be computed again.
function memoized(ctx, m, signature, make) {
  const { memo, epoch } = ctx;
  if (!memo) return make();
  const hit = memo.get(m);
  if (hit && epoch !== undefined && hit.epoch === epoch) return hit;
  const sig = signature();
  if (hit && hit.sig === sig) {
    hit.epoch = epoch;
    return hit;
  }
  const value = { ...make(), sig, epoch };
  memo.set(m, value);
  return value;
}

// The reply the agent is still writing (read off its screen): drawn after
// the conversation as rich text, marked as under way.
export function streamingEntry(text) {
  return {
    key: 'streaming',
    html: `<div class="as-turn as-streaming"><div class="as-reply"><div class="as-text">${renderRich(str(text))}</div>`
      + '<div class="as-streaming-mark" aria-label="writing">●</div></div></div>',
    waiting: [],
  };
}

// Takes the entries of the previous build that still stand (see
// buildEntries) into `entries` and their waiting tools into `waiting`;
// returns the index of the first message left to build.
function keepPrevious(msgs, ctx, entries, waiting) {
  let from = 0;
  const prev = ctx.previous;
  if (prev && ctx.epoch !== undefined && prev.epoch === ctx.epoch && Array.isArray(prev.msgs)) {
    let same = 0;
    const n = Math.min(prev.msgs.length, msgs.length);
    while (same < n && prev.msgs[same] === msgs[same]) same += 1;
    const next = msgs[same];
    const closes = !next || next.role === 'user' || next.role === 'system';
    for (const e of prev.entries) {
      if (e.key === 'earlier') continue;
      if (!(e.to < same || (e.to === same && (closes || e.key.startsWith('s:'))))) break;
      entries.push(e);
      for (const id of e.waiting) waiting.push(id);
      from = e.to;
    }
  }
  return from;
}

// A turn's markup, the earlier one while its parts are the same.
function turnHtml(turn, ctx) {
  const old = ctx.turnMemo && ctx.turnMemo.get(turn.key);
  let html;
  if (old && old.cwd === turn.cwd && old.parts.length === turn.parts.length && old.parts.every((p, i) => p === turn.parts[i])) {
    ({ html } = old);
  } else {
    const cwd = turn.cwd ? ` data-cwd="${escapeAttr(turn.cwd)}"` : '';
    html = `<div class="as-turn"${cwd}>${turn.parts.join('')}</div>`;
  }
  if (ctx.turnMemo) ctx.turnMemo.set(turn.key, { cwd: turn.cwd, parts: turn.parts, html });
  return html;
}

// messages -> { entries: [{ key, html, cwd, from, to, waiting }], waiting:
// [tool ids], msgs, epoch } (pass the result back as ctx.previous).
// ctx: total, tail, changes (bridge changes), askId (the call waiting for
// approval), turnChanges, media, revealed,
// expanded, opened, closed, fetched, imageUrl, fileUrl, agentImageUrl,
// toolImageUrl, showPath (what a real path is shown through); memo
// (WeakMap) and turnMemo (Map) keep earlier markup of unchanged messages
// and turns, and epoch names the state they were made in (change it
// whenever anything above but the messages changes).
export function buildEntries(messages, ctx = {}) {
  const msgs = list(messages).filter((m) => m && typeof m === 'object');
  const entries = [];
  const waiting = [];
  const total = Number(ctx.total) || msgs.length;
  const tail = Number(ctx.tail) || 40;
  if (total > tail) {
    entries.push({ key: 'earlier', html: `<div class="as-earlier"><button type="button" class="as-btn" data-act="earlier">Show earlier messages (${total - tail} more)</button></div>` });
  }
  // Entries of the previous build made only of messages that are still the
  // same objects, in the same places, in the same state, are taken as they
  // are: an appended message costs its own turn, not the conversation.
  const from = keepPrevious(msgs, ctx, entries, waiting);
  const turnFiles = assignTurnChanges(msgs, ctx.turnChanges);
  let turn = null;
  const close = (end) => {
    if (!turn) return;
    const html = turnHtml(turn, ctx);
    entries.push({ key: turn.key, cwd: turn.cwd, html, from: turn.from, to: end, waiting: turn.waiting });
    turn = null;
  };
  const open = (m, i) => { turn = { key: `t:${str(m.id)}`, cwd: '', parts: [], from: i, waiting: [] }; };
  for (let i = from; i < msgs.length; i += 1) {
    const m = msgs[i];
    if (m.role === 'system') {
      close(i);
      const part = memoized(ctx, m, () => '', () => ({ html: systemEntry(m) }));
      entries.push({ key: `s:${str(m.id)}`, html: part.html, from: i, to: i + 1, waiting: [] });
      continue;
    }
    if (m.role === 'user') {
      close(i);
      open(m, i);
      const part = memoized(ctx, m, () => '', () => ({
        html: m.shell ? `<div class="as-user as-user-shell" data-mid="${escapeAttr(str(m.id))}">${shellCard(m.shell, ctx)}</div>` : userPart(m, ctx),
      }));
      turn.parts.push(part.html);
    } else if (m.role === 'assistant') {
      if (!turn) open(m, i);
      const tc = turnFiles.get(str(m.id));
      const part = memoized(ctx, m, () => replySignature(m, ctx, tc), () => {
        const w = [];
        return { html: assistantPart(m, { ...ctx, changes: obj(ctx.changes) }, tc, w), waiting: w };
      });
      turn.parts.push(part.html);
      for (const id of part.waiting || []) {
        waiting.push(id);
        turn.waiting.push(id);
      }
    } else continue;
    if (!turn.cwd && typeof m.cwd === 'string' && m.cwd) turn.cwd = m.cwd;
  }
  close(msgs.length);
  if (ctx.turnMemo && ctx.turnMemo.size > entries.length) {
    const keys = new Set(entries.map((e) => e.key));
    for (const k of [...ctx.turnMemo.keys()]) if (!keys.has(k)) ctx.turnMemo.delete(k);
  }
  return { entries, waiting, msgs, epoch: ctx.epoch };
}
