// The arena's rules, free of the DOM: the vendors and their model lists,
// the modes and the prompt library, quick compare, the model picker's
// capabilities, chips and search, the leaderboard's formats, the run's
// letters, blind aliases, grid size, identities and the results order.
import { VENDORS } from '../core/vendors.js';
import registry from '../../../config/vendors.json' with { type: 'json' };

export const GREY = '#6b7280';

// The arena's vendors in the registry's "arena" order, each with its
// colour and its default model list (replaced by the sidecar's lists).
export const ARENA_VENDORS = Object.freeze((registry.orders.arena || []).map((key) => {
  const v = VENDORS.find((x) => x.key === key);
  if (!v) return null;
  const fallback = v.command && Array.isArray(v.command.args) ? v.command.args.map((a) => a && a.default).filter(Boolean) : [];
  const models = v.launch && Array.isArray(v.launch.models) ? v.launch.models : fallback;
  return Object.freeze({ key, label: v.label, color: v.arenaColor || GREY, models: Object.freeze([...models]) });
}).filter(Boolean));

export const vendorInfo = (key) => ARENA_VENDORS.find((v) => v.key === key) || null;
export const vendorColor = (key) => (vendorInfo(key) || { color: GREY }).color;
export const vendorLabel = (key) => (vendorInfo(key) || { label: String(key ?? '') }).label;

// mode -> chip texts and contestant count.
export const ARENA_MODES = Object.freeze([
  { mode: 'battle', key: 'arena.mode_battle', text: '⚔ Battle', subKey: 'arena.mode_battle_sub', sub: '4-up 2×2', count: 4 },
  { mode: 'sxs', key: 'arena.mode_sxs', text: '⇔ Side-by-Side', subKey: 'arena.mode_sxs_sub', sub: '1v1 · 2×1', count: 2 },
  { mode: 'trio', key: 'arena.mode_trio', text: '△ Trio', subKey: 'arena.mode_trio_sub', sub: '3-up · 3×1', count: 3 },
  { mode: 'solo', key: 'arena.mode_solo', text: '● Solo', subKey: 'arena.mode_solo_sub', sub: '1 model · 1×1', count: 1 },
]);
export const modeCount = (mode) => (ARENA_MODES.find((m) => m.mode === mode) || ARENA_MODES[0]).count;
export const modeForCount = (n) => (n <= 1 ? 'solo' : n === 2 ? 'sxs' : n === 3 ? 'trio' : 'battle');

// The prompt library: a chip's label and the task it puts into the box.
export const ARENA_PRESETS = Object.freeze([
  { key: 'arena.preset_svg', label: 'SVG creation', prompt: 'Create a single self-contained HTML file with inline SVG of a fox illustration. Just HTML — clean lines, geometric style, warm palette. Print only the HTML to stdout, no explanation.' },
  { key: 'arena.preset_css', label: 'CSS animation', prompt: "Create an HTML animation where a ball starts in the center of a triangle. Each time it collides with one of the triangle's sides, it gains speed and adds one side to the shape. Single self-contained HTML file." },
  { key: 'arena.preset_pendulum', label: 'Double pendulum', prompt: 'Write HTML/CSS/JS that animates a double pendulum using gravity-based equations. Motion is chaotic and continuous. The last bob leaves a fading trail. Single HTML file.' },
  { key: 'arena.preset_fractal', label: 'Fractal tree (p5.js)', prompt: 'Create a recursive p5.js fractal tree with animated branch angles using sin(millis()). Branches get thinner and shift color from brown to green, limited depth. Single HTML file with p5.js CDN.' },
  { key: 'arena.preset_landing', label: 'Landing page', prompt: 'Create a single-file HTML landing page for a product called "Quenk", an AI developer tool: a hero section, three features, pricing and a call to action. Dark, minimal, inline CSS, no frameworks.' },
  { key: 'arena.preset_mobile', label: 'Mobile UX', prompt: 'Design a premium mobile health dashboard as one self-contained HTML file in a phone-style portrait viewport: a bento grid with heart rate trend, sleep quality, hydration, calories, recovery, activity rings and step count, in a dark "soft neo-brutalism" style with pastel accents. Inline CSS/JS only.' },
  { key: 'arena.preset_desktop', label: 'Desktop UX', prompt: 'Design the same health theme as a 1440 px wide desktop analytics workspace: left navigation, a summary strip and a dense main grid (readiness, sleep stages, hydration, calories, training load, streaks, coach insights). One self-contained HTML file, inline CSS/JS only.' },
  { key: 'arena.preset_react', label: 'Bug fix (React)', prompt: 'This React counter never updates. Fix it and explain why in one sentence.\n\n```jsx\nfunction Counter() {\n  let [count, setCount] = React.useState(0);\n  return <button onClick={() => { count++; }}>Clicked {count} times</button>;\n}\n```' },
  { key: 'arena.preset_terraform', label: 'Terraform', prompt: 'Write a minimal Terraform module for an AWS S3 bucket with: server-side encryption, versioning enabled, public access blocked, and a lifecycle rule to transition objects to Glacier after 90 days. Use best practices.' },
]);

