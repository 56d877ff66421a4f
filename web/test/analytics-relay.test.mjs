import test from 'node:test';
import assert from 'node:assert/strict';
import {
  createRelay, limitHit, pasteSafe, cliCommand, COOL_DOWN_MS, TYPE_DELAY_MS, PASTE_DELAY_MS, START_WAIT_MS,
} from '../src/analytics/relay.js';
import { vendorOfTab } from '../src/analytics/session-info.js';
import { createClock, createStorage } from './helpers/fake-env.mjs';

const flush = () => new Promise((r) => setImmediate(r));

test('limit patterns: what counts as a usage limit in agent output', () => {
  const cases = [
    ['Error: 5-hour limit reached · resets 3pm', true],
    ['{"type":"error","error":{"type":"rate_limit_exceeded"}}', true],
    ['{"error_type": "rate_limit_error"}', true],
    ['API Error: Rate limit reached for requests', true],
    ['rate limit exceeded', true],
    ['Claude usage limit reached. Your limit will reset at 5pm', true],
    ['You have hit your weekly limit reached notice', true],
    ['Quota exceeded for quota metric', true],
    ['status: RESOURCE_EXHAUSTED', true],
    ['HTTP 429 Too Many Requests: rate', true],
    ['got 429 from server, quota gone', true],
    // not a limit
    ['resource_exhausted', false],
    ['HTTP 429 Too Many Requests', false],
    ['4290 rate', false],
    ['429\nrate', false],
    ['we are rate limited sometimes', false],
    ['ratelimit reached', false],
    ['the limit reached 5', false],
  ];
  for (const [text, hit] of cases) assert.equal(limitHit(text), hit, text);
});

test('vendor of a tab: its vendor, else the first vendor named in its title', () => {
  const cases = [
    [{ vendor: 'Codex', title: 'claude' }, 'codex'],
    [{ vendor: 'opencode', title: 'gemini and claude' }, 'claude'],
    [{ title: 'My GEMINI tab' }, 'gemini'],
    [{ title: 'codex vs claude' }, 'claude'],
    [{ title: 'zsh' }, null],
    [null, null],
  ];
  for (const [tab, want] of cases) assert.equal(vendorOfTab(tab), want, JSON.stringify(tab));
});

test('paste text and CLI commands', () => {
  assert.equal(pasteSafe('a\x1b[201~b\r\nc\td\x07'), 'a[201~b\nc\td');
  assert.equal(cliCommand('claude'), 'claude');
  assert.equal(cliCommand('codex'), 'codex');
  assert.equal(cliCommand('nothing-known'), 'nothing-known');
});

function setup({ storage = {}, buildReply = { ok: true, prompt: 'carry on\x1b[201~ with \x1b[31mthe fix', sessionFile: '/l.jsonl', totalTurns: 9, keptTurns: 9 }, buildThrows = false } = {}) {
  const clock = createClock(1_000_000);
  const tabs = [{ id: 's1', title: 'claude', cwd: '/srv/app' }];
  const sent = [];
  const posts = [];
  const toasts = [];
  const warns = [];
  const listeners = new Map();
  const relay = createRelay({
    storage: createStorage(storage),
    now: clock.now,
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    getTabs: () => tabs,
    fetch: async (path, opts) => {
      posts.push([path, JSON.parse(opts.body)]);
      if (path === '/api/relay/build' && buildThrows) throw new Error('offline');
      return { json: async () => (path === '/api/relay/build' ? buildReply : { ok: true }) };
    },
    send: (msg) => sent.push(msg),
    onServerMessage: (type, fn) => { listeners.set(type, fn); return () => listeners.delete(type); },
    toast: (s) => toasts.push(s),
    t: (key, english, vars) => english.replace(/\{(\w+)\}/g, (m, k) => (vars && k in vars ? vars[k] : m)),
    warn: (...a) => warns.push(a.join(' ')),
  });
  const created = (sessionId, title) => listeners.get('tab-created') && listeners.get('tab-created')({ type: 'tab-created', sessionId, title });
  return { clock, tabs, sent, posts, toasts, warns, listeners, relay, created };
}

test('a limit in a claude tab hands over to codex: tab, command, paste once codex runs, receipts', async () => {
  const e = setup();
  assert.equal(e.relay.onPtyOutput('s1', 'Error: 5-hour '), false);
  assert.equal(e.relay.onPtyOutput('s1', 'limit reached'), true, 'the pattern is matched across chunks');
  await flush();
  assert.deepEqual(e.posts[0], ['/api/relay/build', { fromVendor: 'claude', toVendor: 'codex', cwd: '/srv/app', partialPty: 'Error: 5-hour limit reached' }]);
  assert.deepEqual(e.posts[1], ['/api/relay/receipt', { kind: 'fired', from: 'claude', to: 'codex', cwd: '/srv/app', sessionFile: '/l.jsonl', totalTurns: 9, keptTurns: 9 }]);
  assert.deepEqual(e.sent, [{ type: 'create-tab', cols: 120, rows: 32, title: 'codex (relay)', cwd: '/srv/app' }]);
  assert.equal(e.toasts[0], '🔥 claude hit a limit → relaying to codex…');

  e.created('other', 'Shell');
  assert.equal(e.sent.length, 1, 'another tab is not the relay tab');
  e.created('s2', 'codex (relay)');
  e.tabs.push({ id: 's2', title: 'codex (relay)', cwd: '/srv/app' });
  assert.equal(e.listeners.size, 0, 'the listener goes after the first match');
  e.clock.advance(TYPE_DELAY_MS - 1);
  assert.equal(e.sent.length, 1);
  e.clock.advance(1);
  assert.deepEqual(e.sent[1], { type: 'input', sessionId: 's2', data: 'codex\r' });
  e.clock.advance(PASTE_DELAY_MS + 1000);
  assert.equal(e.sent.length, 2, 'no paste while codex is not seen running');
  e.tabs[1].liveAgent = 'codex';
  e.clock.advance(500);
  assert.deepEqual(e.sent[2], { type: 'input', sessionId: 's2', data: '\x1b[200~carry on[201~ with [31mthe fix\x1b[201~\r' });
  await flush();
  assert.deepEqual(e.posts[2], ['/api/relay/receipt', { kind: 'completed', from: 'claude', to: 'codex', cwd: '/srv/app', newSessionId: 's2' }]);
  assert.equal(e.toasts.at(-1), '✓ Relay: claude → codex');
  e.clock.advance(60000);
  assert.equal(e.sent.length, 3, 'pasted once');
});

