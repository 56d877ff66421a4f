// The usage tracker's fetch cycle, back-off, polling and notifications,
// against a stand-in bridge and sidecar on a fake clock.
import test from 'node:test';
import assert from 'node:assert/strict';
import { UsageTracker } from '../src/usage/tracker.js';
import { claudeProvider, codexProvider } from '../src/usage/providers.js';
import { wireTrayFeed } from '../src/usage/tray.js';
import { usageWorld, reply, usageFixture, T0 } from './helpers/usage-env.mjs';

const MIN = 60000;
const claudeRaw = usageFixture('claude-oauth-usage.json');
const codexRaw = usageFixture('codex-wham-usage.json');
const snapshotRoute = (id, raw) => ({ '/api/usage/snapshot': () => reply({ ok: true, error: null, generatedAt: new Date(T0).toISOString(), [id]: { available: true, error: null, raw } }) });
const localRoute = (raw, observedAt) => ({ '/api/usage/codex-local': () => reply({ ok: true, available: true, raw, observed_at: observedAt }) });

test('live quota off: Claude makes no call at all, Codex reads its own log', async () => {
  const w = usageWorld({ desktop: true, routes: localRoute(codexRaw, T0 - 5 * MIN), native: { claude_get_usage: () => ({ raw: claudeRaw }) } });
  const claude = new UsageTracker(claudeProvider, w.env);
  const codex = new UsageTracker(codexProvider, w.env);
  claude.error = 'old error';
  await claude.fetchNow(true);
  assert.deepEqual([w.calls, w.fetches, claude.error, claude.latest], [[], [], null, null]);
  await codex.fetchNow(false);
  // The log's plan comes with the model and effort of the Codex configuration.
  assert.deepEqual(w.fetches, ['/api/usage/codex-local', '/api/codex/config']);
  assert.deepEqual(w.usageCalls(), []);
  assert.equal(codex.source, 'cli-log');
  assert.equal(codex.lastFetchAt, T0 - 5 * MIN);
  assert.deepEqual(codex.latest.buckets.map((b) => [b.id, b.pct, b.observed_at]), [['primary', 85, T0 - 5 * MIN], ['secondary', 23, T0 - 5 * MIN]]);
  assert.equal(codex.account.plan_type, 'plus');
  assert.equal(JSON.parse(w.store.getItem('zq-usage-codex-cache')).source, 'cli-log');
  assert.equal(JSON.parse(w.store.getItem('zq-usage-codex-history')).length, 1);
  // The same log record again adds nothing; one older than a scraped panel is ignored.
  await codex.fetchNow(false);
  assert.equal(JSON.parse(w.store.getItem('zq-usage-codex-history')).length, 1);
  codex.passiveAt = T0 - MIN;
  codex.source = 'passive-tui';
  w.routes['/api/usage/codex-local'] = () => reply({ ok: true, available: true, raw: { rate_limit: { primary_window: { used_percent: 99 } } }, observed_at: T0 - 2 * MIN });
  await codex.fetchNow(false);
  assert.equal(codex.latest.buckets[0].pct, 85);
  // Replies that carry nothing usable change nothing.
  for (const body of [{ ok: false }, { ok: true, available: false }, { ok: true, available: true, raw: { rate_limit: {} }, observed_at: T0 }]) {
    w.routes['/api/usage/codex-local'] = () => reply(body);
    await codex.fetchNow(false);
    assert.equal(codex.latest.buckets[0].pct, 85);
  }
});

