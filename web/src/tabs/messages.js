// The sidecar's tab messages: the tab list, new, attached, gone, closed,
// focused tabs, cloud identities, exits and the workspace profiles.
import {
  reattachActiveSession, scheduleBlankCheck, dropCachedSnapshot, hideUntilPainted, revealTerminal,
  suppressTerminalReports, clearOutputBuffers, markTabWaiting, isTabWaiting, markWaitingNoticeShown,
  forgetTerminalTab, followOutput, writeToTerminal,
} from '../terminal/index.js';
import { STARTING_NOTICE } from '../terminal/default-session.js';
import { onServerMessage, transportSend } from '../transport/index.js';
import { publishGlobals } from '../core/globals.js';
import { toast } from '../core/toast.js';
import { translateOr as tr } from '../core/i18n.js';
import { isProbeTitle } from '../core/vendors.js';
import { isProbeTab, isAgentTab } from './labels.js';
import { reconcileTabList, mergeTabRecord, newTabRecord } from './records.js';
import { state, tabActivity, visibleTabs, findTab, firstUsableTab } from './state.js';
import {
  storage, peers, isConnected, termSize, setTransportActive, focusTerminal, fitAndSendSoon, applyTheme, commit,
} from './runtime.js';
import { forgetLiveMark } from './activity.js';
import { createTab, switchTab } from './navigation.js';
import { restoreLastSession, closeBlankIfRestored, noteInitialShell } from './restore.js';

let resumeChecked = false;

function dropTab(id) {
  markNotWaiting(id);
  state.tabs = state.tabs.filter((t) => t.id !== id);
  forgetLiveMark(id);
}

function markNotWaiting(id) {
  try { forgetTerminalTab(id); } catch { /* terminal not ready */ }
}

function onTabList(msg) {
  if (!Array.isArray(msg.tabs)) return;
  state.tabs = reconcileTabList(state.tabs, msg.tabs);
  const active = state.activeTabId ? findTab(state.activeTabId) : null;
  if (state.activeTabId && active && isProbeTab(active)) {
    const other = firstUsableTab(state.activeTabId);
    if (other) switchTab(other.id); else state.activeTabId = null;
  } else if (state.activeTabId && !active && visibleTabs().length) {
    switchTab(visibleTabs()[0].id);
  }
  if (state.soloId && findTab(state.soloId) && state.activeTabId !== state.soloId) switchTab(state.soloId);
  commit();
  closeBlankIfRestored();
  if (!resumeChecked) {
    resumeChecked = true;
    publishGlobals({ __quenkTabResumeChecked: true });
    setTimeout(() => { restoreLastSession().catch(() => {}); }, 800);
  }
}

function onTabCreated(msg) {
  const id = msg.sessionId;
  if (!id) return;
  if (msg.hidden || isProbeTitle(msg.title)) {
    state.tabs = state.tabs.filter((t) => t.id !== id);
    commit();
    return;
  }
  const existing = findTab(id);
  if (existing) mergeTabRecord(existing, msg);
  else state.tabs.push(newTabRecord(id, { ...msg, alive: true }));
  const title = msg.title || 'Shell';
  // The hold of the tab this answers (typed text waiting for it).
  const release = !msg.external && state.pendingInputHolds.length ? state.pendingInputHolds.shift() : null;
  if (!msg.external && state.pendingCommands.length) {
    const command = state.pendingCommands.shift();
    setTimeout(() => transportSend({ type: 'input', sessionId: id, data: `${command}\r` }), 400);
  }
  if (!msg.external && title === 'Shell') noteInitialShell(id);
  if (msg.external && state.activeTabId
    && ((storage.getItem('zq-mcp-autofocus') !== '1' && !msg.focus) || peers.agentViewOpen())) {
    commit();
    toast(tr('tabs.mcp_opened', 'MCP opened tab: {title}', { title }));
    return;
  }
  if (peers.gridOpen()) {
    if (!state.activeTabId || msg.focus) {
      state.activeTabId = id;
      setTransportActive(id);
    }
    if (release) release(state.activeTabId === id ? id : undefined);
    commit();
    peers.gridRedraw();
    requestAnimationFrame(() => peers.gridFocusTile(msg.gridFill ? state.activeTabId : id, { gridFill: !!msg.gridFill }));
    return;
  }
  state.switchSeq += 1;
  reattachActiveSession({ sessionId: id, reattach: false, cancelRestore: true });
  clearOutputBuffers();
  state.activeTabId = id;
  setTransportActive(id);
  if (release) release(id);
  const token = hideUntilPainted(2200);
  writeToTerminal('\x1bc');
  suppressTerminalReports(4000);
  applyTheme(id);
  followOutput(2200);
  revealTerminal(token, { ms: 1600 });
  if (!msg.external) {
    markTabWaiting(id);
    setTimeout(() => {
      if (isTabWaiting(id) && state.activeTabId === id) {
        markWaitingNoticeShown(id);
        writeToTerminal(`\r\n${STARTING_NOTICE}\r\n`);
      }
    }, 900);
  }
  scheduleBlankCheck(id, 1800);
  commit();
  fitAndSendSoon();
  toast(tr('tabs.new_tab_toast', 'New tab: {title}', { title }));
  focusTerminal();
  const moduleCommand = peers.moduleCommandFor(msg.title);
  if (moduleCommand) setTimeout(() => transportSend({ type: 'input', sessionId: id, data: `${moduleCommand}\n` }), 450);
}