test('cool-down: nothing within 60 s, any output after it fires again on the kept tail', async () => {
  const e = setup();
  e.relay.onPtyOutput('s1', 'Error: 5-hour limit reached');
  await flush();
  e.clock.advance(30000);
  assert.equal(e.relay.onPtyOutput('s1', 'Error: 5-hour limit reached'), false);
  e.clock.advance(COOL_DOWN_MS - 30000 - 1);
  assert.equal(e.relay.onPtyOutput('s1', 'x'), false);
  e.clock.advance(10001);
  assert.equal(e.relay.onPtyOutput('s1', 'ok'), true);
  await flush();
  assert.equal(e.posts.filter(([p]) => p === '/api/relay/build').length, 2);
  // the tail keeps only the last 4,096 characters
  e.clock.advance(COOL_DOWN_MS + 1);
  assert.equal(e.relay.onPtyOutput('s1', 'y'.repeat(4096)), false);
});

test('a CLI that never starts gets no paste', async () => {
  const e = setup();
  e.relay.onPtyOutput('s1', 'usage limit reached');
  await flush();
  e.created('s2', 'codex (relay)');
  e.tabs.push({ id: 's2', title: 'codex (relay)' });
  e.clock.advance(TYPE_DELAY_MS + PASTE_DELAY_MS + START_WAIT_MS + 5000);
  assert.deepEqual(e.sent.map((m) => m.data || m.type), ['create-tab', 'codex\r']);
  assert.equal(e.toasts.at(-1), 'codex did not start — the hand-over prompt was not pasted');
  assert.equal(e.posts.filter(([, b]) => b.kind === 'completed').length, 0);
});

test('relay switches, chains and failed builds', async () => {
  const cases = [
    // [setup options, tab title, output, build requests, tab opened, last toast or warning]
    [{ storage: { 'zq-relay-enabled': '0' } }, 'claude', 'quota exceeded', 0, false, null],
    [{ storage: { 'zq-relay-enabled': '1', 'zq-relay-chain-claude': '["gemini"]' } }, 'claude', 'quota exceeded', 1, true, '🔥 claude hit a limit → relaying to gemini…'],
    [{ storage: { 'zq-relay-chain-claude': '[]' } }, 'claude', 'quota exceeded', 1, true, '🔥 claude hit a limit → relaying to codex…'],
    [{ storage: { 'zq-relay-chain-claude': 'nonsense' } }, 'claude', 'quota exceeded', 1, true, '🔥 claude hit a limit → relaying to codex…'],
    [{}, 'zsh', 'quota exceeded', 0, false, null],
    [{ buildReply: { ok: false, error: 'no session log' } }, 'gemini', 'quota exceeded', 1, false, 'Relay skipped — no session log'],
    [{ buildReply: { ok: false } }, 'codex', 'quota exceeded', 1, false, 'Relay skipped — no session log'],
    [{ buildReply: null }, 'codex', 'quota exceeded', 1, false, 'Relay skipped — no session log'],
    [{ buildThrows: true }, 'codex', 'quota exceeded', 1, false, 'warn:[relay] /api/relay/build failed: Error: offline'],
  ];
  for (const [opts, title, out, builds, opened, last] of cases) {
    const e = setup(opts);
    e.tabs[0].title = title;
    e.relay.onPtyOutput('s1', out);
    await flush();
    const label = JSON.stringify([opts, title]);
    assert.equal(e.posts.filter(([p]) => p === '/api/relay/build').length, builds, label);
    assert.equal(e.sent.some((m) => m.type === 'create-tab'), opened, label);
    const seen = e.warns.length ? `warn:${e.warns.at(-1)}` : (e.toasts.at(-1) ?? null);
    assert.equal(seen, last, label);
  }
  const e = setup();
  assert.deepEqual(e.relay.chainFor('gemini'), ['claude', 'codex']);
  assert.deepEqual(e.relay.chainFor('grok'), []);
  assert.equal(await e.relay.fireRelay({ sessionId: 's9', fromVendor: 'grok' }), false);
  assert.equal(e.relay.onPtyOutput('', 'quota exceeded'), false);
});
