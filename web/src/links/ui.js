// The link chooser, the hover tooltip, media hover previews and the path
// actions (open, reveal, copy, open a web address). Every text that came
// from a program (file names, link targets) is set as text, never as markup.
import { apiFetch, apiResourceUrl } from '../transport/index.js';
import { bridgeOf } from '../transport/desktop.js';
import { HTTP_ERROR_CODES } from '../transport/protocol.js';
import { coreApi } from '../core/globals.js';
import { copyText as writeClipboard } from '../transport/clipboard.js';
import { el, replaceChildren, consumeEvent } from '../core/dom.js';
import { toast } from '../core/toast.js';
import { isLocalhostWebUrl, shortTitle, baseName } from './find.js';
import { translateOr as tr } from '../core/i18n.js';

const win = typeof window !== 'undefined' ? window : globalThis;
const HIDE_AFTER_MS = 150;
const VIDEO_PREVIEW_DELAY_MS = 220;

let focusTerminal = () => {};
export function setTerminalFocuser(fn) {
  if (typeof fn === 'function') focusTerminal = fn;
}

function errorMessage(err) {
  if (err === null || err === undefined) return '';
  if (typeof err === 'string') return err;
  return err.message || String(err);
}

// ---------- plugins ----------

// The plug-in host service (see plugins/index.js), once the links have started.
let pluginHost = null;
export function setPluginHost(service) { pluginHost = service; }

function plugins() {
  const p = pluginHost ? pluginHost.current() : null;
  return p && typeof p.hasCommand === 'function' ? p : null;
}

export function hasPluginCommand(id) {
  const p = plugins();
  try { return Boolean(p && p.hasCommand(id)); } catch { return false; }
}

export async function runPluginCommand(id, unavailable, ...args) {
  const p = plugins();
  if (!p || !hasPluginCommand(id) || typeof p.executeCommand !== 'function') throw new Error(unavailable);
  return p.executeCommand(id, ...args);
}

// ---------- actions ----------

export async function copyText(text, label = tr('links.copied', 'Copied')) {
  await writeClipboard(String(text ?? ''));
  toast(`📋 ${label}`);
}

const postJson = (body) => ({ method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });

async function pathRequest(path, reveal) {
  const verb = reveal ? tr('links.verb_reveal', 'show in folder') : tr('links.verb_open', 'open with default app');
  let r = null;
  try { r = await apiFetch('/api/open-path', postJson({ path, reveal: !!reveal })); } catch { r = null; }
  if (!r) {
    toast(tr('links.could_not', 'Could not {verb}', { verb }));
    return false;
  }
  let body = {};
  try { body = await r.json(); } catch { body = {}; }
  if (r.ok && body.ok !== false) return true;
  const error = body && typeof body.error === 'string' ? body.error : '';
  if (body && body.code === HTTP_ERROR_CODES.NO_SUCH_PATH) toast(tr('links.file_gone', '⚠️ File no longer exists: {path}', { path }));
  else toast(error ? `${tr('links.could_not', 'Could not {verb}', { verb })} — ${error}` : tr('links.could_not', 'Could not {verb}', { verb }));
  return false;
}

export const openPath = (path) => pathRequest(path, false);
export const revealPath = (path) => pathRequest(path, true);

// Opening a web address outside the page: the sidecar, then the shell's
// opener, then the bridge's, then a new browser window. When the sidecar
// says why its launcher failed and no other way works in the desktop
// window (where a new browser window opens nothing), the reason is shown.
export async function openExternal(url) {
  const u = String(url ?? '').trim();
  if (!u) return;
  const shared = coreApi().openExternal;
  if (typeof shared === 'function' && shared !== openExternal) { await shared(u); return; }
  let reason = '';
  try {
    const r = await apiFetch('/api/open', postJson({ url: u }));
    if (r && r.ok) return;
    if (r) {
      let body = {};
      try { body = await r.json(); } catch { body = {}; }
      reason = body && typeof body.error === 'string' && body.error ? body.error : `HTTP ${r.status}`;
    }
  } catch { /* next way */ }
  const bridge = bridgeOf(win);
  try {
    if (bridge && bridge.core && typeof bridge.core.invoke === 'function') { await bridge.core.invoke('shell.open', { path: u }); return; }
  } catch (err) { reason = reason || String((err && err.message) || err); }
  try {
    if (bridge && bridge.shell && typeof bridge.shell.open === 'function') { await bridge.shell.open(u); return; }
  } catch (err) { reason = reason || String((err && err.message) || err); }
  if (bridge && reason) {
    toast(tr('links.open_failed', 'Could not open {url} — {reason}', { url: u, reason }));
    return;
  }
  win.open(u, '_blank', 'noopener');
}

