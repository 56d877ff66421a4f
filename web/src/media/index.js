// Media of the session: the display mode (links only, ask, inline), the
// media panel and its cards, the tray over the terminal, the viewers, the
// terminal's media links, the screen scan and the table badges. Started
// once by the boot step with its services in `deps`.
import { el } from '../core/dom.js';
import { installStyleSheet } from '../core/dom.js';
import mediaCss from '../../styles/media.css';
import { initialMediaDisplayMode, legacyValueOf, MODE_KEY, LEGACY_MODE_KEY, MEDIA_MODES } from './policy.js';
import { createViewers } from './viewers.js';
import { createMediaPanel } from './panel.js';
import { createMediaDetection } from './tray.js';
import { createMediaScanner } from './scan.js';
import { createMediaLinkProviders } from './providers.js';
import { videoSiteThumbnail } from './detect.js';
import { previewUrlOf, rawUrlOf } from './paths.js';
import { createLocalMediaLinks, localLinkKind } from './local-links.js';

const MENU_CHOICES = [
  ['off', 'media.menu_off', 'Links only — no automatic previews'],
  ['ask', 'media.menu_ask', 'Ask when media is detected'],
  ['inline', 'media.menu_inline', 'Inline previews'],
];

// deps: { win, tr, toast, apiFetch, apiResourceUrl, isDesktop(), native(cmd, args),
//         terminal() (the main xterm), links (terminal links API), activeTab(), cwdOf(tab),
//         onServerMessage(type, fn), interval(fn, ms, opts), refit(), janitor(),
//         agentViewOpen(), swarmTile(tab), sendInput(tab, text), focusTerminal(),
//         pluginCommand(id) -> fn|null, readRow, readLogicalLine, range, publish(record), core,
//         openLog({ title, filepath, url }) (the log viewer) }
// The media views as other features use them, handed to them by the boot
// step; each does nothing (and answers null) until startMedia has run:
//   addImage(record)  addMedia(record)   a card in the media panel
//   openLightbox(url, name, path)        openViewer(kind, src, title)
let started = null;
export const mediaService = Object.freeze({
  addImage: (rec) => (started ? started.addImageCard(rec) : null),
  addMedia: (rec) => (started ? started.addMediaCard(rec) : null),
  openLightbox: (url, name, path) => (started ? started.openLightbox(url, name, path) : null),
  openViewer: (kind, src, title) => (started ? started.openMediaViewer(kind, src, title) : null),
  isStarted: () => started !== null,
});

