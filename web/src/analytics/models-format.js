// The model catalogue as the radar and the new-models banner show it: ages,
// context and price chips, the range lists and the resolution of catalogue
// aliases ("~author/name-latest") to a concrete model id. Pure functions.

const DAY_MS = 86400000;

export const RANGES = Object.freeze({
  week: Object.freeze({ days: 7, max: 12 }),
  month: Object.freeze({ days: 30, max: 25 }),
  all: Object.freeze({ days: 90, max: 50 }),
});

// Whole days since `created` (seconds since the epoch).
export const ageDays = (created, nowMs) => Math.max(0, Math.floor((nowMs - created * 1000) / DAY_MS));

export function ageText(days, t) {
  if (days === 0) return t('radar.age_today', 'today');
  if (days === 1) return t('radar.age_1d', '1d ago');
  return t('radar.age_days', '{n}d ago', { n: days });
}

// "1.0M" from one million tokens, else "128k"; '' when unknown.
export function contextText(n) {
  const v = Number(n);
  if (!Number.isFinite(v) || v <= 0) return '';
  return v >= 1e6 ? `${(v / 1e6).toFixed(1)}M` : `${Math.round(v / 1000)}k`;
}

export const contextOf = (m) => (m && (m.context_length || (m.top_provider && m.top_provider.context_length))) || null;

// A price per token as dollars per million tokens: no decimals from 100,
// one from 10, else two.
export function perMillion(p) {
  const v = Number(p) * 1e6;
  if (!Number.isFinite(v)) return null;
  if (v >= 100) return v.toFixed(0);
  if (v >= 10) return v.toFixed(1);
  return v.toFixed(2);
}

// The price chips: [{ kind: 'free', text }] or [{ kind: 'in', text }, { kind: 'out', text }].
export function priceChips(pricing, t) {
  const p = pricing && Number(pricing.prompt);
  const c = pricing && Number(pricing.completion);
  if (pricing && p === 0 && c === 0) return [{ kind: 'free', text: t('radar.free', 'FREE') }];
  const ip = pricing && pricing.prompt != null ? perMillion(pricing.prompt) : null;
  const op = pricing && pricing.completion != null ? perMillion(pricing.completion) : null;
  return [
    { kind: 'in', text: ip === null ? t('radar.price_in_none', 'IN —') : t('radar.price_in', 'IN ${p}/M', { p: ip }) },
    { kind: 'out', text: op === null ? t('radar.price_out_none', 'OUT —') : t('radar.price_out', 'OUT ${p}/M', { p: op }) },
  ];
}

// The models of a range, newest first.
export function modelsInRange(models, range, nowMs) {
  const r = RANGES[range] || RANGES.week;
  const since = nowMs / 1000 - r.days * 86400;
  return (Array.isArray(models) ? models : [])
    .filter((m) => m && typeof m.id === 'string' && Number.isFinite(m.created) && m.created > since)
    .sort((a, b) => b.created - a.created)
    .slice(0, r.max);
}

export function statusText({ count, source, fetchedAt }, nowMs, t) {
  const head = t('radar.count', '{n} models · ', { n: count });
  if (source === 'cache') {
    const mins = Math.max(0, Math.floor((nowMs - (Number(fetchedAt) || nowMs)) / 60000));
    return `${head}${t('radar.cached_ago', 'cached {n}m ago', { n: mins })}`;
  }
  return `${head}${t('radar.live', 'live')}`;
}

const DATED = /-\d{4}-\d{2}/;

// "~author/name-latest" -> the newest catalogue id of that author whose rest
// holds every word of the name and is no preview, no dated snapshot and no
// free variant; else the id without "~". Other ids are returned as they are.
export function resolveAlias(id, catalogue) {
  const s = String(id || '');
  if (!s.startsWith('~')) return s;
  const bare = s.slice(1);
  const slash = bare.indexOf('/');
  if (slash < 0) return bare;
  const author = bare.slice(0, slash);
  const words = bare.slice(slash + 1).replace(/-latest$/, '').toLowerCase().split(/[-_]/).filter(Boolean);
  let best = null;
  for (const m of Array.isArray(catalogue) ? catalogue : []) {
    const cid = m && typeof m.id === 'string' ? m.id : '';
    if (!cid.startsWith(`${author}/`) || cid.startsWith('~') || cid.includes(':free')) continue;
    const rest = cid.slice(author.length + 1).toLowerCase();
    if (rest.includes('preview') || DATED.test(rest)) continue;
    if (!words.every((w) => rest.includes(w))) continue;
    if (!best || (Number(m.created) || 0) > (Number(best.created) || 0)) best = m;
  }
  return best ? best.id : bare;
}

// The catalogue site's page of a model.
export function modelPageUrl(id, base = 'https://openrouter.ai') {
  const s = String(id || '');
  return s.startsWith('~') ? `${base}/${s}` : `${base}/models/${s}`;
}

// An id safe to type into a shell command line (letters, digits and . _ : / -).
export const isTypableModelId = (id) => typeof id === 'string' && /^[A-Za-z0-9][A-Za-z0-9._:/-]{0,199}$/.test(id) && !id.includes('..');

// The new-models banner: the models not skipped before.
export function unseenModels(models, dismissed) {
  const skip = new Set(Array.isArray(dismissed) ? dismissed : []);
  return (Array.isArray(models) ? models : []).filter((m) => m && typeof m.id === 'string' && !skip.has(m.id));
}

export const DISMISSED_KEEP = 200;

export function withDismissed(list, id) {
  const l = Array.isArray(list) ? list.filter((x) => typeof x === 'string') : [];
  if (l.includes(id)) return l.slice(-DISMISSED_KEEP);
  return [...l, id].slice(-DISMISSED_KEEP);
}

// "$1.25/M in · $10.00/M out" ('' without prices).
export function bannerPrice(pricing, t) {
  if (!pricing || pricing.prompt == null || pricing.completion == null) return '';
  const p = Number(pricing.prompt) * 1e6;
  const c = Number(pricing.completion) * 1e6;
  if (!Number.isFinite(p) || !Number.isFinite(c)) return '';
  return t('newmodels.price', '${p}/M in · ${c}/M out', { p: p.toFixed(2), c: c.toFixed(2) });
}
