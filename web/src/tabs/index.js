// Tabs and sessions: every tab is one terminal session. This module keeps
// the tab list and the active tab (saved in browser storage), applies the
// sidecar's tab messages, and carries out what the user does with tabs
// (create, switch, rename, duplicate, detach, close with confirmation,
// reopen), the last session's restore and detached ("solo") views.
//
// API (also window.__quenkCore.tabs; createTab also as window.createTab):
//   createTab(title, opts)  switchTab(id)  closeTab(id) (asks)  closeTabNow(id)
//   nextTab() prevTab() tabByIndex(i) renameTab(id) duplicateTab(id) detachTab(id)
//   renderTabs() saveTabState() setActiveTabId(id) getTabs() getActiveTabId()
//   tabDisplayLabel(tab) tabProjectLabel(tab) tabActivity tabActivityOnUserInput(id)
//   wantAllOutput() -> release     every session's output while held
//   beforeSwitch: [fn(newId, currentId) -> false cancels]
//   hooks: optional callbacks other features fill (see HOOKS below)
import {
  restoreSnapshot, reattachActiveSession, scheduleBlankCheck, nudgeResize, captureActiveSnapshot,
  getCachedSnapshot, dropCachedSnapshot, hideUntilPainted, revealTerminal, suppressTerminalReports,
  clearOutputBuffers, markTabWaiting, isTabWaiting, markWaitingNoticeShown, forgetTerminalTab, clearInlineMedia,
  fitBurst, sendMainTerminalResize, followOutput, writeToTerminal, terminalHooks, terminal,
} from '../terminal/index.js';
import { STARTING_NOTICE } from '../terminal/default-session.js';
import { hasVisibleContent } from '../terminal/snapshot-cache.js';
import {
  onServerMessage, setSessionHost, getSessionHost, transportSend, reconnectNow, invokeNative, desktopMode, apiFetch,
  getTransport, isTransportConnected, onConnectionOpen,
} from '../transport/index.js';
import { publishGlobals, coreApi } from '../core/globals.js';
import { powerInterval } from '../core/power.js';
import { toast } from '../core/toast.js';
import { setAgentsBusySource } from '../core/agents-busy.js';
import { setInputActions } from '../input/ui/actions.js';
import { runPendingMultiSearch } from '../input/index.js';
import {
  tabDisplayLabel, tabProjectLabel, isProbeTab, isAgentTab, restoreToastText,
} from './labels.js';
import { reconcileTabList, mergeTabRecord, newTabRecord, neighbourTab, pushRecentlyClosed } from './records.js';
import {
  state, tabActivity, visibleTabs, findTab, firstUsableTab, activityOf, noteTabOutput, tabsToFlash,
  loadTabState as loadState, saveTabState as saveState, setActiveTabId,
} from './state.js';
import { createStrip } from './strip.js';
import { openCloseConfirm, confirmAction } from './confirm.js';
import { createPalette } from './palette.js';
import { openTabMenu, installNewTabControls } from './menus.js';
import { installTabsStyle } from './ui.js';

export { tabDisplayLabel, tabProjectLabel, setActiveTabId, tabActivity, state as tabsState };

const win = window;
const storage = win.localStorage;

// Callbacks of other features; each is optional.
//   syncAgentSkin()  agentViewOpen() -> bool  toggleAgentView()  aiDrawerRefresh()
//   gridOpen() -> bool  gridFocusTile(id, {gridFill})  gridRedraw()  gridUnzoom()  gridOnExit(id)
//   tabVendor(tab) -> key   vendorIcon(key) -> URL   dropVendorDetection(id)
//   resetMediaTray()  hideTooltip()  applyTabTheme(id)  janitorRun(ms, reason)
//   openProfileManager(profileId?)  pluginAgents() -> [{title, vendor, command}]
//   pluginTabMenuItems() -> [{icon, title, run(ctx)}]   moduleCommandFor(title) -> command|null
//   arenaActive() -> bool
export const hooks = {};
export const beforeSwitch = [];

let strip = null;
let palette = null;
let started = false;
let resumeChecked = false;
let restoreStarted = false;
let blankInitial = null; // { id } the shell this page opened before the restore
let pendingBlankClose = null; // { id, ids } close it once the restored tabs are listed
const liveTimers = new Map();

