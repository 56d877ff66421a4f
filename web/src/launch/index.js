// Agent launching: the "Ready grid" (one tab per installed CLI), starting
// an agent in an existing tab, launching an agent with a prompt in a new
// tab (what teams and the arena build on) and pruning duplicate agent tabs.
// Started by the boot step "app" (startLaunching).
//
//   __quenkCore.launch = { launchCommand, launchAgent(opts), startAgentInTab(tab, prompt?),
//     deliverPrompt(id, prompt, vendor), readyGrid(), closeDuplicateAgentTabs(),
//     waitForTabCreated(title, ms), typeAtShellPrompt(id, command, ms), pasted, times }
import { transportSend } from '../transport/index.js';
import { coreApi } from '../core/globals.js';
import { toast } from '../core/toast.js';
import { getTabs } from '../tabs/index.js';
import { gridHooks, setSwarmActive, setLayout, rebuildSwarmGrid, vendorOfTab, isAgent } from '../grid/grid.js';
import { swarmState } from '../grid/state.js';
import { isProbe } from '../grid/vendors.js';
import { apiFetchResponse } from '../grid/fetch.js';
import {
  launchCommand, launchVendor, readyGridTitle, readyGridCandidates, modelOfTab, identityOf, agentRunning,
  duplicatesToClose,
} from './rules.js';
import {
  waitForTabCreated, typeAtShellPrompt, deliverPrompt, deliverByMarkers, pasted, TIMES,
} from './deliver.js';

const topCwd = () => (typeof window.__quenkTopCwd === 'string' && window.__quenkTopCwd ? window.__quenkTopCwd : undefined);
const labelOf = (vendor) => (launchVendor(vendor) || { label: vendor }).label;
const firstModel = (vendor) => { const v = launchVendor(vendor); return v && v.models.length ? v.models[0] : ''; };

// Opens a tab for a vendor's CLI, types its command line and, with a
// prompt, delivers it. Resolves with { sessionId, delivered, taken, state, reason }.
export async function launchAgent({ vendor, model, effort, prompt, title, cwd, focus = false, gridFill = true } = {}) {
  const command = launchCommand({ vendor, model, effort });
  if (!command) throw new Error(`no command for ${vendor}`);
  const name = title || readyGridTitle(labelOf(vendor), model);
  const waiting = waitForTabCreated(name, 15000);
  const msg = {
    type: 'create-tab', cols: 120, rows: 32, title: name, agentTitle: name, focus, gridFill, vendor, model: model || null,
  };
  const dir = cwd || topCwd();
  if (dir) msg.cwd = dir;
  transportSend(msg);
  const sessionId = await waiting;
  await typeAtShellPrompt(sessionId, command, 7000);
  if (!prompt) return { sessionId, delivered: false, state: 'started' };
  const r = await deliverPrompt(sessionId, prompt, vendor);
  return { sessionId, ...r };
}

// Starts the tab's own agent in it (its vendor and model), then the prompt.
export async function startAgentInTab(tab, prompt) {
  const vendor = vendorOfTab(tab);
  if (!tab || vendor === 'shell') return { delivered: false, state: 'shell' };
  const command = launchCommand({ vendor, model: modelOfTab(tab) });
  if (!command) return { delivered: false, state: 'no-command' };
  toast(`Starting ${labelOf(vendor)} in this tab`);
  await typeAtShellPrompt(tab.id, command, 5000);
  if (!prompt) return { delivered: false, state: 'started' };
  return deliverByMarkers(tab.id, prompt, vendor);
}

// Closes duplicate agent tabs (same vendor and model); a running duplicate
// is reported, never killed. Returns the number closed.
export function closeDuplicateAgentTabs() {
  const tabs = getTabs().filter((t) => t.alive !== false && !t.hidden && !isProbe(t) && isAgent(t));
  const { close, kept } = duplicatesToClose(tabs, {
    identity: (t) => identityOf(vendorOfTab(t), modelOfTab(t)),
    running: (t) => agentRunning(swarmState.rawBuffers.get(t.id) || '', vendorOfTab(t)),
  });
  for (const t of close) transportSend({ type: 'close-tab', sessionId: t.id });
  if (kept.length) toast(`${kept.length} duplicate agent tab(s) still running — left open`);
  return close.length;
}

let readyRunning = false;

export async function readyGrid() {
  if (readyRunning) return;
  if (gridHooks.gateClosed()) { toast('The agent grid is switched off (Settings → Plugins)'); return; }
  readyRunning = true;
  const btn = document.getElementById('btn-swarm-ready-grid');
  if (btn) { btn.disabled = true; btn.classList.add('active'); }
  try {
    const { body: status } = await apiFetchResponse('/api/cli-status').catch(() => ({ body: null }));
    setLayout('auto');
    if (!swarmState.active) setSwarmActive(true); else rebuildSwarmGrid();
    // A tab opened for a vendor counts before its CLI is up (or when the
    // CLI's process name does not name the vendor).
    const hasTab = (k) => getTabs().some((t) => t.alive !== false && !isProbe(t) && (vendorOfTab(t) === k || t.vendor === k));
    const todo = readyGridCandidates(status && typeof status === 'object' ? status : null, hasTab);
    if (!todo.length) { toast('Ready grid: all installed agent CLIs already have tabs'); return; }
    toast(`Ready grid: launching ${todo.map(labelOf).join(', ')}`);
    let launched = 0;
    for (const vendor of todo) {
      try {
        const model = vendor === 'gemini' ? '' : firstModel(vendor);
        await launchAgent({ vendor, model, effort: vendor === 'codex' ? 'high' : undefined });
        launched += 1;
      } catch (err) {
        console.warn('[ready-grid] spawn failed', vendor, err);
      }
    }
    rebuildSwarmGrid();
    toast(launched ? `Ready grid: launched ${launched} agent tab(s)` : 'Ready grid: no new agent tabs launched');
  } finally {
    readyRunning = false;
    if (btn) { btn.disabled = false; btn.classList.remove('active'); }
  }
}

export function initLaunching() {
  gridHooks.readyGrid = readyGrid;
  coreApi().launch = {
    launchCommand, launchAgent, startAgentInTab, deliverPrompt, readyGrid, closeDuplicateAgentTabs,
    waitForTabCreated, typeAtShellPrompt, pasted, times: TIMES,
  };
}
