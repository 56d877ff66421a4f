// The swarm grid feature: many agent sessions side by side. Started by the
// boot step "app" (startGridView); opened with __quenkCore.grid.toggle(),
// the toolbar's grid button, or swarmFocusTile.
//
//   __quenkCore.grid = { toggle(on?), ready(), room(on?), isOpen(), isRoomOpen(),
//                        roomActivity(), onRoomActivity(fn),
//                        focusTile(id, font?), unfocusTile(), rebuild(), state }
//   window.swarmResizeAllTiles()
import { maskTerminalOutput } from '../terminal/index.js';
import { onServerMessage } from '../transport/index.js';
import { coreApi, publishGlobals } from '../core/globals.js';
import { installStyleSheet } from '../core/dom.js';
import { requireServices } from '../core/services.js';
import {
  getTabs, getActiveTabId, renderTabs, wantAllOutput, useTabs,
} from './tabs.js';
import gridCss from '../../styles/grid.css';
import { swarmState } from './state.js';
import { brandImage, isProbe } from '../core/agent-tabs.js';
import {
  setSwarmActive, isOpen, rebuildSwarmGrid, scheduleRebuild, swarmFocusTile, swarmUnfocusTile,
  focusTileFromTabs, swarmResizeAllTiles, startGrid, vendorOfTab, drawRings, drawCounters, activateSwarmTab,
  updateBackButton, backToGrid, remaskGrid, isAgent, setLayout, setView, readyGridSkipsPermissions,
} from './grid.js';
import {
  startBuffers, onGridOutput, onGridExit, dropDetection, forgetTab, watchOutput, bracketedPaste,
} from './buffers.js';
import { confirmInGrid } from './dialog.js';

let started = false;

// Plug-ins can switch the grid off: while the plug-in host lists plug-ins
// and none offers "agent-grid.toggle", the grid stays closed.
function gateClosed() {
  const host = window.__quenkPlugins;
  if (!host || typeof host.list !== 'function') return false;
  let list = [];
  try { list = host.list() || []; } catch { list = []; }
  if (!list.length) return false;
  try { return !(typeof host.hasCommand === 'function' && host.hasCommand('agent-grid.toggle')); } catch { return true; }
}

// The core object's grid member (initGrid): the grid, its Ready grid, and
// the room opened from it.
let gridApi = null;

function makeGridApi({ readyGrid, room }) {
  return {
    toggle: (on) => setSwarmActive(on),
    ready: () => readyGrid(),
    room: (on) => room.toggle(on),
    isOpen,
    isRoomOpen: () => room.isOpen(),
    // The agents' room activity (what the Nodes view draws).
    roomActivity: () => room.agentActivity(),
    onRoomActivity: (fn) => room.onActivity(fn),
    focusTile: (id, font) => swarmFocusTile(id, font),
    unfocusTile: () => swarmUnfocusTile(),
    rebuild: () => rebuildSwarmGrid(),
    activate: (id, focus) => activateSwarmTab(id, focus),
    backToGrid,
    state: swarmState,
  };
}

// Masks the grid's buffers anew; true when the grid is shown and its tiles
// were rewritten (the privacy feature's re-mask).
export const remaskTiles = () => (started ? remaskGrid(maskTerminalOutput) : false);

// What the tabs, the settings and the chat view ask of the grid; until
// initGrid it is closed and knows no vendor.
export const gridService = Object.freeze({
  isOpen: () => started && swarmState.active,
  focusTile: (id, opts) => (started ? focusTileFromTabs(id, opts || {}) : undefined),
  redraw: () => (started ? scheduleRebuild() : undefined),
  unzoom: () => (started ? swarmUnfocusTile({ animate: false }) : undefined),
  vendorOf: (tab) => (started ? vendorOfTab(tab) : null),
  vendorIcon: (key) => (started ? brandImage(key) : null),
  dropDetection: (id) => { if (!started) return; dropDetection(id); renderTabs(); },
  // Whether the plug-ins switched the grid off.
  gateClosed: () => (started ? gateClosed() : false),
});