function onAttached(msg) {
  const id = msg.sessionId;
  if (!id || (state.activeTabId && state.activeTabId !== id)) return;
  const tab = findTab(id);
  if (isProbeTab(tab) || isProbeTitle(msg.title)) {
    const other = firstUsableTab(id);
    if (other && other.id !== state.activeTabId) switchTab(other.id);
    transportSend({ type: 'close-tab', sessionId: id });
    return;
  }
  if (peers.gridOpen()) {
    peers.gridRedraw();
    requestAnimationFrame(() => peers.gridFocusTile(id, {}));
    return;
  }
  state.activeTabId = id;
  if (!tab) state.tabs.push(newTabRecord(id, { title: msg.title || 'Shell', alive: msg.alive !== false }));
  setTransportActive(id);
  commit();
  followOutput(2600);
  reattachActiveSession({ sessionId: id, reattach: false, cancelRestore: false });
  fitAndSendSoon();
  scheduleBlankCheck(id, 1200);
  setTimeout(() => peers.runPendingSearch(), 350);
}

function onSessionGone(msg) {
  const id = msg.sessionId;
  if (!id) return;
  const known = !!findTab(id) || state.activeTabId === id;
  if (!known) return;
  dropTab(id);
  if (state.activeTabId === id) state.activeTabId = null;
  commit();
  const first = visibleTabs()[0];
  if (!state.tabs.length) transportSend({ type: 'create-tab', ...termSize(), title: 'Shell' });
  else if (first) switchTab(first.id);
  else transportSend({ type: 'create-tab', ...termSize(), title: 'Shell' });
}

function onTabClosed(msg) {
  const id = msg.sessionId;
  if (!id) return;
  const wasActive = state.activeTabId === id;
  dropTab(id);
  tabActivity.delete(id);
  if (wasActive) {
    state.activeTabId = null;
    const other = firstUsableTab(id);
    if (other) switchTab(other.id);
  }
  commit();
}

function onTabFocus(msg) {
  const tab = findTab(msg.sessionId);
  if (!tab || isProbeTab(tab) || tab.id === state.activeTabId) return;
  if (peers.agentViewOpen()) { toast(tr('tabs.opened_in_sidebar', 'Opened: {title} (in the sidebar)', { title: tab.title })); return; }
  switchTab(tab.id);
  toast(tr('tabs.mcp_focused', 'MCP focused: {title}', { title: tab.title }));
}

function onTabIdentity(msg) {
  const tab = findTab(msg.sessionId);
  if (!tab) return;
  mergeTabRecord(tab, { cloudIdentity: msg.identity });
  commit();
}

function onExit(msg) {
  const id = msg.sessionId;
  const tab = findTab(id);
  if (tab) tab.alive = false;
  if (tab && isAgentTab(tab)) {
    const wasActive = state.activeTabId === id;
    state.tabs = state.tabs.filter((t) => t.id !== id);
    try { dropCachedSnapshot(id); } catch { /* no cache */ }
    if (wasActive) {
      state.activeTabId = null;
      writeToTerminal('\x1bc');
      followOutput(2600);
      const opts = { focus: true };
      if (tab.cwd) opts.cwd = tab.cwd;
      if (tab.profile && tab.profile.id) opts.profileId = tab.profile.id;
      createTab('Shell', opts);
    }
    if (isConnected()) transportSend({ type: 'close-tab', sessionId: id });
  } else if (id && id === state.activeTabId) {
    writeToTerminal('\r\n[Process exited]\r\n');
  }
  commit();
}

const PROFILE_FIELDS = ['id', 'name', 'color', 'emoji', 'icon', 'iconKind', 'iconValue', 'prodGuard'];
function onProfileList(msg) {
  state.profiles = Array.isArray(msg.profiles) ? msg.profiles.filter((p) => p && p.id) : [];
  const byId = new Map(state.profiles.map((p) => [p.id, p]));
  let changed = false;
  for (const tab of state.tabs) {
    const p = tab.profile && byId.get(tab.profile.id);
    if (!p) continue;
    const snap = {};
    for (const k of PROFILE_FIELDS) snap[k] = p[k] === undefined ? null : p[k];
    snap.iconKind = p.iconKind || null;
    snap.iconValue = p.iconValue || null;
    snap.prodGuard = !!p.prodGuard;
    if (JSON.stringify(snap) !== JSON.stringify(tab.profile)) { tab.profile = snap; changed = true; }
  }
  if (changed) commit();
}

const HANDLERS = {
  'tab-list': onTabList,
  'tab-created': onTabCreated,
  attached: onAttached,
  'attach-failed': onSessionGone,
  'session-gone': onSessionGone,
  'tab-closed': onTabClosed,
  'tab-focus': onTabFocus,
  'tab-identity': onTabIdentity,
  exit: onExit,
  'profile-list': onProfileList,
};

export function installHandlers() {
  for (const [type, fn] of Object.entries(HANDLERS)) onServerMessage(type, fn);
}
