// Teams of agents without the DOM: the capability texts and ready-made
// goals, the effort sets, saved teams and capability changes read back from
// storage (checked entry by entry), the first room message, the invite rows
// and what an invite does with the tabs already open. Pure.
import { AGENT_LAUNCH_VENDORS, launchVendor, identityOf } from '../core/launch-rules.js';

export const PRESETS_KEY = 'quenk:team-presets';
export const CAPABILITIES_KEY = 'quenk-swarm-capabilities';

// What each vendor is best at, in the order the lead reads them.
export const AGENT_CAPABILITIES = Object.freeze([
  ['claude', 'deep reasoning, synthesis, orchestration, long-context writing'],
  ['codex', 'code review, refactors, blunt technical critique (gpt-5.4 high effort)'],
  ['gemini', 'Antigravity agent workflow; research, web search, YouTube/video, multimodal, fast scanning'],
  ['cursor', 'Cursor Agent; project-aware edits, Composer models, quick codebase tasks'],
  ['opencode', 'local OSS coding assistant; good for offline edits, jest/lint loops'],
  ['copilot', 'GitHub-aware completions; PR drafting, repo Q&A'],
  ['ollama', 'cheap-scale, local, offline (gemma3:4b / qwen2.5-coder)'],
  ['mistral', 'EU-sovereign reasoning + Codestral coding; default for compliance-sensitive flows'],
  ['qwen', 'multilingual, math/code (qwen3-coder, qwen3-vl)'],
  ['deepseek', 'cost-efficient reasoning (deepseek-v3.2, deepseek-r1)'],
  ['grok', 'real-time X/Twitter context, irreverent style'],
].map(([vendor, text]) => Object.freeze({ vendor, text })));
const CAPABILITY_DEFAULTS = Object.fromEntries(AGENT_CAPABILITIES.map((c) => [c.vendor, c.text]));

const example = (icon, title, workers, goal) => Object.freeze({ icon, title, browser: true, workers, goal });
export const TEAM_EXAMPLES = Object.freeze([
  example('🛒', 'Product + stock hunt', 8, 'Find [PRODUCT] in stock near [ZIP/CITY] at [RETAILERS]. Give each worker one retailer. On each site open the real product page, enter the location, and push through to checkout until a delivery date or click&collect slot is committed (stop before payment). Report only verified buys, ranked by total price and speed, each with its order link and a screenshot.'),
  example('📡', 'Stock / restock monitor', 6, 'Watch [PRODUCT] at [RETAILERS] for a restock near [ZIP/CITY]. Give each worker one site on a reload loop. Post a 🟢 alert with the URL, price and a screenshot only when the item is truly orderable for that location, and keep the progress board up to date on every pass.'),
  example('🔬', 'Deep research report', 6, 'Research [TOPIC]. Split the sources across the workers (papers, news, forums, official documents, data sets, expert blogs). Collect findings with citations, note where sources disagree, and write one cited report.md with the findings, the disagreements and a recommendation.'),
  example('📊', 'Price compare / best deal', 8, 'Find the best deal for [PRODUCT] delivered to [ZIP/CITY]. Give each worker one marketplace. Compare the same item (model, size, condition) at its true delivered price including shipping and fees, and rank the offers with their order links.'),
  example('📱', 'Social / brand monitoring', 6, 'Monitor what people say about [BRAND/TOPIC]. Give each worker one platform. Collect sentiment, complaints, praise and recurring themes with links, and write a digest ordered by reach and recency.'),
  example('✈️', 'Travel / booking finder', 6, 'Find [FLIGHTS/HOTELS] for [ROUTE/CITY] on [DATES] within [BUDGET]. Give each worker one booking site. Check real availability and the total price with taxes and fees, pushing each option to the booking step (stop before payment), and rank the results with links.'),
  example('🏠', 'Listings finder (real estate / cars)', 6, 'Find [APARTMENTS/CARS] in [AREA] matching [CRITERIA]. Give each worker one portal. Collect live listings that match, with price, key details, photos and the contact link, and drop the stale or duplicate ones.'),
  example('💼', 'Lead / competitor intel', 6, 'Build intelligence on [COMPANY/COMPETITOR or a list]. Give each worker one target or one dimension (product, pricing, hiring, funding, customers, news). Write a sourced one-page brief per target and a comparison table.'),
]);

