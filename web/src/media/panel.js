// The media panel: a side drawer of image cards (pictures) and media cards
// (video, sound, PDF, the video site, session logs), filterable by kind.
import { el, replaceChildren } from '../core/dom.js';
import { formatSize, mediaKindOfName } from './policy.js';
import { cleanMediaSource, mediaNameOf, videoSiteThumbnail } from './detect.js';
import { openVideoSite } from './viewers.js';
import { localPictureOf, previewUrlOf } from './paths.js';
import { createWaveformPlayer } from './waveform.js';

export const MAX_CARDS = 150;
const PROBE_DELAYS = [100, 450, 1200, 2500];
const START_PROBES = [600, 1600, 4000, 8000];
const TABS = [['all', 'All'], ['images', 'Images'], ['video', 'Video'], ['audio', 'Audio'], ['docs', 'Docs']];

// deps: { doc, win, tr, toast, apiFetch, apiResourceUrl, isDesktop(), viewers,
//         copyText(text, label), typeIntoActiveTab(text), janitor(),
//         refit(), onModeSelect(mode), mode(), pluginCommand(id) -> fn|null }
export function createMediaPanel(deps) {
  const { doc, win, tr } = deps;
  const seen = new Set();
  const images = [];
  let filter = 'all';
  let parts = null;

  function build() {
    if (parts) return parts;
    const panel = doc.getElementById('image-panel');
    if (!panel) return null;
    const list = el('div', { id: 'image-list', class: 'image-list' });
    const empty = el('div', { id: 'image-empty', class: 'image-empty' }, [
      el('div', { text: tr('media.empty_1', 'Paste, drag-drop, or upload media.') }),
      el('div', { text: tr('media.empty_2', 'Detected links and files appear here.') }),
    ]);
    const count = el('span', { id: 'image-count', class: 'image-count', text: '0' });
    const select = el('select', { id: 'media-display-mode', class: 'media-display-mode', attrs: { 'aria-label': tr('media.display_label', 'Media display') } }, [
      el('option', { value: 'off', text: tr('media.mode_off', 'Links only') }),
      el('option', { value: 'ask', text: tr('media.mode_ask', 'Ask when detected') }),
      el('option', { value: 'inline', text: tr('media.mode_inline', 'Inline previews') }),
    ]);
    select.value = deps.mode();
    select.addEventListener('change', () => deps.onModeSelect(select.value));
    const tabs = el('div', { class: 'panel-tabs', role: 'tablist' }, TABS.map(([key, label]) => el('button', {
      type: 'button', class: ['panel-tab', key === 'all' ? 'active' : ''], text: tr(`media.tab_${key}`, label),
      dataset: { panelTab: key }, on: { click: () => setFilter(key) },
    })));
    replaceChildren(panel, [
      el('div', { class: 'panel-head image-panel-head' }, [
        el('h2', { text: tr('media.heading', 'Media') }),
        count,
        el('button', { id: 'btn-panel-fullscreen', type: 'button', class: 'icon-btn', text: '⛶', title: tr('media.fullscreen_title', 'Toggle fullscreen'), on: { click: () => toggleFullscreen() } }),
        el('button', { id: 'btn-clear-images', type: 'button', class: 'btn btn-small', text: tr('media.clear', 'Clear'), on: { click: () => clearAll() } }),
        el('button', { id: 'btn-panel-close', type: 'button', class: 'icon-btn', text: '✕', title: tr('media.close_drawer_title', 'Close media drawer (Esc)'), on: { click: () => toggle(false) } }),
      ]),
      el('div', { class: 'image-panel-controls' }, [select]),
      tabs,
      list,
      empty,
    ]);
    parts = { panel, list, empty, count, select, tabs };
    return parts;
  }

  const cards = () => (parts ? [...parts.list.children] : []);

  function refreshCount() {
    if (!parts) return;
    const n = cards().length;
    parts.count.textContent = String(n);
    parts.empty.hidden = n > 0;
  }

  function matches(card) {
    const kind = card.dataset.kind;
    if (filter === 'all') return true;
    if (filter === 'images') return kind === 'images';
    return kind === filter;
  }

  function setFilter(key) {
    filter = key;
    build();
    for (const t of parts.tabs.children) t.classList.toggle('active', t.dataset.panelTab === key);
    for (const c of cards()) c.hidden = !matches(c);
  }

  function place(card) {
    build();
    parts.list.insertBefore(card, parts.list.firstChild);
    card.hidden = !matches(card);
    const all = cards();
    for (const old of all.slice(MAX_CARDS)) unloadCard(old);
    refreshCount();
  }

  function unloadCard(card) {
    for (const f of card.querySelectorAll('iframe')) f.src = 'about:blank';
    for (const m of card.querySelectorAll('video, audio')) { try { m.pause(); m.removeAttribute('src'); m.load(); } catch { /* gone */ } }
    if (card.__player) card.__player.unload();
    if (card.dataset.source) seen.delete(card.dataset.source);
    const i = images.findIndex((r) => r.card === card);
    if (i >= 0) images.splice(i, 1);
    card.remove();
  }

  const shared = { seen, images, place, unloadCard, refreshCount, cards };
  const { addImageCard } = createImageCards(deps, shared);
  const { addMediaCard } = createMediaCards(deps, shared);

  // ---------- the drawer ----------

  const isOpen = () => Boolean(parts && parts.panel.classList.contains('open'));

  function toggle(on) {
    build();
    if (!parts) return false;
    const open = typeof on === 'boolean' ? on : !isOpen();
    parts.panel.classList.toggle('open', open);
    const janitor = deps.janitor();
    if (open) {
      for (const f of parts.panel.querySelectorAll('iframe[data-parked-src]')) { f.src = f.dataset.parkedSrc; delete f.dataset.parkedSrc; }
      if (janitor && typeof janitor.restoreParkedMedia === 'function') janitor.restoreParkedMedia(parts.panel);
    } else {
      for (const m of parts.panel.querySelectorAll('video, audio')) { try { m.pause(); } catch { /* gone */ } }
      for (const f of parts.panel.querySelectorAll('iframe')) {
        const s = f.getAttribute('src') || '';
        if (!s || s === 'about:blank') continue;
        f.dataset.parkedSrc = s.replace('autoplay=1', 'autoplay=0');
        f.src = 'about:blank';
      }
      win.dispatchEvent(new win.CustomEvent('quenk:panel-closed', { detail: { panel: 'media' } }));
    }
    const item = doc.getElementById('btn-toggle-panel');
    if (item) item.classList.toggle('active', open);
    deps.refit();
    return open;
  }

  function toggleFullscreen() {
    build();
    const on = parts.panel.classList.toggle('fullscreen');
    if (!on) setTimeout(() => deps.refit(true), 50);
  }

  function clearAll() {
    build();
    for (const c of cards()) unloadCard(c);
    images.length = 0;
    seen.clear();
    refreshCount();
    deps.onClear();
    if (!deps.isDesktop()) deps.apiFetch('/api/images', { method: 'DELETE' });
  }

  return {
    build, addImageCard, addMediaCard, toggle, isOpen, clearAll, setFilter, seen,
    syncMode(mode) { if (parts) parts.select.value = mode; },
    refreshCount,
    kindOfName: mediaKindOfName,
  };
}

