// The usage services' JSON turned into a reading: { buckets, credits,
// breakdown? }. A bucket: { id, name, pct, reset_iso, reset_hint,
// window_seconds, observed_at, active?, severity? }.

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const text = (v) => (typeof v === 'string' && v !== '' ? v : null);

// The names of the credit kinds a reading stores; the popover shows them in
// the chosen language.
export const CREDIT_LABELS = Object.freeze({ payg: 'Pay-as-you-go credits', balance: 'Credits balance' });

export const SESSION_SECONDS = 18000;
export const WEEK_SECONDS = 604800;

export function slug(value) {
  return String(value ?? '').toLowerCase().replace(/[^a-z0-9]+/g, '_').replace(/^_+|_+$/g, '');
}

const CLAUDE_FIXED = [
  ['five_hour', '5-hour session', SESSION_SECONDS],
  ['seven_day', 'Weekly · all models', WEEK_SECONDS],
  ['seven_day_sonnet', 'Weekly · Sonnet', WEEK_SECONDS],
  ['seven_day_opus', 'Weekly · Opus', WEEK_SECONDS],
];

function bucket(id, name, pct, resetIso, windowSeconds, observedAt, extra = {}) {
  return {
    id, name, pct, reset_iso: resetIso || null, reset_hint: null, window_seconds: windowSeconds ?? null, observed_at: observedAt, ...extra,
  };
}

// One entry of Claude's `limits` list, or null without a numeric percent.
function claudeLimit(entry, observedAt) {
  if (!isObj(entry) || !isNum(entry.percent)) return null;
  const scope = isObj(entry.scope) ? entry.scope : {};
  const model = isObj(scope.model) ? (text(scope.model.display_name) || text(scope.model.id)) : null;
  let surface = null;
  if (isObj(scope.surface)) surface = text(scope.surface.display_name) || text(scope.surface.id);
  else surface = text(scope.surface);
  const kind = typeof entry.kind === 'string' ? entry.kind : '';
  const group = typeof entry.group === 'string' ? entry.group : '';
  const weekly = group === 'weekly' || kind.toLowerCase().includes('week');
  const scopeName = model || surface;
  let id;
  let name;
  if (kind === 'session') { id = 'five_hour'; name = '5-hour session'; }
  else if (kind === 'weekly_all') { id = 'seven_day'; name = 'Weekly · all models'; }
  else if (scopeName) {
    id = `${weekly ? 'seven_day' : (slug(group) || 'limit')}_${slug(scopeName)}`;
    name = `${weekly ? 'Weekly' : 'Limit'} · ${scopeName}`;
  } else {
    id = slug(kind || 'limit') || 'limit';
    name = kind ? kind.replace(/_/g, ' ') : 'Limit';
  }
  const windowSeconds = group === 'session' || kind === 'session' ? SESSION_SECONDS : WEEK_SECONDS;
  return bucket(id, name, entry.percent, text(entry.resets_at), windowSeconds, observedAt, {
    active: entry.is_active === true,
    severity: text(entry.severity),
  });
}

export function normalizeClaude(snapshot, observedAt = Date.now()) {
  const raw = isObj(snapshot && snapshot.raw) ? snapshot.raw : {};
  const buckets = [];
  if (Array.isArray(raw.limits) && raw.limits.length) {
    for (const entry of raw.limits) {
      const b = claudeLimit(entry, observedAt);
      if (b && !buckets.some((x) => x.id === b.id)) buckets.push(b);
    }
  }
  for (const [id, name, win] of CLAUDE_FIXED) {
    const v = raw[id];
    if (!isObj(v) || !isNum(v.utilization)) continue;
    if (buckets.some((x) => x.id === id)) continue;
    buckets.push(bucket(id, name, v.utilization, text(v.resets_at), win, observedAt));
  }
  const reading = { buckets, credits: null };
  const rows = isObj(raw.seven_day_breakdown) && Array.isArray(raw.seven_day_breakdown.rows) ? raw.seven_day_breakdown.rows : null;
  if (rows) {
    reading.breakdown = rows.filter((r) => isObj(r) && isNum(r.percent))
      .map((r) => ({ key: r.key, name: text(r.display_name) || r.key, pct: r.percent }));
  }
  const extra = isObj(raw.extra_usage) ? raw.extra_usage : null;
  if (extra && extra.is_enabled) {
    reading.credits = {
      label: CREDIT_LABELS.payg,
      pct: isNum(extra.utilization) ? extra.utilization : 0,
      used: isNum(extra.used_credits) ? extra.used_credits / 100 : null,
      limit: isNum(extra.monthly_limit) ? extra.monthly_limit / 100 : null,
      currency: text(extra.currency) || 'USD',
    };
  }
  return reading;
}

export function codexWindowName(seconds, fallback) {
  if (!isNum(seconds)) return fallback;
  const h = seconds / 3600;
  if (h <= 6) return `${Math.round(h)}-hour window`;
  if (h >= 156 && h <= 180) return 'Weekly window';
  if (h >= 24) return `${Math.round(h / 24)}-day window`;
  return `${Math.round(h)}-hour window`;
}

// Codex: resets given as "seconds from the reading" count from the time the
// reading was taken (`observedAt`), so the same window keeps the same reset
// however often it is read.
export function normalizeCodex(snapshot, observedAt = Date.now()) {
  const raw = isObj(snapshot && snapshot.raw) ? snapshot.raw : {};
  const rl = isObj(raw.rate_limit) ? raw.rate_limit : {};
  const buckets = [];
  for (const [key, id, fallback] of [['primary_window', 'primary', '5-hour window'], ['secondary_window', 'secondary', 'Weekly window']]) {
    const w = rl[key];
    if (!isObj(w) || !isNum(w.used_percent)) continue;
    let reset = null;
    if (isNum(w.reset_at)) reset = new Date(w.reset_at * 1000).toISOString();
    else if (isNum(w.reset_after_seconds)) reset = new Date(observedAt + w.reset_after_seconds * 1000).toISOString();
    const win = isNum(w.limit_window_seconds) ? w.limit_window_seconds : null;
    buckets.push(bucket(id, codexWindowName(win, fallback), w.used_percent, reset, win, observedAt));
  }
  let credits = null;
  const c = isObj(raw.credits) ? raw.credits : null;
  if (c && c.has_credits) {
    credits = { label: CREDIT_LABELS.balance, balance: c.balance ?? null, pct: null, used: null, limit: null };
  }
  return { buckets, credits };
}
