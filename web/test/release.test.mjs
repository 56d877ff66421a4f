import test from 'node:test';
import assert from 'node:assert/strict';
import { semverCmp, parseFeed } from '../src/core/release.js';
import { RELEASE_URL_PREFIX, PRODUCT_SITE_URL } from '../src/core/config.js';
import { agentsBusyValue } from '../src/core/agents-busy.js';

test('semverCmp compares three numeric parts after one leading v', () => {
  const cases = [
    ['2.0.0', '1.9.9', 1],
    ['v2.0.0', '2.0.0', 0],
    ['1.10.0', '1.9.0', 1],
    ['1.2.3', '1.2.4', -1],
    ['1.2', '1.2.0', 0],
    ['1.x.0', '1.0.0', 0],
    ['1.2.3.9', '1.2.3', 0],
    ['vv1.0.0', '0.0.1', -1],
    ['', '0.0.0', 0],
  ];
  for (const [a, b, want] of cases) assert.equal(semverCmp(a, b), want, `${a} vs ${b}`);
});

test('a feed reply counts only when 2xx with a three-part version', () => {
  const rel = `${RELEASE_URL_PREFIX}tag/v2.0.0`;
  const cases = [
    [200, { version: 'v2.0.0', url: rel, notes: 'n' }, { tag: '2.0.0', url: rel, notes: 'n' }],
    [200, { version: '2.0.0', url: 'https://elsewhere.invalid/' }, { tag: '2.0.0', url: PRODUCT_SITE_URL, notes: '' }],
    [200, { version: '2.0.0' }, { tag: '2.0.0', url: PRODUCT_SITE_URL, notes: '' }],
    [200, { version: '2.0' }, null],
    [200, { version: '2.0.0-beta' }, null],
    [200, { version: 2 }, null],
    [204, null, null],
    [404, { version: '2.0.0' }, null],
    [0, null, null],
  ];
  for (const [status, data, want] of cases) assert.deepEqual(parseFeed(status, data), want, JSON.stringify([status, data]));
});

test('agents-busy lists sorted, distinct live agents with output in the last 4 s', () => {
  const now = 100000;
  const cases = [
    [[], ''],
    [[{ liveAgent: 'codex', lastOutputAt: now - 100 }, { liveAgent: 'claude', lastOutputAt: now - 3999 }], 'claude codex'],
    [[{ liveAgent: 'claude', lastOutputAt: now - 4000 }], ''],
    [[{ liveAgent: null, lastOutputAt: now }, { liveAgent: 'gemini' }], ''],
    [[{ liveAgent: 'codex', lastOutputAt: now }, { liveAgent: 'codex', lastOutputAt: now - 10 }], 'codex'],
  ];
  for (const [tabs, want] of cases) assert.equal(agentsBusyValue(tabs, now), want, JSON.stringify(tabs));
});

test('without a network the release and updater checks make no call at all', async () => {
  const { checkOnce } = await import('../src/core/release.js');
  const { nativeCheck } = await import('../src/core/native-update.js');
  const calls = [];
  const saved = { fetch: globalThis.fetch, navigator: Object.getOwnPropertyDescriptor(globalThis, 'navigator'), window: globalThis.window };
  globalThis.fetch = async (url) => { calls.push(String(url)); throw new TypeError('network down'); };
  Object.defineProperty(globalThis, 'navigator', { value: { onLine: false }, configurable: true });
  globalThis.window = { desktopBridge: { core: { invoke: async (cmd) => { calls.push(cmd); throw new Error('offline'); } } } };
  try {
    assert.equal(await checkOnce(), false);
    assert.equal(await nativeCheck(), false);
    assert.deepEqual(calls, []);
    // Online again: both are asked (and fail quietly here).
    Object.defineProperty(globalThis, 'navigator', { value: { onLine: true }, configurable: true });
    const log = console.log;
    console.log = () => {};
    try {
      assert.equal(await checkOnce(), false);
      assert.equal(await nativeCheck(), false);
    } finally {
      console.log = log;
    }
    assert.ok(calls.includes('updater.check') && calls.some((c) => c.includes('/api/sidecar/hello')), JSON.stringify(calls));
  } finally {
    globalThis.fetch = saved.fetch;
    if (saved.navigator) Object.defineProperty(globalThis, 'navigator', saved.navigator);
    else delete globalThis.navigator;
    globalThis.window = saved.window;
  }
});
