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
import { requireServices } from '../core/services.js';
import { toast } from '../core/toast.js';
import { translateOr as tr } from '../core/i18n.js';
import { isProbe } from '../core/agent-tabs.js';
import { vendorEntry } from '../core/vendors.js';
import { apiFetchResponse } from '../transport/api-response.js';
import {
  launchCommand, launchVendor, readyGridTitle, readyGridCandidates, readyGridModel, modelOfTab, identityOf, agentRunning,
  duplicatesToClose,
} from '../core/launch-rules.js';
import {
  waitForTabCreated, typeAtShellPrompt, deliverPrompt, deliverByMarkers, pasted, TIMES,
} from './deliver.js';
import { swarm, tabService, useServices } from './services.js';

const vendorOfTab = (tab) => swarm().vendorOf(tab);
const getTabs = () => tabService().getTabs();
const topCwd = () => (typeof window.__quenkTopCwd === 'string' && window.__quenkTopCwd ? window.__quenkTopCwd : undefined);
const labelOf = (vendor) => (launchVendor(vendor) || { label: vendor }).label;
const staticModels = (vendor) => { const v = launchVendor(vendor); return v ? [...v.models] : []; };
// The effort the Ready grid passes with a model it chose (the registry's
// "gridEffort"), or none.
const gridEffort = (vendor) => {
  const v = vendorEntry(vendor);
  return (v && v.launch && v.launch.gridEffort) || undefined;
};

// Opens a tab for a vendor's CLI, types its command line and, with a
// prompt, delivers it. Resolves with { sessionId, delivered, taken, state, reason }.
// `onSession` hears the tab's session id as soon as the tab exists.
export async function launchAgent({
  vendor, model, effort, prompt, title, cwd, focus = false, gridFill = true, skipPermissions = true, tabModel, waitMs = 15000, onSession,
} = {}) {
  const command = launchCommand({ vendor, model, effort, skipPermissions });
  if (!command) throw new Error(`no command for ${vendor}`);
  const name = title || readyGridTitle(labelOf(vendor), model);
  const waiting = waitForTabCreated(name, waitMs);
  const msg = {
    type: 'create-tab', cols: 120, rows: 32, title: name, agentTitle: name, focus, gridFill, vendor, model: tabModel || model || null,
  };
  const dir = cwd || topCwd();
  if (dir) msg.cwd = dir;
  transportSend(msg);
  const sessionId = await waiting;
  if (onSession) onSession(sessionId);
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
  toast(tr('launch.starting_in_tab', 'Starting {agent} in this tab', { agent: labelOf(vendor) }));
  await typeAtShellPrompt(tab.id, command, 5000);
  if (!prompt) return { delivered: false, state: 'started' };
  return deliverByMarkers(tab.id, prompt, vendor);
}

// Closes duplicate agent tabs (same vendor and model); a running duplicate
// is reported, never killed. Returns the number closed.
export function closeDuplicateAgentTabs() {
  const tabs = getTabs().filter((t) => t.alive !== false && !t.hidden && !isProbe(t) && swarm().isAgent(t));
  const { close, kept } = duplicatesToClose(tabs, {
    identity: (t) => identityOf(vendorOfTab(t), modelOfTab(t)),
    running: (t) => agentRunning(swarm().rawOf(t.id), vendorOfTab(t)),
  });
  for (const t of close) transportSend({ type: 'close-tab', sessionId: t.id });
  if (kept.length) toast(tr('launch.duplicates_kept', '{n} duplicate agent tab(s) still running — left open', { n: kept.length }));
  return close.length;
}

// What the grid's Nodes view asks of the launching: an agent tab's identity
// (vendor and model), whether its agent runs, and starting it.
export const nodeAgents = Object.freeze({
  identity: (tab) => identityOf(vendorOfTab(tab), modelOfTab(tab)),
  runs: (tab) => agentRunning(swarm().rawOf(tab.id), vendorOfTab(tab)),
  start: (tab) => startAgentInTab(tab),
});

let readyRunning = false;
// The grid service (initLaunching): whether the plug-ins switched it off.
let grid = null;

