// Creating and switching tabs.
import {
  restoreSnapshot, reattachActiveSession, scheduleBlankCheck, nudgeResize, captureActiveSnapshot,
  getCachedSnapshot, hideUntilPainted, revealTerminal, clearOutputBuffers, clearInlineMedia,
  followOutput, writeToTerminal, terminalLines,
} from '../terminal/index.js';
import { hasVisibleContent } from '../terminal/snapshot-cache.js';
import { transportSend, reconnectNow } from '../transport/index.js';
import { toast } from '../core/toast.js';
import { isProbeTab } from './labels.js';
import { neighbourTab } from './records.js';
import {
  state, visibleTabs, findTab, firstUsableTab, keepTabLines, SEARCH_LINES,
} from './state.js';
import {
  beforeSwitch, call, isConnected, termSize, setTransportActive, focusTerminal, applyTheme, commit,
} from './runtime.js';
import { tabActivityOnUserInput } from './activity.js';

export function createTab(title, opts = {}) {
  const o = opts || {};
  if (!isConnected()) {
    toast('Not connected — reconnecting...');
    reconnectNow();
    return false;
  }
  const msg = { type: 'create-tab', ...termSize(), title: title || 'Shell' };
  for (const k of ['cwd', 'vendor', 'model', 'agentTitle']) if (o[k] !== undefined && o[k] !== null) msg[k] = o[k];
  if (o.focus === true || o.focus === false) msg.focus = o.focus;
  if (o.gridFill) msg.gridFill = true;
  if (o.profileId) msg.profileId = o.profileId;
  if (o.command) state.pendingCommands.push(String(o.command));
  return transportSend(msg);
}

// ---------- switch ----------

export async function switchTab(id) {
  if (!id) return false;
  const current = state.activeTabId;
  for (const hook of [...beforeSwitch]) {
    try { if (hook(id, current) === false) return false; } catch { /* a failing hook never blocks */ }
  }
  if (id !== current) {
    clearInlineMedia();
    call('hideTooltip');
  }
  if (call('gridOpen')) { call('gridFocusTile', id, {}); return true; }
  if (id === current) {
    followOutput(2400);
    reattachActiveSession({ sessionId: id, reattach: true });
    nudgeResize(id);
    scheduleBlankCheck(id, 1000);
    focusTerminal();
    return true;
  }
  call('gridUnzoom');
  state.switchSeq += 1;
  const seq = state.switchSeq;
  let target = findTab(id);
  if (!target || isProbeTab(target)) {
    target = firstUsableTab(id);
    if (!target) return false;
  }
  const tid = target.id;
  await captureActiveSnapshot();
  if (seq !== state.switchSeq) return false;
  if (current && current !== tid) keepTabLines(current, terminalLines(SEARCH_LINES));
  clearOutputBuffers();
  state.activeTabId = tid;
  call('resetMediaTray');
  setTransportActive(tid);
  tabActivityOnUserInput(tid);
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
  call('aiDrawerRefresh');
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