test('desktop with live quota: the native reading, its account enriched, then the sidecar when it fails', async () => {
  const native = {
    claude_get_usage: () => ({ raw: claudeRaw, fetched_at: '2026-03-01T11:59:59Z' }),
    claude_get_account: () => ({ subscription_type: 'max', rate_limit_tier: 'x_20x' }),
    claude_read_settings: () => ({ model: 'opus' }),
    shell_env_scan: () => ({}),
    claude_live_state: () => ({ model: null, effort: null, source: 'none' }),
  };
  const w = usageWorld({ desktop: true, live: true, native, routes: snapshotRoute('claude', { five_hour: { utilization: 77, resets_at: '2026-03-01T15:00:00Z' } }) });
  const tr = new UsageTracker(claudeProvider, w.env);
  await tr.fetchNow(false);
  assert.deepEqual(w.calls.map(([c]) => c), ['claude_get_usage', 'claude_get_account', 'claude_read_settings', 'shell_env_scan', 'claude_live_state']);
  assert.deepEqual(w.calls[3][1], { keys: ['ANTHROPIC_MODEL', 'CLAUDE_CODE_MODEL', 'CLAUDE_CODE_EFFORT_LEVEL', 'CLAUDE_EFFORT'] });
  assert.deepEqual(w.fetches, []);
  assert.deepEqual([tr.source, tr.error, tr.lastFetchAt, tr.passiveAt], ['api', null, T0, 0]);
  assert.ok(tr.latest.buckets.every((b) => b.observed_at === T0));
  assert.deepEqual(tr.account, { subscription_type: 'max', rate_limit_tier: 'x_20x', __claudeSettings: { model: 'opus' } });
  assert.deepEqual(tr.p.planFormat(tr.account, null), { label: 'Max · 20x', note: 'Opus · medium' });
  // The native command fails: the sidecar's snapshot, fresh when forced.
  native.claude_get_usage = () => { throw { code: 'network', message: 'request failed: dns error' }; };
  await tr.fetchNow(false);
  await tr.fetchNow(true);
  assert.deepEqual(w.fetches, ['/api/usage/snapshot?only=claude', '/api/usage/snapshot?only=claude&fresh=1']);
  assert.equal(tr.latest.buckets[0].pct, 77);
  assert.equal(tr.error, null);
  // An account call that fails keeps the account.
  native.claude_get_account = () => { throw { code: 'upstream', message: 'upstream 500 Internal Server Error: x' }; };
  await tr.fetchNow(false);
  assert.equal(tr.account.subscription_type, 'max');
});

test('the sidecar fallback says why it failed; cached numbers stay', async () => {
  const w = usageWorld({ live: true });
  const tr = new UsageTracker(codexProvider, w.env);
  w.routes['/api/usage/snapshot'] = () => reply({ ok: true, generatedAt: new Date(T0).toISOString(), codex: { available: true, raw: codexRaw } });
  await tr.fetchNow(false);
  assert.equal(tr.latest.buckets[0].pct, 85);
  assert.equal(tr.account.plan_type, 'plus'); // a browser takes the account from the reading
  const cases = [
    [() => reply({ ok: false, code: 'opt-in-required', error: 'opt-in: Live quota refresh is off.' }), 'opt-in: Live quota refresh is off.', 'opt-in-required', 'error'],
    [() => reply({ ok: false }), 'usage snapshot failed', 'internal', 'error'],
    [() => reply({ ok: false, error: 'x' }, 500), 'x', 'internal', 'error'],
    [() => null, 'usage snapshot failed', 'unavailable', 'error'],
    [() => ({ ok: true, status: 200, json: async () => { throw new SyntaxError('bad'); } }), 'usage snapshot failed', 'internal', 'error'],
    [() => reply({ ok: true, generatedAt: 'x' }), 'Codex usage unavailable', 'invalid-data', 'error'],
    [() => reply({ ok: true, codex: { available: false, code: 'auth-missing', error: 'Codex not signed in — ~/.codex/auth.json missing' } }),
      'Codex not signed in — ~/.codex/auth.json missing', 'auth-missing', 'install'],
    [() => reply({ ok: true, codex: { available: false, code: 'timeout', error: 'operation timed out after 15000 milliseconds' } }),
      'operation timed out after 15000 milliseconds', 'timeout', 'offline'],
    // The text never decides: a reading whose text looks like a limit but
    // whose code does not say so is a plain error.
    [() => reply({ ok: true, codex: { available: false, code: 'upstream', error: 'upstream 502 Bad Gateway: 429 rate limit' } }),
      'upstream 502 Bad Gateway: 429 rate limit', 'upstream', 'error'],
  ];
  for (const [route, want, code, cls] of cases) {
    w.routes['/api/usage/snapshot'] = route;
    await tr.fetchNow(false);
    assert.deepEqual([tr.error, tr.errorCode, tr.classifyError()], [want, code, cls]);
    assert.equal(tr.rateLimitUntil, 0, 'no back-off without a rate-limited code');
    assert.equal(tr.latest.buckets[0].pct, 85, 'the cached reading stays');
  }
  assert.deepEqual(w.calls, [], 'a browser calls no native command');
});

