// Projects: the switcher on the tab bar's #btn-projects, the "Recent
// projects" overview (window.showProjectActivity) and the ticket boards.
// Only one of them is open at a time.
import { installStyleSheet } from '../core/dom.js';
import { translateOr } from '../core/i18n.js';
import { toast } from '../core/toast.js';
import { publishGlobals } from '../core/globals.js';
import { sidecarFetch, getSessionHost } from '../transport/index.js';
import { bridgeOf } from '../transport/desktop.js';
import projectsCss from '../../styles/projects.css';
import { openSwitcher } from './switcher.js';
import { openOverview } from './overview.js';
import { openBoard } from './board.js';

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
  const showProjectActivity = (days = 30) => env.openOverview(Number(days) > 0 ? Number(days) : 30);
  publishGlobals({ showProjectActivity }, win);
  const btn = doc.getElementById('btn-projects');
  if (btn) {
    btn.addEventListener('click', () => {
      const open = current && current.element && current.element.isConnected && current.element.classList.contains('project-switcher');
      closeOthers();
      if (!open) current = openSwitcher(env, btn);
    });
  }
}