// The chooser options for a web address.
export function urlOptions(url) {
  const opts = [];
  if (isLocalhostWebUrl(url) && hasPluginCommand('live-preview.openUrl')) {
    opts.push({
      icon: '🔍',
      label: tr('links.open_live_preview', 'Open in Live Preview'),
      run: () => runPluginCommand('live-preview.openUrl', tr('links.no_live_preview', 'Live Preview is not available (Settings → Plugins)'),
        url, tr('links.web_preview', 'Web preview: {url}', { url })),
    });
  }
  if (hasPluginCommand('live-browser.openUrl')) {
    opts.push({
      icon: '🌐',
      label: tr('links.open_live_browser', 'Open in Live Browser'),
      run: () => runPluginCommand('live-browser.openUrl', tr('links.no_live_browser', 'Live Browser is not available (Settings → Plugins)'), url),
    });
  }
  opts.push({ icon: '🧭', label: tr('links.open_browser', 'Open in default browser'), run: () => openExternal(url) });
  opts.push({ icon: '📋', label: tr('links.copy_url', 'Copy URL'), run: () => copyText(url, tr('links.url_copied', 'URL copied')) });
  return opts;
}

// The hover hint of a web address names what a Mod-click really does: the
// first chooser option.
export function urlHint(url) {
  const first = urlOptions(url)[0];
  let target = tr('links.target_browser', 'default browser');
  if (first && first.icon === '🔍') target = tr('links.target_live_preview', 'Live Preview');
  else if (first && first.icon === '🌐') target = tr('links.target_live_browser', 'Live Browser');
  return tr('links.hint_url', 'Click for open options · ⌘-click {target}', { target });
}

// ---------- chooser ----------

let chooser = null;

function closeChooser() {
  if (!chooser) return;
  const c = chooser;
  chooser = null;
  c.cleanup();
  c.el.remove();
}

function hasMod(ev) {
  return Boolean(ev && (ev.metaKey || ev.ctrlKey));
}

async function runOption(opt) {
  try {
    await opt.run();
  } catch (err) {
    toast(errorMessage(err) || tr('links.action_failed', 'Link action failed'));
  }
}

// Shows the chooser at the pointer. Returns { el, close, setNote(text) }, or
// null when a Mod-click ran the first option at once.
export function linkChooser(ev, title, options, { alwaysAsk = false } = {}) {
  closeChooser();
  hideHoverTooltip();
  const list = Array.isArray(options) ? options.filter((o) => o && typeof o.run === 'function') : [];
  if (!alwaysAsk && hasMod(ev)) {
    if (list.length) runOption(list[0]);
    return null;
  }
  const full = String(title ?? '');
  const note = el('div', { class: 'link-chooser-note', hidden: true });
  const buttons = list.map((opt, i) => el('button', {
    type: 'button',
    class: 'link-chooser-option',
    dataset: { index: i + 1 },
    on: {
      click: (e) => {
        e.preventDefault();
        e.stopPropagation();
        closeChooser();
        focusTerminal();
        runOption(opt);
      },
    },
  }, [
    el('span', { class: 'link-chooser-icon', text: opt.icon || '' }),
    el('span', { class: 'link-chooser-label', text: opt.label || '' }),
    el('span', { class: 'link-chooser-num', text: String(i + 1) }),
  ]));
  const node = el('div', { class: 'link-chooser', role: 'menu' }, [
    el('div', { class: 'link-chooser-title', text: shortTitle(full), title: full }),
    note,
    ...buttons,
  ]);
  document.body.appendChild(node);
  const x = ev && Number.isFinite(ev.clientX) ? ev.clientX + 4 : 100;
  const y = ev && Number.isFinite(ev.clientY) ? ev.clientY + 6 : 100;
  const rect = node.getBoundingClientRect();
  node.style.left = `${Math.max(8, Math.min(x, win.innerWidth - rect.width - 8))}px`;
  node.style.top = `${Math.max(8, Math.min(y, win.innerHeight - rect.height - 8))}px`;

  const onDown = (e) => { if (!node.contains(e.target)) closeChooser(); };
  const onKey = (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      closeChooser();
      focusTerminal();
      return;
    }
    if (/^[1-9]$/.test(e.key) && !e.ctrlKey && !e.metaKey && !e.altKey) {
      const b = buttons[Number(e.key) - 1];
      if (b) { e.preventDefault(); e.stopPropagation(); b.click(); }
    }
  };
  let armed = false;
  const arm = setTimeout(() => {
    armed = true;
    document.addEventListener('mousedown', onDown, true);
    document.addEventListener('keydown', onKey, true);
  }, 0);
  const handle = {
    el: node,
    close: () => { if (chooser === handle) closeChooser(); },
    setNote(text) {
      note.textContent = text === null || text === undefined ? '' : String(text);
      note.hidden = !note.textContent;
    },
    cleanup() {
      clearTimeout(arm);
      if (armed) {
        document.removeEventListener('mousedown', onDown, true);
        document.removeEventListener('keydown', onKey, true);
      }
    },
  };
  chooser = handle;
  return handle;
}

