import test from 'node:test';
import assert from 'node:assert/strict';
import { createSpikeDetector, QUIET_MS } from '../src/analytics/spike.js';
import { money, workspaceText, headline, spikeFields, ratioText, detailText } from '../src/analytics/spike-format.js';
import { createClock } from './helpers/fake-env.mjs';

const t = (key, english, vars) => english.replace(/\{(\w+)\}/g, (m, k) => (vars && k in vars ? vars[k] : m));
const flush = async () => { for (let i = 0; i < 10; i++) await new Promise((r) => setImmediate(r)); };

function setup({ enabled = true, tab = { id: 's1', title: 'claude', cwd: '/home/u/work/app', model: 'claude-opus-4-7' }, result = { spike: true, severity: 'high', reason: 'single_turn_quota_burst', subDelta: 30 }, snapshots = [{ subscription_pct: 10, at_ms: 1 }, { subscription_pct: 40, at_ms: 2 }], incidentOk = true } = {}) {
  const clock = createClock(1_000_000);
  const posts = [];
  const shown = [];
  let snap = 0;
  const reply = (path) => {
    if (path === '/api/usage-spike/snapshot') {
      const s = snapshots[snap++];
      return s ? { ok: true, snapshot: s } : { ok: false };
    }
    if (path === '/api/usage-spike/classify') return { ok: true, result };
    if (path === '/api/usage-spike/incident') return incidentOk ? { ok: true, record: { id: 'i1', severity: result.severity } } : { ok: false };
    return { ok: true };
  };
  const det = createSpikeDetector({
    enabled, now: clock.now, setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout,
    getTabs: () => (tab ? [tab] : []),
    fetch: async (path, opts) => { posts.push([path, JSON.parse(opts.body)]); return { json: async () => reply(path) }; },
    showBanner: (r) => shown.push(r),
  });
  return { clock, posts, shown, det };
}

test('a Claude turn: snapshots around 3 s of quiet, classify, incident, banner, router failure for high', async () => {
  const e = setup();
  await e.det.turnStart('s1');
  await flush();
  e.clock.advance(QUIET_MS - 1);
  e.det.onOutput('s1');
  e.clock.advance(QUIET_MS - 1);
  await flush();
  assert.equal(e.posts.length, 1, 'output keeps the turn going');
  e.clock.advance(1);
  await flush();
  assert.deepEqual(e.posts.map(([p]) => p), ['/api/usage-spike/snapshot', '/api/usage-spike/snapshot', '/api/usage-spike/classify', '/api/usage-spike/incident', '/api/agent-router/fail']);
  assert.deepEqual(e.posts[0][1], { vendor: 'claude', sessionId: 's1', cwd: '/home/u/work/app' });
  assert.deepEqual(e.posts[2][1], { vendor: 'claude', before: { subscription_pct: 10, at_ms: 1 }, after: { subscription_pct: 40, at_ms: 2 }, turn: { tokens_in: 0, tokens_out: 0, model: 'claude-opus-4-7' } });
  const inc = e.posts[3][1];
  assert.deepEqual([inc.reason, inc.severity, inc.subscription_pct_before, inc.subscription_pct_after, inc.subscription_pct_delta, inc.before_snapshot_ref, inc.after_snapshot_ref, inc.expected_cost_usd],
    ['single_turn_quota_burst', 'high', 10, 40, 30, 1, 2, 0]);
  assert.deepEqual(e.posts[4][1], { vendor: 'claude', model: 'claude-opus-4-7', reason: 'quota_exceeded' });
  assert.deepEqual(e.shown, [{ id: 'i1', severity: 'high' }]);
  assert.equal(e.det.pending(), 0);
});

