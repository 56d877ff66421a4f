// "Projects & sessions": every folder Claude Code, Codex or OpenCode worked
// in, with their conversations; a folder opens a shell there, a
// conversation resumes in a new tab.
import { el, replaceChildren } from '../core/dom.js';
import { SESSIONS_PREFS_KEY, readSessionsPrefs, listSessionProjects, ageText, shortDir } from './logic.js';

const AGENTS = [['claude', 'Claude'], ['codex', 'Codex'], ['opencode', 'OpenCode']];
const FIRST_SESSIONS = 4;

// env: { doc, t, call, toast, storage, now(), revealPath(dir), home }
export function openSessionsBrowser(env) {
  const { doc, t } = env;
  const state = { data: null, prefs: readSessionsPrefs(read(env.storage, SESSIONS_PREFS_KEY)), filter: '', expanded: new Set(), sel: 0 };
  const filter = el('input', { type: 'text', id: 'cs-filter', class: 'cs-filter', placeholder: t('sessions.filter', 'Filter by folder or what you asked…') });
  const chips = el('div', { id: 'cs-chips', class: 'cs-chips' });
  const list = el('div', { id: 'cs-list', class: 'cs-list' }, [el('div', { class: 'cs-empty', text: t('sessions.loading', 'Loading…') })]);
  const close = () => { modal.remove(); doc.removeEventListener('keydown', onKey, true); };
  const refresh = el('button', { type: 'button', id: 'cs-refresh', class: 'btn btn-small', text: '↻', title: t('sessions.rescan', 'Rescan'), on: { click: () => load(true) } });
  const card = el('div', { class: 'cs-card', role: 'dialog', 'aria-modal': 'true' }, [
    el('div', { class: 'cs-head' }, [
      el('span', { class: 'cs-title', text: t('sessions.title', '🗂 Projects & sessions') }),
      filter, refresh,
      el('button', { type: 'button', id: 'cs-close', class: 'btn btn-small', text: '✕', title: t('projects.close', 'Close (Esc)'), on: { click: close } }),
    ]),
    chips,
    list,
    el('div', { class: 'cs-foot', text: t('sessions.foot', '↑↓ move · ↵ open · click a folder for a shell there, a conversation to resume it · Ctrl+Shift+Y') }),
  ]);
  const modal = el('div', { id: 'claude-sessions-modal', class: 'cs-modal', on: { mousedown: (e) => { if (e.target === modal) close(); } } }, [card]);
  doc.body.append(modal);
  doc.addEventListener('keydown', onKey, true);
  filter.addEventListener('input', () => { state.filter = filter.value; state.sel = 0; draw(); });
  filter.focus();

  async function load(fresh) {
    if (fresh) replaceChildren(list, [el('div', { class: 'cs-empty', text: t('sessions.rescanning', 'Rescanning…') })]);
    const d = await env.call(`/api/agent-sessions${fresh ? '?fresh=1' : ''}`);
    if (d && d.ok) state.data = d;
    draw();
  }

  function setPrefs(change) {
    state.prefs = { ...state.prefs, ...change };
    try { env.storage.setItem(SESSIONS_PREFS_KEY, JSON.stringify(state.prefs)); } catch { /* kept for this view */ }
    state.sel = 0;
    draw();
  }

  function drawChips() {
    const counts = (state.data && state.data.counts) || {};
    const total = Object.values(counts).reduce((a, b) => a + b, 0);
    const chip = (agent, label, n) => el('button', { type: 'button', class: ['cs-chip', state.prefs.agent === agent ? 'active' : ''], dataset: { agent }, text: `${label} ${n}`, on: { click: () => setPrefs({ agent }) } });
    const sw = (key, label) => el('label', { class: 'cs-switch' }, [
      el('input', { type: 'checkbox', checked: state.prefs[key], dataset: { pref: key }, on: { change: (e) => setPrefs({ [key]: e.target.checked }) } }), ` ${label}`,
    ]);
    replaceChildren(chips, [
      chip('all', t('sessions.all', 'All'), total),
      ...AGENTS.filter(([a]) => counts[a] > 0).map(([a, label]) => chip(a, label, counts[a])),
      sw('headless', t('sessions.scripted', 'scripted runs')),
      sw('missing', t('sessions.deleted', 'deleted folders')),
    ]);
  }

  function draw() {
    drawChips();
    if (!state.data) return;
    const projects = listSessionProjects(state.data, state.prefs, state.filter);
    if (!projects.length) {
      const any = state.data.sessions && state.data.sessions.length;
      replaceChildren(list, [el('div', { class: 'cs-empty', text: any ? t('sessions.no_match', 'Nothing matches.') : t('sessions.none', 'No agent sessions found on this machine yet.') })]);
      return;
    }
    const now = env.now();
    replaceChildren(list, projects.flatMap((p) => projectRows(p, now)));
    markSelection();
  }

  const words = {
    now: t('sessions.age_now', 'now'),
    minutes: (n) => t('sessions.age_minutes', '{n}m ago', { n }),
    hours: (n) => t('sessions.age_hours', '{n}h ago', { n }),
    days: (n) => t('projects.days_ago', '{n}d ago', { n }),
  };
  const age = (ms, now) => ageText(ms, now, words);

  function projectRows(p, now) {
    const counts = AGENTS.map(([a, label]) => [label, p.sessions.filter((s) => s.agent === a).length]).filter(([, n]) => n > 0);
    const head = el('div', { class: ['cs-project', p.exists ? 'cs-row' : 'missing'], dataset: { cwd: p.cwd } }, [
      el('span', { class: 'cs-name', text: p.name }),
      el('span', { class: 'cs-dir', text: `${shortDir(p.cwd, env.home)}${p.exists ? '' : t('sessions.gone', ' · folder gone')}` }),
      el('span', { class: 'cs-counts', text: counts.map(([label, n]) => `${label} ${n}`).join(' · ') }),
      el('span', { class: 'cs-age', text: age(p.lastMs, now) }),
      p.exists ? el('button', { type: 'button', class: 'cs-reveal', text: '📁', title: t('sessions.reveal', 'Show in folder'), on: { click: (e) => { e.stopPropagation(); env.revealPath(p.cwd); } } }) : null,
    ]);
    if (p.exists) head.addEventListener('click', () => openFolder(p));
    const shown = state.expanded.has(p.cwd) ? p.sessions : p.sessions.slice(0, FIRST_SESSIONS);
    const rows = [head, ...shown.map((s) => sessionRow(s, p, now))];
    if (shown.length < p.sessions.length) {
      rows.push(el('button', {
        type: 'button', class: 'cs-more', text: t('sessions.more', 'Show {n} more', { n: p.sessions.length - shown.length }),
        on: { click: () => { state.expanded.add(p.cwd); draw(); } },
      }));
    }
    return rows;
  }

  function sessionRow(s, p, now) {
    const row = el('div', { class: ['cs-session', p.exists ? 'cs-row' : 'missing'], dataset: { id: s.id, agent: s.agent } }, [
      el('span', { class: 'cs-agent', text: (AGENTS.find(([a]) => a === s.agent) || [null, s.agent])[1] }),
      s.archived ? el('span', { class: 'cs-archived', text: '🗄', title: t('sessions.archived', 'From the crash vault') }) : null,
      el('span', { class: 'cs-session-title', text: s.title || t('sessions.untitled', '(no prompt)') }),
      s.headless ? el('span', { class: 'cs-badge', text: t('sessions.script', 'script') }) : null,
      el('span', { class: 'cs-age', text: age(s.mtimeMs, now) }),
    ]);
    if (p.exists) row.addEventListener('click', () => resume(s, p));
    return row;
  }

  async function openFolder(p) {
    close();
    const d = await env.call('/api/tab', 'POST', { cwd: p.cwd, title: p.name, focus: true });
    env.toast(d ? `📂 ${p.name}` : t('projects.open_failed', 'Could not open that folder'));
  }

  async function resume(s, p) {
    close();
    // A conversation Claude lost comes back from the crash vault first
    // (a failed restore still tries the resume).
    if (s.archived && s.agent === 'claude') await env.call(`/api/claude-sessions/${encodeURIComponent(s.id)}/restore`, 'POST');
    const d = await env.call('/api/tab', 'POST', { cwd: p.cwd, title: p.name, vendor: s.agent, cmd: s.resume, focus: true });
    const who = (AGENTS.find(([a]) => a === s.agent) || [null, t('sessions.agent', 'agent')])[1];
    env.toast(d ? t('sessions.resuming', '▶️ Resuming {agent} in {name}…', { agent: who, name: p.name }) : t('projects.open_failed', 'Could not open that folder'));
  }

  function rows() { return [...list.querySelectorAll('.cs-row')]; }
  function markSelection() {
    const all = rows();
    state.sel = Math.max(0, Math.min(state.sel, all.length - 1));
    all.forEach((r, i) => r.classList.toggle('selected', i === state.sel));
    if (all[state.sel] && all[state.sel].scrollIntoView) all[state.sel].scrollIntoView({ block: 'nearest' });
  }
  function onKey(e) {
    if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); close(); return; }
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      state.sel += e.key === 'ArrowDown' ? 1 : -1;
      markSelection();
    } else if (e.key === 'Enter') {
      const r = rows()[state.sel];
      if (r) { e.preventDefault(); r.click(); }
    }
  }
  list.addEventListener('mouseover', (e) => {
    const r = e.target.closest('.cs-row');
    const i = r ? rows().indexOf(r) : -1;
    if (i >= 0 && i !== state.sel) { state.sel = i; markSelection(); }
  });

  load(false);
  return { close, element: modal };
}

function read(storage, key) { try { return storage.getItem(key); } catch { return null; } }
