'use strict';
// Usage-spike figures. A snapshot is what the Claude usage service says at
// one moment: the 5-hour window's use (subscription_pct), the week's, and
// the pay-as-you-go extra usage of the month (dollars used, its cap). The
// classification compares the snapshots before and after one agent turn:
//   silent_extra_usage_routing   extra usage was billed while the
//                                subscription still had room (high from $1)
//   cap_threshold_crossed        the extra usage reached its monthly cap (high)
//   resource_exhausted_emitted   the turn used up the 5-hour window (medium)
//   single_turn_quota_burst      the turn took 25 points or more of the window (high)
//   usage_spike                  the turn took 10 points or more (low)
// and otherwise no spike. The expected cost is the turn's tokens at the
// model family's list price (nothing when the tokens are unknown): the
// tokens the caller gives, else the growth of the conversation's tokens
// between the two snapshots.

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

// The service's answer -> a snapshot (figures missing from it are null).
function snapshotOf(raw, vendor, atMs) {
  const r = raw && typeof raw === 'object' ? raw : {};
  const five = r.five_hour && typeof r.five_hour === 'object' ? r.five_hour : {};
  const week = r.seven_day && typeof r.seven_day === 'object' ? r.seven_day : {};
  const extra = r.extra_usage && typeof r.extra_usage === 'object' ? r.extra_usage : {};
  const cents = (v) => (num(v) === null ? null : num(v) / 100);
  return {
    vendor,
    at_ms: atMs,
    subscription_pct: num(five.utilization),
    weekly_pct: num(week.utilization),
    extra_enabled: extra.is_enabled === true,
    extra_used_usd: cents(extra.used_credits),
    extra_limit_usd: cents(extra.monthly_limit),
  };
}

// List prices in dollars per million tokens [input, output], by family.
const PRICES = [[/opus/i, [15, 75]], [/sonnet/i, [3, 15]], [/haiku/i, [1, 5]]];

function expectedCost(model, tokensIn, tokensOut) {
  const hit = PRICES.find(([re]) => re.test(String(model || '')));
  const [pin, pout] = hit ? hit[1] : PRICES[1][1];
  return (tokensIn * pin + tokensOut * pout) / 1e6;
}

const round = (v, places = 4) => Math.round(v * 10 ** places) / 10 ** places;

function verdict(before, after, subDelta, extraDelta) {
  const subBefore = num(before.subscription_pct);
  const subAfter = num(after.subscription_pct);
  if (extraDelta >= 0.01 && subBefore !== null && subBefore < 100) {
    return { spike: true, reason: 'silent_extra_usage_routing', severity: extraDelta >= 1 ? 'high' : 'medium' };
  }
  const limit = num(after.extra_limit_usd);
  if (limit && num(before.extra_used_usd) !== null && before.extra_used_usd < limit && num(after.extra_used_usd) >= limit) {
    return { spike: true, reason: 'cap_threshold_crossed', severity: 'high' };
  }
  if (subBefore !== null && subAfter !== null && subBefore < 100 && subAfter >= 100) {
    return { spike: true, reason: 'resource_exhausted_emitted', severity: 'medium' };
  }
  if (subDelta >= 25) return { spike: true, reason: 'single_turn_quota_burst', severity: 'high' };
  if (subDelta >= 10) return { spike: true, reason: 'usage_spike', severity: 'low' };
  return { spike: false, reason: null, severity: null };
}

// { spike, severity, reason, expectedCostUsd, extraDelta, subDelta, tokensIn, tokensOut }.
function classify({ before, after, turn }) {
  const b = before && typeof before === 'object' ? before : {};
  const a = after && typeof after === 'object' ? after : {};
  const t = turn && typeof turn === 'object' ? turn : {};
  const grew = (k) => (num(a[k]) !== null && num(b[k]) !== null ? Math.max(0, a[k] - b[k]) : 0);
  const given = Math.max(0, num(t.tokens_in) || 0) + Math.max(0, num(t.tokens_out) || 0) > 0;
  const tokensIn = given ? Math.max(0, num(t.tokens_in) || 0) : grew('tokens_in');
  const tokensOut = given ? Math.max(0, num(t.tokens_out) || 0) : grew('tokens_out');
  const subDelta = num(a.subscription_pct) !== null && num(b.subscription_pct) !== null ? a.subscription_pct - b.subscription_pct : 0;
  const extraDelta = num(a.extra_used_usd) !== null && num(b.extra_used_usd) !== null ? a.extra_used_usd - b.extra_used_usd : 0;
  return {
    ...verdict(b, a, subDelta, extraDelta),
    expectedCostUsd: round(expectedCost(t.model, tokensIn, tokensOut)),
    extraDelta: round(extraDelta),
    subDelta: round(subDelta, 2),
    tokensIn,
    tokensOut,
  };
}

module.exports = { snapshotOf, classify, expectedCost };