test('one fetch at a time; a CLI that is not ready is only asked when forced', async () => {
  let release;
  const w = usageWorld({
    desktop: true,
    live: true,
    native: {
      claude_get_usage: () => new Promise((r) => { release = () => r({ raw: claudeRaw }); }),
      claude_get_account: () => ({}),
    },
  });
  const tr = new UsageTracker(claudeProvider, w.env);
  const first = tr.fetchNow(false);
  await w.settle();
  assert.equal(tr.loading, true);
  await tr.fetchNow(true);
  assert.deepEqual(w.usageCalls(), ['claude_get_usage']);
  release();
  await first;
  assert.equal(tr.loading, false);
  w.cli = { claude: { status: 'needs_auth' } };
  await tr.fetchNow(false);
  assert.deepEqual(w.usageCalls(), ['claude_get_usage']);
  const forced = tr.fetchNow(true);
  await w.settle();
  release();
  await forced;
  assert.deepEqual(w.usageCalls(), ['claude_get_usage', 'claude_get_usage']);
  // The status turning ready fetches once.
  tr._lastCliStatus = 'needs_auth';
  w.cli = { claude: { status: 'ready' } };
  tr.onCliStatus(w.cli);
  await w.settle();
  release();
  await w.settle();
  tr.onCliStatus(w.cli);
  await w.settle();
  assert.equal(w.usageCalls().length, 3);
});

test('rate limits back off 60, 120, 240, 480, 900, 900 s; a success or a forced fetch clears it', async () => {
  const limited = { code: 'rate-limited', message: 'upstream 429 Too Many Requests: {}' };
  const w = usageWorld({ desktop: true, live: true, native: { claude_get_usage: () => { throw limited; } } });
  // The sidecar fails the same way.
  w.routes['/api/usage/snapshot'] = () => reply({ ok: true, claude: { available: false, code: 'rate-limited', error: 'upstream 429 Too Many Requests: {}' } });
  const tr = new UsageTracker(claudeProvider, w.env);
  const waits = [];
  await tr.fetchNow(false);
  for (let i = 0; i < 6; i += 1) {
    waits.push((tr.rateLimitUntil - w.clock.now()) / 1000);
    assert.equal(tr.nextDelayMs(), tr.rateLimitUntil - w.clock.now());
    const before = w.usageCalls().length;
    await w.advance(tr.rateLimitUntil - w.clock.now() - 1000);
    assert.equal(w.usageCalls().length, before, 'nothing is asked while backing off');
    await w.advance(1000);
  }
  assert.deepEqual(waits, [60, 120, 240, 480, 900, 900]);
  assert.equal(tr.classifyError(), 'rate_limit');
  assert.match(tr.errorHint('rate_limit'), /retrying in 900s\.$/);
  // A forced fetch goes through at once and a success resets the streak.
  w.native.claude_get_usage = () => ({ raw: claudeRaw });
  w.native.claude_get_account = () => ({});
  await tr.fetchNow(true);
  assert.deepEqual([tr.rateLimitStreak, tr.rateLimitUntil, tr.error, tr.errorCode], [0, 0, null, null]);
});

