// Quitting the desktop app (its menu's Quit, closing the main window) asks
// as closing one tab does: the native side tells the page ("quit-requested")
// and waits for it; with programs still running in tabs (an editor with
// unsaved text, a build, an agent) the page lists them and the user
// confirms. The page takes the request at once (process.hold_quit), else
// the native side quits on its own after a moment.
import { invokeNative, listenNative, isDesktopShell, onServerMessage, transportSend, isTransportConnected } from '../transport/index.js';
import { visibleTabs } from './state.js';
import { tabDisplayLabel, agentDisplayName } from './labels.js';
import { openQuitConfirm } from './confirm.js';

// The quit is held by then (the native side waits for the page), so the
// sidecar is given time to answer on a busy machine: the page's own
// records may not know a program that started in a tab meanwhile.
const FRESH_LIST_MS = 4000;

// The tabs whose shell runs a program in front, with its name, from the
// records as they are.
export function busyTabs(tabs) {
  const out = [];
  for (const t of tabs) {
    if (!t || t.alive === false) continue;
    const program = t.liveAgent ? agentDisplayName(t.liveAgent) : t.running;
    if (program) out.push({ id: t.id, label: tabDisplayLabel(t), program: String(program) });
  }
  return out;
}

// A tab list fresh from the sidecar (what runs in each tab is told by the
// sidecar's lists, which may lag), or the one the page has after a wait.
function freshTabs() {
  if (!isTransportConnected()) return Promise.resolve(visibleTabs());
  return new Promise((resolve) => {
    let done = false;
    let off = () => {};
    const finish = (tabs) => {
      if (done) return;
      done = true;
      off();
      clearTimeout(timer);
      resolve(tabs);
    };
    const timer = setTimeout(() => finish(visibleTabs()), FRESH_LIST_MS);
    off = onServerMessage('tab-list', (m) => {
      const listed = Array.isArray(m && m.tabs) ? m.tabs : [];
      // The page's own records give the labels; the list what runs.
      finish(visibleTabs().map((t) => ({ ...t, ...(listed.find((x) => x && x.id === t.id) || {}) })));
    });
    transportSend({ type: 'list-tabs' });
  });
}

let asking = false;

async function onQuitRequested() {
  try { await invokeNative('process.hold_quit'); } catch { /* the native side quits on its own */ }
  if (asking) return;
  asking = true;
  try {
    const busy = busyTabs(await freshTabs());
    if (busy.length && !(await openQuitConfirm(busy))) return;
    await invokeNative('process.exit', { code: 0 });
  } finally {
    asking = false;
  }
}

export function installQuitGuard() {
  if (!isDesktopShell()) return;
  listenNative('quit-requested', () => { onQuitRequested(); }).catch((err) => console.warn('[tabs] quit guard unavailable:', err));
}
