// Media and artifact cards of room messages, and the artifact preview.
// Addresses are used only when they are http(s) or our own paths; names and
// texts are set as text; HTML artifacts run in a frame sandboxed without
// same-origin (the sidecar serves them with the same sandbox as a policy).
// The page loads nothing from other sites itself: outside pictures and
// videos come through the sidecar's media proxy, and a video-site link
// shows the video's picture and opens in the browser (a link of the log).
import { el, replaceChildren } from '../core/dom.js';
import { renderRoomMarkdown } from '../core/room-markdown.js';

const usable = (url) => typeof url === 'string' && (/^https?:\/\//i.test(url) || /^\/(?!\/)/.test(url));
const extOf = (s) => (/\.([a-z0-9]+)(?:[?#]|$)/i.exec(String(s || '')) || [])[1]?.toLowerCase() || '';

const IMAGE = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg']);
const VIDEO = new Set(['mp4', 'webm', 'mov']);
const YT = /(?:youtube\.com\/(?:watch\?v=|embed\/|shorts\/)|youtu\.be\/)([\w-]{11})/;

// An address the page may load: our own paths as they are, outside ones
// through the media proxy.
export const loadable = (url) => (/^https?:\/\//i.test(url) ? `/api/proxy?url=${encodeURIComponent(url)}` : url);

export function mediaItem(m) {
  if (!m || !usable(m.url)) return null;
  const type = String(m.type || '').toLowerCase();
  const ext = extOf(m.url);
  const title = m.title || m.url;
  if (type === 'image' || IMAGE.has(ext)) {
    return el('a', { class: 'swarm-media', href: m.url, target: '_blank', rel: 'noopener noreferrer' }, [el('img', { src: loadable(m.url), alt: title, loading: 'lazy' })]);
  }
  if (type === 'video' || VIDEO.has(ext)) return el('video', { class: 'swarm-media', src: loadable(m.url), controls: true, preload: 'metadata' });
  if (type === 'pdf' || ext === 'pdf') {
    return el('div', { class: 'swarm-media' }, [el('iframe', { src: loadable(m.url), attrs: { sandbox: '' } }), el('a', { href: m.url, text: title, target: '_blank', rel: 'noopener noreferrer' })]);
  }
  const yt = YT.exec(m.url);
  if (yt) {
    const thumb = `https://i.ytimg.com/vi/${yt[1]}/hqdefault.jpg`;
    return el('a', { class: 'swarm-media swarm-media-site', href: `https://www.youtube.com/watch?v=${yt[1]}`, target: '_blank', rel: 'noopener noreferrer', title }, [
      el('img', { src: loadable(thumb), alt: title, loading: 'lazy' }),
      el('span', { class: 'swarm-media-play', text: '▶' }),
    ]);
  }
  return el('a', { class: 'swarm-media', href: m.url, text: title, target: '_blank', rel: 'noopener noreferrer' });
}

export function artifactKind(a) {
  const mime = String(a.mime || '').toLowerCase();
  const ext = extOf(a.name) || extOf(a.url);
  if (mime.includes('html') || ext === 'html' || ext === 'htm') return 'html';
  if (mime.includes('markdown') || ext === 'md' || ext === 'markdown') return 'md';
  if (mime.startsWith('image/') || IMAGE.has(ext)) return 'image';
  if (mime.startsWith('video/') || VIDEO.has(ext)) return 'video';
  if (mime === 'application/pdf' || ext === 'pdf') return 'pdf';
  if (mime.includes('json') || ext === 'json') return 'json';
  if (mime === 'text/plain' || ext === 'txt' || ext === 'log') return 'text';
  return 'file';
}

const ICONS = { html: '🌐', md: '📝', image: '🖼', video: '🎬', pdf: '📄', json: '🧾', text: '📃', file: '📦' };

export function artifactCard(a, { t, open }) {
  if (!a || typeof a !== 'object') return null;
  const kind = artifactKind(a);
  const size = Number.isFinite(a.size) ? ` · ${(a.size / 1024).toFixed(1)} KB` : '';
  const previewable = kind !== 'file';
  const card = el('div', { class: ['swarm-artifact', `kind-${kind}`], role: previewable ? 'button' : null, tabIndex: previewable ? 0 : -1 }, [
    el('span', { class: 'swarm-artifact-icon', text: ICONS[kind] }),
    el('span', { class: 'swarm-artifact-name', text: String(a.name || '') }),
    el('span', { class: 'swarm-artifact-meta', text: `${a.mime || ''}${size}` }),
    previewable ? el('button', { type: 'button', text: t('rooms.preview'), on: { click: (e) => { e.stopPropagation(); open(a); } } }) : null,
    usable(a.url) ? el('a', { href: a.url, text: '↗', title: t('rooms.open_new_tab'), target: '_blank', rel: 'noopener noreferrer' }) : null,
  ]);
  if (previewable) {
    card.addEventListener('click', (e) => { if (!e.target.closest('a, button')) open(a); });
    card.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); open(a); } });
  }
  return card;
}

async function previewBody(a, kind, { t, apiFetch }) {
  if (kind === 'html') return el('iframe', { class: 'swarm-preview-frame', src: a.url, attrs: { sandbox: 'allow-scripts allow-forms allow-popups' } });
  if (kind === 'image') return el('img', { src: a.url, alt: String(a.name || '') });
  if (kind === 'video') return el('video', { src: a.url, controls: true, autoplay: true, playsInline: true });
  if (kind === 'pdf') return el('iframe', { class: 'swarm-preview-frame', src: a.url, attrs: { sandbox: '' } });
  try {
    const r = await apiFetch(a.url);
    if (!r.ok) throw new Error(`HTTP ${r.status}`);
    const text = await r.text();
    if (kind === 'md') {
      const div = el('div', { class: 'swarm-preview-md' });
      div.innerHTML = renderRoomMarkdown(text); // escaped throughout by the renderer
      return div;
    }
    let shown = text;
    if (kind === 'json') { try { shown = JSON.stringify(JSON.parse(text), null, 2); } catch { /* the raw text */ } }
    return el('pre', { class: 'swarm-preview-text', text: shown });
  } catch (err) {
    return el('div', { class: 'swarm-preview-error', text: t('rooms.load_failed', { error: err.message }) });
  }
}

export async function openArtifactPreview(a, { t, apiFetch, openUrl }) {
  if (!a || !usable(a.url)) return;
  const kind = artifactKind(a);
  const body = el('div', { class: 'swarm-preview-body', text: t('common.loading') });
  const close = () => { overlay.remove(); document.removeEventListener('keydown', onKey, true); };
  const onKey = (e) => { if (e.key === 'Escape') { e.preventDefault(); close(); } };
  const overlay = el('div', { class: 'swarm-preview-overlay', on: { click: (e) => { if (e.target === overlay) close(); } } }, [
    el('div', { class: 'swarm-preview' }, [
      el('div', { class: 'swarm-preview-head' }, [
        el('span', { class: 'swarm-preview-name', text: String(a.name || '') }),
        el('button', { type: 'button', text: `${t('rooms.open')} ↗`, on: { click: () => openUrl(new URL(a.url, window.location.href).href) } }),
        el('button', { type: 'button', text: '×', title: t('rooms.close_esc'), on: { click: close } }),
      ]),
      body,
    ]),
  ]);
  document.addEventListener('keydown', onKey, true);
  document.body.append(overlay);
  replaceChildren(body, [await previewBody(a, kind, { t, apiFetch })]);
}
