// The arena's model lists (vendor -> ids) and entries (vendor -> model
// entries), loaded once from the sidecar and refreshed on demand. The
// agent swarm reads the same lists.
import { applyModelsReply, defaultLists } from './logic.js';

export function createModelStore({ fetchJson, toast, t, onLoaded = () => {} }) {
  const store = {
    lists: defaultLists(),
    entries: {},
    loaded: false,
    catalogue: { ok: true },
    busy: null,
  };

  // { refresh }: without it nothing happens once loaded. Errors are swallowed.
  store.hydrate = async ({ refresh = false } = {}) => {
    if (store.loaded && !refresh) return store;
    if (store.busy && !refresh) return store.busy;
    const run = (async () => {
      try {
        const reply = await fetchJson(refresh ? '/api/models?refresh=1' : '/api/models');
        if (!reply || !reply.ok) return store;
        const next = applyModelsReply(reply, store.lists, store.entries);
        store.lists = next.lists;
        store.entries = next.entries;
        store.catalogue = reply.catalogue || { ok: true };
        store.loaded = true;
        onLoaded(next.changed);
        if (refresh) {
          const n = Object.values(store.entries).reduce((s, l) => s + l.length, 0);
          toast(t('arena.refreshed', 'Refreshed · {n} models', { n }));
        }
      } catch { /* the lists stay as they were */ }
      return store;
    })();
    store.busy = run;
    try { return await run; } finally { if (store.busy === run) store.busy = null; }
  };

  // Puts `model` at the front of the vendor's lists when it is missing.
  store.ensure = (vendor, model) => {
    const ids = store.lists[vendor] || [];
    if (ids.includes(model)) return;
    store.lists = { ...store.lists, [vendor]: [model, ...ids] };
    store.entries = { ...store.entries, [vendor]: [{ id: model, label: model, tier: null }, ...(store.entries[vendor] || [])] };
  };

  store.entry = (vendor, id) => (store.entries[vendor] || []).find((e) => e.id === id) || { id, label: id };
  store.total = () => Object.values(store.lists).reduce((s, l) => s + l.length, 0);
  return store;
}