test('poll delays: a 10-minute floor, a quiet time after a scraped panel', () => {
  const cases = [
    [{}, 0, 600],
    [{ 'zq-usage-poll-sec': '60', 'zq-usage-poll-mode': 'fixed' }, 0, 600],
    [{ 'zq-usage-poll-sec': '1800' }, 0, 1800],
    [{ 'zq-usage-poll-sec': 'soon' }, 0, 600],
    [{}, 3 * MIN, 7 * 60 + 60],
    [{ 'zq-usage-poll-sec': '3600' }, 9 * MIN, 60 + 60],
    [{ 'zq-usage-poll-sec': '3600' }, 11 * MIN, 3600],
  ];
  for (const [storage, passiveAge, wantSec] of cases) {
    const w = usageWorld({ storage });
    const tr = new UsageTracker(claudeProvider, w.env);
    if (passiveAge) tr.passiveAt = T0 - passiveAge;
    assert.equal(tr.nextDelayMs(), wantSec * 1000, JSON.stringify([storage, passiveAge]));
  }
});

test('polling: one timer, paused without focus, a stale tracker fetches on focus', async () => {
  const w = usageWorld({ routes: localRoute(codexRaw, T0) });
  const tr = new UsageTracker(codexProvider, w.env);
  tr.start();
  await w.settle();
  assert.equal(w.usageFetches().length, 1);
  tr.scheduleNext();
  tr.scheduleNext();
  assert.equal(w.clock.pending(), 1, 'the timer is replaced, never doubled');
  await w.advance(10 * MIN);
  assert.equal(w.usageFetches().length, 2);
  tr.pause();
  await w.advance(60 * MIN);
  assert.equal(w.usageFetches().length, 2, 'no polling without focus');
  tr.resume();
  await w.settle();
  assert.equal(w.usageFetches().length, 3, 'a fetch over 30 minutes old is refreshed on focus');
  tr.lastFetchAt = w.clock.now();
  tr.pause();
  tr.resume();
  await w.settle();
  assert.equal(w.usageFetches().length, 3);
  assert.equal(w.clock.pending(), 1);
  tr.setEnabled(false);
  assert.equal(w.clock.pending(), 0);
  assert.equal(w.store.getItem('zq-usage-codex-enabled'), '0');
  await w.advance(60 * MIN);
  assert.equal(w.usageFetches().length, 3);
});

test('a Codex window at 85 % notifies once over many polls, though the service gives its reset in seconds', async () => {
  // The service answers "reset in N seconds" and N shrinks as time passes.
  const w = usageWorld({ live: true });
  w.routes['/api/usage/snapshot'] = () => {
    const left = 7200 - Math.round((w.clock.now() - T0) / 1000);
    const raw = { rate_limit: { primary_window: { used_percent: 85, limit_window_seconds: 18000, reset_after_seconds: left } } };
    return reply({ ok: true, generatedAt: new Date(w.clock.now() - 700).toISOString(), codex: { available: true, raw } });
  };
  const tr = new UsageTracker(codexProvider, w.env);
  tr.start();
  await w.settle();
  for (let i = 0; i < 5; i += 1) await w.advance(10 * MIN + 333);
  assert.equal(w.usageFetches().length, 6);
  assert.deepEqual(w.notes, ['Codex · 5-hour window at 85%', 'Codex · 5-hour window at 85%']);
  assert.equal(Object.keys(JSON.parse(w.store.getItem('zq-usage-codex-thresholds'))).length, 1);
  // Notifications switched off: nothing, whatever the reading.
  w.store.setItem('zq-usage-notify', '0');
  w.store.removeItem('zq-usage-codex-thresholds');
  await tr.fetchNow(true);
  assert.equal(w.notes.length, 2);
});