export const LEAD_VENDORS = Object.freeze(['claude', 'codex', 'gemini', 'grok', 'cursor', 'opencode']);
export const LEAD_EFFORTS = Object.freeze(['', 'minimal', 'low', 'medium', 'high', 'xhigh']);
export const WORKER_EFFORTS = Object.freeze(['', 'low', 'medium', 'high']);
export const INVITE_EFFORTS = Object.freeze(['', 'low', 'medium', 'high', 'xhigh']);
export const QUICK_EFFORTS = Object.freeze(['low', 'medium', 'high']);
export const QUICK_WORKER_COUNTS = Object.freeze([1, 2, 3, 4, 5]);
export const DEFAULTS = Object.freeze({
  leadVendor: 'claude', leadModel: 'claude-opus-4-7', leadEffort: 'high', workerEffort: 'medium', inviteEffort: 'high',
  quickEffort: 'high', quickWorkers: 2, workerVendor: 'codex',
});
export const INVITE_VENDORS = Object.freeze(['claude', 'codex', 'gemini', 'grok', 'cursor', 'opencode', 'copilot']);
const WORKER_PREFERENCE = ['gemini', 'grok', 'cursor', 'codex', 'claude', 'opencode', 'copilot'];

export const labelOf = (vendor) => (launchVendor(vendor) || { label: String(vendor ?? '') }).label;
export const launchRole = (vendor) => (launchVendor(vendor) || { role: '' }).role || '';

