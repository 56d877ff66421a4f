// Usage tracking's pure rules: formatting, the services' JSON, error
// classes, forecasts, notification thresholds, plan lines and the tray feed.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {
  bucketLevel, fmtPct, fmtPctPrecise, fmtRelative, fmtAbsolute, fmtWindow, stripAnsi, escapeHtml, loadJSON, saveJSON,
  liveQuotaEnabled, setLiveQuotaLocal, LIVE_QUOTA_KEY,
} from '../src/usage/util.js';
import { normalizeClaude, normalizeCodex, slug } from '../src/usage/normalize.js';
import { classifyError, errorLabel, errorHint } from '../src/usage/errors.js';
import { forecastUsage, pacingRisk, thresholdNotes, appendSample, historyForSource, HISTORY_MAX } from '../src/usage/history.js';
import { claudePlan, codexPlan, modelLabel } from '../src/usage/plan.js';
import { buildTrayPayload } from '../src/usage/tray.js';
import { createStorage } from './helpers/fake-env.mjs';

const fixture = (name) => JSON.parse(fs.readFileSync(new URL(`./fixtures/usage/${name}`, import.meta.url), 'utf8'));
const T0 = Date.parse('2026-03-01T12:00:00Z');
const iso = (ms) => new Date(ms).toISOString();
const MIN = 60000;
const HOUR = 60 * MIN;

test('percentages, levels and window lengths follow the display rules', () => {
  const cases = [
    // value, bucketLevel, fmtPct, fmtPctPrecise
    [null, 'dim', '—', '—'],
    [undefined, 'dim', '—', '—'],
    [Number.NaN, 'dim', '—', '—'],
    [-3, 'green', '0%', '-3.0%'],
    [0, 'green', '0%', '0.0%'],
    [0.4, 'green', '<1%', '0.4%'],
    [1, 'green', '1%', '1.0%'],
    [9.96, 'green', '10%', '10.0%'],
    [10, 'green', '10%', '10%'],
    [69.9, 'green', '70%', '70%'],
    [70, 'amber', '70%', '70%'],
    [89.99, 'amber', '90%', '90%'],
    [90, 'red', '90%', '90%'],
    [100, 'red', '100%', '100%'],
    [140, 'red', '100%', '140%'],
  ];
  for (const [v, level, pct, precise] of cases) {
    assert.deepEqual([bucketLevel(v), fmtPct(v), fmtPctPrecise(v)], [level, pct, precise], `value ${v}`);
  }
  const windows = [[null, ''], [0, ''], [59, '1m window'], [1800, '30m window'], [3600, '1h window'], [18000, '5h window'], [86400, '1d window'], [604800, '7d window']];
  for (const [s, want] of windows) assert.equal(fmtWindow(s), want, `window ${s}`);
});

test('relative and absolute reset times', () => {
  const cases = [
    [null, ''], ['', ''], ['not a date', ''],
    [iso(T0 - 1000), 'now'], [iso(T0), 'now'],
    [iso(T0 + 999), 'now'], [iso(T0 + 59_999), '59s'], [iso(T0 + 60_000), '1m'], [iso(T0 + 59 * MIN + 59_000), '59m'],
    [iso(T0 + HOUR), '1h 0m'], [iso(T0 + 47 * HOUR + 59 * MIN), '47h 59m'], [iso(T0 + 48 * HOUR), '2d 0h'],
    [iso(T0 + 7 * 24 * HOUR + 5 * HOUR + 30 * MIN), '7d 5h'],
  ];
  for (const [at, want] of cases) assert.equal(fmtRelative(at, T0), want, `relative ${at}`);
  assert.equal(fmtAbsolute(null, T0), '');
  assert.equal(fmtAbsolute('garbage', T0), '');
  const thisYear = fmtAbsolute('2026-03-05T09:05:00Z', T0, 'en-US');
  assert.match(thisYear, /^Mar \d{1,2}, \d{1,2}:05/);
  assert.doesNotMatch(thisYear, /2026/);
  assert.match(fmtAbsolute('2027-01-05T09:05:00Z', T0, 'en-US'), /2027/);
});

