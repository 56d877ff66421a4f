// The tab list's data rules: merging a sidecar message into a kept tab
// record, reconciling the kept list with a "tab-list", the saved state and
// the jump palette's fuzzy ranking. Pure; tested under Node.
import { isProbeTab } from './labels.js';

// Fields of a message that describe the message, not the tab.
const MESSAGE_ONLY = new Set(['type', 'sessionId', 'hidden', 'external', 'focus', 'gridFill', 'id', 'profileId']);
const NULL_WHEN_FALSE = new Set(['profile', 'icon', 'cloudIdentity']);

export function mergeTabRecord(rec, msg) {
  if (!rec || !msg || typeof msg !== 'object') return rec;
  for (const [k, v] of Object.entries(msg)) {
    if (MESSAGE_ONLY.has(k)) continue;
    if (k === 'title' || k === 'alive') {
      if (v !== undefined && v !== null) rec[k] = v;
      continue;
    }
    rec[k] = NULL_WHEN_FALSE.has(k) && !v ? null : v;
  }
  if (Object.prototype.hasOwnProperty.call(msg, 'profileId') && !rec.profile) {
    rec.profile = msg.profileId ? { id: String(msg.profileId) } : null;
  }
  return rec;
}

export function newTabRecord(id, msg) {
  return mergeTabRecord({ id, title: msg.title, alive: msg.alive }, msg);
}

// Returns the new list: kept records in their order (merged), minus those
// no longer listed, then the newly listed ones. Probe tabs are dropped.
export function reconcileTabList(kept, listed) {
  const incoming = (Array.isArray(listed) ? listed : []).filter((t) => t && typeof t.id === 'string' && !isProbeTab(t));
  const byId = new Map(incoming.map((t) => [t.id, t]));
  const out = [];
  const seen = new Set();
  for (const rec of kept || []) {
    const t = rec && byId.get(rec.id);
    if (!t || seen.has(rec.id)) continue;
    seen.add(rec.id);
    out.push(mergeTabRecord(rec, t));
  }
  for (const t of incoming) {
    if (seen.has(t.id)) continue;
    seen.add(t.id);
    out.push(newTabRecord(t.id, t));
  }
  return out;
}

export function parseSavedTabs(text) {
  try {
    const list = JSON.parse(text || '[]');
    return Array.isArray(list) ? list.filter((t) => t && typeof t.id === 'string' && t.id) : [];
  } catch {
    return [];
  }
}

export function parseSavedActive(text) {
  return text && text !== 'null' ? String(text) : null;
}

// Ordered-characters fuzzy score of `query` in `text` (both compared in
// lower case); null when the characters do not all appear in order.
export function fuzzyScore(query, text, title = text) {
  const q = String(query || '').trim().toLowerCase();
  const hay = String(text || '').toLowerCase();
  if (!q) return 1;
  let score = 0;
  let streak = 0;
  let from = 0;
  for (const ch of q) {
    const at = hay.indexOf(ch, from);
    if (at < 0) return null;
    if (at === from) { score += 4; streak += 1; } else { score += 1; streak = 0; }
    score += streak * streak;
    from = at + ch.length;
  }
  if (hay.startsWith(q)) score += 20;
  if (String(title || '').toLowerCase().includes(q)) score += 8;
  return score;
}

// items: [{ title, folder, ... }]. Returns matching items with `score`,
// best first; equal scores keep their order.
export function rankPaletteItems(items, query) {
  const scored = [];
  (items || []).forEach((item, i) => {
    const text = `${item.title || ''} ${item.folder || ''}`;
    const score = fuzzyScore(query, text, item.title || '');
    if (score !== null) scored.push({ item, score, i });
  });
  scored.sort((a, b) => b.score - a.score || a.i - b.i);
  return scored.map(({ item, score }) => ({ ...item, score }));
}

// Next / previous over the tabs (cyclic); a missing active tab counts as
// the first. null with one tab or fewer.
export function neighbourTab(tabs, activeId, step) {
  const list = (tabs || []).filter((t) => !isProbeTab(t));
  if (list.length <= 1) return null;
  let i = list.findIndex((t) => t.id === activeId);
  if (i < 0) i = 0;
  return list[(i + step + list.length) % list.length].id;
}

export const RECENT_MAX = 12;
export function pushRecentlyClosed(list, entry) {
  return [entry, ...(list || [])].slice(0, RECENT_MAX);
}

// Output text as activity lines: escape sequences and carriage returns
// removed, split into lines, trimmed at the end, no empty lines.
export function outputLines(text) {
  return String(text || '')
    .replace(/\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)?/g, '')
    .replace(/\x1b\[[0-?]*[ -/]*[@-~]/g, '')
    .replace(/\x1b[()*+\-./][0-~]/g, '')
    .replace(/\x1b[@-_]/g, '')
    .replace(/\r/g, '')
    .split('\n')
    .map((l) => l.replace(/\s+$/, ''))
    .filter((l) => l !== '');
}
