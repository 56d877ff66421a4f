// Tabs and sessions: every tab is one terminal session. This module keeps
// the tab list and the active tab (saved in browser storage), applies the
// sidecar's tab messages, and carries out what the user does with tabs
// (create, switch, rename, duplicate, detach, close with confirmation,
// reopen), the last session's restore and detached ("solo") views.
//
// API (window.__quenkTabs; createTab also as window.createTab; the core
// API's tabs member is the scripting module's narrower view of it):
//   createTab(title, opts)  switchTab(id)  closeTab(id) (asks)  closeTabNow(id)
//   nextTab() prevTab() tabByIndex(i) renameTab(id) duplicateTab(id) detachTab(id)
//   renderTabs() saveTabState() setActiveTabId(id) getTabs() getActiveTabId()
//   tabDisplayLabel(tab) tabProjectLabel(tab) tabActivity tabActivityOnUserInput(id)
//   wantAllOutput() -> release     every session's output while held
//   beforeSwitch: [fn(newId, currentId) -> false cancels]
//
// initTabs(deps) takes the services of the features beside it (each
// required: a missing one throws at start):
//   terminalEvents  the terminal emitter ("tab-output" feeds the tabs' activity)
//   themes          the settings' terminal themes: applyTab(tabId)
//   grid            isOpen(), focusTile(id, {gridFill}), redraw(), unzoom(),
//                   vendorOf(tab) -> key, vendorIcon(key) -> URL, dropDetection(id)
//   agentView       sync(), isOpen() -> bool, toggle()
//   profiles        open(profileId?)   the profile manager
//   moduleCommands  commandFor(title) -> command|null   (a Forge module's tab)
//   input           hold(name, ms) -> release(tabId), runPendingSearch()   (the input path)
//
// The parts: runtime.js (the services and shared helpers), output-holds.js,
// activity.js, navigation.js (create, switch), actions.js (rename,
// duplicate, detach, close), restore.js (the last session), messages.js
// (the sidecar's tab messages); this module starts them.
import { terminalLines } from '../terminal/index.js';
import { onConnectionOpen } from '../transport/index.js';
import { publishGlobals, coreApi } from '../core/globals.js';
import { powerInterval } from '../core/power.js';
import { requireServices } from '../core/services.js';
import { setAgentsBusySource } from '../core/agents-busy.js';
import { setInputActions } from '../core/ui/actions.js';
import { tabDisplayLabel, tabProjectLabel } from './labels.js';
import { reconcileTabList } from './records.js';
import {
  state, tabActivity, findTab, activityOf, setActiveTabId, SEARCH_LINES,
} from './state.js';
import { createStrip } from './strip.js';
import { createPalette } from './palette.js';
import { openTabMenu, installNewTabControls } from './menus.js';
import { installTabsStyle } from './ui.js';
import {
  beforeSwitch, ui, setServices, isConnected, getTabs, getActiveTabId, saveTabState, loadTabState, renderTabs,
} from './runtime.js';
import { wantAllOutput, allOutputHoldCount, resubscribeAllOutput } from './output-holds.js';
import {
  tabActivityOnUserInput, onTabOutput, flashDoneTabs, setFlashJob, flashPeriod,
} from './activity.js';
import { createTab, switchTab, nextTab, prevTab, tabByIndex } from './navigation.js';
import {
  commitRename, renameTab, duplicateTab, soloUrl, detachTab, closeTab, closeTabNow, closeOtherTabs,
} from './actions.js';
import { restoreLastSession } from './restore.js';
import { installHandlers } from './messages.js';
import { installQuitGuard } from './quit.js';

export { tabDisplayLabel, tabProjectLabel, setActiveTabId, tabActivity };
export {
  beforeSwitch, getTabs, getActiveTabId, saveTabState, loadTabState, renderTabs, wantAllOutput, allOutputHoldCount,
  tabActivityOnUserInput, createTab, switchTab, nextTab, prevTab, tabByIndex, commitRename, renameTab, duplicateTab,
  soloUrl, detachTab, closeTab, closeTabNow, closeOtherTabs, restoreLastSession,
};

let started = false;

// What the tabs give the session host (its "tabs" provider; see
// transport/host.js).
export const tabsSessionProvider = Object.freeze({
  loadTabState,
  getTabs,
  setTabs: (list) => { state.tabs = reconcileTabList(state.tabs, list); },
  getActiveTabId,
  setActiveTabId,
  saveTabState,
  renderTabs,
  switchTab,
});

export const TABS_SERVICES = Object.freeze(['terminalEvents', 'themes', 'grid', 'agentView', 'profiles', 'moduleCommands', 'input']);

export function initTabs(deps) {
  if (started) return;
  const { terminalEvents } = requireServices('tabs', deps, TABS_SERVICES);
  started = true;
  setServices(deps);
  installTabsStyle();
  const q = new URLSearchParams(window.location.search);
  const solo = q.get('solo');
  if (solo) {
    state.soloId = solo;
    publishGlobals({ __quenkSoloId: solo });
    document.body.classList.add('solo-mode');
  }
  loadTabState();
  installHandlers();
  installQuitGuard();
  onConnectionOpen(resubscribeAllOutput);
  wantAllOutput();
  terminalEvents.on('tab-output', onTabOutput);

  const api = {
    createTab, switchTab, closeTab, closeTabNow, nextTab, prevTab, tabByIndex, renameTab, duplicateTab, detachTab,
    renderTabs, saveTabState, setActiveTabId, getTabs, getActiveTabId, tabDisplayLabel, tabProjectLabel,
    tabActivity, tabActivityOnUserInput, wantAllOutput, beforeSwitch, openTabMenu: (ev, id) => openTabMenu(ev, id, api),
    openJumpPalette: () => ui.palette && ui.palette.open(), closeOtherTabs, commitRename, findTab,
    recentlyClosed: () => state.recentlyClosed, profiles: () => state.profiles, isConnected,
    get tabBar() { return document.getElementById('tab-bar'); },
  };
  ui.strip = createStrip(api);
  ui.palette = createPalette(api);
  installNewTabControls(api);
  document.getElementById('btn-tab-search')?.addEventListener('click', () => ui.palette.open());
  document.getElementById('btn-close-all-tabs')?.addEventListener('click', () => { closeOtherTabs(); });
  document.addEventListener('keydown', (e) => {
    if (!(e.metaKey || e.ctrlKey) || e.altKey || e.shiftKey) return;
    if (String(e.key).toLowerCase() !== 'k' && e.code !== 'KeyK') return;
    const a = document.activeElement;
    // In the terminal Mod+K belongs to the terminal's own keys.
    if (a && a.classList && a.classList.contains('xterm-helper-textarea')) return;
    e.preventDefault();
    ui.palette.open();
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
    openJumpPalette: () => ui.palette.open(),
    // The all-tabs search reads each tab's own record of (masked) output
    // (the active tab's is the terminal's own buffer).
    tabSearchLines: (tab) => {
      if (!tab) return [];
      if (tab.id === state.activeTabId) return terminalLines(SEARCH_LINES);
      return tabActivity.has(tab.id) ? tabActivity.get(tab.id).searchBuf : [];
    },
  });
  setFlashJob(powerInterval(flashDoneTabs, flashPeriod(1500), { name: 'tab-done-flash', lite: flashPeriod(3000) }));
  setAgentsBusySource(() => state.tabs.map((t) => ({ liveAgent: t.liveAgent, lastOutputAt: activityOf(t.id).lastOutputAt })));
  coreApi().tabs = api;
  publishGlobals({ createTab, switchTab, __quenkTabs: api });
  renderTabs();
}
