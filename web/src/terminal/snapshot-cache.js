// The last known screen of each tab as terminal text, for an instant repaint
// when the user switches back to it. At most SNAPSHOT_CACHE_MAX entries,
// ordered by when they were stored.

export const SNAPSHOT_CACHE_MAX = 40;
export const SNAPSHOT_MAX_CHARS = 512 * 1024;

// Removes CSI, OSC and character-set sequences; true when text remains.
export function hasVisibleContent(text) {
  if (!text) return false;
  const bare = String(text)
    .replace(/\x1b\[[0-?]*[ -/]*[@-~]/g, '')
    .replace(/\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)?/g, '')
    .replace(/\x1b[()*+\-./][0-~]/g, '')
    .replace(/\x1b[@-_]/g, '');
  return bare.trim() !== '';
}

export function createSnapshotCache(now = () => Date.now(), max = SNAPSHOT_CACHE_MAX) {
  const entries = new Map(); // tab id -> { text, at }
  return {
    put(tab, text) {
      if (!tab || !text) return false;
      if (!hasVisibleContent(text) && entries.has(tab)) return false;
      entries.delete(tab);
      entries.set(tab, { text, at: now() });
      while (entries.size > max) {
        const oldest = entries.keys().next().value;
        if (oldest === tab) break;
        entries.delete(oldest);
      }
      return true;
    },
    get(tab) { const e = entries.get(tab); return e ? e.text : undefined; },
    storedAt(tab) { const e = entries.get(tab); return e ? e.at : undefined; },
    has(tab) { return entries.has(tab); },
    delete(tab) { return entries.delete(tab); },
    keys() { return Array.from(entries.keys()); },
    get size() { return entries.size; },
    clear() { entries.clear(); },
  };
}

// Serialises with the current scrollback; over the cap, again with 200 and
// then 50 lines of scrollback. serialize(scrollbackLines) -> text.
export function serializeWithinCap(serialize, scrollback, cap = SNAPSHOT_MAX_CHARS) {
  let text = serialize(scrollback);
  if (text.length > cap) text = serialize(200);
  if (text.length > cap) text = serialize(50);
  return text;
}
