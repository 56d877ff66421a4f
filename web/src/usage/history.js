// Usage history (a short list of readings per provider), the forecast of
// whether a limit is hit before it resets, and the notification thresholds.
import { fmtRelative, isoMs, sameReset, resetMinute } from './util.js';
import { translateOr as say } from '../core/i18n.js';

export const HISTORY_MAX = 288;
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

// The largest numeric bucket percentage of a reading; 0 without one.
export function topPct(reading) {
  let top = 0;
  let seen = false;
  for (const b of (reading && reading.buckets) || []) {
    if (isNum(b.pct) && (!seen || b.pct > top)) { top = b.pct; seen = true; }
  }
  return seen ? top : 0;
}

// The history with one more sample for the reading taken at `at`: only the
// buckets observed within a second of it count.
export function appendSample(history, reading, at, source) {
  const buckets = {};
  const resets = {};
  for (const b of (reading && reading.buckets) || []) {
    if (!isNum(b.pct) || !isNum(b.observed_at) || Math.abs(b.observed_at - at) > 1000) continue;
    buckets[b.id] = b.pct;
    resets[b.id] = b.reset_iso ?? null;
  }
  const list = Array.isArray(history) ? history.slice() : [];
  list.push({ t: at, top: topPct(reading), buckets, resets, source: source || 'unknown' });
  while (list.length > HISTORY_MAX) list.shift();
  return list;
}

// The samples worth drawing: only API samples while the live quota is used;
// empty unless the tops vary by at least 0.1 and are not all 0.
export function historyForSource(history, usesApi) {
  const list = (Array.isArray(history) ? history : []).filter((s) => s && (!usesApi || s.source === 'api'));
  const tops = list.map((s) => s.top).filter(isNum);
  if (tops.length < 2) return [];
  const max = Math.max(...tops);
  const min = Math.min(...tops);
  if (!(max > 0) || max - min < 0.1) return [];
  return list;
}

const HOUR = 3600 * 1000;

// { rate, etaIso, safe, pct_now, projAtReset, samples } or null.
export function forecastUsage(bucket, history, now = Date.now()) {
  if (!bucket || !isNum(bucket.pct)) return null;
  const reset = isoMs(bucket.reset_iso);
  if (!Number.isFinite(reset) || reset <= now) return null;
  const obs = bucket.observed_at;
  if (!isNum(obs) || now - obs > 30 * 60 * 1000) return null;
  const start = isNum(bucket.window_seconds) && bucket.window_seconds > 0 ? reset - bucket.window_seconds * 1000 : 0;
  let kept = [];
  for (const s of Array.isArray(history) ? history : []) {
    const v = s && s.buckets ? s.buckets[bucket.id] : undefined;
    if (!isNum(v) || !isNum(s.t)) continue;
    if (s.t < start || s.t > obs || now - s.t > 24 * HOUR) continue;
    if (!s.resets || !sameReset(s.resets[bucket.id], bucket.reset_iso)) continue;
    const last = kept[kept.length - 1];
    if (last && v < last.v) kept = [];
    const tail = kept[kept.length - 1];
    if (!tail || s.t > tail.t) kept.push({ t: s.t, v });
  }
  if (kept.length < 3) return null;
  const a = kept[0];
  const z = kept[kept.length - 1];
  const span = z.t - a.t;
  const rise = z.v - a.v;
  if (span < 10 * 60 * 1000 || rise < 1) return null;
  const rate = (rise * HOUR) / span;
  const eta = obs + (Math.max(0, 100 - bucket.pct) / rate) * HOUR;
  return {
    rate,
    etaIso: new Date(eta).toISOString(),
    safe: eta >= reset,
    pct_now: bucket.pct,
    projAtReset: bucket.pct + rate * ((reset - obs) / HOUR),
    samples: kept.length,
  };
}

// Of the reading's buckets with an unsafe forecast, the one that fills up
// first: { bucket, forecast } or null.
export function pacingRisk(reading, history, now = Date.now()) {
  let best = null;
  for (const b of (reading && reading.buckets) || []) {
    const f = forecastUsage(b, history, now);
    if (!f || f.safe) continue;
    if (!best || isoMs(f.etaIso) < isoMs(best.forecast.etaIso)) best = { bucket: b, forecast: f };
  }
  return best;
}

export const THRESHOLDS = [50, 80, 95];
const REARM_BELOW = 40;
const PURGE_AFTER_MS = 14 * 24 * HOUR;

function splitKey(key) {
  const i = key.lastIndexOf('|');
  return i < 0 ? [key, ''] : [key.slice(0, i), key.slice(i + 1)];
}

// The stored key of a bucket's window: an existing key for the same bucket
// whose reset lies within a minute, else "<id>|<reset to the minute>".
function windowKey(map, id, resetIso) {
  for (const key of Object.keys(map)) {
    const [kid, kreset] = splitKey(key);
    if (kid === id && sameReset(kreset, resetIso)) return key;
  }
  return `${id}|${resetMinute(resetIso)}`;
}

// The notifications a reading raises, and the thresholds map to store.
// Returns { thresholds, notes: [{ title, body }] }.
export function thresholdNotes(reading, thresholds, label, now = Date.now()) {
  const map = thresholds && typeof thresholds === 'object' && !Array.isArray(thresholds) ? { ...thresholds } : {};
  const notes = [];
  for (const b of (reading && reading.buckets) || []) {
    if (!isNum(b.pct) || !b.reset_iso) continue;
    const key = windowKey(map, b.id, b.reset_iso);
    const prev = isNum(map[key]) ? map[key] : 0;
    for (const th of THRESHOLDS) {
      if (b.pct >= th && prev < th && !(isNum(map[key]) && map[key] >= th)) {
        map[key] = th;
        notes.push({
          title: say('usage.notify_title', '{vendor} · {bucket} at {pct}%', { vendor: label, bucket: b.name, pct: Math.round(b.pct) }),
          body: say('usage.notify_body', 'Resets {when}.', { when: fmtRelative(b.reset_iso, now) }),
        });
      }
    }
    if (b.pct < REARM_BELOW && prev > 0) delete map[key];
  }
  for (const key of Object.keys(map)) {
    const at = isoMs(splitKey(key)[1]);
    if (Number.isFinite(at) && now - at > PURGE_AFTER_MS) delete map[key];
  }
  return { thresholds: map, notes };
}