// ---------- tooltip ----------

let tip = null;
let tipHideTimer = null;
let tipGeneration = 0;

function tipEl() {
  if (tip && tip.isConnected) return tip;
  tip = el('div', { class: 'links-tooltip', role: 'tooltip', attrs: { 'aria-hidden': 'true' } });
  tip.style.display = 'none';
  document.body.appendChild(tip);
  return tip;
}

function overTerminal(ev) {
  const container = document.getElementById('terminal-container');
  if (!container) return true;
  if (ev && ev.target && ev.target.nodeType && container.contains(ev.target)) return true;
  if (!ev || !Number.isFinite(ev.clientX)) return false;
  const r = container.getBoundingClientRect();
  return ev.clientX >= r.left && ev.clientX <= r.right && ev.clientY >= r.top && ev.clientY <= r.bottom;
}

function placeTip(node, ev) {
  const x = ev && Number.isFinite(ev.clientX) ? ev.clientX : 100;
  const y = ev && Number.isFinite(ev.clientY) ? ev.clientY : 100;
  const r = node.getBoundingClientRect();
  const left = Math.max(8, Math.min(x + 12, win.innerWidth - r.width - 8));
  let top = y - 10 - r.height;
  if (top < 8) top = y + 18;
  node.style.left = `${left}px`;
  node.style.top = `${top}px`;
}

function stopMedia(node) {
  for (const m of node.querySelectorAll('video, audio')) {
    try { m.pause(); m.removeAttribute('src'); m.load(); } catch { /* already gone */ }
  }
}

// Content: a DOM node, or text (set as text). Null hides the tooltip.
export function showHoverTooltip(ev, content) {
  if (content === null || content === undefined || !overTerminal(ev)) { hideHoverTooltip(); return null; }
  const node = tipEl();
  clearTimeout(tipHideTimer);
  tipGeneration += 1;
  stopMedia(node);
  replaceChildren(node, content && content.nodeType ? content : el('div', { class: 'links-tip-line', text: String(content) }));
  node.style.display = 'block';
  placeTip(node, ev);
  node.classList.add('show');
  return node;
}

export function hideHoverTooltip() {
  if (!tip) return;
  const node = tip;
  const gen = tipGeneration;
  node.classList.remove('show');
  stopMedia(node);
  clearTimeout(tipHideTimer);
  tipHideTimer = setTimeout(() => {
    if (gen === tipGeneration && !node.classList.contains('show')) node.style.display = 'none';
  }, HIDE_AFTER_MS);
}

export const tooltipVisible = () => Boolean(tip && tip.classList.contains('show'));

// A tooltip body: an optional icon, the main text and a dimmer hint line.
export function tipContent({ icon = '', text = '', hint = '' } = {}) {
  return el('div', { class: 'links-tip' }, [
    el('div', { class: 'links-tip-line' }, [icon ? `${icon} ` : '', el('span', { class: 'links-tip-text', text })]),
    hint ? el('div', { class: 'links-tip-hint', text: hint }) : null,
  ]);
}

function formatDuration(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) return '';
  const s = Math.round(seconds);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// A preview of a media file under the pointer. kind: "image", "video",
