'use strict';
// The failures the page reports of the agents it runs (a rate limit, a used
// up quota, a provider's or the network's error), kept in memory: the most
// recent ones, and none older than an hour. Whoever picks a vendor for a
// task asks which vendors, and which of their models, hit a limit in the
// last minutes.
//
//   const failures = createRouterFailures({ now })
//   failures.record({ vendor, model, reason }) -> the kept entry, or null (no vendor)
//   failures.recent() -> [{ at, vendor, model, reason }] newest first
//   failures.limited() -> { <vendor>: { models: [ids, null for the vendor as a whole], reasons: [...], until } }

const MAX_ENTRIES = 200;
const KEEP_MS = 60 * 60 * 1000;
// A vendor that hit a limit this recently is not picked for new work.
const LIMITED_MS = 5 * 60 * 1000;
const REASONS = ['rate_limit', 'quota_exceeded', 'provider_error', 'network_error', 'unknown'];
const LIMITS = new Set(['rate_limit', 'quota_exceeded']);

const text = (v, max) => (typeof v === 'string' && v.trim() ? v.trim().slice(0, max) : null);

function createRouterFailures({ now = Date.now } = {}) {
  const entries = [];
  const prune = () => {
    const oldest = now() - KEEP_MS;
    while (entries.length && (entries.length > MAX_ENTRIES || entries[0].at < oldest)) entries.shift();
  };
  return {
    record({ vendor, model, reason } = {}) {
      const v = text(vendor, 32);
      if (!v) return null;
      const r = text(reason, 64);
      const entry = { at: now(), vendor: v.toLowerCase(), model: text(model, 200), reason: REASONS.includes(r) ? r : 'unknown' };
      entries.push(entry);
      prune();
      return entry;
    },
    recent() {
      prune();
      return entries.slice().reverse().map((e) => ({ ...e }));
    },
    limited() {
      prune();
      const since = now() - LIMITED_MS;
      const out = {};
      for (const e of entries) {
        if (e.at < since || !LIMITS.has(e.reason)) continue;
        const v = out[e.vendor] || (out[e.vendor] = { models: [], reasons: [], until: 0 });
        if (!v.models.includes(e.model)) v.models.push(e.model);
        if (!v.reasons.includes(e.reason)) v.reasons.push(e.reason);
        v.until = Math.max(v.until, e.at + LIMITED_MS);
      }
      return out;
    },
  };
}

module.exports = { createRouterFailures, LIMITED_MS, MAX_ENTRIES, KEEP_MS };
