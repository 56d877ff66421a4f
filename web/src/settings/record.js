// The settings record: one JSON object in browser storage under
// "zq-settings". An absent or unreadable record is empty (every default);
// every change writes the whole record back. Readers go through
// settingsView(), which gives each value checked and in range, so a
// hand-edited or imported record never puts a bad value into a style.
import { normalizeColor } from './colors.js';
import { sharingView } from '../core/sharing.js';

export const SETTINGS_KEY = 'zq-settings';
export const THEME_KEY = 'zq-theme';
export const THEME_MANUAL_KEY = 'zq-theme-manual';
export const DEFAULT_TERMINAL_CONTRAST = 1;
export const SHIPPED_FONT_ALIAS = 'Quenkdesk Nerd Font';

export const BG_SIZES = ['cover', 'contain', '100% 100%', 'auto', '50%'];
export const BG_POSITIONS = ['center', 'top', 'bottom', 'left', 'right'];
export const BG_REPEATS = ['no-repeat', 'repeat', 'repeat-x', 'repeat-y'];
export const COLOR_KEYS = ['bgColor', 'fgColor', 'cursorColor'];

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

export function readSettings(storage) {
  try {
    const raw = storage ? storage.getItem(SETTINGS_KEY) : null;
    if (!raw) return {};
    const rec = JSON.parse(raw);
    return isPlainObject(rec) ? rec : {};
  } catch {
    return {};
  }
}

export function isQuotaError(err) {
  if (!err) return false;
  return err.name === 'QuotaExceededError' || err.name === 'NS_ERROR_DOM_QUOTA_REACHED' || err.code === 22 || err.code === 1014;
}

// Writes the whole record; { ok } or { ok: false, quota, error }. A refused
// write leaves the stored record as it was.
export function writeSettings(storage, rec) {
  try {
    storage.setItem(SETTINGS_KEY, JSON.stringify(rec));
    return { ok: true };
  } catch (error) {
    return { ok: false, quota: isQuotaError(error), error };
  }
}

// Old values that mean something else now: the shipped font's alias is
// "auto", and a contrast of exactly 4.5 (a former default) is 1.
export function migrateSettings(rec) {
  const next = { ...rec };
  let changed = false;
  if (next.fontFamily === SHIPPED_FONT_ALIAS) { next.fontFamily = 'auto'; changed = true; }
  if (next.minimumContrastRatio === 4.5) { next.minimumContrastRatio = 1; changed = true; }
  return { record: next, changed };
}

function wholeIn(v, lo, hi, dflt) {
  const n = typeof v === 'number' ? v : (typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN);
  if (!Number.isFinite(n)) return dflt;
  return Math.min(hi, Math.max(lo, Math.round(n)));
}

export function contrastOf(v) {
  const n = typeof v === 'number' ? v : (typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN);
  if (!Number.isFinite(n)) return DEFAULT_TERMINAL_CONTRAST;
  return Math.min(7, Math.max(1, Math.round(n * 2) / 2));
}

const oneOf = (v, list, dflt) => (list.includes(v) ? v : dflt);

// A data URL of a picture, or null.
export function imageDataUrl(v) {
  if (typeof v !== 'string') return null;
  return /^data:image\/(?:png|jpe?g|gif|webp|bmp|avif|svg\+xml);base64,[A-Za-z0-9+/]+=*$/i.test(v) ? v : null;
}

function agentEntry(v) {
  if (!isPlainObject(v)) return null;
  const e = {};
  if (typeof v.preset === 'string' && v.preset) e.preset = v.preset;
  for (const k of COLOR_KEYS) {
    const c = normalizeColor(v[k]);
    if (c) e[k] = c;
  }
  return e;
}

// Every setting, checked and with its default.
export function settingsView(rec) {
  const r = isPlainObject(rec) ? rec : {};
  const agentThemes = {};
  if (isPlainObject(r.agentThemes)) {
    for (const [vendor, entry] of Object.entries(r.agentThemes)) {
      const e = agentEntry(entry);
      if (e) agentThemes[vendor] = e;
    }
  }
  const family = typeof r.fontFamily === 'string' && r.fontFamily.trim() ? r.fontFamily.trim() : 'auto';
  return {
    fontSize: wholeIn(r.fontSize, 10, 24, 14),
    fontFamily: family === SHIPPED_FONT_ALIAS ? 'auto' : family,
    themePreset: typeof r.themePreset === 'string' && r.themePreset ? r.themePreset : 'default',
    bgColor: normalizeColor(r.bgColor),
    fgColor: normalizeColor(r.fgColor),
    cursorColor: normalizeColor(r.cursorColor),
    minimumContrastRatio: contrastOf(r.minimumContrastRatio),
    transparency: wholeIn(r.transparency, 0, 80, 0),
    blur: wholeIn(r.blur, 0, 40, 0),
    agentThemesEnabled: r.agentThemesEnabled !== false,
    agentThemes,
    bgImage: imageDataUrl(r.bgImage),
    bgOpacity: wholeIn(r.bgOpacity, 0, 100, 15),
    bgSize: oneOf(r.bgSize, BG_SIZES, 'cover'),
    bgPosition: oneOf(r.bgPosition, BG_POSITIONS, 'center'),
    bgRepeat: oneOf(r.bgRepeat, BG_REPEATS, 'no-repeat'),
    sharing: sharingView(r.sharing),
  };
}

// Loads the record, lets change() edit a copy and writes it back.
// Returns { ok, record } with the record now stored (the old one when the
// write was refused), plus quota / error on failure.
export function updateSettings(storage, change) {
  const before = readSettings(storage);
  const next = JSON.parse(JSON.stringify(before));
  const out = change(next);
  const rec = isPlainObject(out) ? out : next;
  const res = writeSettings(storage, rec);
  return res.ok ? { ok: true, record: rec } : { ...res, record: before, attempted: rec };
}

// Drops the global colour overrides; true when there were any.
export function withoutOverrides(rec) {
  const next = { ...rec };
  let had = false;
  for (const k of COLOR_KEYS) if (k in next) { delete next[k]; had = true; }
  return { record: next, had };
}
