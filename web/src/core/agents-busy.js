// The "agents-busy" job: the body's data-agents-busy lists (sorted,
// space-separated) the live agents of tabs that printed output in the last
// 4 s. Written only when it changes.
import { powerInterval } from './power.js';
import { publishGlobals } from './globals.js';

export const BUSY_WINDOW_MS = 4000;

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

export function updateAgentsBusy(now = Date.now()) {
  const value = agentsBusyValue(currentTabs(), now);
  const body = document.body;
  if (!body) return value;
  if (body.getAttribute('data-agents-busy') !== value) body.setAttribute('data-agents-busy', value);
  return value;
}

export function startAgentsBusyJob() {
  if (job) return job;
  publishGlobals({ __quenkSetAgentsBusySource: setAgentsBusySource });
  job = powerInterval(function agentsBusy() { updateAgentsBusy(); }, 2000, { name: 'agents-busy', lite: 6000 });
  return job;
}
