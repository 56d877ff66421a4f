// Link providers of the main terminal: file paths the sidecar confirms,
// web addresses, and OSC 8 hyperlinks; and what a click on each offers.
import { apiFetch, apiResourceUrl } from '../transport/index.js';
import { readTerminalLogicalLine, readTerminalRow, terminalLinkRange, rowsAbove } from './buffer.js';
import {
  findTerminalFileLinks, findWebLinks, resolveTerminalPath, resolverKey, isBareCandidate, folderHints,
  createResolveCache, mediaKindOf, extensionOf, baseName, splitLocation,
} from './find.js';
import {
  linkChooser, urlOptions, urlHint, openPath, revealPath, copyText, showHoverTooltip, hideHoverTooltip,
  showMediaHover, tipContent, runPluginCommand, hasPluginCommand, openPlainViewer,
} from './ui.js';
import { translateOr as tr } from '../core/i18n.js';
import { coreApi } from '../core/globals.js';

const HINT_LINES = 40;
const MAX_HINTS = 12;
const OSC8_HOVER_CHARS = 200;
const win = typeof window !== 'undefined' ? window : globalThis;

// The media views (see media/index.js), once the links have started.
let media = null;
export function setMediaViews(views) { media = views; }
const mediaShown = () => Boolean(media && media.isStarted());

export const previewUrl = (path) => apiResourceUrl(`/api/image-preview?path=${encodeURIComponent(path)}`);
export const localFileUrl = (path) => apiResourceUrl(`/api/localfile?path=${encodeURIComponent(path)}`);

// ---------- resolution ----------

const cache = createResolveCache();

function requestFor({ cwd, hints, candidates }) {
  return cache.key(cwd || '~', hints, candidates);
}

// Asks the sidecar which keys exist: { key: { path, dir } }; {} on failure.
export async function resolveKeys({ cwd, hints, candidates, roots }) {
  const folder = cwd || '~';
  const key = requestFor({ cwd, hints, candidates });
  const hit = cache.get(key);
  if (hit) return hit;
  let found = {};
  try {
    const r = await apiFetch('/api/paths/resolve', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ cwd: folder, hints, candidates, roots }),
    });
    if (!r || !r.ok) return {};
    const body = await r.json();
    found = body && body.found && typeof body.found === 'object' ? body.found : {};
  } catch {
    return {};
  }
  cache.set(key, found);
  return found;
}

// What buffer line `y` (1-based) asks the resolver, or null when it holds
// no candidate.
function prepareLine(term, y, { cwd, roots = [] }) {
  const logical = readTerminalLogicalLine(term, y);
  if (!logical) return null;
  const covers = (c) => {
    const r = terminalLinkRange(logical, c.start, c.end);
    return r && r.start.y <= y && r.end.y >= y ? r : null;
  };
  const cands = findTerminalFileLinks(logical.text, cwd).filter((c) => covers(c) || c.alts.some(covers));
  if (!cands.length) return null;
  const keys = [];
  const keyOf = new Map();
  for (const c of cands) {
    for (const x of [c, ...c.alts]) {
      const k = resolverKey(x, cwd);
      keyOf.set(x, k);
      if (!keys.includes(k)) keys.push(k);
    }
  }
  const hints = cands.some(isBareCandidate) ? folderHints(rowsAbove(term, y, HINT_LINES), MAX_HINTS) : [];
  return { text: logical.text, cands, keyOf, covers, request: { cwd, hints, candidates: keys, roots: roots.filter(Boolean) } };
}

// The links of a prepared line whose keys the resolver found.
function linksFrom(prep, found) {
  const links = [];
  let chosenEnd = -1;
  for (const c of prep.cands) {
    if (c.start < chosenEnd) continue;
    let pick = c.alts.find((a) => found[prep.keyOf.get(a)]);
    if (pick) chosenEnd = pick.end;
    else pick = c;
    const hit = found[prep.keyOf.get(pick)];
    const range = prep.covers(pick);
    if (!hit || !range || typeof hit.path !== 'string') continue;
    const link = { path: hit.path, dir: Boolean(hit.dir), text: pick.text, range, at: pick.start, lineText: prep.text };
    if (pick.line !== undefined) link.line = pick.line;
    if (pick.column !== undefined) link.column = pick.column;
    links.push(link);
  }
  return links;
}