// The grid's shared state and the calls the launching, the teams, the code
// editor, the media and the memory panel make on it: one object, handed to
// them by the boot steps. The per-tab tables fill whether the grid is open
// or not.
//   state                   the grid's state (see state.js)
//   rawOf(id)               a tab's recent masked output ('' when none)
//   exited(id)              whether the tab's program has exited
//   watchOutput(id, fn) -> stop       bracketedPaste(id) -> bool
//   vendorOf(tab), isAgent(tab)       the vendor detected for a tab
//   open({ layout, view })  opens the grid (or rebuilds it when open)
//   setActive(on?), setLayout(side), rebuild(), resizeTiles()
//   skipsPermissions()      the Ready grid's "skip permissions" choice
//   confirm(opts) -> Promise          the grid's own confirm dialog
//   tileBody(id)            the element of a tab's live tile while the grid shows it
export const swarmService = Object.freeze({
  state: swarmState,
  rawOf: (id) => swarmState.rawBuffers.get(id) || '',
  exited: (id) => swarmState.exited.has(id),
  watchOutput,
  bracketedPaste,
  vendorOf: vendorOfTab,
  isAgent,
  open({ layout = 'auto', view = null } = {}) {
    setLayout(layout);
    if (view) setView(view);
    if (!swarmState.active) setSwarmActive(true); else rebuildSwarmGrid();
  },
  setActive: (on) => setSwarmActive(on),
  setLayout,
  rebuild: () => rebuildSwarmGrid(),
  resizeTiles: () => swarmResizeAllTiles(),
  skipsPermissions: () => readyGridSkipsPermissions(),
  confirm: (opts) => confirmInGrid(opts),
  tileBody(id) {
    const tile = swarmState.active ? swarmState.tiles.get(id) : null;
    return tile && tile.body ? tile.body : null;
  },
});

// deps (each required): terminalEvents (the terminal emitter), themes (the
// settings' terminal themes), remaskMain() (the privacy feature's replay of
// the main terminal's screen), agentView (the chat view: sync()),
// readyGrid() (the launching's Ready grid), room (the swarm room: toggle(on?),
// isOpen(), agentActivity(), onActivity(fn), live()), agents (the launching's
// agents: identity(tab), runs(tab), start(tab)), invites (the team's
// invitations: available(), open(text)), gridEvents (the grid's emitter,
// which its buffers tell of detections, exits and output without a tile),
// tabs (the tab list: getTabs(), getActiveTabId(), setActiveTabId(id),
// renderTabs(), switchTab(id), tabDisplayLabel(tab), tabProjectLabel(tab),
// wantAllOutput()). themes also gives forSession(id), and agentView
// servesVendor(vendor), notAgentTabText and preferFor(id).
export function initGrid(deps) {
  if (started) return gridApi;
  const {
    terminalEvents, themes, remaskMain, agentView, readyGrid, room, agents, invites, gridEvents, tabs,
  } = requireServices('grid', deps, [
    'terminalEvents', 'themes', 'remaskMain', 'agentView', 'readyGrid', 'room', 'agents', 'invites', 'gridEvents', 'tabs',
  ]);
  started = true;
  useTabs(tabs);
  gridApi = makeGridApi({ readyGrid, room });
  installStyleSheet('quenk-grid-css', gridCss);
  const tabById = (id) => getTabs().find((t) => t.id === id) || null;
  startBuffers(gridEvents);
  gridEvents.on('detection', (id) => {
    renderTabs();
    if (id === getActiveTabId()) {
      try { themes.applyTab(id); } catch { /* cosmetic */ }
    }
    if (swarmState.active) scheduleRebuild();
  });
  gridEvents.on('exit', () => { if (swarmState.active) { drawRings(); drawCounters(); } });
  gridEvents.on('untiled-output', (id) => { if (!isProbe(tabById(id))) scheduleRebuild(); });

  terminalEvents.on('tab-output', (id, masked, text) => onGridOutput(id, masked, false, text));
  terminalEvents.on('tile-replace', (id, masked, text) => onGridOutput(id, masked, true, text));
  onServerMessage('exit', (msg) => onGridExit(msg.sessionId, msg.exitCode));
  onServerMessage('tab-closed', (msg) => { if (msg.sessionId) forgetTab(msg.sessionId); });

  startGrid({
    wantAllOutput, remaskMain, agentView, readyGrid, gateClosed, openDesktopView: (id) => agentView.preferFor(id), room, nodeAgents: agents,
    teamInvites: invites, theme: (id) => { try { return themes.forSession(id); } catch { return {}; } },
  });
  coreApi().grid = gridApi;
  publishGlobals({ swarmResizeAllTiles });
  const btn = document.getElementById('btn-swarm');
  if (btn) btn.addEventListener('click', () => setSwarmActive());
  updateBackButton();
  return gridApi;
}
