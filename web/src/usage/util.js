// Shared helpers of the usage trackers, chips and scrapers: the native
// bridge, browser storage, the formatting rules and the live-quota mirror.
// Every function that reads the clock takes the current time as an optional
// last argument, so the trackers run under Node with a fake clock.
import { escapeHtml } from '../core/dom.js';
import { isDesktopShell as bridgeIsDesktopShell, invokeNative } from '../transport/desktop.js';
import { apiFetch as transportApiFetch, waitForSidecarPort } from '../transport/index.js';
import { translateOr as say } from '../core/i18n.js';

export { escapeHtml };

// A native command through the bridge's core invoke; outside desktop mode
// nothing happens and the result is undefined.
export function invoke(cmd, args = {}, win = globalThis) {
  if (!bridgeIsDesktopShell(win)) return undefined;
  return invokeNative(cmd, args, win);
}

export const isDesktopShell = (win = globalThis) => bridgeIsDesktopShell(win);

function defaultStorage() {
  try { return globalThis.localStorage || null; } catch { return null; }
}

// The parsed value of a storage key; the fallback when it is absent, null
// or cannot be parsed.
export function loadJSON(key, fallback, storage = defaultStorage()) {
  try {
    const text = storage ? storage.getItem(key) : null;
    if (text === null || text === undefined) return fallback;
    const value = JSON.parse(text);
    return value === null || value === undefined ? fallback : value;
  } catch {
    return fallback;
  }
}

export function saveJSON(key, value, storage = defaultStorage()) {
  try {
    if (storage) storage.setItem(key, JSON.stringify(value));
  } catch { /* storage full or refused: the value is simply not kept */ }
}

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

export function bucketLevel(pct) {
  if (pct === null || pct === undefined || !isNum(Number(pct))) return 'dim';
  const p = Number(pct);
  if (p >= 90) return 'red';
  if (p >= 70) return 'amber';
  return 'green';
}

export function fmtPct(pct) {
  if (pct === null || pct === undefined) return '—';
  const p = Number(pct);
  if (!Number.isFinite(p)) return '—';
  if (p <= 0) return '0%';
  if (p >= 100) return '100%';
  if (p < 1) return '<1%';
  return `${Math.round(p)}%`;
}

export function fmtPctPrecise(pct) {
  if (pct === null || pct === undefined) return '—';
  const p = Number(pct);
  if (!Number.isFinite(p)) return '—';
  return `${p >= 10 ? p.toFixed(0) : p.toFixed(1)}%`;
}

// Milliseconds of an ISO time, or NaN.
export const isoMs = (iso) => (iso ? Date.parse(iso) : NaN);

export function fmtRelative(iso, now = Date.now()) {
  if (!iso) return '';
  const at = isoMs(iso);
  if (!Number.isFinite(at)) return '';
  const secs = Math.floor((at - now) / 1000);
  if (secs <= 0) return say('usage.now', 'now');
  if (secs < 60) return `${secs}s`;
  const mins = Math.floor(secs / 60);
  if (mins < 60) return `${mins}m`;
  const hours = Math.floor(mins / 60);
  if (hours < 48) return `${hours}h ${mins % 60}m`;
  return `${Math.floor(hours / 24)}d ${hours % 24}h`;
}

export function fmtAbsolute(iso, now = Date.now(), locale = undefined) {
  if (!iso) return '';
  const at = isoMs(iso);
  if (!Number.isFinite(at)) return '';
  const d = new Date(at);
  const opts = { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' };
  if (d.getFullYear() !== new Date(now).getFullYear()) opts.year = 'numeric';
  return d.toLocaleString(locale, opts);
}

export function fmtWindow(seconds) {
  const s = Number(seconds);
  if (seconds === null || seconds === undefined || !Number.isFinite(s) || s <= 0) return '';
  if (s >= 86400) return say('usage.window_days', '{n}d window', { n: Math.round(s / 86400) });
  if (s >= 3600) return say('usage.window_hours', '{n}h window', { n: Math.round(s / 3600) });
  return say('usage.window_minutes', '{n}m window', { n: Math.round(s / 60) });
}

// Removes CSI sequences (ESC "[" parameters and one final letter).
export function stripAnsi(text) {
  return String(text ?? '').replace(/\x1b\[[0-9;?]*[A-Za-z]/g, '');
}

export const LIVE_QUOTA_KEY = 'zq-usage-live-quota';

export function liveQuotaEnabled(storage = defaultStorage()) {
  try {
    return !!storage && storage.getItem(LIVE_QUOTA_KEY) === '1';
  } catch {
    return false;
  }
}

export function setLiveQuotaLocal(on, storage = defaultStorage()) {
  try {
    if (storage) storage.setItem(LIVE_QUOTA_KEY, on ? '1' : '0');
  } catch { /* refused: the mirror stays as it was */ }
}

// The page's sidecar fetch. In desktop mode it first waits (a few seconds
// at most) for the sidecar's port, which the page learns just after start;
// null when the sidecar stays unknown or the request fails.
export async function apiFetch(path, opts) {
  await waitForSidecarPort(8000);
  return transportApiFetch(path, opts);
}

// Two reset times name the same limit window when they lie within a minute
// of each other: readings that give the reset as "seconds from now" move it
// by the time the reading took.
export const RESET_TOLERANCE_MS = 60 * 1000;
export function sameReset(a, b) {
  if (a === b) return true;
  const x = isoMs(a);
  const y = isoMs(b);
  return Number.isFinite(x) && Number.isFinite(y) && Math.abs(x - y) <= RESET_TOLERANCE_MS;
}

// A reset time rounded to the minute, as ISO text (for keys).
export function resetMinute(iso) {
  const ms = isoMs(iso);
  if (!Number.isFinite(ms)) return String(iso ?? '');
  return new Date(Math.round(ms / 60000) * 60000).toISOString();
}
