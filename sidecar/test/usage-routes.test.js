'use strict';
// The usage routes the page falls back on: the snapshot (live-quota opt-in,
// the CLIs' tokens, a scripted HTTPS fake with a CA made at test time), the
// Codex CLI's own logged rate limits and the Codex configuration.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { createSidecar } = require('../lib/app');
const { request, SECRET } = require('./helpers/http');
const { startFakeHttps } = require('../../tests/fakes/fake-https.cjs');
const { parseCodexConfig } = require('../lib/usage/codex-config');

const OPT_IN = 'opt-in: Live quota refresh is off. Quenkdesk does not read your CLI login token unless you turn it on in Settings > AI Usage.';

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

async function setup(t, { liveQuota = true } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-usage-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  write(path.join(home, '.quenk', 'usage-settings.json'), JSON.stringify({ liveQuota }));
  write(path.join(home, '.claude', '.credentials.json'), JSON.stringify({
    claudeAiOauth: { accessToken: 'claude-token', expiresAt: Date.now() + 3600e3 },
  }));
  const auth = JSON.stringify({ tokens: { access_token: 'codex-token', refresh_token: 'r' } });
  write(path.join(home, '.codex', 'auth.json'), auth);
  const fake = await startFakeHttps();
  t.after(() => fake.stop());
  const sc = createSidecar({
    port: 0, publicDir: home, homeDir: home, secret: SECRET,
    usageEndpoints: {
      claudeUsageUrl: fake.url('/api/oauth/usage'), codexUsageUrl: fake.url('/backend-api/wham/usage'),
      ca: fake.ca, timeoutMs: 2500,
    },
  });
  const { port } = await sc.listen();
  t.after(() => sc.close());
  const get = async (p) => (await request(port, { path: p })).json;
  return { home, fake, get, auth };
}

test('snapshot: answers per provider and what the fake saw', async (t) => {
  const rows = [
    { name: '200 for both', script: { 'GET /api/oauth/usage': [{ status: 200, body: '{"five_hour":{"utilization":3}}' }],
      'GET /backend-api/wham/usage': [{ status: 200, body: '{"plan_type":"plus"}' }] },
    query: '', expect: { claude: { available: true, error: null, raw: { five_hour: { utilization: 3 } } },
      codex: { available: true, error: null, raw: { plan_type: 'plus' } } }, requests: 2 },
    { name: '429 for Claude', script: { 'GET /api/oauth/usage': [{ status: 429, body: 'slow' }] },
      query: '?only=claude', expect: { claude: { available: false, error: 'upstream 429 Too Many Requests: slow', code: 'rate-limited', raw: null } }, requests: 1 },
    { name: 'a 401 for Codex is reported, not refreshed', script: { 'GET /backend-api/wham/usage': [{ status: 401, body: 'expired' }] },
      query: '?only=codex', expect: { codex: { available: false, error: 'upstream 401 Unauthorized: expired', code: 'auth-expired', raw: null } }, requests: 1 },
    { name: 'a 403 refuses the sign-in', script: { 'GET /api/oauth/usage': [{ status: 403, body: 'forbidden\nrate limits apply' }] },
      query: '?only=claude', expect: { claude: { available: false, error: 'upstream 403 Forbidden: forbidden\nrate limits apply', code: 'auth-expired', raw: null } }, requests: 1 },
    { name: 'a 403 that says rate limit is one', script: { 'GET /api/oauth/usage': [{ status: 403, body: 'Rate limit exceeded' }] },
      query: '?only=claude', expect: { claude: { available: false, error: 'upstream 403 Forbidden: Rate limit exceeded', code: 'rate-limited', raw: null } }, requests: 1 },
    { name: 'a redirect is not followed', script: { 'GET /api/oauth/usage': [{ status: 302, body: 'moved', headers: { Location: '/x' } }] },
      query: '?only=claude', expect: { claude: { available: false, error: 'upstream 302 Found: moved', code: 'upstream', raw: null } }, requests: 1 },
    { name: 'not JSON', script: { 'GET /api/oauth/usage': [{ status: 200, body: 'nope' }] },
      query: '?only=claude', expectErrorPrefix: 'parse json: ', expectCode: 'invalid-data', requests: 1 },
    { name: 'a stalled body', script: { 'GET /api/oauth/usage': [{ status: 200, body: '{"a":1234567}', stall_after: 3, stall_ms: 6000 }] },
      query: '?only=claude', expectErrorPrefix: 'operation timed out', expectCode: 'timeout', requests: 1 },
    { name: 'connection reset', script: { 'GET /api/oauth/usage': [{ reset: true }] },
      query: '?only=claude', expectErrorPrefix: 'request failed: ', expectCode: 'network', requests: 1 },
  ];
  for (const row of rows) {
    await t.test(row.name, async (tt) => {
      const s = await setup(tt);
      s.fake.script(row.script);
      const r = await s.get(`/api/usage/snapshot${row.query}`);
      assert.equal(r.ok, true);
      assert.match(r.generatedAt, /^\d{4}-\d\d-\d\dT/);
      if (row.expect) {
        for (const [id, v] of Object.entries(row.expect)) assert.deepEqual(r[id], v);
      } else {
        assert.equal(r.claude.available, false);
        assert.ok(r.claude.error.startsWith(row.expectErrorPrefix), r.claude.error);
        assert.equal(r.claude.code, row.expectCode);
      }
      assert.equal(s.fake.log().length, row.requests);
      // Tokens are only read: the Codex sign-in is never rewritten here.
      assert.equal(fs.readFileSync(path.join(s.home, '.codex', 'auth.json'), 'utf8'), s.auth);
    });
  }
});