test('ANSI stripping, escaping and stored values', () => {
  assert.equal(stripAnsi('\x1b[1;31m85%\x1b[0m used\x1b[?25l'), '85% used');
  assert.equal(escapeHtml('<img src=x onerror="a">&\''), '&lt;img src=x onerror=&quot;a&quot;&gt;&amp;&#39;');
  const s = createStorage({ good: '{"a":1}', bad: '{oops', nul: 'null' });
  assert.deepEqual(loadJSON('good', 0, s), { a: 1 });
  assert.equal(loadJSON('bad', 'fb', s), 'fb');
  assert.equal(loadJSON('nul', 'fb', s), 'fb');
  assert.equal(loadJSON('absent', 'fb', s), 'fb');
  saveJSON('x', [1, 2], s);
  assert.equal(s.getItem('x'), '[1,2]');
  assert.equal(liveQuotaEnabled(s), false);
  setLiveQuotaLocal(true, s);
  assert.equal(s.getItem(LIVE_QUOTA_KEY), '1');
  assert.equal(liveQuotaEnabled(s), true);
  assert.equal(liveQuotaEnabled({ getItem() { throw new Error('denied'); } }), false);
});

test('Claude: fixed buckets, credits in currency units, unknown members ignored', () => {
  const r = normalizeClaude({ raw: fixture('claude-oauth-usage.json') }, T0);
  assert.deepEqual(r.buckets.map((b) => [b.id, b.name, b.pct, b.window_seconds, b.observed_at]), [
    ['five_hour', '5-hour session', 12, 18000, T0],
    ['seven_day', 'Weekly · all models', 40, 604800, T0],
    ['seven_day_sonnet', 'Weekly · Sonnet', 3, 604800, T0],
  ]);
  assert.equal(r.buckets[0].reset_iso, '2026-03-01T15:00:00.000000+00:00');
  assert.deepEqual(r.credits, { label: 'Pay-as-you-go credits', pct: 24.68, used: 12.34, limit: 50, currency: 'EUR' });
  assert.equal('breakdown' in r, false);
  assert.deepEqual(normalizeClaude({ raw: null }, T0), { buckets: [], credits: null });
});

test('Claude: the limits list comes first, fixed buckets fill in the ids it lacks', () => {
  const r = normalizeClaude({ raw: fixture('claude-oauth-usage-limits.json') }, T0);
  assert.deepEqual(r.buckets.map((b) => [b.id, b.name, b.pct, b.window_seconds, b.active, b.severity]), [
    ['five_hour', '5-hour session', 14, 18000, false, null],
    ['seven_day', 'Weekly · all models', 41, 604800, true, 'warning'],
    ['seven_day_opus_4_7', 'Weekly · Opus 4.7', 22, 604800, false, null],
    ['daily_claude_code', 'Limit · Claude Code', 5, 604800, false, null],
    ['odd_limit', 'odd limit', 7, 604800, false, null],
    ['seven_day_opus', 'Weekly · Opus', 9, 604800, undefined, undefined],
  ]);
  assert.deepEqual(r.breakdown, [{ key: 'claude_code', name: 'Claude Code', pct: 30 }, { key: 'chat', name: 'chat', pct: 10 }]);
  assert.equal(slug('  Opus 4.7 (1M)!! '), 'opus_4_7_1m');
});

test('Codex: windows named by their length, resets counted from the reading', () => {
  const r = normalizeCodex({ raw: fixture('codex-wham-usage.json') }, T0);
  assert.deepEqual(r.buckets.map((b) => [b.id, b.name, b.pct, b.reset_iso, b.window_seconds]), [
    ['primary', '5-hour window', 85, iso(T0 + 2 * HOUR), 18000],
    ['secondary', 'Weekly window', 23, '2026-03-08T09:00:00.000Z', 604800],
  ]);
  assert.deepEqual(r.credits, { label: 'Credits balance', balance: '12.50', pct: null, used: null, limit: null });
  const names = [[3 * 3600, '3-hour window'], [6 * 3600, '6-hour window'], [12 * 3600, '12-hour window'], [24 * 3600, '1-day window'],
    [72 * 3600, '3-day window'], [156 * 3600, 'Weekly window'], [180 * 3600, 'Weekly window'], [181 * 3600, '8-day window']];
  for (const [secs, want] of names) {
    const one = normalizeCodex({ raw: { rate_limit: { primary_window: { used_percent: 1, limit_window_seconds: secs } } } }, T0);
    assert.equal(one.buckets[0].name, want, `${secs} s`);
  }
  const bare = normalizeCodex({ raw: { rate_limit: { primary_window: { used_percent: 1 }, secondary_window: { used_percent: 2 } } } }, T0);
  assert.deepEqual(bare.buckets.map((b) => [b.name, b.reset_iso]), [['5-hour window', null], ['Weekly window', null]]);
  assert.deepEqual(normalizeCodex({ raw: { rate_limit: { primary_window: { used_percent: 'x' } } } }, T0).buckets, []);
});

