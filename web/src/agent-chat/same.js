// Structural sharing between two replies of the digest: a message (or
// change record) equal to the one drawn before keeps the earlier object,
// so the builders' per-object memo finds it again and the drawing costs
// only what changed.

// Deep equality of JSON values.
export function sameJson(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i += 1) if (!sameJson(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  // Plain JSON objects: for-in sees exactly their own keys, without the
  // key lists Object.keys would allocate.
  let n = 0;
  for (const k in a) {
    if (!Object.prototype.hasOwnProperty.call(b, k) || !sameJson(a[k], b[k])) return false;
    n += 1;
  }
  for (const k in b) if (k !== undefined) n -= 1;
  return n === 0;
}

// The new list of messages, with every message equal to the earlier one of
// the same id replaced by that earlier object.
export function shareMessages(prev, next) {
  if (!Array.isArray(prev) || !prev.length) return next;
  const byId = new Map();
  for (const m of prev) if (m && m.id !== undefined) byId.set(m.id, m);
  return next.map((m) => {
    const old = m && byId.get(m.id);
    return old && sameJson(old, m) ? old : m;
  });
}

// The same for an object of lists (tool id -> changes) and a plain list.
export function shareMap(prev, next) {
  if (!prev || !next || typeof next !== 'object') return next;
  const out = {};
  const keys = Object.keys(next);
  let same = keys.length === Object.keys(prev).length;
  for (const k of keys) {
    const keep = Object.prototype.hasOwnProperty.call(prev, k) && sameJson(prev[k], next[k]);
    out[k] = keep ? prev[k] : next[k];
    if (!keep) same = false;
  }
  return same ? prev : out;
}

export function shareList(prev, next) {
  if (!Array.isArray(prev) || !Array.isArray(next)) return next;
  const out = next.map((x, i) => (i < prev.length && sameJson(prev[i], x) ? prev[i] : x));
  return out.length === prev.length && out.every((x, i) => x === prev[i]) ? prev : out;
}