// ---------- image cards ----------

function createImageCards(deps, { seen, images, place, unloadCard, refreshCount }) {
  const { win, tr, toast } = deps;
  const probing = new Set();

  function normaliseImage(rec) {
    const out = { ...rec };
    const path = localPictureOf(rec.filepath, rec.url);
    if (path) {
      out.filepath = path;
      if (!out.filename) out.filename = path.slice(path.lastIndexOf('/') + 1);
      if (!out.url || /^(?:asset|file):/i.test(out.url) || /\/api\/localfile\?/.test(out.url)) out.url = previewUrlOf(path, deps.apiResourceUrl);
    }
    out.size = Number(out.size) > 0 ? Number(out.size) : 0;
    out.filename = out.filename || mediaNameOf(out.url || '') || 'image';
    return { rec: out, path };
  }

  function sameImage(a, b) {
    if (a.url && a.url === b.url) return true;
    if (a.filepath && a.filepath === b.filepath) return true;
    const n = b.filename || '';
    return Boolean(n && n === a.filename && n.length >= 4 && /[\d.]/.test(n));
  }

  function updateImage(entry, rec) {
    const card = entry.card;
    if (rec.size > 0 && !(entry.size > 0)) {
      entry.size = rec.size;
      if (rec.url) { entry.url = rec.url; card.querySelector('img').src = deps.viewers.playableSource(rec.url); }
      card.querySelector('.image-card-size').textContent = formatSize(rec.size);
      card.dataset.size = String(rec.size);
    } else if (rec.url && rec.url !== entry.url && /^(?:asset:|file:)|\/api\/localfile\?/.test(entry.url || '')) {
      entry.url = rec.url;
      card.querySelector('img').src = deps.viewers.playableSource(rec.url);
    }
  }

  function addImageCard(record) {
    if (!record || typeof record !== 'object') return null;
    const { rec, path } = normaliseImage(record);
    const existing = images.find((e) => sameImage(e, rec));
    if (existing) { updateImage(existing, rec); return existing.card; }
    const entry = { ...rec };
    const img = el('img', { src: deps.viewers.playableSource(rec.url), alt: rec.filename, attrs: { loading: 'lazy' }, class: 'image-card-img' });
    img.addEventListener('click', () => deps.viewers.openLightbox(entry.url, entry.filename, entry.filepath));
    const btn = (text, title, fn) => el('button', { type: 'button', class: 'btn btn-tiny', text, title, on: { click: fn } });
    const gameRun = deps.pluginCommand('game-studio.fromImage');
    const card = el('div', { class: 'image-card', dataset: { kind: 'images', source: rec.url } }, [
      img,
      el('div', { class: 'image-card-meta' }, [
        el('span', { class: 'image-card-name', text: rec.filename, title: rec.filepath || rec.url }),
        el('span', { class: 'image-card-size', text: rec.size ? formatSize(rec.size) : '' }),
      ]),
      el('div', { class: 'image-card-actions' }, [
        btn(tr('media.card_path', 'Path'), tr('media.card_path_title', 'Copy file path'), () => deps.copyText(entry.filepath || entry.url, tr('media.copied', 'Copied!'))),
        btn(tr('media.card_url', 'URL'), tr('media.card_url_title', 'Copy HTTP URL'), () => deps.copyText(new URL(entry.url, win.location.href).href, tr('media.copied', 'Copied!'))),
        btn(tr('media.card_copy', 'Copy'), tr('media.card_copy_title', 'Copy image to clipboard'), () => {
          deps.viewers.copyImageToClipboard(entry.url, entry.filepath).then(
            () => toast(tr('media.image_copied', 'Image copied to system clipboard')),
            (err) => toast(tr('media.image_copy_failed', 'Failed to copy image: {message}', { message: err && err.message ? err.message : String(err) })),
          );
        }),
        btn(tr('media.card_insert', 'Insert'), tr('media.card_insert_title', 'Insert path into terminal'), () => deps.typeIntoActiveTab(`${entry.posixPath || entry.filepath || entry.url} `)),
        gameRun ? btn('🎬 Game', tr('media.card_game_title', 'Animate / edit this image with an AI agent (grok / codex / agy) — reuses your subscription, no API key'), () => {
          Promise.resolve().then(() => gameRun(entry.filepath || entry.url)).catch((err) => toast(String(err && err.message ? err.message : err)));
        }) : null,
        btn('X', tr('media.card_delete_title', 'Delete this image'), () => {
          unloadCard(card);
          refreshCount();
          if (!deps.isDesktop() && entry.filename) deps.apiFetch(`/api/images/${encodeURIComponent(entry.filename)}`, { method: 'DELETE' });
        }),
      ]),
    ]);
    entry.card = card;
    images.unshift(entry);
    seen.add(rec.url);
    place(card);
    if (!rec.size && path) scheduleSizeProbe(entry, PROBE_DELAYS);
    return card;
  }

  function scheduleSizeProbe(entry, delays) {
    if (probing.has(entry.filepath)) return;
    probing.add(entry.filepath);
    let i = 0;
    const next = () => {
      if (i >= delays.length || entry.size > 0 || !entry.card.isConnected) { probing.delete(entry.filepath); return; }
      const wait = delays[i] - (i ? delays[i - 1] : 0);
      i += 1;
      setTimeout(async () => {
        const info = await deps.fileInfo(entry.filepath);
        if (info && info.ok && info.size > 0) {
          const v = `${Math.trunc(info.mtimeMs || Date.now())}-${info.size}`;
          const base = previewUrlOf(entry.filepath, deps.apiResourceUrl);
          updateImage(entry, { size: info.size, url: `${base}&v=${encodeURIComponent(v)}` });
          probing.delete(entry.filepath);
          return;
        }
        next();
      }, wait);
    };
    next();
  }

  function probeUnsized() {
    for (const e of images) if (!e.size && e.filepath) scheduleSizeProbe(e, [0]);
  }
  for (const ms of START_PROBES) setTimeout(probeUnsized, ms);

  return { addImageCard };
}