test('error classes follow the codes the native commands and the sidecar give, never the text', () => {
  const cases = [
    ['auth-missing', 'install', 'sign in?'],
    ['auth-expired', 'auth', 'auth?'],
    ['rate-limited', 'rate_limit', 'limited'],
    ['timeout', 'offline', 'offline'],
    ['network', 'offline', 'offline'],
    ['opt-in-required', 'error', 'err'],
    ['invalid-data', 'error', 'err'],
    ['upstream', 'error', 'err'],
    ['unknown-command', 'error', 'err'],
    ['unavailable', 'error', 'err'],
    ['internal', 'error', 'err'],
    ['toString', 'error', 'err'], // an inherited name is no code
    ['', 'error', 'err'],
    [null, 'error', 'err'],
    [undefined, 'error', 'err'],
    // Texts that used to be read as classes are no codes.
    ['upstream 429 Too Many Requests: {}', 'error', 'err'],
    ['Claude Code credentials not found at ~/.claude/.credentials.json', 'error', 'err'],
  ];
  for (const [code, cls, label] of cases) {
    assert.equal(classifyError(code), cls, String(code));
    assert.equal(errorLabel(classifyError(code)), label, String(code));
  }
  const p = { label: 'Claude', loginCommand: 'claude /login' };
  assert.equal(errorHint('install', p), 'Claude not installed or not signed in. Run `claude /login` once to authenticate.');
  assert.equal(errorHint('install', { label: 'Codex' }), 'Codex not installed or not signed in. Run `Codex` once to authenticate.');
  assert.equal(errorHint('auth', p), 'Authentication expired. Re-run `claude /login` to refresh.');
  assert.equal(errorHint('rate_limit', { ...p, rateLimitUntil: T0 + 90_500, now: T0 }), 'Claude usage endpoint rate-limited you. Backing off — retrying in 91s.');
  assert.equal(errorHint('rate_limit', { ...p, now: T0 }), 'Claude usage endpoint rate-limited you. Backing off — retrying in 60s.');
  assert.equal(errorHint('offline', p), 'No internet connection. Will retry automatically.');
  assert.equal(errorHint('error', { ...p, error: 'x'.repeat(300) }), 'x'.repeat(200));
});

// A history of one bucket: [minutes from T0, pct, reset].
function historyOf(points, id = 'five_hour') {
  return points.map(([m, v, reset]) => ({ t: T0 + m * MIN, top: v, buckets: { [id]: v }, resets: { [id]: reset }, source: 'api' }));
}