const call = (name, ...args) => {
  const fn = hooks[name];
  if (typeof fn !== 'function') return undefined;
  try { return fn(...args); } catch (err) { console.warn(`[tabs] ${name}:`, err); return undefined; }
};
const isConnected = isTransportConnected;
const termSize = () => ({ cols: (terminal && terminal.cols) || 80, rows: (terminal && terminal.rows) || 24 });
const setTransportActive = (id) => { try { const t = getTransport(); if (t) t.setActiveSession(id); } catch { /* no transport */ } };
const focusTerminal = () => { try { if (terminal && !call('agentViewOpen')) terminal.focus(); } catch { /* not open */ } };
const fitAndSendSoon = () => setTimeout(() => { fitBurst(); sendMainTerminalResize({ force: true }); }, 50);
const applyTheme = (id) => {
  if (typeof hooks.applyTabTheme === 'function') return call('applyTabTheme', id);
  try { if (typeof terminalHooks.applyTabTheme === 'function') terminalHooks.applyTabTheme(id); } catch { /* theme is cosmetic */ }
  return undefined;
};

export const getTabs = () => state.tabs;
export const getActiveTabId = () => state.activeTabId;
export function saveTabState() { return saveState(storage); }
export function loadTabState() { loadState(storage); }
export function renderTabs() { if (strip) strip.render(); }
const commit = () => { saveTabState(); renderTabs(); };

// ---------- every session's output ----------

let allOutputHolds = 0;
// Background activity (and grid tiles, scrapers...) need every session's
// output. The sidecar counts "subscribe-all" per connection, so the page
// sends one per connection while anyone holds it, and one release at the end.
export function wantAllOutput() {
  allOutputHolds += 1;
  if (allOutputHolds === 1 && isConnected()) transportSend({ type: 'subscribe-all' });
  let released = false;
  return () => {
    if (released) return;
    released = true;
    allOutputHolds -= 1;
    if (allOutputHolds === 0 && isConnected()) transportSend({ type: 'unsubscribe-all' });
  };
}
export const allOutputHoldCount = () => allOutputHolds;

function resubscribeAllOutput() {
  if (allOutputHolds > 0) transportSend({ type: 'subscribe-all' });
}

// ---------- activity ----------

export function tabActivityOnUserInput(id) {
  const a = activityOf(id);
  a.pending = 0;
  a.typed = true;
  if (a.doneFlashed) {
    a.doneFlashed = false;
    if (strip) strip.markDone(id, false);
  }
}

function onTabOutput(id, masked) {
  if (!id) return;
  const { wasDone } = noteTabOutput(id, masked || '', Date.now());
  if (wasDone && strip) strip.markDone(id, false);
  if (id === state.activeTabId || !strip) return;
  strip.markLive(id, true);
  clearTimeout(liveTimers.get(id));
  liveTimers.set(id, setTimeout(() => { liveTimers.delete(id); if (strip) strip.markLive(id, false); }, 1200));
}

function flashDoneTabs() {
  for (const id of tabsToFlash(state.activeTabId, Date.now())) {
    activityOf(id).doneFlashed = true;
    if (strip) strip.markDone(id, true);
  }
}

// ---------- create ----------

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

// ---------- rename, duplicate, detach ----------

export function commitRename(id, text, oldTitle) {
  const tab = findTab(id);
  const title = String(text || '').trim();
  if (!tab || !title || title === oldTitle) return false;
  if (isConnected()) transportSend({ type: 'rename-tab', sessionId: id, title });
  tab.title = title;
  tab.titleSource = 'user';
  tab.userTitle = true;
  commit();
  return true;
}

export function renameTab(id = state.activeTabId) { if (strip && id) strip.startRename(id); }

export function duplicateTab(id = state.activeTabId) {
  const tab = findTab(id);
  if (!tab) return false;
  return createTab(tab.title || 'Shell', tab.cwd ? { cwd: tab.cwd } : {});
}

export function soloUrl(id, href = win.location.href) {
  const u = new URL(href);
  u.searchParams.set('solo', id);
  return u.toString();
}

export async function detachTab(id = state.activeTabId) {
  const tab = findTab(id);
  if (!tab) return false;
  // The shell's own window when the bridge grants the command (it rejects
  // commands a window may not call); else a popup of this page.
  if (desktopMode) {
    try {
      const pending = invokeNative('detach_tab', { sessionId: id, title: `Quenkdesk — ${tab.title || 'Shell'}` });
      if (!pending || typeof pending.then !== 'function') throw new Error('the desktop bridge has no detach_tab');
      await pending;
      return true;
    } catch (err) {
      console.warn('[tabs] detach_tab failed, opening a popup instead:', err);
    }
  }
  win.open(soloUrl(id), `quenk-solo-${id}`, 'popup,width=1100,height=720');
  return true;
}