test('snapshot: a file or answer cut off mid-token is named by position, never quoted', async (t) => {
  const s = await setup(t);
  write(path.join(s.home, '.codex', 'auth.json'), '{\n  "tokens": {\n    "access_token": "eyJ-SECRETPART');
  s.fake.script({ 'GET /api/oauth/usage': [{ status: 200, body: '{"five_hour": "SECRET" x' }] });
  const r = await s.get('/api/usage/snapshot');
  assert.equal(r.codex.error, 'parse auth.json: unexpected end of input at line 3, column 36 (byte 52)');
  assert.equal(r.codex.code, 'invalid-data');
  assert.doesNotMatch(r.claude.error, /SECRET/);
  assert.match(r.claude.error, /^parse json: syntax error/);
});

test('snapshot: headers, the minute cache and fresh=1', async (t) => {
  const s = await setup(t);
  s.fake.script({ 'GET /api/oauth/usage': [{ status: 200, body: '{}' }] });
  await s.get('/api/usage/snapshot?only=claude');
  await s.get('/api/usage/snapshot?only=claude');
  assert.equal(s.fake.log().length, 1);
  await s.get('/api/usage/snapshot?only=claude&fresh=1');
  const log = s.fake.log();
  assert.equal(log.length, 2);
  assert.equal(s.fake.header(log[0], 'Authorization'), 'Bearer claude-token');
  assert.equal(s.fake.header(log[0], 'anthropic-beta'), 'oauth-2025-04-20');
  assert.equal(s.fake.header(log[0], 'User-Agent'), 'quenkdesk-community/0.2');
});

