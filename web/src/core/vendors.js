// The agent vendor registry (config/vendors.json) as the page reads it: the
// vendors in detection order and the lookups every feature builds its
// tables from. The sidecar and the desktop program read the same file.
// Pure data, no DOM.
import registry from '../../../config/vendors.json' with { type: 'json' };

export const PROBE_PREFIX = registry.probePrefix;
export const isProbeTitle = (title) => typeof title === 'string' && title.startsWith(PROBE_PREFIX);

// Every vendor, the plain shell last.
export const VENDORS = Object.freeze(registry.vendors.map((v) => Object.freeze(v)));
const BY_KEY = new Map(VENDORS.map((v) => [v.key, v]));
export const vendorEntry = (key) => BY_KEY.get(String(key ?? '')) || null;

// The vendors that have `field`, in the order the registry names for
// `orderName` (those it does not name follow in registry order).
// `only`: just the vendors the order names.
export function vendorsInOrder(orderName, field = null, { only = false } = {}) {
  const listed = (registry.orders && registry.orders[orderName]) || [];
  const has = (v) => !field || v[field] !== undefined;
  const out = listed.map((k) => BY_KEY.get(k)).filter((v) => v && has(v));
  if (only) return out;
  for (const v of VENDORS) if (!out.includes(v) && has(v)) out.push(v);
  return out;
}

// key -> f(vendor) for the vendors where f gives a value.
export function vendorTable(pick, list = VENDORS) {
  const out = {};
  for (const v of list) {
    const value = pick(v);
    if (value !== undefined && value !== null) out[v.key] = value;
  }
  return Object.freeze(out);
}

// Agent id (the sidecar's name of a running CLI) -> its entry and vendor.
export const AGENT_IDS = Object.freeze(Object.fromEntries(
  VENDORS.flatMap((v) => Object.entries(v.agents || {}).map(([id, a]) => [id, Object.freeze({ ...a, vendor: v.key })])),
));

const escapeRe = (s) => String(s).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// One regular expression that matches any of the texts (spaces match any
// run of white space when `loose`).
export function wordsPattern(texts, { loose = false } = {}) {
  const parts = texts.map((t) => (loose ? escapeRe(t).replace(/ +/g, '\\s+') : escapeRe(t)));
  return parts.length ? `(?:${parts.join('|')})` : '(?!)';
}