// ---------- close ----------

export function closeTab(id = state.activeTabId) {
  const tab = findTab(id);
  if (!tab) return false;
  return openCloseConfirm(tab, { onConfirm: () => closeTabNow(id), onCancel: focusTerminal });
}

export function closeTabNow(id) {
  const tab = findTab(id);
  const entry = { title: (tab && tab.title) || 'Shell', cwd: (tab && tab.cwd) || null, closedAt: Date.now() };
  state.recentlyClosed = pushRecentlyClosed(state.recentlyClosed, entry);
  const others = visibleTabs().filter((t) => t.id !== id);
  if (!others.length) {
    createTab('Shell');
    setTimeout(() => { if (isConnected()) transportSend({ type: 'close-tab', sessionId: id }); }, 100);
    return true;
  }
  if (isConnected()) transportSend({ type: 'close-tab', sessionId: id });
  if (state.activeTabId === id) {
    const list = visibleTabs();
    const i = list.findIndex((t) => t.id === id);
    const next = list[i + 1] || list[i - 1];
    if (next) switchTab(next.id);
  }
  state.tabs = state.tabs.filter((t) => t.id !== id);
  commit();
  return true;
}

export async function closeOtherTabs() {
  const others = visibleTabs().filter((t) => t.id !== state.activeTabId);
  if (!others.length) { toast('only one tab open'); return false; }
  const ok = await confirmAction(`Close ${others.length} other tab(s)? The current tab stays open.`, 'Close tabs');
  if (!ok) return false;
  for (const t of others) transportSend({ type: 'close-tab', sessionId: t.id });
  return true;
}

// ---------- sidecar messages ----------