export const EFFORTS = Object.freeze(['', 'low', 'medium', 'high', 'xhigh']);
export const DEFAULT_EFFORT = 'high';
const MODE_DEFAULT_VENDORS = ['claude', 'codex', 'gemini', 'cursor'];

export const letterAt = (i) => String.fromCharCode(65 + i);

// lists: vendor -> model ids. The row i of a freshly built mode, and a row
// added at index i.
export function modeRow(i, lists) {
  const vendor = MODE_DEFAULT_VENDORS[i % MODE_DEFAULT_VENDORS.length];
  return { vendor, model: (lists[vendor] || [])[0] || '', effort: DEFAULT_EFFORT };
}
export function addedRow(i, lists) {
  const v = ARENA_VENDORS[i % ARENA_VENDORS.length];
  return { vendor: v.key, model: (lists[v.key] || [])[0] || '', effort: DEFAULT_EFFORT };
}
export const defaultLists = () => Object.fromEntries(ARENA_VENDORS.map((v) => [v.key, [...v.models]]));

// ---- quick compare ------------------------------------------------------

const SPLIT_RE = /\s+(?:vs|VS|v|v\.)\s+|\s+→\s+|\s+->\s+|\s*\|\s*/;
const normalise = (s) => String(s).toLowerCase().replace(/[._\-/]/g, '');

export function splitQuickCompare(input) {
  return String(input ?? '').split(SPLIT_RE).map((p) => p.trim()).filter(Boolean);
}

// The candidates: each vendor's current list, then loaded entries not in it.
function candidates(lists, entries) {
  const out = [];
  for (const v of ARENA_VENDORS) {
    const seen = new Set();
    for (const id of lists[v.key] || []) { seen.add(id); out.push({ vendor: v.key, model: id }); }
    for (const e of (entries && entries[v.key]) || []) if (e && e.id && !seen.has(e.id)) { seen.add(e.id); out.push({ vendor: v.key, model: e.id }); }
  }
  return out;
}

// The best candidate for one part, or null. Every word must be in the id;
// the score is the word count, +5 when the whole part (without its spaces)
// is in the id, plus up to 1 for a shorter id; the first wins ties.
export function bestMatch(part, list) {
  const tokens = part.split(/\s+/).map(normalise).filter(Boolean);
  if (!tokens.length) return null;
  const whole = normalise(part).replace(/\s+/g, '');
  let best = null;
  let bestScore = -Infinity;
  for (const c of list) {
    const id = normalise(c.model);
    if (!tokens.every((tk) => id.includes(tk))) continue;
    const score = tokens.length + (id.includes(whole) ? 5 : 0) + Math.max(0, 60 - c.model.length) / 60;
    if (score > bestScore) { best = c; bestScore = score; }
  }
  return best;
}

// -> { ok: false, unmatched } | { ok: true, mode, matches: [{ vendor, model }] }
// (the matches cut to the mode's row count).
export function matchQuickCompare(input, { lists, entries } = {}) {
  const parts = splitQuickCompare(input);
  if (!parts.length) return { ok: false, unmatched: [] };
  const list = candidates(lists || defaultLists(), entries);
  const found = parts.map((p) => bestMatch(p, list));
  const unmatched = parts.filter((p, i) => !found[i]);
  if (unmatched.length) return { ok: false, unmatched };
  const mode = modeForCount(found.length);
  return { ok: true, mode, matches: found.slice(0, modeCount(mode)) };
}

// ---- model lists --------------------------------------------------------

const NOT_CODING_RE = /-(image|tts)-preview$/;

// The sidecar's reply applied to the lists: -> { lists, entries, changed }
// (changed: the vendors whose list was replaced).
export function applyModelsReply(reply, lists, entries) {
  const outLists = { ...lists };
  const outEntries = { ...entries };
  const changed = [];
  if (!reply || !reply.ok || !reply.vendors) return { lists: outLists, entries: outEntries, changed };
  for (const v of ARENA_VENDORS) {
    const got = reply.vendors[v.key];
    if (!got || !Array.isArray(got.models) || !got.models.length) continue;
    let models = got.models.filter((m) => m && typeof m.id === 'string' && m.id);
    if (v.key === 'gemini') models = models.filter((m) => !NOT_CODING_RE.test(m.id));
    if (!models.length) continue;
    const def = models.findIndex((m) => m.id === got.default);
    if (def > 0) models = [models[def], ...models.slice(0, def), ...models.slice(def + 1)];
    outEntries[v.key] = models;
    outLists[v.key] = models.map((m) => m.id);
    changed.push(v.key);
  }
  return { lists: outLists, entries: outEntries, changed };
}

