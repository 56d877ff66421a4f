// Local picture paths behind the addresses the page shows pictures from:
// a file path, a file:// address, or the `path` parameter of the sidecar's
// /api/localfile and /api/image-preview.
import { isLocalPicturePath } from './policy.js';

// The local path an image-card address stands for, or ''.
export function pathOfUrl(url) {
  const s = String(url || '').trim();
  if (!s) return '';
  if (/^file:\/\//i.test(s)) {
    try { return decodeURIComponent(new URL(s).pathname); } catch { return ''; }
  }
  if (!/\/api\/(?:localfile|image-preview)\?/.test(s)) return '';
  try { return new URL(s, 'http://page.invalid').searchParams.get('path') || ''; } catch { return ''; }
}

// The local picture path of a (file path, url) pair, or ''.
export function localPictureOf(filePath, url) {
  const p = String(filePath || '').trim();
  if (p && isLocalPicturePath(p)) return p.startsWith('file://') ? pathOfUrl(p) : p;
  const fromUrl = pathOfUrl(url);
  return fromUrl && isLocalPicturePath(fromUrl) ? fromUrl : '';
}

export const previewUrlOf = (path, resourceUrl = (x) => x) => resourceUrl(`/api/image-preview?path=${encodeURIComponent(path)}`);
export const rawUrlOf = (path, resourceUrl = (x) => x) => resourceUrl(`/api/localfile?path=${encodeURIComponent(path)}`);

// An http(s) address of another site, as the sidecar's media proxy serves
// it (the page loads nothing from other sites itself); others unchanged.
export function proxiedSource(win, resourceUrl, src) {
  const s = String(src || '');
  if (!/^https?:\/\//i.test(s)) return s;
  let u;
  try { u = new URL(s); } catch { return s; }
  let sidecar = '';
  try { sidecar = new URL(resourceUrl('/api/'), win.location.href).origin; } catch { sidecar = ''; }
  if (u.origin === win.location.origin || u.origin === sidecar) return s;
  return resourceUrl(`/api/proxy?url=${encodeURIComponent(s)}`);
}
