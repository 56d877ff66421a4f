// Swarm room rules without the DOM: addressing a post, which addressees
// invite an agent, the board's summary, the log's bounds, and the activity
// each message counts for the Nodes view.

import { VENDORS } from '../core/vendors.js';
import { vendorFromText } from '../core/agent-tabs.js';

export const MAX_DRAWN = 200;
export const ACTIVITY_KEEP = 160;

// Addressees that bring an agent (the registry's "invite" names of each
// vendor) or the whole team into the room.
const INVITE_VENDORS = {
  ...Object.fromEntries(VENDORS.flatMap((v) => (v.invite || []).map((name) => [name, v.key]))),
  all: 'team', team: 'team', everyone: 'team', channel: 'team',
};

// A leading "@word " addresses the post to that word and leaves the text;
// otherwise the post goes to the lead, when one is known.
export function addressPost(raw, leadVendor = null) {
  const text = String(raw ?? '').trim();
  const m = /^@([^\s@]+)\s+([\s\S]*)$/.exec(text);
  if (m) return { to: m[1].toLowerCase(), text: m[2].trim() };
  return { to: leadVendor || null, text };
}

// The vendor whose invite dialog an addressee opens, or null.
export const inviteVendorFor = (to) => (to && Object.prototype.hasOwnProperty.call(INVITE_VENDORS, to) ? INVITE_VENDORS[to] : null);

export const SOURCE_COLORS = { done: '#37d67a', in_progress: '#f5a623', blocked: '#ff5a5a' };
export const sourceColor = (status) => SOURCE_COLORS[status] || '#7a8290';

// What the board shows: null when there is nothing to show.
export function boardSummary(board) {
  if (!board || typeof board !== 'object') return null;
  const sources = board.sources && typeof board.sources === 'object' ? Object.values(board.sources) : [];
  if (!board.goal && !sources.length) return null;
  const p = board.progress || {};
  const done = Number(p.done) || 0;
  const total = Number(p.total) || 0;
  const blocked = Number(p.blocked) || 0;
  return {
    goal: board.goal || null,
    done, total, blocked,
    percent: total ? Math.round((100 * done) / total) : 0,
    sources: sources.map((s) => ({ ...s, color: sourceColor(s && s.status) })),
    next: (Array.isArray(board.nextInstructions) ? board.nextInstructions : []).filter((i) => i && !i.done).map((i) => String(i.text || '')),
  };
}

// The kind a message's author is doing, for the Nodes view.
const STATUS_BY_KIND = { ask: 'asking', plan: 'planning', review: 'reviewing', artifact: 'shipping', decision: 'deciding' };
const collapse = (s) => String(s ?? '').replace(/\s+/g, ' ').trim();

// Counts a message for its vendor in `activity` (vendor -> { status, turns,
// lastText, ts }); returns the vendor counted, or null.
export function countActivity(activity, m, now = Date.now()) {
  // The vendor a message's vendor (or author) names; people and unknown
  // names map to the shell and are not counted.
  const vendor = vendorFromText(m.vendor || m.author || '');
  if (vendor === 'shell') return null;
  const prev = activity[vendor] || { turns: 0 };
  activity[vendor] = {
    status: STATUS_BY_KIND[m.kind] || 'talking',
    turns: prev.turns + 1,
    lastText: collapse(m.text).slice(0, 90),
    ts: m.ts || now,
  };
  return vendor;
}

// The line a message adds to the Nodes view's live stream.
export function streamLine(m) {
  const who = m.author || m.vendor || 'system';
  const text = collapse(String(m.text ?? '').replace(/[`*_#]/g, ''));
  const body = text.length > 120 ? `${text.slice(0, 120)}…` : text;
  return `${who}: [${m.kind || 'say'}] ${body}`;
}

// What the Nodes view keeps of a drawn message: its stream line and who
// sent it to whom (its tab, its vendor or author, the addressee, the
// message it answers, the text for @mentions).
export function recentEntry(m) {
  return {
    id: m.id, line: streamLine(m), from: m.vendor || m.author, to: m.to, ts: m.ts,
    author: m.author || null, vendor: m.vendor || null, sessionId: m.sessionId || null,
    parentId: m.parentId || null, text: String(m.text ?? ''),
  };
}

// Which of the drawn ids leave the log so that at most `max` remain.
export function overflow(drawnIds, max = MAX_DRAWN) {
  return drawnIds.length > max ? drawnIds.slice(0, drawnIds.length - max) : [];
}

// The turn budget an answer gives: 1 to 8, or the current one for an answer
// that is no number.
export function turnBudget(answer, current) {
  const n = Number.parseInt(String(answer ?? '').trim(), 10);
  if (!Number.isFinite(n)) return current;
  return Math.min(8, Math.max(1, n));
}

// A room id the sidecar takes (it becomes a folder name there).
export const isRoomId = (id) => typeof id === 'string' && /^[A-Za-z0-9._-]{1,64}$/.test(id) && id !== '.' && id !== '..';

// Pictures the history's artifact list shows as thumbnails.
const HISTORY_IMAGE = /\.(png|jpe?g|gif|webp|svg|bmp|avif|heic)$/i;
export const isHistoryImage = (name) => HISTORY_IMAGE.test(String(name || ''));

// An artifact's size in the history: whole KB above 1024 bytes, else bytes.
export function historySize(bytes, t) {
  const n = Number(bytes);
  if (!Number.isFinite(n) || n < 0) return '';
  return n > 1024 ? t('rooms.size_kb', { n: Math.round(n / 1024) }) : t('rooms.size_b', { n });
}

// Live mode and its turn budget as stored: Live is on unless "0"; the
// budget is 1 to 8, 3 when unset or unreadable.
export const LIVE_KEY = 'quenk-swarm-live';
export const TURN_LIMIT_KEY = 'quenk-swarm-turn-limit';
export const MEMORY_DISMISSED_KEY = 'quenk-swarm-memory-dismissed';
export function readLive(storage) {
  const n = Number.parseInt(String(storage.getItem(TURN_LIMIT_KEY) ?? ''), 10);
  return { liveMode: storage.getItem(LIVE_KEY) !== '0', turnLimit: Number.isFinite(n) ? Math.min(8, Math.max(1, n)) : 3 };
}

// What the agents' prompts carry when no memory file has been read yet.
export const DEFAULT_MEMORY_TEXT = [
  '# Quenkdesk Swarm Memory',
  '',
  '## User',
  '- Preferred name: unknown',
  '',
  'If the preferred name is unknown, ask the human what to call them before starting deep collaboration.',
].join('\n');