// ---- the model picker ---------------------------------------------------

export const FILTERS = Object.freeze([
  { id: 'all', key: 'arena.filter_all', text: 'All', titleKey: 'arena.filter_all_title', title: 'Show every model' },
  { id: 'free', key: 'arena.filter_free', text: '🆓 Free', titleKey: 'arena.filter_free_title', title: 'Show only free-tier models (OpenRouter :free + elephant-alpha etc.)' },
  { id: 'reasoning', key: 'arena.filter_reasoning', text: '🧠 Reasoning', titleKey: 'arena.filter_reasoning_title', title: 'Models that support /reasoning' },
  { id: 'tools', key: 'arena.filter_tools', text: '🛠 Tools', titleKey: 'arena.filter_tools_title', title: 'Models that can call tools' },
  { id: 'multimodal', key: 'arena.filter_vision', text: '📷 Vision', titleKey: 'arena.filter_vision_title', title: 'Vision / image input' },
  { id: 'long_context', key: 'arena.filter_long', text: '📜 200k+', titleKey: 'arena.filter_long_title', title: '≥ 200k context window' },
]);

// The capabilities of an entry: a set of filter ids.
export function capabilities(entry) {
  const e = entry || {};
  const caps = new Set();
  const cost = e.cost || {};
  if (/:free/.test(String(e.id)) || (cost.input === 0 && cost.output === 0)) caps.add('free');
  if (e.reasoning) caps.add('reasoning');
  if (e.tools) caps.add('tools');
  const inputs = e.modalities && Array.isArray(e.modalities.input) ? e.modalities.input : null;
  if (inputs ? inputs.some((w) => /image|audio|video/.test(String(w))) : e.multimodal) caps.add('multimodal');
  if (Number(e.context) >= 200000) caps.add('long_context');
  return caps;
}

export function formatContext(n) {
  const v = Number(n);
  if (v >= 1e7) return `${Math.round(v / 1e6)}M`;
  if (v >= 1e6) return `${(v / 1e6).toFixed(1)}M`;
  if (v >= 1000) return `${Math.round(v / 1000)}k`;
  return String(v);
}

// The chips of an item, as texts.
export function modelChips(entry, freeText = '🆓 FREE') {
  const e = entry || {};
  const caps = capabilities(e);
  const chips = [];
  if (caps.has('free')) chips.push(freeText);
  else if (e.tier) chips.push(String(e.tier));
  if (Number(e.context) > 0) chips.push(`${formatContext(e.context)} ctx`);
  const cost = e.cost || {};
  if (Number(cost.input) > 0) {
    chips.push(`$${Number(cost.input).toFixed(2)}${Number.isFinite(Number(cost.output)) ? ` / $${Number(cost.output).toFixed(2)}` : ''}/M`);
  }
  if (caps.has('reasoning')) chips.push('🧠');
  if (caps.has('tools')) chips.push('🛠');
  if (caps.has('multimodal')) chips.push('📷');
  return chips;
}

// Whether an item shows for the query and the filter.
export function pickerShows(item, query, filter) {
  const hay = `${item.id} ${item.label || ''} ${item.vendor || ''}`.toLowerCase();
  const words = String(query ?? '').toLowerCase().split(/\s+/).filter(Boolean);
  if (!words.every((w) => hay.includes(w))) return false;
  return !filter || filter === 'all' || (item.caps ? item.caps.has(filter) : false);
}

// The groups of a vendor's ids: OpenCode's by the part before the first
// "/" (ids without one under the vendor label), others one group.
export function pickerGroups(vendorKey, ids, label) {
  if (vendorKey !== 'opencode') return [{ name: label, ids: [...ids] }];
  const groups = new Map();
  for (const id of ids) {
    const name = id.includes('/') ? id.slice(0, id.indexOf('/')) : label;
    if (!groups.has(name)) groups.set(name, []);
    groups.get(name).push(id);
  }
  return [...groups].map(([name, list]) => ({ name, ids: list }));
}

// The index of the next visible item from `from` by `step` (±1), wrapping.
export function moveFocus(visible, from, step) {
  const n = visible.length;
  if (!n) return -1;
  if (from < 0) return step > 0 ? 0 : n - 1;
  return (from + step + n) % n;
}

// ---- the leaderboard ----------------------------------------------------