// The links of buffer line `y` (1-based) whose files the sidecar found:
// [{ path, dir, text, line?, column?, range, at, lineText }] (`at`: where
// the text starts in the logical line `lineText`).
export async function fileLinksForLine(term, y, env) {
  const prep = prepareLine(term, y, env);
  if (!prep) return [];
  return linksFrom(prep, await resolveKeys(prep.request));
}

// ---------- actions ----------

// A path with its line and column, as compilers print them.
function withLocation(path, link) {
  if (link.line === undefined) return path;
  return link.column === undefined ? `${path}:${link.line}` : `${path}:${link.line}:${link.column}`;
}

function openInsideOption(link) {
  const kind = mediaKindOf(link.path);
  const ext = extensionOf(link.path);
  return {
    icon: kind === 'image' ? '🖼' : '▤',
    label: tr('links.open_inside', 'Open inside Quenkdesk'),
    run: async () => {
      const name = baseName(link.path);
      if (kind === 'image') {
        if (mediaShown()) return media.openLightbox(previewUrl(link.path), name, link.path);
        return openPlainViewer('image', link.path);
      }
      if (kind === 'pdf' || kind === 'video' || kind === 'audio') {
        if (mediaShown()) return media.openViewer(kind, localFileUrl(link.path), name);
        return openPlainViewer(kind, link.path);
      }
      const sheets = coreApi(win).media;
      if ((ext === 'xlsx' || ext === 'csv') && sheets && typeof sheets.openSpreadsheetFile === 'function') {
        return sheets.openSpreadsheetFile(link.path);
      }
      if ((ext === 'html' || ext === 'htm') && link.line === undefined && hasPluginCommand('live-preview.openFile')) {
        return runPluginCommand('live-preview.openFile', tr('links.no_live_preview', 'Live Preview is not available (Settings → Plugins)'),
          link.path, tr('links.web_preview', 'Web preview: {url}', { url: name }));
      }
      if (typeof win.openFileInEditor !== 'function') throw new Error(tr('links.no_editor', 'Code editor is not ready'));
      return win.openFileInEditor(link.path, link.line || 1, link.column || 1);
    },
  };
}

// The chooser of a file or folder link.
export function fileLinkActions(ev, link) {
  const copy = { icon: '📋', label: tr('links.copy_path', 'Copy path'), run: () => copyText(link.path, tr('links.path_copied', 'Path copied')) };
  if (link.dir) {
    const title = String(link.text || link.path).endsWith('/') ? (link.text || link.path) : `${link.text || link.path}/`;
    return linkChooser(ev, title, [
      { icon: '📁', label: tr('links.open_in_finder', 'Open folder'), run: () => openPath(link.path) },
      copy,
    ]);
  }
  return linkChooser(ev, link.text || baseName(link.path), [
    { icon: '↗', label: tr('links.open_default', 'Open with default app'), run: () => openPath(link.path) },
    openInsideOption(link),
    { icon: '📁', label: tr('links.reveal', 'Show in folder'), run: () => revealPath(link.path) },
    copy,
  ], { alwaysAsk: true });
}

function fileHover(ev, link) {
  const kind = link.dir ? null : mediaKindOf(link.path);
  const name = baseName(link.path);
  const hint = tr('links.hint_file', 'Click for options');
  if (kind === 'image') return showMediaHover(ev, 'image', previewUrl(link.path), name, { hint });
  if (kind === 'video') return showMediaHover(ev, 'video', localFileUrl(link.path), name, { hint });
  return showHoverTooltip(ev, tipContent({
    icon: link.dir ? '📁' : '',
    text: withLocation(link.path, link),
    hint: link.dir ? tr('links.hint_folder', 'Click to open the folder') : hint,
  }));
}

// ---------- providers ----------

const DECORATIONS = { underline: true, pointerCursor: true };
const NOWHERE = { start: { x: 0, y: 0 }, end: { x: 0, y: 0 } };

// The terminal keeps the links of the line under the pointer until the
// pointer leaves that line, even when new output rewrites the line. Each
// reply is remembered with the text it was made from; once that text
// changes, its links are moved nowhere so they can no longer be hovered or
// clicked.
function createStaleGuard(term, readText) {
  const replies = new Set();
  const check = () => {
    for (const r of [...replies]) {
      let now = null;
      try { now = readText(r.y); } catch { now = null; }
      if (now === r.text) continue;
      for (const link of r.links) link.range = NOWHERE;
      replies.delete(r);
    }
  };
  if (typeof term.onWriteParsed === 'function') term.onWriteParsed(check);
  return {
    track(y, text, links) {
      const r = { y, text, links };
      replies.add(r);
      for (const link of links) link.dispose = () => replies.delete(r);
      return links;
    },
    check,
  };
}

