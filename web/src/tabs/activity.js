// Tab activity: live and done marks on the strip from background output,
// cleared by the user's input.
import { state, activityOf, noteTabOutput, tabsToFlash } from './state.js';
import { ui } from './runtime.js';

const liveTimers = new Map();

export function tabActivityOnUserInput(id) {
  const a = activityOf(id);
  a.pending = 0;
  a.typed = true;
  if (a.doneFlashed) {
    a.doneFlashed = false;
    if (ui.strip) ui.strip.markDone(id, false);
  }
}

export function onTabOutput(id, masked) {
  if (!id) return;
  const { wasDone } = noteTabOutput(id, masked || '', Date.now(), id === state.activeTabId);
  if (wasDone && ui.strip) ui.strip.markDone(id, false);
  if (id === state.activeTabId || !ui.strip) return;
  ui.strip.markLive(id, true);
  clearTimeout(liveTimers.get(id));
  liveTimers.set(id, setTimeout(() => { liveTimers.delete(id); if (ui.strip) ui.strip.markLive(id, false); }, 1200));
}

export function flashDoneTabs() {
  for (const id of tabsToFlash(state.activeTabId, Date.now())) {
    activityOf(id).doneFlashed = true;
    if (ui.strip) ui.strip.markDone(id, true);
  }
}

export function forgetLiveMark(id) {
  liveTimers.delete(id);
}
