// Projects: rules free of the DOM — a project's colour, the open tabs
// grouped by project, relative dates, an activity row's chips, a board's
// columns and the roadmap as Markdown.

import { PROBE_PREFIX } from '../core/vendors.js';

// A 32-bit hash of the name (h = h * 31 + code, wrapping) as a hue.
export function projectHue(name) {
  let h = 0;
  for (const ch of String(name ?? '')) h = (Math.imul(h, 31) + ch.charCodeAt(0)) | 0;
  return ((h % 360) + 360) % 360;
}
export const projectColor = (name) => `hsl(${projectHue(name)}, 62%, 56%)`;

// A folder as shown: the home folder as "~" (without a home folder given,
// the usual /home/<name> and /Users/<name>).
export function shortDir(dir, home) {
  const d = String(dir ?? '');
  const h = home ? String(home).replace(/\/+$/, '') : '';
  if (h && (d === h || d.startsWith(`${h}/`))) return `~${d.slice(h.length)}`;
  return d.replace(/^\/(?:home|Users)\/[^/]+(?=\/|$)/, '~');
}

// The open tabs (probe tabs left out) grouped by project, else folder,
// else "no folder": the active tab's group first, then by size, then name.
export function groupTabs(tabs, activeId, { home, noFolder = 'no folder' } = {}) {
  const groups = new Map();
  for (const tab of tabs || []) {
    if (!tab || String(tab.title || '').startsWith(PROBE_PREFIX)) continue;
    const key = tab.project || (tab.cwd ? shortDir(tab.cwd, home) : noFolder);
    if (!groups.has(key)) groups.set(key, { name: key, project: tab.project || null, tabs: [] });
    groups.get(key).tabs.push(tab);
  }
  const hasActive = (g) => g.tabs.some((t) => t.id === activeId);
  return [...groups.values()].sort((a, b) => (hasActive(b) - hasActive(a)) || (b.tabs.length - a.tabs.length) || a.name.localeCompare(b.name));
}

const DAY = 86400000;
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// "today", "yesterday", "<n>d ago" under 30 days, else "Mon D"; "—" without.
// `words`: { today, yesterday, daysAgo(n) } in the page's language.
export function relDate(ms, now, words = {}) {
  if (!Number.isFinite(ms) || ms <= 0) return '—';
  const startOf = (t) => { const d = new Date(t); d.setHours(0, 0, 0, 0); return d.getTime(); };
  const days = Math.round((startOf(now) - startOf(ms)) / DAY);
  if (days <= 0) return words.today || 'today';
  if (days === 1) return words.yesterday || 'yesterday';
  if (days < 30) return words.daysAgo ? words.daysAgo(days) : `${days}d ago`;
  const d = new Date(ms);
  return `${MONTHS[d.getMonth()]} ${d.getDate()}`;
}

// An activity row's chips: [{ kind, count? }] in the order they show.
export function projectChips(p) {
  const f = p.flags || {};
  const chips = [];
  if (f.noStatus) chips.push({ kind: 'no-status' });
  if (f.notGit) chips.push({ kind: 'no-git' });
  if (f.stale) chips.push({ kind: 'stale' });
  if (f.unfinished) {
    const open = (p.tasks && p.tasks.open) || 0;
    const dirty = (p.git && p.git.dirtyCount) || 0;
    chips.push(open > 0 ? { kind: 'open', count: open, dirty } : { kind: 'dirty', count: dirty, dirty });
  }
  const ahead = (p.git && p.git.ahead) || 0;
  if (ahead > 0) chips.push({ kind: 'unpushed', count: ahead });
  if (!chips.length) chips.push({ kind: 'healthy' });
  return chips;
}

export const COLUMNS = [
  { status: 'pending', key: 'projects.col_todo', text: '📌 To do' },
  { status: 'doing', key: 'projects.col_doing', text: '🔨 Doing' },
  { status: 'done', key: 'projects.col_done', text: '✅ Done' },
];

// A task's column: a missing status counts as pending.
export const columnOf = (task) => (task.status === 'doing' || task.status === 'done' ? task.status : 'pending');