test('forecasts need a live window, three rising samples over ten minutes', () => {
  const reset = iso(T0 + 3 * HOUR);
  const now = T0 + 60 * MIN;
  const bucket = { id: 'five_hour', pct: 40, reset_iso: reset, window_seconds: 18000, observed_at: now };
  const good = historyOf([[0, 20, reset], [30, 30, reset], [60, 40, reset]]);
  const f = forecastUsage(bucket, good, now);
  assert.equal(f.samples, 3);
  assert.equal(f.rate, 20);
  assert.equal(f.etaIso, iso(now + 3 * HOUR));
  assert.equal(f.safe, true); // exactly at the reset
  assert.equal(f.projAtReset, 40 + 20 * 2);
  assert.equal(f.pct_now, 40);
  const risky = forecastUsage({ ...bucket, pct: 60 }, historyOf([[0, 20, reset], [30, 40, reset], [60, 60, reset]]), now);
  assert.equal(risky.safe, false);
  assert.equal(risky.etaIso, iso(now + 1 * HOUR));
  const none = [
    ['two samples', bucket, historyOf([[30, 30, reset], [60, 40, reset]])],
    ['under ten minutes', bucket, historyOf([[52, 30, reset], [56, 35, reset], [60, 40, reset]])],
    ['a rise under 1', { ...bucket, pct: 20.5 }, historyOf([[0, 20, reset], [30, 20.2, reset], [60, 20.5, reset]])],
    ['reset already past', { ...bucket, reset_iso: iso(now - 1) }, good],
    ['no reset', { ...bucket, reset_iso: null }, good],
    ['observed over 30 minutes ago', { ...bucket, observed_at: now - 31 * MIN }, good],
    ['samples of another window', bucket, historyOf([[0, 20, iso(T0 - HOUR)], [30, 30, iso(T0 - HOUR)], [60, 40, reset]])],
    ['a reset in the samples restarts them', bucket, historyOf([[0, 50, reset], [20, 70, reset], [30, 5, reset], [45, 20, reset], [60, 40, reset]]).slice(0, 4)],
  ];
  for (const [name, b, h] of none) assert.equal(forecastUsage(b, h, now), null, name);
  // After the drop the list restarts and three kept samples are enough again.
  const restarted = forecastUsage(bucket, historyOf([[0, 50, reset], [10, 70, reset], [20, 5, reset], [40, 20, reset], [60, 40, reset]]), now);
  assert.equal(restarted.samples, 3);
  // A reset that moved by seconds between readings is the same window.
  const drift = historyOf([[0, 20, iso(T0 + 3 * HOUR + 2000)], [30, 30, iso(T0 + 3 * HOUR - 1500)], [60, 40, reset]]);
  assert.equal(forecastUsage(bucket, drift, now).samples, 3);
  // pacingRisk: the unsafe bucket with the earliest ETA.
  const reading = {
    buckets: [
      { ...bucket, id: 'a', pct: 60 },
      { ...bucket, id: 'b', pct: 80 },
      { ...bucket, id: 'c', pct: 40 },
    ],
  };
  const hist = [
    ...historyOf([[0, 20, reset], [30, 40, reset], [60, 60, reset]], 'a'),
    ...historyOf([[0, 40, reset], [30, 60, reset], [60, 80, reset]], 'b'),
    ...historyOf([[0, 20, reset], [30, 30, reset], [60, 40, reset]], 'c'),
  ];
  assert.equal(pacingRisk(reading, hist, now).bucket.id, 'b');
  assert.equal(pacingRisk({ buckets: [reading.buckets[2]] }, hist, now), null);
});

test('history keeps 288 samples of the buckets seen in that reading', () => {
  let h = [];
  const reading = { buckets: [{ id: 'a', pct: 10, observed_at: T0 }, { id: 'old', pct: 50, observed_at: T0 - 5000 }, { id: 'n', pct: null, observed_at: T0 }] };
  for (let i = 0; i < HISTORY_MAX + 5; i += 1) h = appendSample(h, reading, T0 + (i ? 0 : 500), 'cli-log');
  assert.equal(h.length, HISTORY_MAX);
  assert.deepEqual(h[0], { t: T0, top: 50, buckets: { a: 10 }, resets: { a: null }, source: 'cli-log' });
  const mixed = [...historyOf([[0, 10, null], [5, 20, null]]), { t: T0, top: 30, buckets: {}, resets: {}, source: 'passive-tui' }];
  assert.equal(historyForSource(mixed, true).length, 2);
  assert.equal(historyForSource(mixed, false).length, 3);
  assert.deepEqual(historyForSource(historyOf([[0, 10, null], [5, 10.05, null]]), false), []);
  assert.deepEqual(historyForSource(historyOf([[0, 0, null], [5, 0, null]]), false), []);
});

test('notifications: each threshold once per window, re-armed under 40 %, purged after 14 days', () => {
  const reset = iso(T0 + 2 * HOUR);
  const read = (pct, r = reset) => ({ buckets: [{ id: 'five_hour', name: '5-hour session', pct, reset_iso: r }] });
  let th = {};
  const step = (pct, r, now = T0) => {
    const out = thresholdNotes(read(pct, r), th, 'Claude', now);
    th = out.thresholds;
    return out.notes;
  };
  assert.deepEqual(step(40), []);
  assert.deepEqual(step(96), [
    { title: 'Claude · 5-hour session at 96%', body: 'Resets 2h 0m.' },
    { title: 'Claude · 5-hour session at 96%', body: 'Resets 2h 0m.' },
    { title: 'Claude · 5-hour session at 96%', body: 'Resets 2h 0m.' },
  ]);
  assert.deepEqual(Object.values(th), [95]);
  assert.deepEqual(step(97), []);
  assert.deepEqual(step(55), []);
  assert.deepEqual(step(30), []);
  assert.deepEqual(th, {});
  assert.equal(step(51).length, 1);
  // A new window is a new key.
  assert.equal(step(52, iso(T0 + 7 * HOUR)).length, 1);
  // A reset that moved by seconds is the same window.
  assert.equal(step(53, iso(T0 + 7 * HOUR + 20_000)).length, 0);
  // Keys of windows that reset more than 14 days ago go.
  th['seven_day|2026-01-01T00:00:00.000Z'] = 80;
  th['seven_day|2026-02-20T00:00:00.000Z'] = 80;
  step(10, reset, T0);
  assert.deepEqual(Object.keys(th).filter((k) => k.startsWith('seven_day')), ['seven_day|2026-02-20T00:00:00.000Z']);
  assert.equal(thresholdNotes({ buckets: [{ id: 'x', name: 'X', pct: 99, reset_iso: null }] }, {}, 'C', T0).notes.length, 0);
});

