// What the parts of the tabs feature share: the services of other features, the
// switch guards, the strip and palette once made, and small helpers over
// the terminal, the transport and the saved tab state.
import {
  terminal, fitBurst, sendMainTerminalResize,
} from '../terminal/index.js';
import { getTransport, isTransportConnected } from '../transport/index.js';
import { state, loadTabState as loadState, saveTabState as saveState } from './state.js';

export const storage = window.localStorage;

// The services initTabs was started with (see index.js): what the tabs ask
// of the features beside them, each a call that never stops the tabs' own
// work when it fails (it is reported).
let services = null;
export const setServices = (deps) => { services = deps; };
function ask(what, fn) {
  if (!services) return undefined;
  try { return fn(services); } catch (err) { console.warn(`[tabs] ${what}:`, err); return undefined; }
}
export const peers = Object.freeze({
  gridOpen: () => Boolean(ask('grid isOpen', (s) => s.grid.isOpen())),
  gridFocusTile: (id, opts) => ask('grid focusTile', (s) => s.grid.focusTile(id, opts)),
  gridRedraw: () => ask('grid redraw', (s) => s.grid.redraw()),
  gridUnzoom: () => ask('grid unzoom', (s) => s.grid.unzoom()),
  tabVendor: (tab) => ask('grid vendorOf', (s) => s.grid.vendorOf(tab)),
  vendorIcon: (key) => ask('grid vendorIcon', (s) => s.grid.vendorIcon(key)),
  dropVendorDetection: (id) => ask('grid dropDetection', (s) => s.grid.dropDetection(id)),
  syncAgentView: () => ask('agentView sync', (s) => s.agentView.sync()),
  agentViewOpen: () => Boolean(ask('agentView isOpen', (s) => s.agentView.isOpen())),
  toggleAgentView: () => ask('agentView toggle', (s) => s.agentView.toggle()),
  openProfileManager: (profileId) => ask('profiles open', (s) => s.profiles.open(profileId)),
  moduleCommandFor: (title) => ask('moduleCommands commandFor', (s) => s.moduleCommands.commandFor(title)),
  // Typed text waits for the session it belongs to; release(tabId) lets it go.
  holdInput: (name, ms) => ask('input hold', (s) => s.input.hold(name, ms)) || (() => false),
  runPendingSearch: () => ask('input runPendingSearch', (s) => s.input.runPendingSearch()),
});
export const beforeSwitch = [];

// The strip and the jump palette, made by initTabs.
export const ui = { strip: null, palette: null };

export const isConnected = isTransportConnected;
export const termSize = () => ({ cols: (terminal && terminal.cols) || 80, rows: (terminal && terminal.rows) || 24 });
export const setTransportActive = (id) => { try { const t = getTransport(); if (t) t.setActiveSession(id); } catch { /* no transport */ } };
export const focusTerminal = () => { try { if (terminal && !peers.agentViewOpen()) terminal.focus(); } catch { /* not open */ } };
export const fitAndSendSoon = () => setTimeout(() => { fitBurst(); sendMainTerminalResize({ force: true }); }, 50);
export const applyTheme = (id) => {
  try { if (services) services.themes.applyTab(id); } catch { /* theme is cosmetic */ }
  return undefined;
};

export const getTabs = () => state.tabs;
export const getActiveTabId = () => state.activeTabId;
export function saveTabState() { return saveState(storage); }
export function loadTabState() { loadState(storage); }
export function renderTabs() { if (ui.strip) ui.strip.render(); }
export const commit = () => { saveTabState(); renderTabs(); };
