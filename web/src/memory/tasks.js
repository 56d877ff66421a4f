// The janitor's tasks over the page's per-tab records: ids of closed tabs
// purged from every per-tab map once seen on two sweeps in a row, and the
// screen copies of background tabs released after a while.

const MIN = 60000;

// stores(): the per-tab maps and sets (each with keys()/delete(); a Map or
// Set, or an object with those); tabIds(): the ids of the current tabs;
// onPurge(id): extra clean-up (timers, tile terminals).
export function closedTabStoresTask({ stores, tabIds, onPurge = () => {} }) {
  let seen = new Set();
  return () => {
    const live = new Set(tabIds());
    const found = new Set();
    const list = stores().filter(Boolean);
    for (const s of list) for (const k of s.keys()) if (typeof k === 'string' && !live.has(k)) found.add(k);
    let count = 0;
    for (const id of found) {
      if (!seen.has(id)) continue;
      for (const s of list) s.delete(id);
      try { onPurge(id); } catch { /* clean-up is best effort */ }
      count += 1;
      found.delete(id);
    }
    seen = found;
    return { count, bytes: 0 };
  };
}

// cache: { keys(), storedAt(id), get(id), delete(id) }; minutes(): the
// release time (0 = only on aggressive sweeps, then 5 minutes).
export function hiddenTabSnapshotsTask({ cache, activeId, minutes, onReleased = () => {} }) {
  return ({ aggressive, now }) => {
    const m = Number(minutes()) || 0;
    if (m === 0 && !aggressive) return { count: 0, bytes: 0 };
    const span = aggressive ? Math.min(m || 5, 5) : m;
    const cutoff = now - span * MIN;
    const active = activeId();
    let count = 0;
    let bytes = 0;
    for (const id of cache.keys()) {
      if (id === active) continue;
      const at = cache.storedAt(id);
      if (at === undefined || at > cutoff) continue;
      const text = cache.get(id) || '';
      cache.delete(id);
      bytes += 2 * text.length;
      count += 1;
    }
    if (count) onReleased(count);
    return { count, bytes };
  };
}

// Grid tiles whose body left the document: their terminal is disposed and
// the tile removed. tiles(): the map id -> { term, body }.
export function detachedGridTilesTask({ tiles }) {
  return () => {
    const map = tiles();
    let count = 0;
    if (!map) return { count, bytes: 0 };
    for (const [id, tile] of [...map]) {
      if (!tile || !tile.body || tile.body.isConnected) continue;
      try { tile.term.dispose(); } catch { /* already disposed */ }
      map.delete(id);
      count += 1;
    }
    return { count, bytes: 0 };
  };
}

export const ATLAS_REBUILD_AFTER = 200;
export const ATLAS_REBUILD_AFTER_AGGRESSIVE = 10;

// The main terminal's glyph atlas grows with every theme change: after
// enough of them, and while the window is not in use (or on an aggressive
// sweep), the GPU renderer is rebuilt. changes(): theme changes since it
// was built; inUse(): the window is visible and has the focus.
export function glyphAtlasTask({ changes, rebuild, inUse }) {
  return ({ aggressive }) => {
    const n = Number(changes()) || 0;
    if (n < (aggressive ? ATLAS_REBUILD_AFTER_AGGRESSIVE : ATLAS_REBUILD_AFTER)) return { count: 0, bytes: 0 };
    if (!aggressive && inUse()) return { count: 0, bytes: 0 };
    if (!rebuild()) return { count: 0, bytes: 0 };
    return { count: 1, bytes: n * 24 * 1024 };
  };
}
