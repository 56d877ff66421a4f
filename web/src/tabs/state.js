// The page's tab list, the active tab, the saved state and per-tab activity.
// One shared object: the tabs modules read and change it; nothing else
// writes it directly (others go through the functions of the tabs modules).
import { parseSavedTabs, parseSavedActive, outputLines } from './records.js';
import { isProbeTab } from './labels.js';

export const TABS_KEY = 'zq-tabs';
export const ACTIVE_KEY = 'zq-active';

export const state = {
  tabs: [],
  activeTabId: null,
  recentlyClosed: [],
  pendingCommands: [],
  // Releases of the typed-text holds of tabs asked for and not yet created,
  // oldest first (the sidecar answers "create-tab" in order).
  pendingInputHolds: [],
  profiles: [],
  switchSeq: 0,
  soloId: null,
};

export const tabActivity = new Map(); // id -> { lastOutputAt, pending, doneFlashed, recentLines, searchBuf }

export const visibleTabs = () => state.tabs.filter((t) => !isProbeTab(t));
export const findTab = (id) => state.tabs.find((t) => t.id === id) || null;
export const firstUsableTab = (exceptId) => visibleTabs().find((t) => t.id !== exceptId) || null;

export function setActiveTabId(id) {
  state.activeTabId = id || null;
}

export function loadTabState(storage) {
  try {
    state.tabs = parseSavedTabs(storage.getItem(TABS_KEY));
    state.activeTabId = parseSavedActive(storage.getItem(ACTIVE_KEY));
  } catch {
    state.tabs = [];
    state.activeTabId = null;
  }
  // A detached view shows its own tab, whatever the main window saved.
  if (state.soloId) {
    if (!findTab(state.soloId)) state.tabs.push({ id: state.soloId, title: 'Shell', alive: true });
    state.activeTabId = state.soloId;
  }
}

// A detached view never writes: the saved tabs are the main window's.
export function saveTabState(storage) {
  if (state.soloId) return false;
  try {
    storage.setItem(TABS_KEY, JSON.stringify(state.tabs));
    storage.setItem(ACTIVE_KEY, String(state.activeTabId));
    return true;
  } catch {
    return false;
  }
}

export function activityOf(id) {
  let a = tabActivity.get(id);
  if (!a) {
    a = { lastOutputAt: 0, pending: 0, doneFlashed: false, recentLines: [], searchBuf: [], typed: false };
    tabActivity.set(id, a);
  }
  return a;
}

export const RECENT_LINES = 5;
export const SEARCH_LINES = 5000;

// Records one chunk of (masked) output of a tab. The output of the tab the
// main terminal shows (`shown`) is recorded by the terminal itself: its lines
// are read from there (terminalLines), and the tab's own record starts again
// from the terminal's buffer when it goes to the background (keepTabLines).
export function noteTabOutput(id, maskedText, now, shown = false) {
  const a = activityOf(id);
  a.lastOutputAt = now;
  a.pending += maskedText.length;
  const wasDone = a.doneFlashed;
  a.doneFlashed = false;
  if (shown) {
    if (a.searchBuf.length) a.searchBuf = [];
    if (a.recentLines.length) a.recentLines = [];
    return { wasDone };
  }
  const lines = outputLines(maskedText);
  if (lines.length) {
    a.recentLines.push(...lines);
    if (a.recentLines.length > RECENT_LINES) a.recentLines.splice(0, a.recentLines.length - RECENT_LINES);
    a.searchBuf.push(...lines);
    if (a.searchBuf.length > SEARCH_LINES) a.searchBuf.splice(0, a.searchBuf.length - SEARCH_LINES);
  }
  return { wasDone };
}

// A tab leaves the main terminal: its record starts from what the terminal
// holds of it (`lines`, oldest first).
export function keepTabLines(id, lines) {
  const a = activityOf(id);
  a.searchBuf = lines.length > SEARCH_LINES ? lines.slice(-SEARCH_LINES) : lines.slice();
  a.recentLines = a.searchBuf.slice(-RECENT_LINES);
}

// Tabs that go "done": not active, output waiting, quiet for over 4 s.
// A tab other than the active one has output not yet marked done.
export function tabsAwaitFlash(activeId) {
  for (const [id, a] of tabActivity) if (id !== activeId && a.pending > 0 && !a.doneFlashed) return true;
  return false;
}

export function tabsToFlash(activeId, now, quietMs = 4000) {
  const out = [];
  for (const [id, a] of tabActivity) {
    if (id === activeId || a.pending <= 0 || a.doneFlashed) continue;
    if (now - a.lastOutputAt > quietMs) out.push(id);
  }
  return out;
}
