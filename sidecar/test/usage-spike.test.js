'use strict';
// Usage spikes: the classification of one turn's before/after figures, the
// snapshot from the Claude usage service (a scripted HTTPS stand-in; only
// with the live-quota opt-in), and the incident log.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { request, startTempSidecar } = require('./helpers/http');
const { startFakeHttps } = require('../../tests/fakes/fake-https.cjs');
const { classify, snapshotOf } = require('../lib/usage-spike/classify');

const snap = (pct, extra = null, limit = null) => ({ subscription_pct: pct, extra_used_usd: extra, extra_limit_usd: limit });

test('classification of one turn', () => {
  const cases = [
    // [before, after, turn, spike, reason, severity]
    [snap(20, 0), snap(22, 0), {}, false, null, null],
    [snap(20, 5), snap(21, 5.5), {}, true, 'silent_extra_usage_routing', 'medium'],
    [snap(20, 5), snap(21, 7), {}, true, 'silent_extra_usage_routing', 'high'],
    [snap(100, 5), snap(100, 9), {}, false, null, null],
    [snap(100, 45, 50), snap(100, 50, 50), {}, true, 'cap_threshold_crossed', 'high'],
    [snap(92), snap(100), {}, true, 'resource_exhausted_emitted', 'medium'],
    [snap(10), snap(36), {}, true, 'single_turn_quota_burst', 'high'],
    [snap(10), snap(20), {}, true, 'usage_spike', 'low'],
    [snap(10), snap(19.9), {}, false, null, null],
    [snap(null), snap(80), {}, false, null, null],
    [{}, {}, {}, false, null, null],
  ];
  for (const [before, after, turn, spike, reason, severity] of cases) {
    const r = classify({ before, after, turn });
    assert.deepEqual([r.spike, r.reason, r.severity], [spike, reason, severity], JSON.stringify([before, after]));
  }
  const r = classify({ before: snap(20, 5), after: snap(21, 7.25), turn: { tokens_in: 1000000, tokens_out: 100000, model: 'claude-opus-4-7' } });
  assert.deepEqual([r.expectedCostUsd, r.extraDelta, r.subDelta, r.tokensIn, r.tokensOut], [22.5, 2.25, 1, 1000000, 100000]);
  assert.equal(classify({ before: snap(1), after: snap(2), turn: { tokens_in: 0, tokens_out: 0, model: null } }).expectedCostUsd, 0);
  assert.deepEqual(snapshotOf({ five_hour: { utilization: 41 }, seven_day: { utilization: 12 }, extra_usage: { is_enabled: true, used_credits: 1250, monthly_limit: 5000 } }, 'claude', 7),
    { vendor: 'claude', at_ms: 7, subscription_pct: 41, weekly_pct: 12, extra_enabled: true, extra_used_usd: 12.5, extra_limit_usd: 50 });
});

async function sidecar(t, liveQuota) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-spike-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  fs.mkdirSync(path.join(home, '.quenk'), { recursive: true });
  fs.writeFileSync(path.join(home, '.quenk', 'usage-settings.json'), JSON.stringify({ liveQuota }));
  fs.mkdirSync(path.join(home, '.claude'), { recursive: true });
  fs.writeFileSync(path.join(home, '.claude', '.credentials.json'), JSON.stringify({ claudeAiOauth: { accessToken: 'tok', expiresAt: Date.now() + 3600e3 } }));
  const fake = await startFakeHttps();
  t.after(() => fake.stop());
  fake.script({ 'GET /api/oauth/usage': [{ status: 200, body: { five_hour: { utilization: 30 }, extra_usage: { used_credits: 200 } } }] });
  const { port } = await startTempSidecar(t, null, {
    homeDir: home, usageEndpoints: { claudeUsageUrl: fake.url('/api/oauth/usage'), codexUsageUrl: fake.url('/x'), ca: fake.ca, timeoutMs: 2500 },
  });
  const post = async (p, json) => (await request(port, { method: 'POST', path: p, json })).json;
  return { home, fake, post };
}

