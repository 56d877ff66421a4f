// The Nodes view's rules without the page: which tabs become cards and in
// which role, the cards' names, where they stand, the edges between them,
// a card's status, and the view's zoom. Everything the view needs of the
// page comes in as plain values and functions, so this runs under Node too.

export const CARD_W = 252;
export const CARD_H = 126;
export const YOU_ID = '__you__';
export const ZOOM_MIN = 0.4;
export const ZOOM_MAX = 2;
export const RECENT_MS = 300000;
export const RUNNING_MS = 8000;
export const STREAM_KEPT = 60;
export const STREAM_SHOWN = 30;
const MESSAGES_LOOKED_AT = 80;

const lower = (s) => String(s ?? '').toLowerCase();
const capital = (s) => (s ? s.charAt(0).toUpperCase() + s.slice(1) : s);

// "lead" or "orch" make a lead unless "review" or "verify" is there too
// (a reviewer); "review" or "verify" alone a reviewer; else a worker.
export function nodeRole(tab) {
  const text = `${lower(tab && tab.title)} ${lower(tab && tab.agentTitle)}`;
  const reviews = /review|verify/.test(text);
  if (/lead|orch/.test(text)) return reviews ? 'review' : 'lead';
  return reviews ? 'review' : 'worker';
}

// Titles the spawn tools give: "agent mapi·<word>" with an optional second
// word after another separator.
const SPAWNED = /^agent\s*mapi\s*[·:-]\s*([A-Za-z0-9_.-]+)(?:\s*[·:-]\s*([A-Za-z0-9_.-]+))?/i;

// A card's name: see the view's rules (spawned titles, plain titles, the
// vendor, else "Shell <n>"). `index` is the tab's position.
export function nodeName(tab, index, vendor) {
  const v = vendor && vendor !== 'shell' ? vendor : '';
  for (const text of [tab && tab.title, tab && tab.agentTitle]) {
    const m = SPAWNED.exec(String(text ?? '').trim());
    if (!m) continue;
    const first = capital(lower(m[1])) || capital(v) || 'Agent';
    const second = m[2] ? m[2].replace(/[^A-Za-z0-9_.-]/g, '').slice(0, 8) : String(index + 1);
    return `${first} ${second}`;
  }
  const plain = String((tab && (tab.title || tab.agentTitle)) ?? '').replace(/^agent\s*mapi\s*[·:-]?\s*/i, '').replace(/\s+/g, ' ').trim();
  if (plain && lower(plain) !== 'shell') return plain;
  if (v) return capital(v);
  return `Shell ${index + 1}`;
}

// The cards: { you, lead, review, workers, shells }, each an array or a
// node. env: { vendorOf(tab), isAgent(tab), identity(tab), leadVendor,
// label(tab) (the agent label), model(tab) }.
export function pickNodes(tabs, env) {
  const shown = tabs.filter((t) => t && !t.hidden && t.alive !== false && !t.probe);
  const node = (t, role) => {
    const i = tabs.indexOf(t);
    const vendor = env.vendorOf(t);
    const name = nodeName(t, i, vendor);
    const label = env.model ? env.model(t) : null;
    const modelLine = label && label !== name ? label : (vendor !== 'shell' ? vendor : '');
    return { id: t.id, role, vendor, name, model: modelLine, tab: t, running: false };
  };
  const shells = [];
  const agents = [];
  for (const t of shown) {
    if (env.vendorOf(t) === 'shell' && !env.isAgent(t)) shells.push(t);
    else agents.push(t);
  }
  // One card per identity (vendor and model), the first kept.
  const seen = new Set();
  const kept = agents.filter((t) => {
    const id = env.identity(t);
    if (seen.has(id)) return false;
    seen.add(id);
    return true;
  });
  const roleOf = (t) => nodeRole(t);
  const lead = kept.find((t) => roleOf(t) === 'lead')
    || (env.leadVendor ? kept.find((t) => env.vendorOf(t) === lower(env.leadVendor)) : undefined) || null;
  const review = kept.find((t) => t !== lead && roleOf(t) === 'review') || null;
  return {
    you: { id: YOU_ID, role: 'you', vendor: 'you', name: 'You', model: '', tab: null, running: false },
    lead: lead ? node(lead, 'lead') : null,
    review: review ? node(review, 'review') : null,
    workers: kept.filter((t) => t !== lead && t !== review).map((t) => node(t, 'worker')),
    shells: shells.map((t) => node(t, 'shell')),
  };
}

export const allNodes = (g) => [g.you, g.lead, ...g.workers, ...g.shells, g.review].filter(Boolean);

// Rows per column for n items: all of them up to 5, else half rounded up.
const rowsFor = (n) => (n <= 5 ? Math.max(1, n) : Math.ceil(n / 2));

// y of row j of s rows in a card layer of height H.
function rowY(j, s, H) {
  const mid = H / 2;
  const m = 105;
  const top = Math.min(Math.max(m, 0.2 * H), Math.max(m, H - m));
  const bottom = Math.max(top, H - m);
  if (s <= 1) return mid;
  const gap = Math.min(170, (bottom - top) / (s - 1));
  let first = mid - (gap * (s - 1)) / 2;
  first = Math.max(top, Math.min(first, bottom - gap * (s - 1)));
  return first + j * gap;
}

