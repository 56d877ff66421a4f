// Tab activity: live and done marks on the strip from background output,
// cleared by the user's input.
import { state, activityOf, noteTabOutput, tabsToFlash, tabsAwaitFlash } from './state.js';
import { ui } from './runtime.js';
import { wakeAgentsBusy } from '../core/agents-busy.js';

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

// The done-flash job: it runs often only while a background tab has output
// that may end; at rest it looks in seldom. Set by the tabs feature.
const flashJob = { job: null, kickedAt: 0 };
export function setFlashJob(job) { flashJob.job = job; }
export const FLASH_REST_MS = 30000;
export function flashPeriod(ms) { return () => (tabsAwaitFlash(state.activeTabId) ? ms : FLASH_REST_MS); }

// Output, or a switch that leaves a tab with output behind: the job takes
// its short period again (at most one kick a second; each run is cheap).
export function wakeFlashJob(now = Date.now()) {
  if (!flashJob.job || now - flashJob.kickedAt < 1000 || !tabsAwaitFlash(state.activeTabId)) return false;
  flashJob.kickedAt = now;
  flashJob.job.kick();
  return true;
}

export function onTabOutput(id, masked) {
  if (!id) return;
  const { wasDone } = noteTabOutput(id, masked || '', Date.now(), id === state.activeTabId);
  wakeFlashJob();
  wakeAgentsBusy();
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