export function startMedia(deps) {
  const { win, tr, toast } = deps;
  const doc = win.document;
  installStyleSheet('quenk-media-css', mediaCss);

  const storage = (() => { try { return win.localStorage; } catch { return null; } })();
  const read = (k) => { try { return storage ? storage.getItem(k) : null; } catch { return null; } };
  let mode = initialMediaDisplayMode(read(MODE_KEY), read(LEGACY_MODE_KEY));
  let overlays = true;
  let lastActive = deps.activeTab();

  const fileInfo = async (path) => {
    try {
      const r = await deps.apiFetch(`/api/file-info?path=${encodeURIComponent(path)}`);
      if (!r || !r.ok) return null;
      return await r.json();
    } catch {
      return null;
    }
  };

  const viewers = createViewers({
    doc, win, tr, toast, apiFetch: deps.apiFetch, apiResourceUrl: deps.apiResourceUrl, native: deps.native, isDesktop: deps.isDesktop,
  });

  const panel = createMediaPanel({
    doc, win, tr, toast, viewers, fileInfo,
    apiFetch: deps.apiFetch, apiResourceUrl: deps.apiResourceUrl, isDesktop: deps.isDesktop,
    copyText: (text, label) => deps.links.copyText(text, label),
    typeIntoActiveTab: (text) => { const tab = deps.activeTab(); if (tab) deps.sendInput(tab, text); deps.focusTerminal(); },
    janitor: deps.janitor, refit: deps.refit, mode: () => mode,
    onModeSelect: (m) => setMediaDisplayMode(m),
    onClear: () => {},
    pluginCommand: deps.pluginCommand,
    openLog: deps.openLog,
  });

  const detection = createMediaDetection({
    doc, win, tr, toast, viewers, fileInfo, apiResourceUrl: deps.apiResourceUrl,
    mode: () => mode,
    setMode: (m) => setMediaDisplayMode(m),
    activeTab: () => deps.activeTab(),
    agentViewShows: (tab) => Boolean(deps.agentViewOpen() && tab === deps.activeTab()),
    openPanel: () => panel.toggle(true),
    fileActions: (ev, path) => deps.links.fileLinkActions(ev, { path, dir: false, text: path }),
  });

  // A picture becomes an image card, other kinds a media card; then the
  // tray hears of it.
  function noteMedia(item) {
    if (mode === 'off' || !item) return;
    if (item.mediaType === 'image') {
      panel.addImageCard({ url: item.src, filename: item.fileName, filepath: item.filePath || item.src, size: item.size || 0 });
    } else if (item.mediaType !== 'youtube') {
      panel.addMediaCard({ type: item.mediaType, src: item.filePath ? rawUrlOf(item.filePath, deps.apiResourceUrl) : item.src, title: item.fileName, filepath: item.filePath });
    }
    detection.noteMediaDetected(item);
  }

  function noteVideoSite(id, url, tab, { force = false } = {}) {
    if (mode === 'off' && !force) return;
    panel.addMediaCard({ type: 'youtube', src: url, id, title: tr('media.video_site_title', 'YouTube · {id}', { id }) });
    if (mode === 'off') return;
    detection.noteMediaDetected({ src: url, mediaType: 'youtube', fileName: 'YouTube', thumbnail: videoSiteThumbnail(id), videoId: id, sessionId: tab || undefined });
  }

  const scanner = createMediaScanner({
    doc, tr,
    term: deps.terminal,
    readLogicalLine: deps.readLogicalLine,
    findFileLinks: (text, cwd) => deps.links.findTerminalFileLinks(text, cwd),
    resolvePath: (text, cwd) => deps.links.resolveTerminalPath(text, cwd),
    activeTab: () => deps.activeTab(),
    cwdOf: (tab) => deps.cwdOf(tab),
    mode: () => mode,
    replaying: () => false,
    fileInfo,
    note: noteMedia,
    noteVideoSite,
    addImageCard: (rec) => panel.addImageCard(rec),
    apiResourceUrl: deps.apiResourceUrl,
    overlays: () => overlays,
    openTable: (t) => viewers.openSpreadsheet({ title: tr('media.sheet_table', 'Table'), header: t.header, rows: t.rows }),
    swarmTile: deps.swarmTile,
    openPicture: (p) => viewers.openLightbox(previewUrlOf(p, deps.apiResourceUrl), p.slice(p.lastIndexOf('/') + 1), p),
  });

  function checkActiveTab() {
    const now = deps.activeTab();
    if (now === lastActive) return;
    lastActive = now;
    resetMediaTray();
  }

  function resetMediaTray() {
    detection.resetMediaTray();
    scanner.closeWindow();
  }

  // ---------- display mode ----------

  function setMediaDisplayMode(next) {
    mode = MEDIA_MODES.includes(next) ? next : 'off';
    try {
      storage.setItem(MODE_KEY, mode);
      storage.setItem(LEGACY_MODE_KEY, legacyValueOf(mode));
    } catch { /* not kept */ }
    detection.setMode(mode);
    if (mode === 'off') scanner.closeWindow();
    scanner.removeSwarmStrips();
    const btn = doc.getElementById('btn-inline-media');
    if (btn) {
      btn.classList.toggle('active', mode === 'inline');
      btn.setAttribute('aria-pressed', mode === 'inline' ? 'true' : 'false');
    }
    panel.syncMode(mode);
    return mode;
  }

  function toggleOverlays(on) {
    overlays = typeof on === 'boolean' ? on : !overlays;
    if (!overlays) scanner.removeBadges();
    else scanner.placeBadges();
    const btn = doc.getElementById('btn-toggle-overlays');
    if (btn) btn.classList.toggle('active', overlays);
    return overlays;
  }

  // ---------- menu ----------

  const modeMenu = (anchor) => showModeMenu({ doc, tr, anchor, mode: () => mode, setMode: setMediaDisplayMode, openPanel: () => panel.toggle(true) });

  function wireMenu() {
    const panelBtn = doc.getElementById('btn-toggle-panel');
    if (panelBtn) panelBtn.addEventListener('click', () => panel.toggle());
    const modeBtn = doc.getElementById('btn-inline-media');
    if (modeBtn) modeBtn.addEventListener('click', (e) => { e.stopPropagation(); modeMenu(doc.getElementById('btn-tb-overflow') || modeBtn); });
    const overlaysBtn = doc.getElementById('btn-toggle-overlays');
    if (overlaysBtn) {
      overlaysBtn.classList.add('active');
      overlaysBtn.addEventListener('click', () => toggleOverlays());
    }
  }

  // ---------- terminal ----------

  function wireTerminal() {
    const term = deps.terminal();
    if (!term) return;
    for (const p of createMediaLinkProviders(term, {
      links: deps.links, tr, toast, viewers,
      readRow: deps.readRow, readLogicalLine: deps.readLogicalLine, range: deps.range,
      mode: () => mode,
      seen: (src) => panel.seen.has(src),
      noteVideoSite: (id, url, tab, opts) => noteVideoSite(id, url, tab, opts),
      noteWebMedia: (url, kind) => noteMedia({ src: url, mediaType: kind, fileName: url.split(/[?#]/)[0].split('/').pop() }),
      agentImageUrl: (n) => deps.apiResourceUrl(`/api/sessions/${encodeURIComponent(deps.activeTab() || '')}/agent-image/${n}`),
      pluginCommand: deps.pluginCommand,
    })) term.registerLinkProvider(p);
    term.registerLinkProvider(createLocalMediaLinks(term, localLinkDeps(deps, {
      tr, viewers, panel, fileInfo, scanner, noteMedia, openInEditor: (p, line) => openInEditor(p, line), mode: () => mode,
    })));
    deps.links.claimFileLinks((link) => Boolean(localLinkKind(link)));
    term.onWriteParsed(() => { scanner.afterWrite(); scanner.scheduleTables(); });
    term.onRender(() => scanner.afterRender());
  }

  deps.onServerMessage('output', (msg) => {
    if (mode === 'off' || !msg) return;
    checkActiveTab();
    if (msg.sessionId === lastActive) scanner.openWindow();
  });
  deps.interval(() => { checkActiveTab(); scanner.scanScreenForMedia(); }, 2000, { name: 'media-scan', lite: 4000 });
  win.addEventListener('quenk:table-overlays', (e) => toggleOverlays(Boolean(e.detail && e.detail.on)));

  const openInEditor = (path, line, column, editor) => openPathInEditor(deps, path, line, column, editor);

  wireMenu();
  wireTerminal();
  panel.build();
  panel.refreshCount();
  setMediaDisplayMode(mode);

  const api = {
    addImageCard: (rec) => panel.addImageCard(rec),
    addMediaCard: (rec) => panel.addMediaCard(rec),
    openLightbox: (url, name, path) => viewers.openLightbox(url, name, path),
    openMediaViewer: (kind, src, title) => viewers.openMediaViewer(kind, src, title),
    toggleMediaPanel: (on) => panel.toggle(on),
    setMediaDisplayMode,
    mediaDisplayOn: () => mode !== 'off',
    resetMediaTray,
    noteMediaDetected: (item) => detection.noteMediaDetected(item),
    copyImageToClipboard: (url, path) => viewers.copyImageToClipboard(url, path),
    scanScreenForMedia: () => scanner.scanScreenForMedia(),
    detectImagePath: (tab, path) => scanner.detectImagePath(tab, path),
    toggleOverlays,
    openInEditor,
  };
  started = api;
  deps.publish(api);
  deps.core.media = {
    ...api,
    noteMedia,
    openSpreadsheet: viewers.openSpreadsheet,
    openSpreadsheetFile: viewers.openSpreadsheetFile,
    mode: () => mode,
    trayItems: () => detection.tray.all(),
    openTrayEntry: (key) => detection.openEntry(key),
    openScanWindow: () => scanner.openWindow(),
    localFileUrl: (p) => rawUrlOf(p, deps.apiResourceUrl),
  };
  return api;
}

// What the local media links need from the media feature.
function localLinkDeps(deps, { tr, viewers, panel, fileInfo, scanner, noteMedia, openInEditor, mode }) {
  return {
    links: deps.links, tr, viewers, mode,
    seen: (src) => panel.seen.has(src),
    activeTab: () => deps.activeTab(),
    cwd: () => deps.cwdOf(deps.activeTab()),
    previewUrl: (p) => previewUrlOf(p, deps.apiResourceUrl),
    rawUrl: (p) => rawUrlOf(p, deps.apiResourceUrl),
    fileExists: async (p) => {
      const info = await fileInfo(p);
      if (!info) return null;
      return info.ok ? true : (info.error === 'not found' ? false : null);
    },
    detectImagePath: (tab, p) => scanner.detectImagePath(tab, p),
    noteLocalMedia: (item) => noteMedia(item),
    openInEditor,
    pluginCommand: deps.pluginCommand,
    readLogicalLine: deps.readLogicalLine,
  };
}

// The "Inline media" menu: the three modes and the panel.
function showModeMenu({ doc, tr, anchor, mode, setMode, openPanel }) {
  for (const old of doc.querySelectorAll('.media-mode-menu')) old.remove();
  const close = () => { menu.remove(); doc.removeEventListener('pointerdown', outside, true); };
  const outside = (e) => { if (!menu.contains(e.target)) close(); };
  const item = (text, active, fn) => el('button', {
    type: 'button', class: ['media-mode-item', active ? 'active' : ''], role: 'menuitemradio', text,
    attrs: { 'aria-checked': active ? 'true' : 'false' }, on: { click: () => { close(); fn(); } },
  });
  const menu = el('div', { class: 'media-mode-menu', role: 'menu' }, [
    ...MENU_CHOICES.map(([m, key, english]) => item(tr(key, english), m === mode(), () => setMode(m))),
    item(tr('media.menu_panel', 'Open Media panel'), false, () => openPanel()),
  ]);
  const r = anchor.getBoundingClientRect();
  menu.style.top = `${Math.round(r.bottom + 4)}px`;
  menu.style.left = `${Math.round(Math.max(8, r.left - 120))}px`;
  doc.body.appendChild(menu);
  setTimeout(() => doc.addEventListener('pointerdown', outside, true), 0);
}

// Opens a file in the outside editor through the sidecar; on the desktop
// falls back to revealing or opening it.
async function openPathInEditor(deps, path, line, column, editor) {
const { tr, toast } = deps;
  const p = deps.links.resolveTerminalPath(path, deps.cwdOf(deps.activeTab()));
  if (!p) return null;
  const body = { path: p };
  if (line) body.line = line;
  if (column) body.column = column;
  if (editor) body.editor = editor;
  let message;
  try {
    const r = await deps.apiFetch('/api/open-in-editor', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    const answer = r ? await r.json().catch(() => ({})) : {};
    if (r && answer.ok) return answer;
    message = answer.error || `open failed (${r ? r.status : 0})`;
  } catch (err) {
    message = err && err.message ? err.message : String(err);
  }
  if (deps.isDesktop()) {
    for (const cmd of ['reveal_in_finder', 'open_with_default']) {
      try { await deps.native(cmd, { path: p }); return { ok: true }; } catch { /* the next way */ }
    }
  }
  toast(tr('media.open_failed', 'Open failed: {message}', { message }));
  return null;
}
