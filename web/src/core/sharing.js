// The addresses used when an arena result is shared: the product's site
// (in captions and on the reveal's closing card), the channel handle shown
// on that card, and each platform's upload or compose page. They live in
// the settings record under `sharing`; sharingView() gives every one
// checked, with its default where the stored value is missing or bad, so a
// hand-edited record never sends the user to a plain-http or odd address.
import { PRODUCT_SITE_URL } from './config.js';

const MAX_ADDRESS = 512;

export const SHARING_DEFAULTS = Object.freeze({
  site: PRODUCT_SITE_URL.replace(/\/+$/, ''),
  channel: '@quenkdesk',
  uploads: Object.freeze({
    tiktok: 'https://www.tiktok.com/upload',
    instagram: 'https://www.instagram.com/',
    youtube: 'https://www.youtube.com/upload',
    x: 'https://x.com/compose/post',
  }),
});

export const SHARING_PLATFORMS = Object.freeze(Object.keys(SHARING_DEFAULTS.uploads));

// The fields of the settings panel's "Sharing" group: input id, where the
// value sits in `sharing`, and its label.
export const SHARING_FIELDS = Object.freeze([
  { id: 'set-share-site', field: 'site', key: 'settings.share_site', text: 'Product site address' },
  { id: 'set-share-channel', field: 'channel', key: 'settings.share_channel', text: 'Channel handle' },
  { id: 'set-share-tiktok', field: 'tiktok', key: 'settings.share_upload_tiktok', text: 'TikTok upload page' },
  { id: 'set-share-instagram', field: 'instagram', key: 'settings.share_upload_instagram', text: 'Instagram upload page' },
  { id: 'set-share-youtube', field: 'youtube', key: 'settings.share_upload_youtube', text: 'YouTube upload page' },
  { id: 'set-share-x', field: 'x', key: 'settings.share_upload_x', text: 'X compose page' },
]);

// An https address of a named host, without user name or password, as it
// was typed (trimmed); null for anything else.
export function httpsAddress(v) {
  if (typeof v !== 'string') return null;
  const s = v.trim();
  if (!s || s.length > MAX_ADDRESS || /\s/.test(s) || [...s].some((ch) => ch.charCodeAt(0) < 0x20 || ch.charCodeAt(0) === 0x7f)) return null;
  let url;
  try { url = new URL(s); } catch { return null; }
  if (url.protocol !== 'https:' || !url.hostname || url.username || url.password) return null;
  if (!/^https:\/\//i.test(s)) return null;
  return s;
}

// A channel handle: "@" and up to 40 letters, digits, ".", "_" or "-".
export function channelHandle(v) {
  if (typeof v !== 'string') return null;
  const s = v.trim();
  return /^@[\p{L}\p{N}._-]{1,40}$/u.test(s) ? s : null;
}

// A typed value of one field checked: { ok, value } (value null to go back
// to the default when the field was emptied).
export function checkSharingField(field, raw) {
  const s = typeof raw === 'string' ? raw.trim() : '';
  if (!s) return { ok: true, value: null };
  const value = field === 'channel' ? channelHandle(s) : httpsAddress(s);
  return value ? { ok: true, value } : { ok: false, value: null };
}

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// The stored `sharing` entry, checked: { site, channel, uploads: { platform: address } }.
export function sharingView(raw) {
  const r = isPlainObject(raw) ? raw : {};
  const up = isPlainObject(r.uploads) ? r.uploads : {};
  const uploads = {};
  for (const p of SHARING_PLATFORMS) uploads[p] = httpsAddress(up[p]) || SHARING_DEFAULTS.uploads[p];
  return {
    site: httpsAddress(r.site) || SHARING_DEFAULTS.site,
    channel: channelHandle(r.channel) || SHARING_DEFAULTS.channel,
    uploads,
  };
}

// The value a field shows from a view.
export const sharingFieldValue = (view, field) => (field === 'site' || field === 'channel' ? view[field] : view.uploads[field]);

// Stores (or, with null, removes) one field in a settings record.
export function setSharingField(rec, field, value) {
  const s = isPlainObject(rec.sharing) ? rec.sharing : {};
  if (field === 'site' || field === 'channel') {
    if (value) s[field] = value; else delete s[field];
  } else {
    const up = isPlainObject(s.uploads) ? s.uploads : {};
    if (value) up[field] = value; else delete up[field];
    if (Object.keys(up).length) s.uploads = up; else delete s.uploads;
  }
  if (Object.keys(s).length) rec.sharing = s; else delete rec.sharing;
  return rec;
}
