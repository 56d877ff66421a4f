// Media display policy: the start mode, the per-tab "ask" question, the tray
// of previews over the terminal, tray keys, file versions and cache-busting.
// Pure functions and objects: no DOM, no network, no storage.

export const MEDIA_MODES = ['off', 'ask', 'inline'];
export const MODE_KEY = 'zq-media-display';
export const LEGACY_MODE_KEY = 'zq-inline-media-v3';

const isMode = (m) => MEDIA_MODES.includes(m);

// The stored mode when valid; else the older yes/no key: "no" → off,
// "yes" → inline, anything else → ask.
export function initialMediaDisplayMode(stored, legacy) {
  if (isMode(stored)) return stored;
  if (legacy === 'no') return 'off';
  if (legacy === 'yes') return 'inline';
  return 'ask';
}

// The older key's value for a mode.
export const legacyValueOf = (mode) => (mode === 'off' ? 'no' : 'yes');

export function createMediaDetectionPolicy(mode) {
  let current = isMode(mode) ? mode : 'off';
  let pending = null;
  const dismissed = new Set();
  return {
    get mode() { return current; },
    get pending() { return pending; },
    setMode(m) { current = isMode(m) ? m : 'off'; pending = null; },
    detect(tab, activeTab) {
      if (!tab || tab !== activeTab || current === 'off') return 'none';
      if (current === 'inline') return 'inline';
      if (pending !== null || dismissed.has(tab)) return 'none';
      pending = tab;
      return 'ask';
    },
    dismiss(tab) { if (tab) dismissed.add(tab); pending = null; },
    cancel() { pending = null; },
  };
}

const URL_SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;

// The tray key of an item: its file path, else its source, normalised so
// the same file printed two ways is one entry.
export function mediaTrayKey(item) {
  if (!item || typeof item !== 'object') return '';
  const raw = typeof item.filePath === 'string' && item.filePath.trim() ? item.filePath : item.src;
  let key = typeof raw === 'string' ? raw.trim() : '';
  if (!key) return '';
  if (/^file:\/\//i.test(key)) {
    key = key.slice(7);
    try { key = decodeURIComponent(key); } catch { /* kept as written */ }
  }
  if (key.startsWith('/private/tmp/')) key = key.slice(8);
  else if (key.startsWith('/private/var/')) key = key.slice(8);
  if (!URL_SCHEME.test(key)) key = key.replace(/\/{2,}/g, '/');
  while (key.length > 1 && key.endsWith('/')) key = key.slice(0, -1);
  return key;
}

// "<rounded mtime, or 0>-<size, or 0>", or '' when neither is known.
export function mediaVersion({ mtimeMs, size } = {}) {
  const t = Number.isFinite(mtimeMs);
  const s = Number.isFinite(size);
  if (!t && !s) return '';
  return `${t ? Math.round(mtimeMs) : 0}-${s ? size : 0}`;
}

// The url with "v=<version>" as its only v parameter (the fragment kept last).
export function withCacheBust(url, version) {
  if (!url || !version) return url;
  const s = String(url);
  const hashAt = s.indexOf('#');
  const hash = hashAt >= 0 ? s.slice(hashAt) : '';
  const head = hashAt >= 0 ? s.slice(0, hashAt) : s;
  const q = head.indexOf('?');
  const base = q >= 0 ? head.slice(0, q) : head;
  const params = q >= 0 ? head.slice(q + 1).split('&').filter((p) => p && !/^v(=|$)/.test(p)) : [];
  params.push(`v=${encodeURIComponent(version)}`);
  return `${base}?${params.join('&')}${hash}`;
}

export function createMediaTray({ maxVisible = 3, maxItems = 40 } = {}) {
  let items = [];
  const indexOf = (key) => items.findIndex((x) => x.key === key);
  return {
    upsert(item) {
      const key = (item && item.key) || mediaTrayKey(item);
      if (!key) return { result: 'unchanged', item };
      const at = indexOf(key);
      if (at >= 0) {
        const old = items[at];
        if (!item.version || item.version === old.version) return { result: 'unchanged', item: old };
        const merged = { ...old, ...item, key };
        items.splice(at, 1);
        items.unshift(merged);
        return { result: 'refreshed', item: merged };
      }
      const added = { ...item, key };
      items.unshift(added);
      if (items.length > maxItems) items = items.slice(0, maxItems);
      return { result: 'added', item: added };
    },
    remove(key) {
      const at = indexOf(key);
      if (at < 0) return false;
      items.splice(at, 1);
      return true;
    },
    update(key, patch) {
      const at = indexOf(key);
      if (at < 0) return null;
      items[at] = { ...items[at], ...patch, key };
      return items[at];
    },
    get: (key) => items.find((x) => x.key === key) || null,
    clear() { items = []; },
    visible: () => items.slice(0, maxVisible),
    hiddenCount: () => Math.max(0, items.length - maxVisible),
    all: () => items.slice(),
    get size() { return items.length; },
  };
}

// Kinds by file name. Web links count fewer picture kinds than local files.
const PICTURE_EXTS = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'avif', 'heic', 'heif', 'tif', 'tiff', 'ico'];
const WEB_PICTURE_EXTS = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp'];
const VIDEO_EXTS = ['mp4', 'webm', 'mkv', 'avi', 'mov', 'm4v'];
const SOUND_EXTS = ['mp3', 'wav', 'ogg', 'flac', 'aac', 'm4a', 'opus'];

function extOf(path) {
  const s = String(path || '').split(/[?#]/)[0];
  const slash = s.lastIndexOf('/');
  const name = s.slice(slash + 1);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

// "image", "video", "audio", "pdf", "html" or null; `web` narrows to the
// kinds a web link may have.
export function mediaKindOfName(path, { web = false } = {}) {
  const ext = extOf(path);
  if ((web ? WEB_PICTURE_EXTS : PICTURE_EXTS).includes(ext)) return 'image';
  if (VIDEO_EXTS.includes(ext) && !(web && ext === 'm4v')) return 'video';
  if (SOUND_EXTS.includes(ext) && !(web && ext === 'opus')) return 'audio';
  if (ext === 'pdf') return 'pdf';
  if (ext === 'html' || ext === 'htm') return 'html';
  return null;
}

// A local picture path: a picture extension and a leading "/", "~/",
// "file://" or drive letter.
export function isLocalPicturePath(path) {
  const s = String(path || '').split('?')[0];
  if (!/^(?:\/|~\/|file:\/\/|[A-Za-z]:[\\/])/.test(s)) return false;
  return PICTURE_EXTS.includes(extOf(s));
}

// "<n> B", "<KB, one decimal> KB" below a mebibyte, else "<MB> MB".
export function formatSize(bytes) {
  const n = Number(bytes) || 0;
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / (1024 * 1024)).toFixed(1)} MB`;
}

// The hidden-key map of "Hide": key → version, oldest dropped beyond `max`.
export function createHiddenMap(max = 500) {
  const map = new Map();
  return {
    hide(key, version) {
      map.delete(key);
      map.set(key, version || '');
      while (map.size > max) map.delete(map.keys().next().value);
    },
    // True while a hidden key has not come back with a new, non-empty version.
    blocks(key, version) {
      if (!map.has(key)) return false;
      if (version && version !== map.get(key)) { map.delete(key); return false; }
      return true;
    },
    clear() { map.clear(); },
    get size() { return map.size; },
  };
}
