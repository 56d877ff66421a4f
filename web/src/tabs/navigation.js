// Creating and switching tabs.
import {
  restoreSnapshot, reattachActiveSession, scheduleBlankCheck, nudgeResize, captureActiveSnapshot,
  getCachedSnapshot, hideUntilPainted, revealTerminal, clearOutputBuffers, clearInlineMedia,
  followOutput, writeToTerminal, terminalLines,
} from '../terminal/index.js';
import { hasVisibleContent } from '../terminal/snapshot-cache.js';
import { transportSend, reconnectNow } from '../transport/index.js';
import { toast } from '../core/toast.js';
import { translateOr as tr } from '../core/i18n.js';
import { isProbeTab } from './labels.js';
import { neighbourTab } from './records.js';
import {
  state, visibleTabs, findTab, firstUsableTab, keepTabLines, SEARCH_LINES,
} from './state.js';
import {
  beforeSwitch, peers, isConnected, termSize, setTransportActive, focusTerminal, applyTheme, commit,
} from './runtime.js';
import { tabActivityOnUserInput, wakeFlashJob } from './activity.js';

// How long typed text waits for a new tab's session, or for a switch.
export const NEW_TAB_HOLD_MS = 10000;
const SWITCH_HOLD_MS = 5000;

export function createTab(title, opts = {}) {
  const o = opts || {};
  if (!isConnected()) {
    toast(tr('tabs.not_connected', 'Not connected — reconnecting...'));
    reconnectNow();
    return false;
  }
  const msg = { type: 'create-tab', ...termSize(), title: title || 'Shell' };
  for (const k of ['cwd', 'vendor', 'model', 'agentTitle']) if (o[k] !== undefined && o[k] !== null) msg[k] = o[k];
  if (o.focus === true || o.focus === false) msg.focus = o.focus;
  if (o.gridFill) msg.gridFill = true;
  if (o.profileId) msg.profileId = o.profileId;
  if (o.command) state.pendingCommands.push(String(o.command));
  // What is typed from now on belongs to the new tab: it waits until the
  // tab's session exists ("tab-created" releases it).
  const release = peers.holdInput('new-tab', NEW_TAB_HOLD_MS);
  const sent = transportSend(msg);
  if (sent === false) release();
  else state.pendingInputHolds.push(release);
  return sent;
}

// ---------- switch ----------

export async function switchTab(id) {
  if (!id) return false;
  const current = state.activeTabId;
  for (const hook of [...beforeSwitch]) {
    try { if (hook(id, current) === false) return false; } catch { /* a failing hook never blocks */ }
  }
  if (id !== current) clearInlineMedia();
  if (peers.gridOpen()) { peers.gridFocusTile(id, {}); return true; }
  if (id === current) {
    followOutput(2400);
    reattachActiveSession({ sessionId: id, reattach: true });
    nudgeResize(id);
    scheduleBlankCheck(id, 1000);
    focusTerminal();
    return true;
  }
  peers.gridUnzoom();
  state.switchSeq += 1;
  const seq = state.switchSeq;
  let target = findTab(id);
  if (!target || isProbeTab(target)) {
    target = firstUsableTab(id);
    if (!target) return false;
  }
  const tid = target.id;
  // Keys typed during the switch belong to the tab switched to, not to the
  // one still active while its screen is captured.
  const release = peers.holdInput('switch', SWITCH_HOLD_MS);
  try {
    await captureActiveSnapshot();
  } catch { /* the capture is best effort */ }
  if (seq !== state.switchSeq) { release(); return false; }
  if (current && current !== tid) keepTabLines(current, terminalLines(SEARCH_LINES));
  clearOutputBuffers();
  state.activeTabId = tid;
  setTransportActive(tid);
  release(tid);
  tabActivityOnUserInput(tid);
  wakeFlashJob();
  commit();
  applyTheme(tid);
  followOutput(2600);
  const cached = getCachedSnapshot(tid);
  if (cached && hasVisibleContent(cached)) {
    restoreSnapshot(cached, { sessionId: tid });
  } else {
    reattachActiveSession({ sessionId: tid, reattach: false, cancelRestore: true });
    const token = hideUntilPainted(2200);
    clearOutputBuffers();
    writeToTerminal('\x1bc');
    applyTheme(tid);
    followOutput(2200);
    revealTerminal(token, { ms: 1600 });
  }
  if (isConnected()) {
    transportSend({ type: 'attach', sessionId: tid, ...termSize() });
    scheduleBlankCheck(tid, 1200);
  }
  focusTerminal();
  return true;
}

export function nextTab() { const id = neighbourTab(state.tabs, state.activeTabId, 1); if (id) switchTab(id); return !!id; }
export function prevTab() { const id = neighbourTab(state.tabs, state.activeTabId, -1); if (id) switchTab(id); return !!id; }
export function tabByIndex(i) {
  const t = visibleTabs()[i];
  if (!t) return false;
  switchTab(t.id);
  return true;
}
