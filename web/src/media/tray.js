// Media the active tab produced: the "ask" bar, and in inline mode the tray
// of previews over the terminal (a chip, the three newest entries, "+n more"
// and "Hide").
import { el, replaceChildren } from '../core/dom.js';
import { createMediaDetectionPolicy, createMediaTray, createHiddenMap, mediaTrayKey, mediaVersion, withCacheBust } from './policy.js';
import { previewUrlOf, rawUrlOf } from './paths.js';

const PROBE_EVERY_MS = 3000;
const MAX_THROTTLE_KEYS = 400;
const RECHECK_EVERY_MS = 5000;
const COLLAPSE_AFTER_CLICK_MS = 4000;
const COLLAPSE_AFTER_LEAVE_MS = 1200;

// deps: { doc, win, tr, toast, mode(), setMode(mode), activeTab(), agentViewShows(tab),
//         fileInfo(path) -> {ok,size,mtimeMs}|null, openPanel(), viewers,
//         apiResourceUrl, fileActions(ev, path) }
export function createMediaDetection(deps) {
  const { doc, tr } = deps;
  const policy = createMediaDetectionPolicy(deps.mode());
  const tray = createMediaTray();
  const hidden = createHiddenMap(500);
  const lastProbe = new Map();
  let node = null;
  let hovering = false;
  let pendingDraw = false;
  let expanded = false;
  let collapseTimer = 0;
  let lastRecheck = 0;

  const container = () => doc.getElementById('terminal-container');
  const nameOf = (item) => item.fileName || (item.filePath ? item.filePath.slice(item.filePath.lastIndexOf('/') + 1) : '');

  const askBar = (tab) => showAskBar(deps, policy, tab);

  // ---------- the tray ----------

  const thumbOf = (item) => deps.viewers.playableSource(trayThumbnail(item, deps.apiResourceUrl));

  function entryButton(item) {
    const thumb = thumbOf(item);
    let pic;
    if (thumb) {
      pic = el('img', { class: 'terminal-media-thumb', src: thumb, alt: '' });
      pic.addEventListener('error', () => pic.replaceWith(el('span', { class: 'terminal-media-icon', text: '🖼' })), { once: true });
    } else {
      pic = el('span', { class: 'terminal-media-icon', text: item.mediaType === 'audio' ? '♪' : item.mediaType === 'pdf' ? tr('media.pdf_tag', 'PDF') : '▶' });
    }
    let hint = tr('media.tray_play', 'Click to play');
    if (item.mediaType === 'image') hint = tr('media.tray_preview', 'Click to preview');
    else if (item.mediaType === 'pdf') hint = tr('media.tray_open', 'Click to open');
    if (item.filePath) hint += tr('media.tray_more', ' · right-click for more options');
    const b = el('button', {
      type: 'button', class: 'terminal-media-preview', title: `${item.filePath || item.src}\n${hint}`, dataset: { key: item.key },
    }, [pic, el('span', { class: 'terminal-media-name', text: nameOf(item) || item.mediaType })]);
    b.addEventListener('click', () => openEntry(item.key));
    b.addEventListener('contextmenu', (e) => {
      if (!item.filePath) return;
      e.preventDefault();
      deps.fileActions(e, item.filePath);
    });
    return b;
  }

  function draw() {
    const all = tray.all();
    // An empty tray goes at once; otherwise redraws wait while hovered.
    if (!all.length) { pendingDraw = false; removeTray(); return; }
    if (hovering) { pendingDraw = true; return; }
    pendingDraw = false;
    const host = container();
    if (!host) return;
    if (!node) {
      node = el('div', { class: 'terminal-media-tray', role: 'region', attrs: { 'aria-label': tr('media.tray_label', 'Media from this tab') } });
      node.addEventListener('mouseenter', () => { hovering = true; setExpanded(true); recheckVisible(); });
      node.addEventListener('mouseleave', () => {
        hovering = false;
        if (pendingDraw) draw();
        collapseIn(COLLAPSE_AFTER_LEAVE_MS);
      });
      host.appendChild(node);
    }
    const first = all.map(thumbOf).find(Boolean);
    const label = all.length === 1 ? (nameOf(all[0]) || tr('media.tray_one', '1 file')) : tr('media.tray_n', '{n} files', { n: all.length });
    const chip = el('button', {
      type: 'button', class: 'terminal-media-chip',
      title: tr('media.tray_chip_title', '{n} media file(s) from this tab — hover to show', { n: all.length }),
      on: { click: () => { setExpanded(true); collapseIn(COLLAPSE_AFTER_CLICK_MS); } },
    }, [
      first ? el('img', { class: 'terminal-media-thumb', src: first, alt: '' }) : el('span', { class: 'terminal-media-icon', text: all[0].mediaType === 'image' ? '🖼' : '▶' }),
      el('span', { class: 'terminal-media-label', text: label }),
    ]);
    const footer = el('div', { class: 'terminal-media-footer' }, [
      tray.hiddenCount() > 0 ? el('button', {
        type: 'button', class: 'btn btn-tiny', text: `+${tray.hiddenCount()} ${tr('media.tray_more_n', 'more')}`,
        title: tr('media.tray_more_title', 'Show everything in the Media panel'), on: { click: () => deps.openPanel() },
      }) : null,
      el('button', {
        type: 'button', class: 'btn btn-tiny', text: tr('media.tray_hide', 'Hide'),
        title: tr('media.tray_hide_title', 'Hide these previews (new files still show up)'), on: { click: () => hideAll() },
      }),
    ]);
    replaceChildren(node, [chip, el('div', { class: 'terminal-media-list' }, [...tray.visible().map(entryButton), footer])]);
    node.classList.toggle('expanded', expanded);
  }

  function setExpanded(on) {
    expanded = on;
    clearTimeout(collapseTimer);
    if (node) node.classList.toggle('expanded', on);
  }

  function collapseIn(ms) {
    clearTimeout(collapseTimer);
    collapseTimer = setTimeout(() => { if (!hovering) setExpanded(false); }, ms);
  }

  function reveal() {
    setExpanded(true);
    collapseIn(COLLAPSE_AFTER_CLICK_MS);
  }

  function removeTray() {
    clearTimeout(collapseTimer);
    if (node) node.remove();
    node = null;
    hovering = false;
    expanded = false;
  }

  function hideAll() {
    for (const item of tray.all()) hidden.hide(item.key, item.version);
    tray.clear();
    draw();
  }

  function addToTray(item) {
    if (hidden.blocks(item.key, item.version)) return;
    const { result } = tray.upsert(item);
    if (result === 'unchanged') return;
    draw();
    reveal();
  }

  async function recheckVisible() {
    const now = Date.now();
    if (now - lastRecheck < RECHECK_EVERY_MS) return;
    lastRecheck = now;
    let changed = false;
    for (const item of tray.visible()) {
      if (!item.filePath) continue;
      const info = await deps.fileInfo(item.filePath);
      if (!info) continue;
      if (!info.ok) { tray.remove(item.key); changed = true; continue; }
      const version = mediaVersion(info);
      if (version && version !== item.version) { tray.update(item.key, { version }); changed = true; }
    }
    if (changed) { pendingDraw = true; if (!hovering) draw(); }
  }

  async function openEntry(key) {
    const item = tray.get(key);
    if (!item) return;
    if (item.filePath) {
      const info = await deps.fileInfo(item.filePath);
      if (info && !info.ok) {
        tray.remove(key);
        draw();
        deps.toast(tr('media.gone_toast', '{name} no longer exists — removed its preview', { name: nameOf(item) || tr('media.that_file', 'That file') }));
        return;
      }
      if (info && info.ok) tray.update(key, { version: mediaVersion(info) || item.version });
    }
    const now = tray.get(key) || item;
    if (now.mediaType === 'image') {
      const url = now.filePath ? withCacheBust(previewUrlOf(now.filePath, deps.apiResourceUrl), now.version) : now.src;
      deps.viewers.openLightbox(url, nameOf(now), now.filePath);
    } else if (now.mediaType === 'youtube') {
      deps.viewers.openMediaViewer('youtube', now.videoId || now.src, 'YouTube');
    } else {
      const url = now.filePath ? withCacheBust(rawUrlOf(now.filePath, deps.apiResourceUrl), now.version) : now.src;
      deps.viewers.openMediaViewer(now.mediaType, url, nameOf(now) || now.src);
    }
  }

  // ---------- detection ----------

  function probeAllowed(key) {
    const now = Date.now();
    const last = lastProbe.get(key);
    if (last !== undefined && now - last < PROBE_EVERY_MS) return false;
    if (lastProbe.size > MAX_THROTTLE_KEYS) lastProbe.clear();
    lastProbe.set(key, now);
    return true;
  }

  async function noteMediaDetected(item) {
    if (!item || typeof item !== 'object') return;
    const active = deps.activeTab();
    const tab = item.sessionId || active;
    if (!tab || deps.agentViewShows(tab)) return;
    const verdict = policy.detect(tab, active);
    if (verdict === 'ask') { askBar(tab); return; }
    if (verdict !== 'inline') return;
    const key = mediaTrayKey(item);
    if (!key) return;
    const entry = { ...item, key, sessionId: tab };
    if (!item.filePath) { addToTray(entry); return; }
    if (Number.isFinite(item.mtimeMs) && item.size > 0) { addToTray({ ...entry, version: mediaVersion(item) }); return; }
    if (!probeAllowed(key)) return;
    const info = await deps.fileInfo(item.filePath);
    if (!info || deps.activeTab() !== tab || deps.mode() === 'off') return;
    if (!info.ok) {
      if (tray.remove(key)) draw();
      return;
    }
    addToTray({ ...entry, size: info.size, mtimeMs: info.mtimeMs, version: mediaVersion(info) });
  }

  function resetMediaTray() {
    tray.clear();
    hidden.clear();
    lastProbe.clear();
    policy.cancel();
    removeTray();
    const bar = container() && container().querySelector('.terminal-media-prompt');
    if (bar) bar.remove();
  }

  return {
    policy,
    tray,
    noteMediaDetected,
    resetMediaTray,
    setMode(mode) { policy.setMode(mode); resetMediaTray(); },
    openEntry,
  };
}