test('snapshot: opt-in off makes no request; an expiring token makes none either', async (t) => {
  const off = await setup(t, { liveQuota: false });
  const r = await off.get('/api/usage/snapshot?only=claude');
  assert.deepEqual(r, { ok: false, code: 'opt-in-required', error: OPT_IN });
  assert.equal(off.fake.log().length, 0);
  assert.deepEqual(await off.get('/api/usage/snapshot?only=gemini'),
    { ok: false, code: 'invalid-argument', error: 'unknown provider "gemini"' });

  const on = await setup(t);
  write(path.join(on.home, '.claude', '.credentials.json'), JSON.stringify({
    claudeAiOauth: { accessToken: 't', expiresAt: Date.now() + 30e3 },
  }));
  const e = await on.get('/api/usage/snapshot?only=claude');
  assert.equal(e.claude.error, 'Claude Code credentials not found at ~/.claude/.credentials.json');
  assert.equal(e.claude.code, 'auth-expired');
  fs.rmSync(path.join(on.home, '.claude', '.credentials.json'));
  const gone = await on.get('/api/usage/snapshot?only=claude');
  assert.equal(gone.claude.error, 'Claude Code credentials not found at ~/.claude/.credentials.json');
  assert.equal(gone.claude.code, 'auth-missing');
  fs.rmSync(path.join(on.home, '.codex', 'auth.json'));
  const c = await on.get('/api/usage/snapshot?only=codex');
  assert.equal(c.codex.error, 'Codex not signed in \u2014 ~/.codex/auth.json missing');
  assert.equal(c.codex.code, 'auth-missing');
  assert.equal(on.fake.log().length, 0);
});

test('codex-local: the newest logged rate limits with absolute reset times', async (t) => {
  const s = await setup(t, { liveQuota: false });
  const day = path.join(s.home, '.codex', 'sessions', '2026', '12', '16');
  const older = path.join(s.home, '.codex', 'sessions', '2026', '12', '15', 'rollout-a.jsonl');
  const rec = (ts, pct) => JSON.stringify({ timestamp: ts, type: 'event_msg', payload: { type: 'token_count',
    rate_limits: { primary: { used_percent: pct, window_minutes: 300, resets_in_seconds: 600 },
      secondary: { used_percent: 40, window_minutes: 10080, resets_at: 1797500000 }, plan_type: 'plus' } } });
  write(older, `${rec('2026-12-15T10:00:00.000Z', 1)}\n`);
  write(path.join(day, 'rollout-b.jsonl'), `${rec('2026-12-16T10:00:00.000Z', 12.5)}\n{"type":"event_msg","payload":{"type":"token_count","rate_limits":null}}\nnot json\n`);
  fs.utimesSync(older, new Date(1000e3), new Date(1000e3));
  const r = await s.get('/api/usage/codex-local');
  const at = Date.parse('2026-12-16T10:00:00.000Z');
  assert.deepEqual(r, { ok: true, available: true, observed_at: at, raw: { plan_type: 'plus', rate_limit: {
    primary_window: { used_percent: 12.5, limit_window_seconds: 18000, reset_at: at / 1000 + 600 },
    secondary_window: { used_percent: 40, limit_window_seconds: 604800, reset_at: 1797500000 } } } });

  fs.rmSync(path.join(s.home, '.codex', 'sessions'), { recursive: true });
  assert.deepEqual(await s.get('/api/usage/codex-local'), { ok: true, available: false, raw: null, observed_at: null });
});

test('codex config: the same line rules as the desktop program', async (t) => {
  const rows = [
    ['model = "gpt-x"\n[profiles.fast]\nmodel = "gpt-y"\n', { model: 'gpt-x', effort: null }],
    ['model_reasoning_effort = "high" # best\n', { model: null, effort: 'high' }],
    ['model = "gpt#5"\n', { model: null, effort: null }],
    ['model_provider = "openai"\n', { model: null, effort: null }],
    ["model = 'gpt-x'\n", { model: null, effort: null }],
    ['  model="a"\r\n\tmodel_reasoning_effort="low"\r\n', { model: 'a', effort: 'low' }],
    ['model = "a"\nmodel = b\n', { model: 'a', effort: null }],
  ];
  for (const [text, want] of rows) assert.deepEqual(parseCodexConfig(text), want, text);
  const s = await setup(t, { liveQuota: false });
  assert.deepEqual(await s.get('/api/codex/config'), { ok: true, model: null, effort: null });
  write(path.join(s.home, '.codex', 'config.toml'), 'model = "gpt-x"\n');
  assert.deepEqual(await s.get('/api/codex/config'), { ok: true, model: 'gpt-x', effort: null });
});