// The tickets of one project (null: the General board, tickets without one).
export function boardTickets(tasks, project) {
  const p = project || null;
  return (tasks || []).filter((t) => (t.project || null) === p);
}

// The roadmap's sections: shipped (newest done first), in progress, planned.
export function roadmap(tickets) {
  return [
    { key: 'projects.road_shipped', text: '✅ Shipped', items: tickets.filter((t) => t.status === 'done').sort((a, b) => (b.doneAt || 0) - (a.doneAt || 0)) },
    { key: 'projects.road_progress', text: '🔨 In progress', items: tickets.filter((t) => t.status === 'doing') },
    { key: 'projects.road_planned', text: '📌 Planned', items: tickets.filter((t) => columnOf(t) === 'pending') },
  ];
}

export function shortDate(ms) {
  if (!Number.isFinite(ms)) return '';
  const d = new Date(ms);
  return `${MONTHS[d.getMonth()]} ${d.getDate()}`;
}

// The roadmap as Markdown, with the section titles given (translated).
export function roadmapMarkdown(name, sections) {
  const out = [`# ${name} — roadmap`, ''];
  for (const s of sections) {
    out.push(`## ${s.title}`);
    if (!s.items.length) out.push('- (empty)');
    for (const t of s.items) out.push(`- ${t.title}${t.doneAt && s.dated ? ` _(${shortDate(t.doneAt)})_` : ''}`);
    out.push('');
  }
  return out.join('\n');
}

// ---- the sessions browser ----
export const SESSIONS_PREFS_KEY = 'quenk-agent-sessions-prefs';
export const DEFAULT_SESSIONS_PREFS = Object.freeze({ agent: 'all', headless: false, missing: false });
export const MAX_LISTED_PROJECTS = 120;

export function readSessionsPrefs(raw) {
  try {
    const p = JSON.parse(raw || 'null');
    if (!p || typeof p !== 'object') return { ...DEFAULT_SESSIONS_PREFS };
    return { agent: typeof p.agent === 'string' ? p.agent : 'all', headless: p.headless === true, missing: p.missing === true };
  } catch { return { ...DEFAULT_SESSIONS_PREFS }; }
}

// "now" under 90 s, then minutes, hours and days, rounded. `words`:
// { now, minutes(n), hours(n), days(n) } in the page's language.
export function ageText(ms, now, words = {}) {
  const d = Math.max(0, now - ms);
  const w = { now: 'now', minutes: (n) => `${n}m ago`, hours: (n) => `${n}h ago`, days: (n) => `${n}d ago`, ...words };
  if (d < 90000) return w.now;
  if (d < 3600000) return w.minutes(Math.round(d / 60000));
  if (d < 86400000) return w.hours(Math.round(d / 3600000));
  return w.days(Math.round(d / 86400000));
}

// The browser's listing: projects (with their folder's sessions passing the
// agent chip and the scripted-runs switch) that exist (or deleted folders
// are shown) and match the filter in their folder, name or a session's
// title; each with the sessions that match. At most 120, newest first.
export function listSessionProjects(data, prefs, filter = '') {
  const f = String(filter || '').trim().toLowerCase();
  const byCwd = new Map();
  for (const s of (data && data.sessions) || []) {
    if (!s || !s.cwd) continue;
    if (prefs.agent !== 'all' && s.agent !== prefs.agent) continue;
    if (s.headless && !prefs.headless) continue;
    if (!byCwd.has(s.cwd)) byCwd.set(s.cwd, []);
    byCwd.get(s.cwd).push(s);
  }
  const out = [];
  for (const p of (data && data.projects) || []) {
    const sessions = byCwd.get(p.cwd);
    if (!sessions || !sessions.length) continue;
    if (!p.exists && !prefs.missing) continue;
    const hit = (text) => !f || String(text || '').toLowerCase().includes(f);
    const own = hit(p.cwd) || hit(p.name);
    const matching = sessions.filter((s) => own || hit(s.title) || hit(s.cwd));
    if (!own && !matching.length) continue;
    out.push({ ...p, sessions: matching.sort((a, b) => (b.mtimeMs || 0) - (a.mtimeMs || 0)) });
    if (out.length >= MAX_LISTED_PROJECTS) break;
  }
  return out;
}