// ---------- media cards ----------

function createMediaCards(deps, { seen, place, unloadCard, refreshCount, cards }) {
  const { doc, win, tr } = deps;

  function mediaKindTag(type) {
    return { youtube: ['video', 'YT'], video: ['video', 'VIDEO'], audio: ['audio', 'AUDIO'], pdf: ['docs', 'PDF'], log: ['log', 'LOG'] }[type] || ['docs', 'FILE'];
  }

  function mediaBody(type, src, card) {
    if (type === 'youtube') {
      // The page frames no other site: the video site plays in the browser.
      const id = card.dataset.videoId;
      const thumb = el('div', { class: 'media-card-thumb', title: tr('media.open_site_title', 'Open in default browser') }, [
        el('img', { src: deps.viewers.playableSource(videoSiteThumbnail(id, 'mqdefault')), alt: '', attrs: { loading: 'lazy' } }),
        el('span', { class: 'media-card-play', text: '▶' }),
      ]);
      thumb.addEventListener('click', () => openVideoSite(deps, id));
      return thumb;
    }
    if (type === 'video') {
      const box = el('div', { class: 'media-card-thumb media-card-video' }, [el('span', { class: 'media-card-play', text: '▶' })]);
      box.addEventListener('click', () => {
        if (box.querySelector('video')) return;
        replaceChildren(box, [el('video', { controls: true, autoplay: true, src: deps.viewers.playableSource(card.dataset.src) })]);
      });
      return box;
    }
    if (type === 'audio') {
      const player = createWaveformPlayer({ win, doc, tr, src: deps.viewers.playableSource(src), fetch: (u) => win.fetch(u) });
      card.__player = player;
      return player.root;
    }
    const icon = el('div', { class: 'media-card-thumb media-card-icon', text: type === 'log' ? '📜' : '📄' });
    icon.addEventListener('click', () => {
      if (type === 'log') { deps.openLog({ title: card.dataset.title, filepath: card.dataset.filepath, url: card.dataset.src }); return; }
      deps.viewers.openMediaViewer('pdf', card.dataset.src, card.dataset.title);
    });
    return icon;
  }

  function addMediaCard(record) {
    if (!record || typeof record !== 'object') return null;
    const type = String(record.type || '');
    const src = cleanMediaSource(record.src || record.url || '');
    if (!src) return null;
    const name = mediaNameOf(src);
    const title = String(record.title || record.filename || name);
    const existing = cards().find((c) => c.classList.contains('media-card') && (c.dataset.source === src || (name && c.dataset.name === name)));
    if (existing) {
      if (/^http/i.test(src) && src !== existing.dataset.src) {
        existing.dataset.src = src;
        for (const m of existing.querySelectorAll('video, audio')) m.src = deps.viewers.playableSource(src);
      }
      return existing;
    }
    const [kind, tag] = mediaKindTag(type);
    const card = el('div', {
      class: 'media-card',
      dataset: { kind, source: src, src, name, title, type, filepath: record.filepath || '', videoId: record.id || (type === 'youtube' ? src.slice(-11) : '') },
    });
    card.append(
      mediaBody(type, src, card),
      el('div', { class: 'media-card-meta' }, [
        el('span', { class: 'media-card-tag', text: tag }),
        el('span', { class: 'media-card-title', text: title, title: src }),
        el('button', { type: 'button', class: 'btn btn-tiny', text: '×', title: tr('media.card_remove', 'Remove'), on: { click: () => { unloadCard(card); refreshCount(); } } }),
      ]),
    );
    seen.add(src);
    place(card);
    if (card.__player) card.__player.start();
    return card;
  }

  return { addMediaCard };
}
