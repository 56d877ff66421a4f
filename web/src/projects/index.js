// Projects: the switcher on the tab bar's #btn-projects, the "Recent
// projects" overview (window.showProjectActivity) and the ticket boards.
// Only one of them is open at a time.
import { installStyleSheet } from '../core/dom.js';
import { translateOr } from '../core/i18n.js';
import { toast } from '../core/toast.js';
import { publishGlobals } from '../core/globals.js';
import { sidecarFetch, getSessionHost, transportSend } from '../transport/index.js';
import { powerInterval } from '../core/power.js';
import { bridgeOf } from '../transport/desktop.js';
import projectsCss from '../../styles/projects.css';
import { openSwitcher } from './switcher.js';
import { openOverview } from './overview.js';
import { openBoard } from './board.js';
import { openSessionsBrowser } from './sessions.js';
import { openStage } from './stage.js';
import { agentOf } from './scrum-logic.js';
import { setInputActions } from '../core/ui/actions.js';
import { coreApi } from '../core/globals.js';
import { el } from '../core/dom.js';

let started = false;

async function call(path, method = 'GET', body) {
  const opts = { method };
  if (body !== undefined) { opts.headers = { 'content-type': 'application/json' }; opts.body = JSON.stringify(body); }
  try {
    const r = await sidecarFetch(path, opts);
    if (!r || !r.ok) return null;
    return await r.json().catch(() => ({}));
  } catch { return null; }
}

// The page's clipboard, else the desktop window's.
async function copy(win, text) {
  try { await win.navigator.clipboard.writeText(text); return true; } catch { /* try the window's */ }
  const b = bridgeOf(win);
  try { if (b && b.clipboard) { await b.clipboard.writeText(text); return true; } } catch { /* no clipboard */ }
  return false;
}

export function startProjects({ win = window } = {}) {
  if (started) return;
  started = true;
  const doc = win.document;
  installStyleSheet('quenk-projects-css', projectsCss);
  let current = null;
  const closeOthers = () => { if (current) { const c = current; current = null; c.close(); } };
  const host = () => getSessionHost() || {};
  const env = {
    doc, win, t: translateOr, call, toast, closeOthers,
    copy: (text) => copy(win, text),
    now: () => Date.now(),
    get home() { return typeof win.__quenkHome === 'string' ? win.__quenkHome : ''; },
    tabs: () => (typeof host().getTabs === 'function' ? host().getTabs() : []),
    activeId: () => (typeof host().getActiveTabId === 'function' ? host().getActiveTabId() : null),
    switchTab: (id) => { if (typeof host().switchTab === 'function') host().switchTab(id); },
    openBoard: (project) => { current = openBoard(env, project); },
    openOverview: (days) => { current = openOverview(env, days); },
    openTab: async (dir) => {
      const d = await call('/api/tab', 'POST', { cwd: dir, focus: true });
      if (!d) toast(translateOr('projects.open_failed', 'Could not open that folder'));
    },
  };
  // The ceremony stage: one at a time, a new one replaces the open one.
  let stage = null;
  const showScrumStage = (mode, agent, sessionId) => {
    if (stage) stage.close();
    const core = coreApi(win);
    stage = openStage({
      doc, win, t: translateOr, call, toast, now: () => Date.now(),
      interval: powerInterval,
      send: (msg) => transportSend(msg),
      switchTab: env.switchTab,
      openBoard: env.openBoard,
      dictation: core.dictation && typeof core.dictation.start === 'function' ? core.dictation : null,
    }, { mode, agent, sessionId });
    return stage.element;
  };
  env.startCeremony = async (mode, agent, label) => {
    const who = agentOf(agent);
    let reply = null;
    try {
      const r = await sidecarFetch('/api/scrum/run', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ vendor: who, mode }) });
      reply = r ? await r.json().catch(() => null) : null;
    } catch { reply = null; }
    if (!reply || !reply.ok) {
      const why = reply && typeof reply.error === 'string' ? reply.error : translateOr('scrum.no_sidecar', 'the sidecar did not answer');
      toast(translateOr('scrum.start_failed', 'Could not start {ceremony}: {error}', { ceremony: label, error: why }));
      return;
    }
    showScrumStage(mode, who, reply.sessionId);
    closeOthers();
    toast(translateOr('scrum.starting', '{ceremony} starting in a new tab ({agent})…', { ceremony: label, agent: who }));
  };
  const showProjectActivity = (days = 30) => env.openOverview(Number(days) > 0 ? Number(days) : 30);
  publishGlobals({ showProjectActivity, showScrumStage }, win);
  let browser = null;
  const toggleSessions = () => {
    if (browser && browser.element.isConnected) { browser.close(); browser = null; return; }
    let storage = null;
    try { storage = win.localStorage; } catch { storage = null; }
    browser = openSessionsBrowser({
      doc, t: translateOr, call, toast, now: () => Date.now(),
      storage: storage || { getItem: () => null, setItem() {} },
      revealPath: (dir) => { const core = coreApi(win); if (typeof core.revealPath === 'function') core.revealPath(dir); },
    });
  };
  addSessionsButton(doc, toggleSessions);
  // Ctrl+Shift+Y from the terminal, and anywhere else on the page.
  setInputActions({ toggleAgentSessions: toggleSessions });
  win.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || !(e.ctrlKey || e.metaKey) || !e.shiftKey || e.altKey) return;
    if (String(e.key).toLowerCase() !== 'y' && e.code !== 'KeyY') return;
    e.preventDefault();
    toggleSessions();
  });
  const btn = doc.getElementById('btn-projects');
  if (btn) {
    btn.addEventListener('click', () => {
      const open = current && current.element && current.element.isConnected && current.element.classList.contains('project-switcher');
      closeOthers();
      if (!open) current = openSwitcher(env, btn);
    });
  }
}

// The toolbar button, right after the swarm room's (else after the grid's).
function addSessionsButton(doc, onClick) {
  if (doc.getElementById('btn-claude-sessions')) return;
  const after = doc.getElementById('btn-swarm-room') || doc.getElementById('btn-swarm');
  if (!after) return;
  const title = translateOr('sessions.button_title', 'Projects & sessions — every folder Claude, Codex or OpenCode worked in; click to open or resume (Ctrl+Shift+Y)');
  const b = el('button', {
    type: 'button', class: 'icon-btn', id: 'btn-claude-sessions', title, 'aria-label': title,
    attrs: { 'data-i18n-attr': 'title:sessions.button_title; aria-label:sessions.button_title' },
    on: { click: onClick },
  }, [el('i', { class: 'icon-folder-clock', 'aria-hidden': 'true' })]);
  after.after(b);
}
