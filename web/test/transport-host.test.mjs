import test from 'node:test';
import assert from 'node:assert';
import { createDefaultSessionHost } from '../src/transport/host.js';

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