// The "ask" bar over the terminal; one at a time.
function showAskBar(deps, policy, tab) {
  const { doc, tr } = deps;
  const host = doc.getElementById('terminal-container');
  if (!host || host.querySelector('.terminal-media-prompt')) return;
  const close = () => bar.remove();
  const act = (fn) => () => { close(); fn(); };
  const bar = el('div', { class: 'terminal-media-prompt', role: 'status' }, [
    el('span', { text: tr('media.ask_text', 'Media detected. Open in the Media panel?') }),
    el('button', { type: 'button', class: 'btn btn-small', text: tr('media.ask_open', 'Open panel'), on: { click: act(() => { policy.dismiss(tab); deps.openPanel(); }) } }),
    el('button', { type: 'button', class: 'btn btn-small', text: tr('media.ask_not_now', 'Not now'), on: { click: act(() => policy.dismiss(tab)) } }),
    el('button', { type: 'button', class: 'btn btn-small', text: tr('media.ask_never', "Don't ask again"), on: { click: act(() => { policy.dismiss(tab); deps.setMode('off'); }) } }),
  ]);
  host.appendChild(bar);
}

// A tray entry's picture: a picture file's cache-busted preview, else its
// thumbnail or source; a video-site entry's thumbnail.
function trayThumbnail(item, apiResourceUrl) {
  if (item.mediaType === 'image') {
    if (item.filePath) return withCacheBust(previewUrlOf(item.filePath, apiResourceUrl), item.version);
    return item.thumbnail || item.src || '';
  }
  return item.mediaType === 'youtube' ? item.thumbnail || '' : '';
}