function dropTab(id) {
  markNotWaiting(id);
  state.tabs = state.tabs.filter((t) => t.id !== id);
  liveTimers.delete(id);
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

// The previous run's tabs, once per page load. A detached view leaves it to
// the main window.
export async function restoreLastSession() {
  const q = new URLSearchParams(win.location.search);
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

function closeBlankIfRestored() {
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

function onTabCreated(msg) {
  const id = msg.sessionId;
  if (!id) return;
  if (msg.hidden || (typeof msg.title === 'string' && msg.title.startsWith('__quenk_probe__'))) {
    state.tabs = state.tabs.filter((t) => t.id !== id);
    commit();
    return;
  }
  const existing = findTab(id);
  if (existing) mergeTabRecord(existing, msg);
  else state.tabs.push(newTabRecord(id, { ...msg, alive: true }));
  const title = msg.title || 'Shell';
  if (!msg.external && state.pendingCommands.length) {
    const command = state.pendingCommands.shift();
    setTimeout(() => transportSend({ type: 'input', sessionId: id, data: `${command}\r` }), 400);
  }
  if (!restoreStarted && !msg.external && title === 'Shell' && !blankInitial) blankInitial = { id };
  if (msg.external && state.activeTabId
    && ((storage.getItem('zq-mcp-autofocus') !== '1' && !msg.focus) || call('agentViewOpen'))) {
    commit();
    toast(`MCP opened tab: ${title}`);
    return;
  }
  if (call('gridOpen')) {
    if (!state.activeTabId || msg.focus) {
      state.activeTabId = id;
      setTransportActive(id);
    }
    commit();
    call('gridRedraw');
    requestAnimationFrame(() => call('gridFocusTile', msg.gridFill ? state.activeTabId : id, { gridFill: !!msg.gridFill }));
    return;
  }
  state.switchSeq += 1;
  reattachActiveSession({ sessionId: id, reattach: false, cancelRestore: true });
  clearOutputBuffers();
  state.activeTabId = id;
  call('resetMediaTray');
  setTransportActive(id);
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
  toast(`New tab: ${title}`);
  focusTerminal();
  const moduleCommand = call('moduleCommandFor', msg.title);
  if (moduleCommand) setTimeout(() => transportSend({ type: 'input', sessionId: id, data: `${moduleCommand}\n` }), 450);
}

function onAttached(msg) {
  const id = msg.sessionId;
  if (!id || (state.activeTabId && state.activeTabId !== id)) return;
  const tab = findTab(id);
  if (isProbeTab(tab) || (typeof msg.title === 'string' && msg.title.startsWith('__quenk_probe__'))) {
    const other = firstUsableTab(id);
    if (other && other.id !== state.activeTabId) switchTab(other.id);
    transportSend({ type: 'close-tab', sessionId: id });
    return;
  }
  if (call('gridOpen')) {
    call('gridRedraw');
    requestAnimationFrame(() => call('gridFocusTile', id, {}));
    return;
  }
  state.activeTabId = id;
  if (!tab) state.tabs.push(newTabRecord(id, { title: msg.title || 'Shell', alive: msg.alive !== false }));
  call('resetMediaTray');
  setTransportActive(id);
  commit();
  followOutput(2600);
  reattachActiveSession({ sessionId: id, reattach: false, cancelRestore: false });
  fitAndSendSoon();
  scheduleBlankCheck(id, 1200);
  setTimeout(() => runPendingMultiSearch(), 350);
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
  call('janitorRun', 65000, 'tab-closed');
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
  if (call('agentViewOpen')) { toast(`Opened: ${tab.title} (in the sidebar)`); return; }
  switchTab(tab.id);
  toast(`MCP focused: ${tab.title}`);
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
  call('gridOnExit', id);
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

function installHandlers() {
  for (const [type, fn] of Object.entries(HANDLERS)) onServerMessage(type, fn);
}

// ---------- start ----------

function installSessionHost() {
  const prev = getSessionHost() || {};
  const keep = {};
  for (const k of ['followOutput', 'fitTerminal', 'resetTerminal', 'terminalSize', 'writeToTerminal', 'terminalBackground', 'holdAgentView']) {
    if (typeof prev[k] === 'function') keep[k] = prev[k];
  }
  setSessionHost({
    ...keep,
    loadTabState,
    getTabs,
    setTabs: (list) => { state.tabs = reconcileTabList(state.tabs, list); },
    getActiveTabId,
    setActiveTabId,
    saveTabState,
    renderTabs,
    switchTab,
  });
}


export function initTabs() {
  if (started) return;
  started = true;
  installTabsStyle();
  const q = new URLSearchParams(win.location.search);
  const solo = q.get('solo');
  if (solo) {
    state.soloId = solo;
    publishGlobals({ __quenkSoloId: solo });
    document.body.classList.add('solo-mode');
  }
  loadTabState();
  installSessionHost();
  installHandlers();
  onConnectionOpen(resubscribeAllOutput);
  wantAllOutput();
  terminalHooks.onTabOutput = onTabOutput;

  const api = {
    createTab, switchTab, closeTab, closeTabNow, nextTab, prevTab, tabByIndex, renameTab, duplicateTab, detachTab,
    renderTabs, saveTabState, setActiveTabId, getTabs, getActiveTabId, tabDisplayLabel, tabProjectLabel,
    tabActivity, tabActivityOnUserInput, wantAllOutput, beforeSwitch, hooks, openTabMenu: (ev, id) => openTabMenu(ev, id, api),
    openJumpPalette: () => palette && palette.open(), closeOtherTabs, commitRename, findTab,
    recentlyClosed: () => state.recentlyClosed, profiles: () => state.profiles, isConnected, call,
    get tabBar() { return document.getElementById('tab-bar'); },
  };
  strip = createStrip(api);
  palette = createPalette(api);
  installNewTabControls(api);
  document.getElementById('btn-tab-search')?.addEventListener('click', () => palette.open());
  document.getElementById('btn-close-all-tabs')?.addEventListener('click', () => { closeOtherTabs(); });
  document.addEventListener('keydown', (e) => {
    if (!(e.metaKey || e.ctrlKey) || e.altKey || e.shiftKey) return;
    if (String(e.key).toLowerCase() !== 'k' && e.code !== 'KeyK') return;
    const a = document.activeElement;
    // In the terminal Mod+K belongs to the terminal's own keys.
    if (a && a.classList && a.classList.contains('xterm-helper-textarea')) return;
    e.preventDefault();
    palette.open();
  });

  setInputActions({
    newTab: () => createTab(),
    closeActiveTab: () => closeTab(state.activeTabId),
    duplicateTab: () => duplicateTab(),
    prevTab, nextTab, tabByIndex,
    switchTab: (id) => switchTab(id),
    clearTabActivity: (id) => tabActivityOnUserInput(id || state.activeTabId),
    ownsSubscribeAll: () => true,
    renameTab: () => renameTab(),
    openJumpPalette: () => palette.open(),
  });
  powerInterval(flashDoneTabs, 1500, { name: 'tab-done-flash', lite: 3000 });
  setAgentsBusySource(() => state.tabs.map((t) => ({ liveAgent: t.liveAgent, lastOutputAt: activityOf(t.id).lastOutputAt })));
  coreApi().tabs = api;
  publishGlobals({ createTab, switchTab, __quenkTabs: api });
  renderTabs();
}
