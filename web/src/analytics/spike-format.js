// Usage-spike incidents as the banners show them. Pure functions.

// "$" and 2 decimals from 1, 3 from 0.01, else 4.
export function money(v) {
  const n = Number(v) || 0;
  if (Math.abs(n) >= 1) return `$${n.toFixed(2)}`;
  if (Math.abs(n) >= 0.01) return `$${n.toFixed(3)}`;
  return `$${n.toFixed(4)}`;
}

// The last two folders of a path ("a/b"), '' without one.
export function workspaceText(cwd) {
  const parts = String(cwd || '').split('/').filter(Boolean);
  return parts.slice(-2).join('/');
}

const HEADLINES = {
  silent_extra_usage_routing: ['spike.alert_silent_billing', '{vendor} silently billed'],
  cap_threshold_crossed: ['spike.alert_cap_crossed', '{vendor} crossed monthly cap'],
  resource_exhausted_emitted: ['spike.alert_quota_hit', '{vendor} hit daily quota'],
  single_turn_quota_burst: ['spike.alert_burst', '{vendor} burned 25%+ of daily quota in one turn'],
};

export function headline(rec, t) {
  const [key, english] = HEADLINES[rec.reason] || ['spike.alert_generic', '{vendor} usage spike'];
  return t(key, english, { vendor: rec.vendor || 'claude' });
}

const first = (...vals) => {
  for (const v of vals) if (v !== undefined && v !== null) return v;
  return null;
};

// The record's figures, whichever spelling it uses.
export function spikeFields(r) {
  const rec = r && typeof r === 'object' ? r : {};
  const nested = (o, k) => (o && typeof o === 'object' ? o[k] : undefined);
  const harness = first(nested(rec.harness, 'found'), nested(rec.git, 'harness_strings_found'));
  return {
    vendor: rec.vendor || 'claude',
    model: rec.model || null,
    reason: rec.reason || null,
    severity: rec.severity || 'low',
    cwd: rec.cwd || null,
    extra: Number(first(rec.actual_extra_usage_delta_usd, rec.extraDelta)) || 0,
    expected: Number(first(rec.expected_cost_usd, rec.expectedCostUsd)) || 0,
    before: first(rec.subscription_pct_before, nested(rec.before, 'subscription_pct')),
    tokensIn: Number(first(rec.tokensIn, rec.tokens_in)) || 0,
    tokensOut: Number(first(rec.tokensOut, rec.tokens_out)) || 0,
    harness: Array.isArray(harness) ? harness.map(String) : [],
  };
}

// "<actual/expected>× over expected", or "—" when nothing was expected.
export function ratioText(f, t) {
  if (!(f.expected > 0)) return '—';
  return t('spike.ratio', '{n}× over expected', { n: (f.extra / f.expected).toFixed(0) });
}

// The second line: subscription before, workspace, tokens.
export function detailText(f, t) {
  const parts = [];
  if (f.before !== null && Number.isFinite(Number(f.before))) parts.push(t('spike.sub_before', 'subscription was at {pct}%', { pct: Number(f.before).toFixed(1) }));
  const ws = workspaceText(f.cwd);
  if (ws) parts.push(t('spike.workspace', 'workspace: {ws}', { ws }));
  parts.push(t('spike.tokens', 'tokens: {in} in / {out} out', { in: f.tokensIn, out: f.tokensOut }));
  return parts.join(' · ');
}

// The incident record sent to the sidecar for one classified turn.
export function incidentRecord(turn, result, before, after) {
  return {
    vendor: turn.vendor,
    model: turn.model || null,
    cwd: turn.cwd || null,
    sessionId: turn.sessionId,
    severity: result.severity,
    reason: result.reason,
    expected_cost_usd: result.expectedCostUsd || 0,
    actual_extra_usage_delta_usd: result.extraDelta || 0,
    subscription_pct_before: before.subscription_pct ?? null,
    subscription_pct_after: after.subscription_pct ?? null,
    subscription_pct_delta: result.subDelta || 0,
    tokensIn: result.tokensIn || 0,
    tokensOut: result.tokensOut || 0,
    before_snapshot_ref: before.at_ms ?? null,
    after_snapshot_ref: after.at_ms ?? null,
  };
}
