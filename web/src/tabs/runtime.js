// What the parts of the tabs feature share: other features' hooks, the
// switch guards, the strip and palette once made, and small helpers over
// the terminal, the transport and the saved tab state.
import {
  terminal, fitBurst, sendMainTerminalResize,
} from '../terminal/index.js';
import { getTransport, isTransportConnected } from '../transport/index.js';
import { state, loadTabState as loadState, saveTabState as saveState } from './state.js';

export const storage = window.localStorage;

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

// The strip and the jump palette, made by initTabs.
export const ui = { strip: null, palette: null };

export const call = (name, ...args) => {
  const fn = hooks[name];
  if (typeof fn !== 'function') return undefined;
  try { return fn(...args); } catch (err) { console.warn(`[tabs] ${name}:`, err); return undefined; }
};
export const isConnected = isTransportConnected;
export const termSize = () => ({ cols: (terminal && terminal.cols) || 80, rows: (terminal && terminal.rows) || 24 });
export const setTransportActive = (id) => { try { const t = getTransport(); if (t) t.setActiveSession(id); } catch { /* no transport */ } };
export const focusTerminal = () => { try { if (terminal && !call('agentViewOpen')) terminal.focus(); } catch { /* not open */ } };
export const fitAndSendSoon = () => setTimeout(() => { fitBurst(); sendMainTerminalResize({ force: true }); }, 50);
// The settings' terminal themes (initTabs).
let themes = null;
export const setThemes = (service) => { themes = service; };
export const applyTheme = (id) => {
  if (typeof hooks.applyTabTheme === 'function') return call('applyTabTheme', id);
  try { if (themes) themes.applyTab(id); } catch { /* theme is cosmetic */ }
  return undefined;
};

export const getTabs = () => state.tabs;
export const getActiveTabId = () => state.activeTabId;
export function saveTabState() { return saveState(storage); }
export function loadTabState() { loadState(storage); }
export function renderTabs() { if (ui.strip) ui.strip.render(); }
export const commit = () => { saveTabState(); renderTabs(); };