// "pdf", "audio" or anything else (a folder icon). opts.hint replaces the
// default hint line.
export function showMediaHover(ev, kind, url, name, opts = {}) {
  const label = String(name ?? '');
  const play = kind === 'pdf' ? tr('links.verb_view', 'view') : tr('links.verb_play', 'play');
  const hint = opts.hint || tr('links.hint_media', 'Click for options · ⌘-click to {verb}', { verb: play });
  if (kind === 'image') {
    const img = el('img', { class: 'links-tip-image', alt: label, src: String(url || '') });
    img.addEventListener('load', () => { if (tip && tip.contains(img)) placeTip(tip, ev); });
    return showHoverTooltip(ev, el('div', { class: 'links-tip links-tip-media' }, [
      img,
      el('div', { class: 'links-tip-text', text: label }),
      opts.hint ? el('div', { class: 'links-tip-hint', text: opts.hint }) : null,
    ]));
  }
  if (kind === 'video') {
    const holder = el('div', { class: 'links-tip-video-holder', text: tr('links.video_loading', '🎬 loading preview…') });
    const length = el('span', { class: 'links-tip-duration' });
    const node = showHoverTooltip(ev, el('div', { class: 'links-tip links-tip-media' }, [
      holder,
      el('div', { class: 'links-tip-line' }, [el('span', { class: 'links-tip-text', text: label }), ' ', length]),
      el('div', { class: 'links-tip-hint', text: hint }),
    ]));
    if (!node) return null;
    const gen = tipGeneration;
    setTimeout(() => {
      if (gen !== tipGeneration || !tooltipVisible()) return;
      const video = el('video', { class: 'links-tip-video', muted: true, loop: true, autoplay: true, playsInline: true, preload: 'metadata' });
      video.addEventListener('loadeddata', () => {
        if (!holder.isConnected) return;
        holder.textContent = '';
        holder.appendChild(video);
        length.textContent = formatDuration(video.duration);
        placeTip(node, ev);
      }, { once: true });
      video.addEventListener('error', () => { holder.textContent = tr('links.video_no_preview', '🎬 no preview for this format'); }, { once: true });
      video.src = String(url || '');
      holder.dataset.loading = '1';
    }, VIDEO_PREVIEW_DELAY_MS);
    return node;
  }
  const icon = kind === 'pdf' ? '📄' : kind === 'audio' ? '🎵' : '📁';
  return showHoverTooltip(ev, tipContent({ icon, text: label, hint }));
}

// ---------- a plain viewer when the media panel is not on the page ----------

export function openPlainViewer(kind, path) {
  const name = baseName(path);
  const src = apiResourceUrl(kind === 'image'
    ? `/api/image-preview?path=${encodeURIComponent(path)}`
    : `/api/localfile?path=${encodeURIComponent(path)}`);
  document.querySelectorAll('.links-viewer').forEach((n) => n.remove());
  let media;
  if (kind === 'image') media = el('img', { class: 'links-viewer-media', alt: name, src });
  else if (kind === 'video') media = el('video', { class: 'links-viewer-media', controls: true, autoplay: true, src });
  else if (kind === 'audio') media = el('audio', { class: 'links-viewer-media', controls: true, autoplay: true, src });
  // Sandboxed: whatever the document is, it runs (a PDF viewer needs script)
  // in an origin of its own, so it can neither reach this page nor move it
  // away (no top navigation), open windows or send forms.
  else media = el('iframe', { class: 'links-viewer-media links-viewer-doc', title: name, src, attrs: { sandbox: 'allow-scripts' } });
  const close = () => {
    stopMedia(box);
    box.remove();
    document.removeEventListener('keydown', onKey, true);
    focusTerminal();
  };
  const onKey = (e) => { if (e.key === 'Escape') { consumeEvent(e); close(); } };
  const box = el('div', { class: 'links-viewer', role: 'dialog', attrs: { 'aria-label': name } }, [
    el('div', { class: 'links-viewer-frame' }, [
      el('div', { class: 'links-viewer-head' }, [
        el('span', { class: 'links-viewer-name', text: name, title: path }),
        el('button', { type: 'button', class: 'links-viewer-close', text: '✕', title: tr('links.close', 'Close (Esc)'), on: { click: () => close() } }),
      ]),
      media,
    ]),
  ]);
  box.addEventListener('mousedown', (e) => { if (e.target === box) close(); });
  document.addEventListener('keydown', onKey, true);
  document.body.appendChild(box);
  return box;
}