// Text typed into an agent or kept for one: C0/C1 controls out (line feed
// and tab kept), at most `max` characters, trimmed.
export function cleanText(value, max = 8000) {
  return String(value ?? '').replace(/\r\n?/g, '\n').replace(/[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g, '').slice(0, max).trim();
}
// One line: every line break and control becomes a space.
export const cleanLine = (value, max = 200) => cleanText(String(value ?? '').replace(/[\r\n\t]+/g, ' '), max);

const statusOf = (status, vendor) => (status && typeof status === 'object' && status[vendor] && typeof status[vendor] === 'object' ? status[vendor].status : null);
export const notInstalled = (status, vendor) => statusOf(status, vendor) === 'not_installed';

// The note a vendor list shows after a vendor's name: { note, disabled }.
export function vendorNote(status, vendor) {
  const s = statusOf(status, vendor);
  if (s === 'not_installed') return { note: 'not_installed', disabled: true };
  if (s === 'needs_auth') return { note: 'needs_auth', disabled: false };
  return { note: '', disabled: false };
}

// The two vendors the composer starts its worker rows with.
export function defaultWorkerVendors(status) {
  const installed = WORKER_PREFERENCE.filter((v) => !notInstalled(status, v));
  return [installed[0] || 'codex', installed[1] || installed[0] || 'claude'];
}

// The vendor a new worker row takes: the one asked for, unless it is
// reported not installed (then the first installed launchable one).
export function rowVendor(asked, status) {
  const want = launchVendor(asked) ? asked : DEFAULTS.workerVendor;
  if (!notInstalled(status, want)) return want;
  const other = AGENT_LAUNCH_VENDORS.find((v) => !notInstalled(status, v.key));
  return other ? other.key : want;
}

// A vendor's first model: the arena's list, else the launching table's, else "".
export function firstModel(vendor, arenaLists) {
  const arena = arenaLists && Array.isArray(arenaLists[vendor]) ? arenaLists[vendor].filter((m) => typeof m === 'string' && m) : [];
  if (arena.length) return arena[0];
  const v = launchVendor(vendor);
  return v && v.models.length ? v.models[0] : '';
}

// The picker's value when it is in the vendor's list, else its first model.
export function correctedModel(vendor, model, arenaLists) {
  const list = arenaLists && Array.isArray(arenaLists[vendor]) ? arenaLists[vendor] : [];
  if (model && list.includes(model)) return model;
  return firstModel(vendor, arenaLists) || model || '';
}

// ---------- saved teams ----------

const isVendorKey = (v) => typeof v === 'string' && /^[a-z][a-z0-9-]{0,31}$/.test(v);
const member = (m, withRole) => {
  if (!m || typeof m !== 'object' || !isVendorKey(m.vendor)) return null;
  const out = { vendor: m.vendor, model: cleanLine(m.model, 200), effort: cleanLine(m.effort, 20) };
  if (withRole) out.role = cleanText(m.role, 2000);
  return out;
};

// A saved team as stored, or null when it is not one.
export function checkPreset(p) {
  if (!p || typeof p !== 'object') return null;
  const name = cleanLine(p.name, 120);
  const lead = member(p.lead, false);
  if (!name || !lead || !Array.isArray(p.workers) || p.workers.length > 32) return null;
  const workers = p.workers.map((w) => member(w, true));
  if (workers.some((w) => !w)) return null;
  return { name, goal: cleanText(p.goal, 20000), lead, workers, savedAt: Number.isFinite(p.savedAt) ? p.savedAt : 0 };
}

// The saved teams from storage: a bad entry is skipped, the rest kept; a
// name seen twice keeps its last entry.
export function parsePresets(raw) {
  let list;
  try { list = JSON.parse(raw || '[]'); } catch { return []; }
  if (!Array.isArray(list)) return [];
  const byName = new Map();
  for (const p of list) {
    const ok = checkPreset(p);
    if (ok) { byName.delete(ok.name); byName.set(ok.name, ok); }
  }
  return [...byName.values()];
}

// The list with `preset` saved: an entry of the same name is replaced in place.
export function savePreset(list, preset) {
  const ok = checkPreset(preset);
  if (!ok) return list.slice();
  const i = list.findIndex((p) => p.name === ok.name);
  if (i < 0) return [...list, ok];
  const next = list.slice();
  next[i] = ok;
  return next;
}
export const removePreset = (list, name) => list.filter((p) => p.name !== name);
export const presetLabel = (p) => `${p.name} · ${p.lead.vendor}/${String(p.lead.model || '').slice(-22)} · ${p.workers.length}w`;

// ---------- capabilities ----------

// The user's changes from storage: only known vendors with text values.
export function parseCapabilityChanges(raw) {
  let obj;
  try { obj = JSON.parse(raw || '{}'); } catch { return {}; }
  if (!obj || typeof obj !== 'object' || Array.isArray(obj)) return {};
  const out = {};
  for (const c of AGENT_CAPABILITIES) {
    if (typeof obj[c.vendor] === 'string') out[c.vendor] = cleanLine(obj[c.vendor], 500);
  }
  return out;
}
// vendor -> text, the defaults under the user's changes.
export const capabilityTexts = (changes) => Object.fromEntries(AGENT_CAPABILITIES.map((c) => [c.vendor, c.vendor in (changes || {}) ? changes[c.vendor] : c.text]));
// What is stored: the trimmed texts that differ from the defaults (an emptied one included).
export function capabilityChanges(texts) {
  const out = {};
  for (const c of AGENT_CAPABILITIES) {
    const v = cleanLine(texts && texts[c.vendor] !== undefined ? texts[c.vendor] : c.text, 500);
    if (v !== CAPABILITY_DEFAULTS[c.vendor]) out[c.vendor] = v;
  }
  return out;
}
// The lead's map: one line per vendor with a text, in table order.
export function capabilityMap(texts) {
  return AGENT_CAPABILITIES
    .filter((c) => texts[c.vendor])
    .map((c) => `       ${c.vendor.padEnd(10)} → ${texts[c.vendor]}`)
    .join('\n');
}

// ---------- launching a team ----------

export const teamRoomId = (now) => `team-${Number(now).toString(36)}`;
export const leadTitle = (vendor) => `Lead · ${labelOf(vendor)}`;
export const memberTitle = (vendor, model) => `${labelOf(vendor)} · ${model || 'default'}`;
export const modeText = ({ liveMode, turnLimit }) => (liveMode ? `SwarmRoom Live, ${turnLimit} turns per agent before pause` : 'task mode');

// The room's first message.
export function firstMessage({ goal, selfCompose, live, lead, workers = [] }) {
  const mode = modeText(live);
  if (selfCompose) {
    return [`**Goal:** ${goal}`, '', `_Mode: ${mode}._`, '', `_Lead (${labelOf(lead.vendor)}) is planning and will assemble the team..._`].join('\n');
  }
  return [
    `**Team launched.**  Goal: ${goal}`, '', `**Mode:** ${mode}`,
    `**Lead:** ${labelOf(lead.vendor)}${lead.model ? ` / ${lead.model}` : ''}`,
    ...workers.map((w) => `• **${labelOf(w.vendor)}** / ${w.model || 'default'} — ${w.role || launchRole(w.vendor)}`),
  ].join('\n');
}

// The team from the composer's values, checked: { goal, lead, workers } or { error }.
export function teamFrom({ goal, lead, workers, selfCompose }) {
  const g = cleanText(goal, 20000);
  if (!g) return { error: 'no_goal' };
  const l = { vendor: launchVendor(lead && lead.vendor) ? lead.vendor : DEFAULTS.leadVendor, model: cleanLine(lead && lead.model), effort: cleanLine(lead && lead.effort, 20) };
  const ws = selfCompose ? [] : (workers || []).filter((w) => w && launchVendor(w.vendor)).map((w) => ({
    vendor: w.vendor, model: cleanLine(w.model), effort: cleanLine(w.effort, 20), role: cleanText(w.role, 2000),
  }));
  return { goal: g, lead: l, workers: ws };
}

// ---------- invites ----------

const INVITE_ROLES = { gemini: 'research and multimodal evidence', codex: 'code/review and implementation', claude: 'lead reasoning and synthesis' };
export const inviteRole = (vendor) => INVITE_ROLES[vendor] || launchRole(vendor) || 'teammate';
export const DEFAULT_INVITE_TEXT = 'Join this SwarmRoom.';
export const invitePersona = (kind) => (kind === 'team'
  ? 'friendly coworker who debates, jokes lightly, and keeps momentum'
  : 'friendly coworker / buddy who talks naturally in chat');
export const inviteSystemPrompt = (turnLimit) => `Debate the subject with the room. Use facts, cite or summarize sources when you search, ask the human before long loops, and pause after ${turnLimit} short turns unless asked to continue.`;

// The dialog's rows: every invite vendor for "team" (the first three
// ticked), else the one vendor ticked (none when it cannot be launched).
export function inviteRows(kind, arenaLists) {
  const row = (vendor, ticked) => ({ vendor, ticked, model: firstModel(vendor, arenaLists), effort: DEFAULTS.inviteEffort, role: inviteRole(vendor) });
  if (kind === 'team') return INVITE_VENDORS.map((v, i) => row(v, i < 3));
  return launchVendor(kind) ? [row(kind, true)] : [];
}

// What an invite does: specs in order, each identity once; a tab of that
// identity whose agent does not run is restarted, one whose agent runs is
// skipped, else a new teammate is spawned.
// tabs: [{ tab, identity, running }]
export function planInvite(specs, tabs) {
  const restart = [];
  const spawn = [];
  let skipped = 0;
  const seen = new Set();
  for (const spec of specs) {
    const id = identityOf(spec.vendor, spec.model || '');
    if (seen.has(id)) continue;
    seen.add(id);
    const open = tabs.filter((t) => t.identity === id);
    if (open.some((t) => t.running)) { skipped += 1; continue; }
    if (open.length) restart.push({ spec, tab: open[0].tab });
    else spawn.push(spec);
  }
  return { restart, spawn, skipped };
}

export const inviteAnnouncement = (vendors) => `Invited ${vendors.map((v) => `@${v}`).join(', ')} into the live room. They can debate, search, and post artifacts. You can interrupt, stop, or ask them to continue.`;