export const placeLabel = (i) => (['🥇', '🥈', '🥉'][i] || `${i + 1}.`);
export const passColor = (rate) => (rate >= 0.8 ? '#22c55e' : rate >= 0.5 ? '#eab308' : '#ef4444');
export const passText = (r) => `${Math.round(Number(r.passRate) * 100)}% (${r.passes}/${r.battles})`;
export const modelCell = (r) => `${r.model || r.vendor}${r.effort ? `@${r.effort}` : ''}`;

export function formatTime(ms) {
  if (ms === null || ms === undefined || !Number.isFinite(Number(ms))) return '—';
  const v = Number(ms);
  if (v < 60000) return `${(v / 1000).toFixed(1)}s`;
  let m = Math.floor(v / 60000);
  let s = Math.round((v - m * 60000) / 1000);
  if (s === 60) { m += 1; s = 0; }
  return `${m}m ${s}s`;
}

export function formatCost(usd) {
  if (usd === null || usd === undefined || !Number.isFinite(Number(usd))) return '—';
  const v = Number(usd);
  return `$${v < 0.01 ? v.toFixed(4) : v.toFixed(2)}`;
}

// The leaderboard's query string.
export function leaderboardQuery(sort, scope, prompt) {
  const q = new URLSearchParams({ sortBy: sort || 'balanced' });
  const p = String(prompt ?? '').trim();
  if (scope === 'this' && p) q.set('prompt', p);
  return `/api/arena/leaderboard?${q}`;
}

// ---- a run --------------------------------------------------------------

export const arenaId = (now) => `arena-${Number(now).toString(36)}`;

// The starting point the user typed as the sidecar's source.
export function workspaceSource(text) {
  const v = String(text ?? '').trim();
  if (/^(https?:\/\/|git@)/.test(v)) return { type: 'github', value: v };
  if (v) return { type: 'local', value: v };
  return { type: 'blank' };
}

// A random permutation of 1..n; rand() in [0, 1).
export function blindAliases(n, rand = Math.random) {
  const out = Array.from({ length: n }, (_, i) => i + 1);
  for (let i = n - 1; i > 0; i -= 1) {
    const j = Math.floor(rand() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

export const gridSize = (n) => ({ cols: n >= 1 && n <= 3 ? n : 2, rows: n <= 3 ? 1 : 2 });

// "<model>[ · <effort>]"
export const modelLine = (c) => `${c.model}${c.effort ? ` · ${c.effort}` : ''}`;

// What a contestant shows: with identities visible its vendor, colour and
// model; else a grey "?" and its alias. `t(key, english, vars)` translates.
export function identityCard(c, visible, t) {
  if (visible) {
    return { badge: c.letter, color: vendorColor(c.vendor), title: vendorLabel(c.vendor), subtitle: modelLine(c) };
  }
  return {
    badge: '?', color: GREY,
    title: t('arena.anonymous', 'Anonymous {n}', { n: c.blindAlias ?? c.letter }),
    subtitle: t('arena.identity_hidden', 'identity hidden until reveal'),
  };
}

export function tileTitle(c, visible, t) {
  return visible ? `${vendorLabel(c.vendor)} · ${modelLine(c)}` : t('arena.agent_letter', 'Agent {letter}', { letter: c.letter });
}

// Results order: the winner first, then by score, equal ones in letter order.
export function resultsOrder(contestants) {
  return contestants.map((c, i) => ({ c, i }))
    .sort((a, b) => (Number(Boolean(b.c.winner)) - Number(Boolean(a.c.winner))) || (b.c.score - a.c.score) || (a.i - b.i))
    .map((x) => x.c);
}

const since = (at, start) => (Number.isFinite(at) && Number.isFinite(start) ? Math.max(0, at - start) : null);

// One vote as the sidecar takes it.
export function voteBody(c, startedAt) {
  return {
    letter: c.letter, vendor: c.vendor, model: c.model, effort: c.effort, score: c.score, thumbs: c.thumbs ?? null,
    notes: c.notes || '', winner: Boolean(c.winner), ttft_ms: since(c.firstByteAt, startedAt), done_ms: since(c.doneAt, startedAt),
    cost: Number.isFinite(c._cost) ? c._cost : null,
  };
}

export function ttftText(c, startedAt) {
  const ms = since(c.firstByteAt, startedAt);
  return ms === null ? 'ttft —' : `ttft ${(ms / 1000).toFixed(1)}s`;
}

// A folder with the home folder written "~".
export function homeTilde(p, home) {
  const s = String(p ?? '');
  if (home && (s === home || s.startsWith(`${home}/`))) return `~${s.slice(home.length)}`;
  return s;
}

