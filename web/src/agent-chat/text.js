// Small text helpers shared by the chat's builders.

// A home folder as "~" (Linux and macOS homes).
export function homePath(p) {
  return String(p ?? '').replace(/^\/(?:home|Users)\/[^/\s]+(?=\/|$)/, '~');
}

export function baseName(p) {
  const s = String(p ?? '').replace(/\\/g, '/').replace(/\/+$/, '');
  return s.slice(s.lastIndexOf('/') + 1);
}

export function extension(p) {
  const name = baseName(p);
  const i = name.lastIndexOf('.');
  return i > 0 ? name.slice(i + 1).toLowerCase() : '';
}

const IMAGE_EXT = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp']);
const VIDEO_EXT = new Set(['mp4', 'webm', 'mov', 'm4v']);

// "image", "video" or '' for a file name.
export function mediaKind(p) {
  const e = extension(p);
  if (IMAGE_EXT.has(e)) return 'image';
  if (VIDEO_EXT.has(e)) return 'video';
  return '';
}

export const isMedia = (p) => mediaKind(p) !== '';

export const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function fileSize(n) {
  const v = Number(n);
  if (!Number.isFinite(v) || v < 0) return '';
  if (v < 1024) return `${v} B`;
  if (v < 1024 * 1024) return `${Math.round(v / 1024)} KB`;
  return `${(v / (1024 * 1024)).toFixed(1)} MB`;
}

export function workedFor(ms) {
  const total = Math.round(Number(ms) / 1000);
  if (!Number.isFinite(total) || total < 0) return '';
  if (total < 60) return `Worked for ${total}s`;
  return `Worked for ${Math.floor(total / 60)}m ${total % 60}s`;
}

export function clockTime(ts) {
  const d = new Date(ts);
  if (!ts || Number.isNaN(d.getTime())) return '';
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

export const str = (v) => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v));
