// The last session's restore: the previous run's tabs, once per page load,
// and the empty shell this page opened before them giving way.
import { reattachActiveSession, scheduleBlankCheck } from '../terminal/index.js';
import { transportSend, apiFetch } from '../transport/index.js';
import { toast } from '../core/toast.js';
import { restoreToastText } from './labels.js';
import { state, findTab, activityOf } from './state.js';
import { isConnected, termSize, commit } from './runtime.js';
import { switchTab } from './navigation.js';

let restoreStarted = false;
let blankInitial = null; // { id } the shell this page opened before the restore
let pendingBlankClose = null; // { id, ids } close it once the restored tabs are listed

// The first plain shell this page opened before the restore started.
export function noteInitialShell(id) {
  if (!restoreStarted && !blankInitial) blankInitial = { id };
}

// The previous run's tabs, once per page load. A detached view leaves it to
// the main window.
export async function restoreLastSession() {
  const q = new URLSearchParams(window.location.search);
  restoreStarted = true;
  if (q.get('norestore') === '1' || state.soloId) return 0;
  const res = await apiFetch('/api/tabs/last-session', { cache: 'no-store' });
  if (!res || !res.ok) return 0;
  const body = await res.json();
  if (!body || !body.ok || body.disabled || !Array.isArray(body.tabs) || !body.tabs.length) return 0;
  const blank = blankInitial;
  const r = await apiFetch('/api/tabs/restore', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(termSize()),
  });
  if (!r || !r.ok) return 0;
  const out = await r.json();
  const restored = out && Array.isArray(out.restored) ? out.restored : [];
  const n = restored.length;
  if (n > 0) {
    toast(restoreToastText(n));
    // The empty shell this page opened only because nothing was there yet
    // gives way to the restored tabs.
    if (blank && !activityOf(blank.id).typed) {
      pendingBlankClose = { id: blank.id, ids: restored.map((t) => t.id) };
      closeBlankIfRestored();
    }
    setTimeout(() => {
      const id = state.activeTabId;
      if (!id) return;
      reattachActiveSession({ sessionId: id });
      scheduleBlankCheck(id, 1500);
    }, 1800);
  }
  blankInitial = null;
  return n;
}

export function closeBlankIfRestored() {
  const p = pendingBlankClose;
  if (!p) return;
  const tab = findTab(p.id);
  if (!tab || activityOf(p.id).typed) { pendingBlankClose = null; return; }
  if (!p.ids.some((id) => findTab(id))) return;
  pendingBlankClose = null;
  const first = findTab(p.ids.find((id) => findTab(id)));
  if (state.activeTabId === p.id && first) switchTab(first.id);
  if (isConnected()) transportSend({ type: 'close-tab', sessionId: p.id });
  state.tabs = state.tabs.filter((t) => t.id !== p.id);
  commit();
}
