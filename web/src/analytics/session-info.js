// Shared by the relay and the usage-spike detector: the agent vendor of a
// terminal session (its tab's vendor, else a vendor named in its title) and
// small sidecar helpers.

// The vendors whose CLIs these features know how to hand over and measure,
// in the order a title is searched.
export const AGENT_VENDORS = Object.freeze(['claude', 'codex', 'gemini']);

export function tabOf(getTabs, sessionId) {
  let tabs = [];
  try { tabs = getTabs() || []; } catch { tabs = []; }
  return tabs.find((t) => t && t.id === sessionId) || null;
}

// 'claude' | 'codex' | 'gemini' | null.
export function vendorOfTab(tab) {
  if (!tab) return null;
  const own = typeof tab.vendor === 'string' ? tab.vendor.toLowerCase() : '';
  if (AGENT_VENDORS.includes(own)) return own;
  const title = typeof tab.title === 'string' ? tab.title.toLowerCase() : '';
  return AGENT_VENDORS.find((v) => title.includes(v)) || null;
}

// JSON from the sidecar: the parsed reply, or null (no answer, not JSON).
// A failed request throws.
export async function fetchJson(fetchImpl, path, opts) {
  const res = await fetchImpl(path, opts);
  if (!res) return null;
  try { return await res.json(); } catch { return null; }
}

export const postJson = (fetchImpl, path, body) => fetchJson(fetchImpl, path, {
  method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
});

// A request whose answer nobody waits for.
export function fireAndForget(fetchImpl, path, body) {
  try {
    Promise.resolve(postJson(fetchImpl, path, body)).catch(() => {});
  } catch { /* best effort */ }
}
