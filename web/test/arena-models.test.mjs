// The arena's model lists on the page: loaded once, refreshed on demand,
// a failed load keeps what was there, a pending model put in front.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createModelStore } from '../src/arena/models.js';
import { defaultLists } from '../src/arena/logic.js';

function fakeSidecar(replies) {
  const asked = [];
  return {
    asked,
    fetchJson: async (p) => {
      asked.push(p);
      const r = replies.shift();
      if (r instanceof Error) throw r;
      return r;
    },
  };
}

const reply = (ids, def) => ({ ok: true, vendors: { codex: { models: ids.map((id) => ({ id, label: id })), default: def } }, catalogue: { ok: false, error: 'offline' } });

test('the model lists: once, then only on refresh; failures keep the lists; a pending model goes first', async () => {
  const toasts = [];
  const changed = [];
  const side = fakeSidecar([reply(['a', 'b'], 'b'), reply(['c', 'd', 'e'], 'e'), null, new Error('down'), { ok: false }]);
  const store = createModelStore({ fetchJson: side.fetchJson, toast: (s) => toasts.push(s), t: (k, e, v) => e.replace('{n}', v.n), onLoaded: (c) => changed.push(c) });
  assert.deepEqual(store.lists, defaultLists());

  await Promise.all([store.hydrate(), store.hydrate()]);
  assert.deepEqual(side.asked, ['/api/models'], 'two callers, one request');
  assert.deepEqual(store.lists.codex, ['b', 'a'], 'the default first');
  assert.deepEqual(store.lists.claude, defaultLists().claude, 'vendors not in the reply keep their lists');
  assert.deepEqual(store.catalogue, { ok: false, error: 'offline' });
  await store.hydrate();
  assert.equal(side.asked.length, 1, 'loaded: no second request');

  await store.hydrate({ refresh: true });
  assert.deepEqual(side.asked.slice(1), ['/api/models?refresh=1']);
  assert.deepEqual(store.lists.codex, ['e', 'c', 'd']);
  const total = Object.values(store.entries).reduce((s, l) => s + l.length, 0);
  assert.deepEqual(toasts, [`Refreshed · ${total} models`]);
  assert.deepEqual(changed, [['codex'], ['codex']]);

  for (let i = 0; i < 3; i += 1) await store.hydrate({ refresh: true });
  assert.deepEqual(store.lists.codex, ['e', 'c', 'd'], 'a missing, failed or refused reply changes nothing');
  assert.equal(toasts.length, 1);

  store.ensure('codex', 'gpt-9');
  store.ensure('codex', 'gpt-9');
  assert.deepEqual(store.lists.codex, ['gpt-9', 'e', 'c', 'd']);
  assert.deepEqual(store.entry('codex', 'gpt-9'), { id: 'gpt-9', label: 'gpt-9', tier: null });
});