test('plan lines: plan, multiplier, model and effort in their order of precedence', () => {
  assert.equal(claudePlan(null, null), null);
  assert.deepEqual(claudePlan(null, { model: 'Opus 4.7', effort: 'high', plan: 'Max' }), { label: 'Max', note: 'Opus 4.7 · high' });
  assert.deepEqual(claudePlan({}, { model: 'Sonnet 5' }), { label: 'Claude', note: 'Sonnet 5' });
  const acc = { subscription_type: 'max', rate_limit_tier: 'default_claude_max_20x' };
  assert.deepEqual(claudePlan(acc, null), { label: 'Max · 20x', note: 'Opus 5 · medium' });
  assert.deepEqual(claudePlan({ subscription_type: 'pro' }, null), { label: 'Pro', note: 'Sonnet 5 · medium' });
  assert.deepEqual(claudePlan({ subscription_type: 'team_premium' }, null), { label: 'Team_premium', note: 'Opus 5 · medium' });
  const rich = {
    ...acc,
    __claudeSettings: { model: 'haiku', effortLevel: 'low', env: { ANTHROPIC_MODEL: 'claude-sonnet-4-6', CLAUDE_EFFORT: 'xhigh' } },
    __shellEnv: { CLAUDE_CODE_MODEL: 'claude-opus-4-7[1m]' },
  };
  assert.deepEqual(claudePlan(rich, null), { label: 'Max · 20x', note: 'Opus 4.7 (1M) · xhigh' });
  assert.deepEqual(claudePlan({ ...rich, __liveProbe: { model: 'opus', effort: 'HIGH' } }, null), { label: 'Max · 20x', note: 'Opus · high' });
  assert.deepEqual(claudePlan(rich, { model: 'Fable 2', effort: 'max' }), { label: 'Max · 20x', note: 'Fable 2 · max' });
  for (const [v, want] of [['SONNET', 'Sonnet'], ['claude-haiku-4-5', 'Haiku 4.5'], ['claude-mythos-1', 'Mythos 1'], ['gpt-5', 'gpt-5'], ['', null]]) {
    assert.equal(modelLabel(v), want, v);
  }
  assert.equal(codexPlan({}, null), null);
  assert.deepEqual(codexPlan({ plan_type: 'plus', model: 'gpt-5', __codexConfig: { model: 'gpt-5-codex', effort: 'high' } }, null), { label: 'Plus', note: 'gpt-5-codex · high' });
  assert.deepEqual(codexPlan({ plan_type: 'pro' }, null), { label: 'Pro', note: 'Codex account' });
});

test('the tray feed lists claude then codex, a provider at 0 % without a top', () => {
  const tr = (id, label, enabled, buckets, error = null) => ({
    p: { id, label },
    enabled,
    error,
    latest: buckets ? { buckets } : null,
    topPct() { return Math.max(0, ...(buckets || []).map((b) => b.pct).filter((v) => typeof v === 'number')); },
  });
  const trackers = {
    codex: tr('codex', 'Codex', true, [{ name: '5-hour window', pct: 0, reset_iso: iso(T0 + 90 * MIN) }, { name: 'Weekly window', pct: null, reset_iso: null }]),
    claude: tr('claude', 'Claude', false, [{ name: '5-hour session', pct: 42.5, reset_iso: iso(T0 + 30_000) }], 'upstream 429 Too Many Requests: x'),
  };
  assert.deepEqual(buildTrayPayload(trackers, T0), [
    { id: 'claude', label: 'Claude', enabled: false, top_pct: 42.5, buckets: [{ name: '5-hour session', pct: 42.5, reset_rel: '30s' }], error: 'upstream 429 Too Many Requests: x' },
    { id: 'codex', label: 'Codex', enabled: true, top_pct: null, buckets: [{ name: '5-hour window', pct: 0, reset_rel: '1h 30m' }, { name: 'Weekly window', pct: null, reset_rel: null }], error: null },
  ]);
});