// Where every card's centre stands: Map id -> { x, y }. `moved` holds the
// positions the user dragged cards to (they win).
export function layoutNodes(g, W = 1200, H = 600, moved = new Map()) {
  const width = W > 0 ? W : 1200;
  const height = H > 0 ? H : 600;
  const k = 160;
  const mid = height / 2;
  const at = new Map();
  const youX = Math.max(k, Math.min(0.11 * width, 210));
  at.set(YOU_ID, { x: youX, y: mid });
  let leadX = null;
  if (g.lead) {
    leadX = Math.max(youX + 347, Math.round(0.27 * width));
    at.set(g.lead.id, { x: leadX, y: mid });
  }
  const workersX = leadX !== null ? Math.max(leadX + 357, Math.round(0.52 * width)) : Math.max(youX + 402, Math.round(0.46 * width));
  const spread = (items, x0) => {
    const s = rowsFor(items.length);
    items.forEach((n, i) => {
      const x = Math.min(x0 + 322 * Math.floor(i / s), width - k);
      at.set(n.id, { x, y: rowY(i % s, s, height) });
    });
  };
  spread(g.workers, workersX);
  spread(g.shells, Math.min(width - k, Math.max(workersX + 347, Math.round(0.78 * width))));
  if (g.review) at.set(g.review.id, { x: Math.min(width - k, Math.max(workersX + 372, Math.round(0.84 * width))), y: mid });
  for (const [id, p] of moved) if (at.has(id)) at.set(id, { x: p.x, y: p.y });
  return at;
}

const MENTION = /@([A-Za-z][A-Za-z0-9_-]{2,})/g;

// The edges as [from, to] id pairs. recent: the remembered room messages
// (oldest first; { id, sessionId, vendor, author, to, parentId, text });
// vendorFromText(text) -> a vendor key or "shell".
export function edgesFor(g, recent, vendorFromText) {
  const nodes = allNodes(g);
  const drawn = new Set(nodes.map((n) => n.id));
  const agents = [g.lead, ...g.workers, g.review].filter(Boolean);
  const stand = (g.lead || g.you).id;
  const vendorTab = (text) => {
    const v = vendorFromText(String(text ?? ''));
    if (!v || v === 'shell') return null;
    const hit = agents.find((n) => n.vendor === v || vendorFromText(String((n.tab && n.tab.title) || '')) === v);
    return hit ? hit.id : null;
  };
  const senderOf = (m) => {
    if (m.sessionId && drawn.has(m.sessionId)) return m.sessionId;
    return vendorTab(m.vendor || m.author) || stand;
  };
  const out = [];
  const keys = new Set();
  const add = (a, b) => {
    if (!a || !b || a === b || !drawn.has(a) || !drawn.has(b)) return;
    const key = `${a}\u0000${b}`;
    if (keys.has(key)) return;
    keys.add(key);
    out.push([a, b]);
  };
  if (g.lead) add(YOU_ID, g.lead.id);
  const messages = recent.slice(-MESSAGES_LOOKED_AT);
  const byId = new Map(messages.filter((m) => m && m.id).map((m) => [m.id, m]));
  for (const m of messages) {
    if (!m) continue;
    const from = senderOf(m);
    if (m.to) add(from, vendorTab(m.to) || stand);
    const parent = m.parentId ? byId.get(m.parentId) : null;
    if (parent) add(senderOf(parent), from);
    for (const hit of String(m.text ?? '').matchAll(MENTION)) add(from, vendorTab(hit[1]));
  }
  const touched = new Set(out.flat());
  for (const n of [...g.workers, g.review].filter(Boolean)) {
    if (!touched.has(n.id)) add(stand, n.id);
  }
  return out;
}

// The path of an edge between two card centres.
export function edgePath(a, b) {
  const x1 = a.x + CARD_W / 2;
  const x2 = b.x - CARD_W / 2;
  const pull = Math.max(48, 0.42 * Math.abs(x2 - x1));
  return `M ${x1} ${a.y} C ${x1 + pull} ${a.y}, ${x2 - pull} ${b.y}, ${x2} ${b.y}`;
}

const TOOL_WORDS = /\b(swarm_spawn|swarm_room|swarm_artifact|analyze_video|terminal_|artifact|tool)\b/i;

// A card's status: "not started", "tool", the room activity's status,
// "working" or "idle". act: the vendor's room activity ({ status, turns,
// lastText, ts }) or null; agentRuns: whether its agent runs.
export function nodeStatus(node, { act = null, agentRuns = true, running = false, now = Date.now() } = {}) {
  if (node.role !== 'you' && node.role !== 'shell' && !agentRuns) return 'not started';
  if (act && now - (Number(act.ts) || 0) < RECENT_MS) {
    return TOOL_WORDS.test(String(act.lastText ?? '')) ? 'tool' : (act.status || 'talking');
  }
  return running ? 'working' : 'idle';
}

export const clampZoom = (z) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));

// The view after a wheel step of `delta` at (px, py) in the view's own
// coordinates: the point under the pointer stays where it is.
export function zoomAbout(v, px, py, delta) {
  const zoom = clampZoom(v.zoom * Math.exp(-0.0015 * delta));
  const gx = (px - v.panX) / v.zoom;
  const gy = (py - v.panY) / v.zoom;
  return { zoom, panX: px - gx * zoom, panY: py - gy * zoom };
}

const two = (n) => String(n).padStart(2, '0');
export const clockText = (d) => `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
