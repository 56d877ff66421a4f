// The "agents-busy" job: the body's data-agents-busy lists (sorted,
// space-separated) the live agents of tabs that printed output in the last
// 4 s. Written only when it changes. While the list is empty the job looks
// in seldom: an agent's output wakes it (wakeAgentsBusy), and while the list
// holds a name it looks every 2 s to take it off once the agent is quiet.
import { powerInterval } from './power.js';

export const BUSY_WINDOW_MS = 4000;
export const BUSY_CHECK_MS = 2000;
export const BUSY_CHECK_LITE_MS = 6000;
export const BUSY_REST_MS = 30000;

// tabs: [{ liveAgent, lastOutputAt }]. Returns the attribute value.
export function agentsBusyValue(tabs, now) {
  const names = new Set();
  for (const tab of tabs || []) {
    if (!tab || !tab.liveAgent) continue;
    const at = Number(tab.lastOutputAt);
    if (Number.isFinite(at) && now - at < BUSY_WINDOW_MS) names.add(String(tab.liveAgent));
  }
  return Array.from(names).sort().join(' ');
}

// The tabs module registers how to list tabs with their agent and last
// output time; until then nothing is busy.
let source = null;
export function setAgentsBusySource(fn) {
  source = typeof fn === 'function' ? fn : null;
}

function currentTabs() {
  try { return source ? source() : []; } catch { return []; }
}

let job = null;
let shown = '';
let wokenAt = -Infinity;

export function updateAgentsBusy(now = Date.now()) {
  const value = agentsBusyValue(currentTabs(), now);
  shown = value;
  const body = typeof document === 'undefined' ? null : document.body;
  if (!body) return value;
  if (body.getAttribute('data-agents-busy') !== value) body.setAttribute('data-agents-busy', value);
  return value;
}

// The job's period: short while a name is shown, else the rest period.
export function agentsBusyPeriod(ms) {
  return () => (shown ? ms : BUSY_REST_MS);
}

// A tab printed output: when that changes the list, the job runs now (at
// most once a second; the list is read from the tabs, so this is cheap).
export function wakeAgentsBusy(now = Date.now()) {
  if (!job || now - wokenAt < 1000) return false;
  if (agentsBusyValue(currentTabs(), now) === shown) return false;
  wokenAt = now;
  job.kick();
  return true;
}

// `interval` registers the job (the power scheduler's) and `clock` tells
// the time; a test hands in its own.
export function startAgentsBusyJob(interval = powerInterval, clock = () => Date.now()) {
  if (job) return job;
  job = interval(function agentsBusy() { updateAgentsBusy(clock()); }, agentsBusyPeriod(BUSY_CHECK_MS),
    { name: 'agents-busy', lite: agentsBusyPeriod(BUSY_CHECK_LITE_MS) });
  return job;
}
