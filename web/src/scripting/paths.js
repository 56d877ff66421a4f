// Path and address helpers of the core API (preview addresses, local paths
// typed by the user, the query part of a local web path). Pure functions;
// localPathExists asks the sidecar, which answers existence and size only.

const LOCAL_HOST = /^(?:localhost|127\.0\.0\.1|\[::1\])(?::\d+)?(?:\/|$)/i;

// An address for the preview: empty -> the usual dev server; a local host
// without a scheme gets "http://"; everything else is left alone.
export function normalizePreviewUrl(text) {
  const s = String(text ?? '').trim();
  if (!s) return 'http://localhost:3000';
  if (/^(?:https?:\/\/|\/\/)/i.test(s)) return s;
  if (LOCAL_HOST.test(s)) return `http://${s}`;
  return s;
}

export function stripFileScheme(text) {
  return String(text ?? '').replace(/^file:\/\//i, '');
}

const DRIVE = /^[A-Za-z]:[\\/]/;

// A typed path made absolute against `folder` ("" or null: no folder).
export function normalizePreviewLocalPath(text, folder) {
  const p = stripFileScheme(text).trim();
  if (!p) return '';
  if (p.startsWith('~/')) return p;
  if (DRIVE.test(p) || p.startsWith('/')) return p.replace(/\\/g, '/');
  const base = String(folder ?? '').replace(/[\\/]+$/, '');
  if (!folder) return p.replace(/^\.\//, '');
  const joined = `${base}/${p}`.replace(/\\/g, '/');
  const out = [];
  for (const part of joined.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') { if (out.length && !/^[A-Za-z]:$/.test(out[out.length - 1])) out.pop(); continue; }
    out.push(part);
  }
  const path = out.join('/');
  return /^[A-Za-z]:/.test(path) ? path : `/${path}`;
}

// "page.html?x=1#top" -> { path: "page.html", suffix: "?x=1#top" } (the
// suffix without line breaks, URI-encoded).
export function splitLocalWebPathSuffix(text) {
  const s = String(text ?? '');
  const i = s.search(/[?#]/);
  if (i < 0) return { path: s, suffix: '' };
  return { path: s.slice(0, i), suffix: encodeURI(s.slice(i).replace(/[\r\n]/g, '')) };
}

// Whether a non-empty file exists at `text` (relative to `folder`).
export async function localPathExists(text, { folder = '', apiFetch } = {}) {
  const raw = String(text ?? '');
  if (!raw.trim()) return false;
  const resolved = normalizePreviewLocalPath(raw, folder) || raw;
  const { path } = splitLocalWebPathSuffix(resolved);
  try {
    const res = await apiFetch(`/api/file-info?path=${encodeURIComponent(path)}`);
    if (!res || !res.ok) return false;
    const info = await res.json();
    return !!(info && info.ok && Number(info.size) > 0);
  } catch {
    return false;
  }
}
