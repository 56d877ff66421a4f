import test from 'node:test';
import assert from 'node:assert';
import { createDefaultSessionHost, composeSessionHost, SESSION_HOST_PROVIDERS } from '../src/transport/host.js';

test('built-in session host keeps the tab list from the tab messages', () => {
  const store = new Map();
  const storage = { getItem: (k) => (store.has(k) ? store.get(k) : null), setItem: (k, v) => store.set(k, String(v)) };
  const h = createDefaultSessionHost(storage);
  assert.deepEqual(h.getTabs(), []);
  assert.equal(h.getActiveTabId(), null);
  h.onServerMessage({ type: 'tab-created', sessionId: 's1', title: 'Shell' });
  h.onServerMessage({ type: 'tab-created', sessionId: 'p', title: '__quenk_probe__x', hidden: true });
  h.onServerMessage({ type: 'tab-list', tabs: [{ id: 's1', title: 'Shell', alive: true }, { id: 's2', title: 'B', alive: true }] });
  assert.equal(store.get('zq-active'), 's1');
  const again = createDefaultSessionHost(storage);
  assert.deepEqual(again.getTabs().map((x) => x.id), ['s1', 's2']);
  again.onServerMessage({ type: 'tab-closed', sessionId: 's1' });
  assert.equal(again.getActiveTabId(), 's2');
  assert.equal(store.get('zq-active'), 's2');
});

// Providers that give every member, each member telling which provider
// answered.
function fullProviders() {
  const providers = {};
  for (const [name, members] of Object.entries(SESSION_HOST_PROVIDERS)) {
    providers[name] = Object.fromEntries(members.map((m) => [m, () => `${name}.${m}`]));
  }
  return providers;
}

test('the session host takes each member from the provider that owns it, and nothing else', () => {
  const providers = fullProviders();
  providers.tabs.extra = () => 'not a host member';
  const host = composeSessionHost(providers);
  const want = Object.entries(SESSION_HOST_PROVIDERS).flatMap(([name, members]) => members.map((m) => [m, `${name}.${m}`]));
  assert.deepEqual(Object.keys(host).sort(), want.map(([m]) => m).sort());
  for (const [member, answer] of want) assert.equal(host[member](), answer, member);
  assert.ok(Object.isFrozen(host));
  assert.ok(SESSION_HOST_PROVIDERS.tabs.includes('getTabs') && SESSION_HOST_PROVIDERS.terminal.includes('terminalSize'));
});

test('a session host with a provider or member missing, or an unknown provider, fails naming it', () => {
  const cases = [
    ['no providers', () => undefined, /no providers given/],
    ['tabs missing', (p) => { delete p.tabs; return p; }, /missing provider "tabs"/],
    ['terminal not made yet', (p) => ({ ...p, terminal: null }), /missing provider "terminal"/],
    ['agent view missing', (p) => { delete p.agentView; return p; }, /missing provider "agentView"/],
    ['a tabs member missing', (p) => { delete p.tabs.switchTab; return p; }, /provider "tabs" lacks "switchTab"/],
    ['a terminal member not a function', (p) => { p.terminal.terminalSize = { cols: 80 }; return p; }, /provider "terminal" lacks "terminalSize"/],
    ['an unknown provider', (p) => ({ ...p, grid: {} }), /unknown provider "grid"/],
  ];
  for (const [name, change, message] of cases) {
    assert.throws(() => composeSessionHost(change(fullProviders())), message, name);
  }
});