test('the tray hears of every fetch, early returns included, and of every switch', async () => {
  const w = usageWorld({ cli: { claude: { status: 'not_installed' } } });
  const trackers = { claude: new UsageTracker(claudeProvider, w.env), codex: new UsageTracker(codexProvider, w.env) };
  let pushes = 0;
  wireTrayFeed(trackers, () => { pushes += 1; });
  await trackers.claude.fetchNow(false); // returns early: CLI not installed
  assert.equal(pushes, 1);
  await trackers.codex.fetchNow(false);
  assert.equal(pushes, 2);
  trackers.codex.setEnabled(false);
  assert.equal(pushes, 3);
});

test('the cache restores the last reading and a scraped one keeps polling quiet', () => {
  const cache = { at: T0 - 2 * MIN, data: { buckets: [{ id: 'five_hour', name: '5-hour session', pct: 12 }], credits: null }, account: { subscription_type: 'pro' }, source: 'passive-tui' };
  const w = usageWorld({ storage: { 'zq-usage-claude-cache': JSON.stringify(cache) } });
  const tr = new UsageTracker(claudeProvider, w.env);
  tr.error = 'x';
  tr.rateLimitUntil = T0 + MIN;
  assert.equal(tr.restoreCache(), true);
  assert.deepEqual([tr.latest.buckets[0].pct, tr.account.subscription_type, tr.lastFetchAt, tr.passiveAt, tr.error, tr.rateLimitUntil], [12, 'pro', T0 - 2 * MIN, T0 - 2 * MIN, null, 0]);
  assert.equal(tr.nextDelayMs(), 8 * MIN + MIN);
  const broken = usageWorld({ storage: { 'zq-usage-claude-cache': '{"data":5}' } });
  assert.equal(new UsageTracker(claudeProvider, broken.env).restoreCache(), false);
});

test('the settings file reaches the page and its storage only as the members the page reads', async () => {
  const planted = {
    apiKeyHelper: '/usr/local/bin/key --print sk-helper-SECRET',
    model: 'opus',
    attribution: { commit: '', pr: '', note: 'sk-attr-SECRET' },
    env: { ANTHROPIC_AUTH_TOKEN: 'sk-ant-SECRET', ANTHROPIC_API_KEY: 'sk-key-SECRET', CLAUDE_CODE_EFFORT_LEVEL: 'high', ANTHROPIC_MODEL: { x: 'sk-obj-SECRET' } },
  };
  const native = {
    claude_get_usage: () => ({ raw: claudeRaw }),
    claude_get_account: () => ({ subscription_type: 'max' }),
    claude_read_settings: () => planted,
    shell_env_scan: () => ({}),
    claude_live_state: () => ({ model: null, effort: null, source: 'none' }),
  };
  const w = usageWorld({ desktop: true, live: true, native });
  const tr = new UsageTracker(claudeProvider, w.env);
  await tr.fetchNow(false);
  const kept = { model: 'opus', attribution: { commit: '', pr: '' }, env: { CLAUDE_CODE_EFFORT_LEVEL: 'high' } };
  assert.deepEqual(tr.account.__claudeSettings, kept);
  assert.doesNotMatch(w.store.getItem('zq-usage-claude-cache'), /SECRET/);
  assert.deepEqual(tr.p.planFormat(tr.account, null), { label: 'Max', note: 'Opus · high' });
  // A cache written before holds the whole file: restoring it writes it again without.
  const old = { at: T0, data: { buckets: [], credits: null }, account: { subscription_type: 'max', __claudeSettings: planted }, source: 'api' };
  const w2 = usageWorld({ storage: { 'zq-usage-claude-cache': JSON.stringify(old) } });
  const tr2 = new UsageTracker(claudeProvider, w2.env);
  assert.equal(tr2.restoreCache(), true);
  assert.deepEqual(tr2.account.__claudeSettings, kept);
  assert.doesNotMatch(w2.store.getItem('zq-usage-claude-cache'), /SECRET/);
});