test('turns that end without a banner or without a router failure', async () => {
  const cases = [
    // [setup options, requests made, banners, label]
    [{ enabled: false }, [], 0, 'off'],
    [{ tab: { id: 's1', title: 'zsh' } }, [], 0, 'no agent vendor'],
    [{ tab: null }, [], 0, 'no tab'],
    [{ tab: { id: 's1', title: 'x', vendor: 'codex' } }, [], 0, 'codex is followed, not measured'],
    [{ snapshots: [] }, ['snapshot'], 0, 'no before snapshot'],
    [{ snapshots: [{ subscription_pct: 1, at_ms: 1 }] }, ['snapshot', 'snapshot'], 0, 'no after snapshot'],
    [{ result: { spike: false } }, ['snapshot', 'snapshot', 'classify'], 0, 'no spike'],
    [{ incidentOk: false }, ['snapshot', 'snapshot', 'classify', 'incident'], 0, 'incident not stored'],
    [{ tab: { id: 's1', title: 'claude' } }, ['snapshot', 'snapshot', 'classify', 'incident'], 1, 'high without a model: no router failure'],
    [{ result: { spike: true, severity: 'low', reason: 'usage_spike' } }, ['snapshot', 'snapshot', 'classify', 'incident'], 1, 'low: no router failure'],
  ];
  for (const [opts, paths, banners, label] of cases) {
    const e = setup(opts);
    await e.det.turnStart('s1');
    await flush();
    e.clock.advance(QUIET_MS);
    await flush();
    assert.deepEqual(e.posts.map(([p]) => p.replace('/api/usage-spike/', '')), paths, label);
    assert.equal(e.shown.length, banners, label);
  }
});

test('a new turn start replaces the earlier record and its timer', async () => {
  const e = setup({ snapshots: [{ subscription_pct: 1, at_ms: 1 }, { subscription_pct: 5, at_ms: 2 }, { subscription_pct: 50, at_ms: 3 }] });
  await e.det.turnStart('s1');
  e.clock.advance(2000);
  await e.det.turnStart('s1');
  await flush();
  e.clock.advance(2000);
  await flush();
  assert.equal(e.posts.length, 2, 'the first turn\'s timer was dropped');
  e.clock.advance(1000);
  await flush();
  assert.deepEqual(e.posts[3][1].before, { subscription_pct: 5, at_ms: 2 }, 'the second turn measures from its own start');
});

test('banner texts: money, workspace, headlines, both record spellings', () => {
  for (const [v, want] of [[12.345, '$12.35'], [1, '$1.00'], [0.5, '$0.500'], [0.0123, '$0.012'], [0.00123, '$0.0012'], [0, '$0.0000'], ['x', '$0.0000']]) assert.equal(money(v), want, String(v));
  for (const [cwd, want] of [['/home/u/work/app', 'work/app'], ['/app', 'app'], ['/', ''], [null, '']]) assert.equal(workspaceText(cwd), want);
  const heads = [
    ['silent_extra_usage_routing', 'codex', 'codex silently billed'],
    ['cap_threshold_crossed', 'claude', 'claude crossed monthly cap'],
    ['resource_exhausted_emitted', 'claude', 'claude hit daily quota'],
    ['single_turn_quota_burst', 'claude', 'claude burned 25%+ of daily quota in one turn'],
    ['usage_spike', undefined, 'claude usage spike'],
  ];
  for (const [reason, vendor, want] of heads) assert.equal(headline({ reason, vendor }, t), want);
  const a = spikeFields({ actual_extra_usage_delta_usd: 2, expected_cost_usd: 0.5, tokensIn: 3, tokensOut: 4, subscription_pct_before: 12.34, cwd: '/a/b/c', harness: { found: ['CLAUDE.md'] } });
  const b = spikeFields({ extraDelta: 2, expectedCostUsd: 0.5, tokens_in: 3, tokens_out: 4, before: { subscription_pct: 12.34 }, cwd: '/a/b/c', git: { harness_strings_found: ['CLAUDE.md'] } });
  assert.deepEqual(a, b);
  assert.equal(ratioText(a, t), '4× over expected');
  assert.equal(ratioText({ ...a, expected: 0 }, t), '—');
  assert.equal(detailText(a, t), 'subscription was at 12.3% · workspace: b/c · tokens: 3 in / 4 out');
  assert.equal(detailText(spikeFields({}), t), 'tokens: 0 in / 0 out');
});
