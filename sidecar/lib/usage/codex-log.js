'use strict';
// The rate limits the Codex CLI writes into its own session logs
// (~/.codex/sessions/YYYY/MM/DD/rollout-*.jsonl): the newest record, turned
// into the shape of the Codex usage service's answer with absolute reset
// times (the log gives the seconds left at the time of the record).

const fs = require('node:fs');
const path = require('node:path');
const { newestFile } = require('../agents/transcripts/files');

const DAYS_LOOKED_AT = 14;
const FILES_LOOKED_AT = 5;
const TAIL_BYTES = 2 * 1024 * 1024;

function sortedDirs(dir, re) {
  let names = [];
  try { names = fs.readdirSync(dir); } catch { return []; }
  return names.filter((n) => re.test(n)).sort().reverse().map((n) => path.join(dir, n));
}

// The newest day folders, newest first.
function recentDayDirs(root) {
  const out = [];
  for (const y of sortedDirs(root, /^\d{4}$/)) {
    for (const m of sortedDirs(y, /^\d{2}$/)) {
      for (const d of sortedDirs(m, /^\d{2}$/)) {
        out.push(d);
        if (out.length >= DAYS_LOOKED_AT) return out;
      }
    }
  }
  return out;
}

function tailLines(file) {
  const fd = fs.openSync(file, 'r');
  try {
    const size = fs.fstatSync(fd).size;
    const len = Math.min(size, TAIL_BYTES);
    const buf = Buffer.alloc(len);
    fs.readSync(fd, buf, 0, len, size - len);
    const lines = buf.toString('utf8').split('\n');
    if (len < size) lines.shift(); // cut
    return lines;
  } finally {
    fs.closeSync(fd);
  }
}

// Seconds since the epoch of a reset given absolutely or relative to `at`.
function resetAt(limit, atMs) {
  if (typeof limit.resets_at === 'number') return limit.resets_at > 1e11 ? Math.round(limit.resets_at / 1000) : limit.resets_at;
  const left = typeof limit.resets_in_seconds === 'number' ? limit.resets_in_seconds : limit.reset_after_seconds;
  return typeof left === 'number' ? Math.round(atMs / 1000 + left) : null;
}

function windowOf(limit, atMs) {
  if (!limit || typeof limit !== 'object' || typeof limit.used_percent !== 'number') return null;
  const w = { used_percent: limit.used_percent };
  const minutes = typeof limit.window_minutes === 'number' ? limit.window_minutes : null;
  if (minutes !== null) w.limit_window_seconds = minutes * 60;
  else if (typeof limit.limit_window_seconds === 'number') w.limit_window_seconds = limit.limit_window_seconds;
  const at = resetAt(limit, atMs);
  if (at !== null) w.reset_at = at;
  return w;
}

// The last rate-limit record of one log: { raw, observedAt } or null.
function lastRecord(file, fallbackMs) {
  let lines;
  try { lines = tailLines(file); } catch { return null; }
  for (let i = lines.length - 1; i >= 0; i--) {
    let rec;
    try { rec = JSON.parse(lines[i]); } catch { continue; }
    const p = rec && rec.payload;
    const limits = p && p.type === 'token_count' ? p.rate_limits : null;
    if (!limits || typeof limits !== 'object') continue;
    const parsed = Date.parse(rec.timestamp);
    const observedAt = Number.isFinite(parsed) ? parsed : fallbackMs;
    const rateLimit = {};
    const primary = windowOf(limits.primary, observedAt);
    const secondary = windowOf(limits.secondary, observedAt);
    if (primary) rateLimit.primary_window = primary;
    if (secondary) rateLimit.secondary_window = secondary;
    if (!primary && !secondary) continue;
    const raw = { rate_limit: rateLimit };
    if (typeof limits.plan_type === 'string') raw.plan_type = limits.plan_type;
    return { raw, observedAt };
  }
  return null;
}

// { ok, available, raw, observed_at } for GET /api/usage/codex-local.
function codexLocalUsage(home) {
  if (!home) return { ok: false, error: 'no home dir', available: false, raw: null, observed_at: null };
  const days = recentDayDirs(path.join(home, '.codex', 'sessions'));
  const tried = new Set();
  for (let n = 0; n < FILES_LOOKED_AT; n++) {
    const found = newestFile(days, {
      name: (f) => f.startsWith('rollout-') && f.endsWith('.jsonl'),
      accept: (f) => !tried.has(f),
    });
    if (!found) break;
    tried.add(found.file);
    let mtimeMs = Date.now();
    try { mtimeMs = fs.statSync(found.file).mtimeMs; } catch { /* gone meanwhile */ }
    const rec = lastRecord(found.file, mtimeMs);
    if (rec) return { ok: true, available: true, raw: rec.raw, observed_at: rec.observedAt };
  }
  return { ok: true, available: false, raw: null, observed_at: null };
}

module.exports = { codexLocalUsage, lastRecord };