// The folder the Ready grid starts its agents in: the one something set
// for new agent tabs, else the active tab's, else the one the user gives.
async function readyGridFolder() {
  if (topCwd()) return topCwd();
  const active = getTabs().find((t) => t.id === tabService().getActiveTabId());
  if (active && typeof active.cwd === 'string' && active.cwd) return active.cwd;
  return swarm().confirm({
    title: tr('launch.ready_folder', 'Start the agents in which folder?'),
    field: { placeholder: tr('launch.ready_folder_placeholder', '/path/to/project') },
    confirmText: tr('launch.ready_folder_ok', 'Start'),
  });
}

export async function readyGrid() {
  if (readyRunning) return;
  if (grid && grid.gateClosed()) { toast(tr('grid.gate_closed', 'The agent grid is switched off (Settings → Plugins)')); return; }
  readyRunning = true;
  const btn = document.getElementById('btn-swarm-ready-grid');
  if (btn) { btn.disabled = true; btn.classList.add('active'); }
  try {
    const cwd = await readyGridFolder();
    if (!cwd) { toast(tr('launch.ready_no_folder', 'Ready grid: no folder chosen — nothing launched')); return; }
    const [{ body: status }, { body: setup }] = await Promise.all([
      apiFetchResponse('/api/cli-status').catch(() => ({ body: null })),
      apiFetchResponse(`/api/launch/setup?cwd=${encodeURIComponent(cwd)}`).catch(() => ({ body: null })),
    ]);
    const known = setup && setup.ok ? setup : null;
    swarm().open({ layout: 'auto' });
    // A tab opened for a vendor counts before its CLI is up (or when the
    // CLI's process name does not name the vendor).
    const hasTab = (k) => getTabs().some((t) => t.alive !== false && !isProbe(t) && (vendorOfTab(t) === k || t.vendor === k));
    const { launch: todo, missing } = readyGridCandidates(status && typeof status === 'object' ? status : null, hasTab, known ? known.programs : null);
    // Every message of the run names the CLIs left out for not being installed.
    const skipped = missing.length ? tr('launch.ready_missing', ' · not installed: {labels}', { labels: missing.map(labelOf).join(', ') }) : '';
    const say = (text) => toast(`${text}${skipped}`, skipped ? 8000 : undefined);
    if (!todo.length) { say(tr('launch.ready_all_have_tabs', 'Ready grid: all installed agent CLIs already have tabs')); return; }
    say(tr('launch.ready_launching', 'Ready grid: launching {labels}', { labels: todo.map(labelOf).join(', ') }));
    const skipPermissions = swarm().skipsPermissions();
    let launched = 0;
    for (const vendor of todo) {
      try {
        const config = known && known.config ? known.config[vendor] || null : null;
        const model = readyGridModel(vendor, staticModels(vendor), config);
        const own = config && config.model ? String(config.model) : '';
        await launchAgent({
          vendor,
          model,
          // The effort goes with a model the grid chose, never over the user's.
          effort: model ? gridEffort(vendor) : undefined,
          title: readyGridTitle(labelOf(vendor), model || own),
          tabModel: own || model,
          cwd,
          skipPermissions,
        });
        launched += 1;
      } catch (err) {
        console.warn('[ready-grid] spawn failed', vendor, err);
      }
    }
    swarm().rebuild();
    say(launched
      ? tr('launch.ready_launched', 'Ready grid: launched {n} agent tab(s)', { n: launched })
      : tr('launch.ready_none', 'Ready grid: no new agent tabs launched'));
  } finally {
    readyRunning = false;
    if (btn) { btn.disabled = false; btn.classList.remove('active'); }
  }
}

// deps (each required): grid (the grid service: gateClosed()), swarm (the
// grid's shared state and calls: rawOf, exited, watchOutput, bracketedPaste,
// vendorOf, isAgent, open, rebuild, skipsPermissions, confirm), tabs (the
// tab list: getTabs(), getActiveTabId()). The grid gets readyGrid from the
// app step.
export function initLaunching(deps) {
  ({ grid } = requireServices('launch', deps, ['grid', 'swarm', 'tabs']));
  useServices(deps);
  coreApi().launch = {
    launchCommand, launchAgent, startAgentInTab, deliverPrompt, readyGrid, closeDuplicateAgentTabs,
    waitForTabCreated, typeAtShellPrompt, pasted, times: TIMES,
  };
}