// env: { cwd(), roots(), claimed(link) } (claimed: links another provider
// of the terminal shows in its own way, such as media files).
export function createFileLinkProvider(term, env) {
  const guard = createStaleGuard(term, (y) => { const l = readTerminalLogicalLine(term, y); return l ? l.text : null; });
  const ours = (links) => (typeof env.claimed === 'function' ? links.filter((l) => !env.claimed(l)) : links);
  const toLinks = (y, text, found) => { const links = ours(found); return (links.length ? guard.track(y, text, links.map((link) => ({
    range: link.range,
    text: link.text,
    decorations: DECORATIONS,
    activate: (ev) => fileLinkActions(ev, link),
    hover: (ev) => fileHover(ev, link),
    leave: () => hideHoverTooltip(),
  }))) : undefined); };
  return {
    provideLinks(y, callback) {
      let prep = null;
      try { prep = prepareLine(term, y, { cwd: env.cwd(), roots: env.roots() }); } catch { prep = null; }
      if (!prep) { callback(undefined); return; }
      // A fresh answer is given at once, so a quick pointer never meets a
      // reply meant for another line.
      const cached = cache.get(requestFor(prep.request));
      if (cached) { callback(toLinks(y, prep.text, linksFrom(prep, cached))); return; }
      resolveKeys(prep.request).then((found) => {
        // The line changed while the sidecar was asked: its links are stale.
        const now = readTerminalLogicalLine(term, y);
        if (!now || now.text !== prep.text) { callback(undefined); return; }
        callback(toLinks(y, prep.text, linksFrom(prep, found)));
      }, () => callback(undefined));
    },
  };
}

export function createWebLinkProvider(term) {
  const guard = createStaleGuard(term, (y) => { const r = readTerminalRow(term, y); return r ? r.text : null; });
  return {
    provideLinks(y, callback) {
      const row = readTerminalRow(term, y);
      const found = row ? findWebLinks(row.text) : [];
      const links = [];
      for (const l of found) {
        const range = terminalLinkRange(row, l.start, l.end);
        if (!range) continue;
        links.push({
          range,
          text: l.url,
          decorations: DECORATIONS,
          activate: (ev) => linkChooser(ev, l.url, urlOptions(l.url)),
          hover: (ev) => showHoverTooltip(ev, tipContent({ icon: '🌐', text: l.url, hint: urlHint(l.url) })),
          leave: () => hideHoverTooltip(),
        });
      }
      callback(links.length ? guard.track(y, row.text, links) : undefined);
    },
  };
}

// The terminal's handler of OSC 8 hyperlinks.
export function createHyperlinkHandler(env) {
  return {
    allowNonHttpProtocols: true,
    activate(ev, target) {
      const t = String(target || '');
      if (/^https?:\/\//i.test(t)) { linkChooser(ev, t, urlOptions(t)); return; }
      if (!/^file:\/\//i.test(t)) return;
      // A location after the path ("file:///src/app.js:150", "...#L150")
      // stays with the link.
      const loc = splitLocation(t);
      const path = resolveTerminalPath(loc.path, env.cwd());
      if (!path) return;
      resolveKeys({ cwd: env.cwd(), hints: [], candidates: [path], roots: [] }).then((found) => {
        const hit = found[path];
        const link = { path: hit && typeof hit.path === 'string' ? hit.path : path, dir: Boolean(hit && hit.dir) };
        if (loc.line !== undefined) link.line = loc.line;
        if (loc.column !== undefined) link.column = loc.column;
        link.text = withLocation(path, link);
        fileLinkActions(ev, link);
      });
    },
    hover(ev, target) {
      const t = String(target || '');
      const shown = t.length > OSC8_HOVER_CHARS ? t.slice(0, OSC8_HOVER_CHARS) : t;
      let hint = '';
      if (/^file:\/\//i.test(t)) hint = tr('links.hint_file', 'Click for options');
      else if (/^https?:\/\//i.test(t)) hint = urlHint(t);
      showHoverTooltip(ev, tipContent({ icon: '🔗', text: shown, hint }));
    },
    leave() { hideHoverTooltip(); },
  };
}