test('snapshot, incident and router failure through the sidecar', async (t) => {
  const { home, fake, post } = await sidecar(t, true);
  const s = await post('/api/usage-spike/snapshot', { vendor: 'claude', sessionId: 's1', cwd: '/x' });
  assert.equal(s.ok, true, JSON.stringify(s));
  assert.deepEqual([s.snapshot.subscription_pct, s.snapshot.extra_used_usd], [30, 2]);
  assert.equal((await post('/api/usage-spike/snapshot', { vendor: 'codex' })).ok, false);
  assert.equal(fake.log().length, 1, 'only Claude is asked');

  const c = await post('/api/usage-spike/classify', { vendor: 'claude', before: snap(10), after: snap(40), turn: { tokens_in: 0, tokens_out: 0, model: null } });
  assert.deepEqual([c.ok, c.result.spike, c.result.reason], [true, true, 'single_turn_quota_burst']);

  const inc = await post('/api/usage-spike/incident', { vendor: 'claude', cwd: '/srv/a', severity: 'high', reason: 'x', tokensIn: 5, extra: 'dropped', subscription_pct_before: 10 });
  assert.equal(inc.ok, true);
  assert.match(inc.record.id, /^[0-9a-f-]{36}$/);
  const stored = fs.readFileSync(path.join(home, '.quenk', 'usage-incidents.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  assert.deepEqual(stored, [inc.record]);
  assert.ok(!('extra' in stored[0]));
  assert.equal((await post('/api/agent-router/fail', { vendor: 'claude', model: 'opus', reason: 'quota_exceeded' })).ok, true);
  assert.match(fs.readFileSync(path.join(home, '.quenk', 'agent-router-failures.jsonl'), 'utf8'), /"reason":"quota_exceeded"/);
});

test('no snapshot without the live-quota opt-in, and the service is not asked', async (t) => {
  const { fake, post } = await sidecar(t, false);
  const s = await post('/api/usage-spike/snapshot', { vendor: 'claude', sessionId: 's1' });
  assert.equal(s.ok, false);
  assert.match(s.error, /opt-in/);
  assert.equal(fake.log().length, 0);
});

test('a conversation\'s tokens: each reply once, read as the file grows, again when it is replaced', async (t) => {
  const { createTokenCounter } = require('../lib/usage-spike/tokens');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-spike-tok-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'session.jsonl');
  // A session the real Claude Code wrote: three replies, one of them on two lines.
  fs.copyFileSync(path.join(__dirname, 'fixtures', 'agents', 'transcripts', 'claude-session.jsonl'), file);
  const counter = createTokenCounter();
  const [a, b] = await Promise.all([counter.count(file), counter.count(file)]);
  assert.deepEqual([a, b], [{ tokensIn: 30, tokensOut: 36 }, { tokensIn: 30, tokensOut: 36 }]);

  const reply = (id, out, extra = {}) => `${JSON.stringify({ type: 'assistant', message: { id, usage: { input_tokens: 5, cache_read_input_tokens: 1000, output_tokens: out, ...extra } } })}\n`;
  // A reply streamed over two lines (its last figures count), a broken line,
  // and a line cut off at the end that is finished later.
  const half = reply('msg_late', 9);
  fs.appendFileSync(file, `${reply('msg_new', 3)}${reply('msg_new', 40)}{"usage": nope\n${half.slice(0, 20)}`);
  assert.deepEqual(await counter.count(file), { tokensIn: 1035, tokensOut: 76 });
  fs.appendFileSync(file, half.slice(20));
  assert.deepEqual(await counter.count(file), { tokensIn: 2040, tokensOut: 85 });

  // Replaced by a shorter file: read from the start.
  fs.writeFileSync(`${file}.new`, reply('msg_only', 7));
  fs.renameSync(`${file}.new`, file);
  assert.deepEqual(await counter.count(file), { tokensIn: 1005, tokensOut: 7 });
  assert.equal(await counter.count(path.join(dir, 'gone.jsonl')), null);

  // The turn's tokens are the growth between two snapshots when the caller has none.
  const r = classify({
    before: { ...snap(10), tokens_in: 100, tokens_out: 10 }, after: { ...snap(11), tokens_in: 1100, tokens_out: 510 },
    turn: { tokens_in: 0, tokens_out: 0, model: 'claude-sonnet-4-6' },
  });
  assert.deepEqual([r.tokensIn, r.tokensOut, r.expectedCostUsd], [1000, 500, 0.0105]);
});
