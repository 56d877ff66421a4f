// The swarm grid: every open tab as a tile, opened over the terminal. It
// builds the header (counters, view and layout pickers, Ready grid, Close
// idle, Kill all, Exit), the tiles with their headers, the shell strip,
// zoom, the Board view, the agent-state poll and the rings. How a tile
// draws its terminal is tiles.js; the prompt bar is prompt-bar.js.
import { el, setText } from '../core/dom.js';
import { toast } from '../core/toast.js';
import { translateOr as tr } from '../core/i18n.js';
import { getPower, powerInterval } from '../core/power.js';
import { transportSend, getTransport, getSessionHost } from '../transport/index.js';
import { apiFetchResponse } from '../transport/api-response.js';
import {
  terminal, fitMainTerminal, sendMainTerminalResize, hideUntilPainted,
} from '../terminal/index.js';
import {
  getTabs, getActiveTabId, setActiveTabId, renderTabs, switchTab, tabDisplayLabel, tabProjectLabel,
} from './tabs.js';
import {
  swarmState, view, detections, agentStates, records, newRecord, replayed, sources,
} from './state.js';
import {
  badgeFor, brandImage, markSvg, tabVendor, isAgentTab, DISPLAY_NAMES, isProbe,
} from '../core/agent-tabs.js';
import { gridMetrics } from './layout.js';
import {
  pickTiles, agentState, stateChipText, tileStatus, boardTexts, shellStripLine, idleToClose,
} from './logic.js';
import {
  configureActivity, activityOf, requestActivity, clearActivity, stopActivity,
} from './activity.js';
import {
  configureTiles, startTiles, teardownTiles, addRecord, forgetRecord, scheduleLiveSet, updateLiveSet, refitAll, fitLive,
  scheduleFlush, noteActivity, markSnapshotDirty, releaseLive, rewriteTiles, drawActivity,
} from './tiles.js';
import { remaskBuffers } from './buffers.js';
import { createPromptBar } from './prompt-bar.js';
import { confirmInGrid } from './dialog.js';
import { createNodesView } from './nodes.js';


const ui = {
  root: null, head: null, tilesEl: null, shellsEl: null, backdrop: null, promptBar: null,
  countEl: null, runningEl: null, doneEl: null, errEl: null, layoutSelect: null, viewSelect: null, readyBtn: null,
  nodes: null,
};
let releaseOutput = null;
let fixedTimer = 0;
let rebuildTimer = 0;
let polling = false;
let statesJob = null;
let ringsJob = null;
let metrics = null;
// The tile ids in the order the grid shows them: kept while the grid is open
// so that tiles stay where the user's mouse is; null sorts them afresh (when
// the grid opens and on "Sort").
let tileOrder = null;

const tabById = (id) => getTabs().find((t) => t.id === id) || null;
const detectionOf = (id) => detections.get(id) || null;
export const vendorOfTab = (tab) => tabVendor(tab, tab ? detectionOf(tab.id) : null);
export const isAgent = (tab) => isAgentTab(tab, tab ? detectionOf(tab.id) : null);
const lite = () => { const p = getPower(); return !!(p && p.isLite && p.isLite()); };
const reducedMotion = () => { try { return window.matchMedia('(prefers-reduced-motion: reduce)').matches; } catch { return false; } };

export function agentLabel(tab) {
  if (!tab) return '';
  const v = vendorOfTab(tab);
  if (v === 'shell' && !isAgent(tab)) return 'Shell';
  const d = detectionOf(tab.id);
  return tab.model || (d && d.title) || tab.agentTitle || DISPLAY_NAMES[v] || v;
}

function tileTitle(tab) {
  const userTitled = tab.titleSource === 'user' && String(tab.title || '').trim() !== '';
  if (userTitled) return tab.title;
  return tabProjectLabel(tab) || tabDisplayLabel(tab) || agentLabel(tab);
}

// ---------- building ----------

function option(value, key, english) { return el('option', { value, text: tr(key, english), 'data-i18n': key }); }

// A title that follows the chosen language: translated now and again on
// every switch (data-i18n-attr).
function i18nTitle(key, english) { return { title: tr(key, english), 'data-i18n-attr': `title:${key}` }; }

function buildRoot() {
  if (ui.root) return;
  const root = document.getElementById('swarm-grid');
  if (!root) return;
  ui.root = root;
  ui.countEl = el('span', { id: 'swarm-count', class: 'swarm-counter', ...i18nTitle('grid.count_title', 'Agent tiles') });
  ui.runningEl = el('span', { id: 'swarm-running', class: 'swarm-counter running', ...i18nTitle('grid.running_title', 'Running') });
  ui.doneEl = el('span', { id: 'swarm-done', class: 'swarm-counter done', ...i18nTitle('grid.done_title', 'Done') });
  ui.errEl = el('span', { id: 'swarm-err', class: 'swarm-counter err', ...i18nTitle('grid.err_title', 'Exited with an error') });
  ui.viewSelect = el('select', { id: 'swarm-view-select', ...i18nTitle('grid.view_title', 'View'), on: { change: () => setView(ui.viewSelect.value) } },
    [option('tiles', 'grid.view_tiles', 'Tiles'), option('board', 'grid.view_board', 'Board'), option('topology', 'grid.view_nodes', 'Nodes')]);
  ui.layoutSelect = el('select', { id: 'swarm-layout-select', ...i18nTitle('grid.layout_title', 'Layout'), on: { change: () => setLayout(ui.layoutSelect.value) } },
    [option('auto', 'grid.auto_fit', 'Auto fit'), ...['1', '2', '3', '4', '5', '9'].map((n) => el('option', { value: n, text: `${n}×${n}` }))]);
  // A header button; its text and title follow the chosen language.
  const btn = (id, [key, text], [titleKey, title], fn) => el('button', {
    id, type: 'button', class: 'swarm-btn', text: tr(key, text), 'data-i18n': key, ...i18nTitle(titleKey, title), on: { click: fn },
  });
  ui.readyBtn = btn('btn-swarm-ready-grid', ['grid.ready', 'Ready grid'], ['grid.ready_title', 'Launch installed agent CLIs and keep the grid live'], () => { if (readyGrid) readyGrid(); });
  ui.head = el('header', { class: 'swarm-head' }, [
    el('span', { class: 'swarm-title', text: tr('grid.title', 'Grid'), 'data-i18n': 'grid.title' }), ui.countEl, ui.runningEl, ui.doneEl, ui.errEl,
    el('span', { class: 'swarm-spacer' }),
    ui.viewSelect, ui.layoutSelect,
    btn('btn-swarm-autofit', ['grid.auto_fit', 'Auto fit'], ['grid.auto_fit_title', 'Fit every tile into the window'], () => autoFit()),
    btn('btn-swarm-sort', ['grid.sort', 'Sort'], ['grid.sort_title', 'Put the agents that need you first (tiles otherwise keep their places)'], () => sortTiles()),
    ui.readyBtn, skipPermsToggle(),
    btn('btn-swarm-close-idle', ['grid.close_idle', 'Close idle'], ['grid.close_idle_title', 'Close every tab idle for >120s with no output (orphans from failed spawns / stuck agents)'], () => closeIdle()),
    btn('btn-swarm-kill-all', ['grid.kill_all', 'Kill all'], ['grid.kill_all_title', 'Close all agent tabs and keep one fresh shell'], () => killAll()),
    btn('btn-swarm-exit', ['grid.exit', 'Exit'], ['grid.exit_title', 'Close the grid'], () => setSwarmActive(false)),
  ]);
  ui.tilesEl = el('div', { id: 'swarm-tiles', class: 'swarm-tiles' });
  ui.shellsEl = el('div', { class: 'swarm-shells', hidden: true });
  ui.nodes = createNodesView({
    root,
    vendorOf: vendorOfTab,
    isAgent,
    agentLabel,
    activate: (id) => activateSwarmTab(id, false),
    openTerminal: (id) => openTabTerminal(id),
    agents: () => nodeAgents,
    activity: () => roomService.agentActivity(),
    onActivity: (fn) => roomService.onActivity(fn),
    room: () => {
      const a = roomService.agentActivity();
      return { leadVendor: a.leadVendor || null, topic: a.topic || null, turnLimit: roomService.live().turnLimit };
    },
    get invite() { return teamInvites.available() ? teamInvites.open : null; },
  });
  ui.head.insertBefore(el('span', { class: 'topo-btns' }, ui.nodes.buttons), ui.layoutSelect.nextSibling);
  root.replaceChildren(ui.head, ui.tilesEl, ui.shellsEl, ui.nodes.element);
  ui.tilesEl.addEventListener('dblclick', (e) => {
    if (e.metaKey || e.ctrlKey || e.shiftKey || e.altKey) return;
    const tile = e.target.closest('.swarm-tile');
    if (tile && !e.target.closest('button, input')) swarmFocusTile(tile.dataset.sessionId);
  });
  if (typeof ResizeObserver === 'function') {
    let t = 0;
    new ResizeObserver(() => {
      if (!swarmState.active || view.current !== 'tiles') return;
      clearTimeout(t);
      t = setTimeout(swarmResizeAllTiles, 80);
    }).observe(ui.tilesEl);
  }
}

// Whether "Ready grid" starts the CLIs with their permission prompts off:
// only when the user ticked it here (stored for the page); by default each
// CLI keeps its own prompts.
const SKIP_PERMS_KEY = 'zq-ready-grid-skip-permissions';
const prefStore = () => { try { return window.localStorage; } catch { return null; } };
export function readyGridSkipsPermissions() {
  const st = prefStore();
  try { return !!st && st.getItem(SKIP_PERMS_KEY) === '1'; } catch { return false; }
}

function skipPermsToggle() {
  const box = el('input', { type: 'checkbox', id: 'swarm-skip-permissions', checked: readyGridSkipsPermissions() });
  box.addEventListener('change', () => {
    const st = prefStore();
    try { if (st) { if (box.checked) st.setItem(SKIP_PERMS_KEY, '1'); else st.removeItem(SKIP_PERMS_KEY); } } catch { /* not stored */ }
  });
  return el('label', {
    class: 'swarm-skip-perms',
    title: tr('grid.skip_perms_title', 'Ready grid starts the agent CLIs without their permission prompts (they run commands and edit files without asking)'),
  }, [box, el('span', { text: tr('grid.skip_perms', 'Skip permission prompts') })]);
}

function badgeEl(key) {
  const b = badgeFor(key);
  const node = el('span', { class: 'swarm-badge', title: b.label });
  node.style.background = b.color;
  const img = brandImage(key);
  if (img) node.appendChild(el('img', { src: img, alt: '', draggable: false }));
  else node.innerHTML = markSvg(key);
  return node;
}

function buildTile(id) {
  const headBtn = (cls, text, [titleKey, title], fn) => el('button', {
    type: 'button', class: `swarm-tile-btn ${cls}`, ...text, ...i18nTitle(titleKey, title),
    on: { click: (e) => { e.stopPropagation(); fn(); } },
  });
  const select = el('input', { type: 'checkbox', class: 'swarm-select', ...i18nTitle('grid.select_title', 'Select for the prompt bar (⌘-click the tile)') });
  select.addEventListener('click', (e) => { e.stopPropagation(); toggleSelected(id); });
  const head = el('div', { class: 'swarm-tile-head' }, [
    select,
    el('span', { class: 'swarm-badge-slot' }),
    el('span', { class: 'swarm-tile-title' }),
    el('span', { class: 'swarm-agent-label' }),
    el('span', { class: 'swarm-activity' }),
    el('span', { class: 'swarm-state-chip', hidden: true }),
    el('span', { class: 'swarm-sent-chip', hidden: true }),
    el('span', { class: 'swarm-ring' }),
    headBtn('swarm-back', { text: tr('grid.back', '← Grid'), 'data-i18n': 'grid.back' }, ['grid.back_title', 'Back to the grid (Esc)'], () => swarmUnfocusTile()),
    headBtn('swarm-desktop', { text: tr('grid.desktop', 'Desktop view'), 'data-i18n': 'grid.desktop' }, ['grid.desktop_title', 'Show this agent in the desktop view'], () => desktopViewFrom(id)),
    headBtn('swarm-zoom', { text: '⛶' }, ['grid.zoom_title', 'Zoom this tile (double-click)'], () => swarmFocusTile(id)),
    headBtn('swarm-stop', { text: '■' }, ['grid.stop_title', 'Interrupt agent (Ctrl+C)'], () => { transportSend({ type: 'input', sessionId: id, data: '\x03' }); toast(tr('grid.stop_sent', 'Sent Ctrl+C')); }),
    headBtn('swarm-close', { text: '×' }, ['grid.close_tab_title', 'Close tab'], () => transportSend({ type: 'close-tab', sessionId: id })),
  ]);
  const snap = el('pre', { class: 'swarm-snap' });
  const body = el('div', { class: 'swarm-tile-body' }, [snap]);
  const card = el('div', { class: 'swarm-card' }, [
    el('div', { class: 'swarm-card-state' }), el('div', { class: 'swarm-card-line' }),
    el('div', { class: 'swarm-card-foot' }, [el('span', { class: 'swarm-card-label' }), el('span', { class: 'swarm-card-time' })]),
  ]);
  const tile = el('div', { class: 'swarm-tile', dataset: { sessionId: id } }, [head, body, card]);
  tile.addEventListener('pointerdown', () => { const r = records.get(id); if (r) { r.touchedAt = Date.now(); scheduleLiveSet(); } });
  tile.addEventListener('click', (e) => {
    if (e.target.closest('button, input')) return;
    if (e.metaKey || e.ctrlKey) { toggleSelected(id); return; }
    if (swarmState.board) { swarmFocusTile(id); return; }
    activateSwarmTab(id, true);
  });
  const rec = newRecord(id, tile, body, snap);
  rec.font = metrics ? metrics.font : 10;
  addRecord(rec);
  return rec;
}

function updateTile(rec, tab) {
  const t = rec.tileEl;
  const v = vendorOfTab(tab);
  const agent = isAgent(tab);
  t.dataset.vendor = v;
  t.classList.toggle('is-shell', !agent);
  t.classList.toggle('selected', swarmState.selected.has(tab.id));
  t.classList.toggle('focused', getActiveTabId() === tab.id);
  t.querySelector('.swarm-select').checked = swarmState.selected.has(tab.id);
  const slot = t.querySelector('.swarm-badge-slot');
  if (slot.dataset.vendor !== v) { slot.dataset.vendor = v; slot.replaceChildren(badgeEl(v)); }
  const title = t.querySelector('.swarm-tile-title');
  setText(title, tileTitle(tab));
  title.title = tab.cwd || '';
  setText(t.querySelector('.swarm-agent-label'), agentLabel(tab));
  const desk = t.querySelector('.swarm-desktop');
  desk.hidden = !(swarmState.focusedTileId === tab.id && agentView.servesVendor(tab.liveAgent));
  setText(t.querySelector('.swarm-activity'), activityOf(tab.id));
  if (!activityOf(tab.id)) noteActivity(tab.id);
  drawState(rec);
}

function drawState(rec) {
  const st = agentStates.get(rec.sessionId);
  const chip = rec.tileEl.querySelector('.swarm-state-chip');
  if (st) rec.tileEl.dataset.agentState = st.kind; else delete rec.tileEl.dataset.agentState;
  chip.hidden = !st;
  setText(chip, stateChipText(st));
  const dim = !!st && st.kind === 'idle' && swarmState.focusedTileId !== rec.sessionId && getActiveTabId() !== rec.sessionId;
  rec.tileEl.classList.toggle('dimmed', dim);
}

function ghostCell() {
  return el('button', {
    type: 'button', class: 'swarm-ghost', text: '+', ...i18nTitle('grid.ghost_title', 'Click to add a Shell'),
    on: { click: () => transportSend({ type: 'create-tab', ...mainSize(), title: 'Shell' }) },
  });
}

const mainSize = () => ({ cols: (terminal && terminal.cols) || 80, rows: (terminal && terminal.rows) || 24 });

// ---------- rebuilding ----------

export function rebuildSwarmGrid() {
  if (!swarmState.active || !ui.tilesEl) return;
  clearTimeout(rebuildTimer);
  rebuildTimer = 0;
  const tabs = getTabs();
  const live = new Set(tabs.map((t) => t.id));
  for (const id of [...swarmState.pinnedShells]) if (!live.has(id)) swarmState.pinnedShells.delete(id);
  for (const id of [...swarmState.selected]) if (!live.has(id)) swarmState.selected.delete(id);
  const pick = pickTiles({
    tabs, layout: swarmState.layout, detections, states: agentStates, pinned: swarmState.pinnedShells, order: tileOrder,
  });
  tileOrder = pick.ids;
  const ids = new Set(pick.ids);
  for (const id of [...records.keys()]) if (!ids.has(id)) { const r = records.get(id); forgetRecord(id); r.tileEl.remove(); }
  for (const id of [...detections.keys()]) if (!live.has(id)) detections.delete(id);
  for (const node of [...ui.tilesEl.children]) {
    if (!node.classList.contains('swarm-tile') || !ids.has(node.dataset.sessionId)) {
      if (!node.classList.contains('swarm-tile-focus-backdrop')) node.remove();
    }
  }
  const order = [];
  for (const id of pick.ids) {
    const rec = records.get(id) || buildTile(id);
    updateTile(rec, tabById(id));
    order.push(rec.tileEl);
  }
  for (let i = 0; i < pick.ghosts; i += 1) order.push(ghostCell());
  order.forEach((node, i) => { if (ui.tilesEl.children[i] !== node) ui.tilesEl.insertBefore(node, ui.tilesEl.children[i] || null); });
  applyLayout(pick.ids.length + pick.ghosts);
  drawShellStrip(pick.shells);
  drawCounters();
  if (ui.promptBar) ui.promptBar.refresh();
  scheduleLiveSet();
  const z = swarmState.focusedTileId;
  if (z) {
    if (records.has(z)) swarmFocusTile(z, 13, { again: true });
    else swarmUnfocusTile({ animate: false });
  }
  clearTimeout(fixedTimer);
  if (swarmState.layout !== 'auto') fixedTimer = setTimeout(() => { if (swarmState.active) rebuildSwarmGrid(); }, 1800);
}

// One rebuild per 120 ms for output-driven changes.
export function scheduleRebuild() {
  if (!swarmState.active || rebuildTimer) return;
  rebuildTimer = setTimeout(() => { rebuildTimer = 0; rebuildSwarmGrid(); }, 120);
}

function applyLayout(n) {
  const W = ui.tilesEl.clientWidth;
  const H = ui.tilesEl.clientHeight;
  const m = gridMetrics(Math.max(1, n), W, H, swarmState.layout);
  const changed = !metrics || m.cols !== metrics.cols || m.rows !== metrics.rows || m.font !== metrics.font;
  metrics = m;
  const s = ui.root.style;
  s.setProperty('--swarm-cols', String(m.cols));
  s.setProperty('--swarm-rows', String(m.rows));
  s.setProperty('--swarm-head-font', `${m.headFont}px`);
  s.setProperty('--swarm-head-pad-y', `${m.padY}px`);
  s.setProperty('--swarm-head-pad-x', `${m.padX}px`);
  s.setProperty('--swarm-badge-size', `${m.badge}px`);
  s.setProperty('--swarm-ring-size', `${m.ring}px`);
  s.setProperty('--swarm-snap-font', `${m.font}px`);
  ui.root.dataset.size = m.cls;
  if (changed) setTimeout(() => refitAll(m.font), 40);
}

function drawShellStrip(shellIds) {
  const show = swarmState.layout === 'auto' && !swarmState.board && shellIds.length > 0 && getTabs().some((t) => !isProbe(t) && isAgent(t));
  ui.shellsEl.hidden = !show;
  if (!show) { ui.shellsEl.replaceChildren(); return; }
  const chips = shellIds.map((id) => {
    requestActivity(id);
    const tab = tabById(id);
    const pinned = swarmState.pinnedShells.has(id);
    const label = tabProjectLabel(tab) || tabDisplayLabel(tab) || 'Shell';
    const title = `${pinned ? tr('grid.shell_unpin', 'Remove from the grid') : tr('grid.shell_pin', 'Show on the grid')}${tab.cwd ? ` · ${tab.cwd}` : ''}`;
    return el('button', {
      type: 'button', class: `swarm-shell-chip${pinned ? ' pinned' : ''}`, title, dataset: { sessionId: id },
      on: { click: () => { if (pinned) swarmState.pinnedShells.delete(id); else swarmState.pinnedShells.add(id); rebuildSwarmGrid(); } },
    }, [el('span', { class: 'swarm-shell-name', text: label }), el('span', { class: 'swarm-shell-line', text: shellStripLine(activityOf(id)) })]);
  });
  ui.shellsEl.replaceChildren(el('span', { class: 'swarm-shells-title', text: tr('grid.shells', 'Shells · {n}', { n: shellIds.length }) }), ...chips);
}

function statusOf(id) {
  return tileStatus({ exitCode: swarmState.exited.get(id), lastOutputAt: swarmState.lastOutputAt.get(id) || 0 });
}

function drawCounters() {
  const tiles = [...records.keys()];
  const agents = tiles.filter((id) => isAgent(tabById(id)));
  const counts = { running: 0, done: 0, err: 0 };
  for (const id of tiles) { const s = statusOf(id); if (counts[s] !== undefined) counts[s] += 1; }
  setText(ui.countEl, String(agents.length || tiles.length));
  setText(ui.runningEl, tr('grid.count_running', '{n} running', { n: counts.running }));
  setText(ui.doneEl, tr('grid.count_done', '{n} done', { n: counts.done }));
  setText(ui.errEl, tr('grid.count_err', '{n} err', { n: counts.err }));
}

function drawRings() {
  const now = Date.now();
  for (const rec of records.values()) {
    const s = statusOf(rec.sessionId);
    rec.tileEl.dataset.status = s;
    rec.tileEl.classList.toggle('err', s === 'err');
    if (swarmState.board) {
      const tab = tabById(rec.sessionId);
      const b = boardTexts({ state: agentStates.get(rec.sessionId), status: s, lastOutputAt: swarmState.lastOutputAt.get(rec.sessionId) }, now);
      const card = rec.tileEl.querySelector('.swarm-card');
      setText(card.querySelector('.swarm-card-state'), b.line);
      setText(card.querySelector('.swarm-card-line'), activityOf(rec.sessionId) || '—');
      setText(card.querySelector('.swarm-card-label'), tab ? agentLabel(tab) : '');
      setText(card.querySelector('.swarm-card-time'), b.time);
    }
  }
}

// ---------- open and close ----------

export function isOpen() { return swarmState.active; }

// Set when the masking changed while the grid was shown: the main terminal
// still holds the screen masked the old way and is replayed on closing.
let mainMaskStale = false;
// The privacy feature's replay of the main terminal's screen, the agent
// chat view, the launching's Ready grid, the plug-in gate, the opening of a
// tab's chat view, the theme of a tab, and what the Nodes view reads: the
// room, the launching's agents and the team's invitations (startGrid).
let remaskMain = null;
let agentView = null;
let readyGrid = null;
let gateClosed = () => false;
let openDesktopView = null;
let themeOf = () => ({});
let roomService = null;
let nodeAgents = null;
let teamInvites = null;
// The tab the main terminal showed when the grid opened. A tab made active
// inside the grid (a click, a new tab, the one kept by Kill all) has its
// output written over that screen; on closing the main terminal is drawn
// anew from the active session's screen.
let mainShownId = null;

function redrawMain() {
  const id = getActiveTabId();
  if (!id || !terminal) return;
  hideUntilPainted(2200);
  const host = getSessionHost();
  try { if (host && typeof host.resetTerminal === 'function') host.resetTerminal(); } catch { /* the attach resets it too */ }
  transportSend({ type: 'attach', sessionId: id, cols: terminal.cols, rows: terminal.rows });
}

// The buffers masked anew with `mask` and, when the grid is shown, every
// tile, activity line and card redrawn from them; true when it is shown.
export function remaskGrid(mask) {
  remaskBuffers(mask);
  // Lines read before the masking changed are read again from the new buffers.
  clearActivity();
  if (!swarmState.active) return false;
  mainMaskStale = true;
  rewriteTiles();
  drawRings();
  rebuildSwarmGrid();
  return true;
}

export function setSwarmActive(on) {
  const want = on === undefined ? !swarmState.active : !!on;
  if (want === swarmState.active) return swarmState.active;
  if (want) {
    if (gateClosed()) { toast(tr('grid.gate_closed', 'The agent grid is switched off (Settings → Plugins)')); return false; }
    openGrid();
  } else closeGrid();
  return swarmState.active;
}

function openGrid() {
  buildRoot();
  if (!ui.root) return;
  swarmState.desktopReturnId = null;
  updateBackButton();
  swarmState.active = true;
  tileOrder = null;
  mainShownId = getActiveTabId();
  document.body.classList.add('swarm-active');
  if (!ui.promptBar) {
    ui.promptBar = createPromptBar({ tiles: () => [...records.keys()], tabById, vendorOf: vendorOfTab, isAgent, records });
    ui.root.appendChild(ui.promptBar.element);
  }
  ui.root.classList.toggle('board', swarmState.board);
  startTiles(ui.tilesEl);
  transportSend({ type: 'subscribe-all', grid: true });
  if (agentView) agentView.sync();
  renderTabs();
  rebuildSwarmGrid();
  if (view.current === 'topology') setView('topology');
  if (statesJob) statesJob.kick();
  if (ringsJob) ringsJob.kick();
}

function closeGrid() {
  swarmUnfocusTile({ animate: false });
  if (ui.nodes) ui.nodes.show(false);
  swarmState.active = false;
  updateBackButton();
  transportSend({ type: 'unsubscribe-all' });
  teardownTiles();
  stopActivity();
  if (ui.tilesEl) ui.tilesEl.replaceChildren();
  metrics = null;
  clearTimeout(fixedTimer);
  document.body.classList.remove('swarm-active');
  renderTabs();
  setTimeout(() => {
    try { fitMainTerminal(); } catch { /* no terminal */ }
    const { cols, rows } = mainSize();
    if (cols > 2 && rows > 1) for (const t of getTabs()) if (!isProbe(t)) transportSend({ type: 'resize', sessionId: t.id, cols, rows });
    try { sendMainTerminalResize({ force: true }); } catch { /* no terminal */ }
    if (swarmState.active) return;
    if (mainMaskStale) {
      mainMaskStale = false;
      try { if (remaskMain) remaskMain(); } catch (err) { console.warn('[grid] main terminal re-mask failed:', err); }
    } else if (getActiveTabId() !== mainShownId) redrawMain();
  }, 60);
}

// ---------- tabs inside the grid ----------

export function activateSwarmTab(id, focus = true) {
  if (!tabById(id)) return;
  if (getActiveTabId() !== id) {
    setActiveTabId(id);
    const tr = getTransport();
    try { if (tr) tr.setActiveSession(id); } catch { /* no transport */ }
    renderTabs();
  }
  for (const rec of records.values()) rec.tileEl.classList.toggle('focused', rec.sessionId === id);
  const rec = records.get(id);
  if (rec) rec.touchedAt = Date.now();
  scheduleLiveSet();
  if (focus) requestAnimationFrame(() => { requestAnimationFrame(() => { const lt = swarmState.tiles.get(id); if (lt) try { lt.term.focus(); } catch { /* gone */ } }); });
}

// From the tabs feature: a new or attached tab while the grid is open.
export function focusTileFromTabs(id, { gridFill = false } = {}) {
  if (!swarmState.active) return;
  if (swarmState.focusedTileId && swarmState.focusedTileId !== id && !gridFill) swarmUnfocusTile({ animate: false });
  rebuildSwarmGrid();
  activateSwarmTab(id, !gridFill);
}

function toggleSelected(id) {
  if (swarmState.selected.has(id)) swarmState.selected.delete(id); else swarmState.selected.add(id);
  ui.root.classList.toggle('has-selection', swarmState.selected.size > 0);
  const rec = records.get(id);
  if (rec) { rec.tileEl.classList.toggle('selected', swarmState.selected.has(id)); rec.tileEl.querySelector('.swarm-select').checked = swarmState.selected.has(id); }
  if (ui.promptBar) ui.promptBar.selectionChanged();
}

// ---------- zoom ----------

export function swarmFocusTile(id, font = 13, { again = false } = {}) {
  if (!swarmState.active) setSwarmActive(true);
  const rec = records.get(id);
  if (!rec || !ui.tilesEl) return;
  const was = swarmState.focusedTileId;
  if (was && was !== id) swarmUnfocusTile({ animate: false });
  const already = was === id;
  const first = rec.tileEl.getBoundingClientRect();
  const box = ui.tilesEl.getBoundingClientRect();
  if (!ui.backdrop) {
    ui.backdrop = el('div', { class: 'swarm-tile-focus-backdrop', on: { click: () => swarmUnfocusTile() } });
  }
  if (!ui.backdrop.isConnected) ui.tilesEl.appendChild(ui.backdrop);
  if (box.width > 0) {
    const x = ((first.left + first.width / 2 - box.left) / box.width) * 100;
    const y = ((first.top + first.height / 2 - box.top) / box.height) * 100;
    for (const k of ['--swarm-focus-x', '--swarm-origin-x']) ui.root.style.setProperty(k, `${x.toFixed(1)}%`);
    for (const k of ['--swarm-focus-y', '--swarm-origin-y']) ui.root.style.setProperty(k, `${y.toFixed(1)}%`);
  }
  swarmState.focusedTileId = id;
  rec.zoomFont = font;
  rec.tileEl.classList.add('zoomed');
  ui.root.classList.add('has-zoom');
  if (!again && getActiveTabId() !== id) activateSwarmTab(id, false);
  const tab = tabById(id);
  if (tab) updateTile(rec, tab);
  const fitNow = () => {
    const lt = swarmState.tiles.get(id);
    if (lt && swarmState.focusedTileId === id) fitLive(rec, lt, font);
  };
  updateLiveSet();
  fitNow();
  requestAnimationFrame(fitNow);
  setTimeout(fitNow, 320);
  if (!already && !again && !lite() && !reducedMotion()) flip(rec.tileEl, first);
}

function flip(node, first) {
  const last = node.getBoundingClientRect();
  if (!(last.width > 0) || !(first.width > 0) || typeof node.animate !== 'function') return null;
  const dx = first.left - last.left;
  const dy = first.top - last.top;
  const sx = first.width / last.width;
  const sy = first.height / last.height;
  return node.animate([
    { transformOrigin: '0 0', transform: `translate(${dx}px, ${dy}px) scale(${sx}, ${sy})` },
    { transformOrigin: '0 0', transform: 'none' },
  ], { duration: 300, easing: 'cubic-bezier(0.2, 0.8, 0.2, 1)' });
}

export function swarmUnfocusTile({ animate = true } = {}) {
  const id = swarmState.focusedTileId;
  if (!id) return;
  swarmState.focusedTileId = null;
  const rec = records.get(id);
  const backdrop = ui.backdrop;
  const dropBackdrop = () => { if (backdrop) backdrop.remove(); };
  if (ui.root) ui.root.classList.remove('has-zoom');
  if (rec) {
    const first = rec.tileEl.getBoundingClientRect();
    rec.tileEl.classList.remove('zoomed');
    const tab = tabById(id);
    if (tab) updateTile(rec, tab);
    const anim = animate && !lite() && !reducedMotion() ? flip(rec.tileEl, first) : null;
    if (anim) { anim.onfinish = dropBackdrop; setTimeout(dropBackdrop, 380); } else dropBackdrop();
  } else dropBackdrop();
  // The grid may close before this runs (leaving it from a zoomed tile).
  setTimeout(() => { if (swarmState.active && metrics) refitAll(metrics.font); }, 40);
  const lt = rec && swarmState.tiles.get(id);
  if (lt && metrics) fitLive(rec, lt, metrics.font);
  if (ui.tilesEl && swarmState.active) applyLayout(ui.tilesEl.querySelectorAll('.swarm-tile, .swarm-ghost').length);
  scheduleLiveSet();
}

// ---------- desktop view and back ----------

function desktopViewFrom(id) {
  const tab = tabById(id);
  if (!tab || !agentView.servesVendor(tab.liveAgent)) {
    toast(tr('grid.desktop_needs_agent', agentView.notAgentTabText));
    return;
  }
  swarmState.desktopReturnId = id;
  setSwarmActive(false);
  swarmState.desktopReturnId = id;
  if (openDesktopView) openDesktopView(id);
  switchTab(id);
  if (agentView) agentView.sync();
  updateBackButton();
}

// "← back to grid" shows while a chat view opened from the grid is up: every
// change of the return tab or of the grid's being open calls this.
export function updateBackButton() {
  const b = document.getElementById('btn-back-to-grid');
  if (b) b.hidden = !(swarmState.desktopReturnId && !swarmState.active);
}

export function backToGrid() {
  const id = swarmState.desktopReturnId;
  if (!id) return;
  setSwarmActive(true);
  if (agentView) agentView.sync();
  requestAnimationFrame(() => swarmFocusTile(id, 13));
}

// ---------- views and layout ----------

export function setView(v) {
  swarmUnfocusTile({ animate: false });
  const nodes = v === 'topology';
  swarmState.board = v === 'board';
  view.current = nodes ? 'topology' : 'tiles';
  if (ui.viewSelect) ui.viewSelect.value = nodes ? 'topology' : (swarmState.board ? 'board' : 'tiles');
  if (!ui.root) return;
  ui.root.classList.toggle('board', swarmState.board);
  ui.root.classList.toggle('topology', nodes);
  ui.tilesEl.hidden = nodes;
  if (nodes) ui.shellsEl.hidden = true;
  if (ui.promptBar) ui.promptBar.element.hidden = nodes;
  if (ui.nodes) ui.nodes.show(nodes && swarmState.active);
  if (nodes) {
    if (ui.nodes && swarmState.active) ui.nodes.redraw();
    return;
  }
  if (!swarmState.active) return;
  rebuildSwarmGrid();
  drawRings();
  requestAnimationFrame(() => {
    const id = records.has(getActiveTabId()) ? getActiveTabId() : [...records.keys()][0];
    if (id && !swarmState.board) activateSwarmTab(id, true);
  });
}

export function setLayout(side) {
  swarmState.layout = side === 'auto' || /^[1-59]$/.test(String(side)) ? String(side) : 'auto';
  if (ui.layoutSelect) ui.layoutSelect.value = swarmState.layout;
  // "auto" while the Nodes view shows re-aligns the cards instead.
  if (view.current === 'topology' && swarmState.layout === 'auto' && ui.nodes) { ui.nodes.align(); return; }
  if (swarmState.active) rebuildSwarmGrid();
}

// Opens a tab's terminal to type in it: the tab becomes active, the grid
// closes, and the main terminal is fitted and focused (now and once more
// after the grid's own closing steps).
function openTabTerminal(id) {
  switchTab(id);
  setSwarmActive(false);
  const focus = () => {
    try { fitMainTerminal(); } catch { /* no terminal */ }
    if (terminal) terminal.focus();
  };
  focus();
  setTimeout(focus, 80);
}

// Sorts the tiles by agent state once; they keep those places afterwards.
export function sortTiles() {
  tileOrder = null;
  rebuildSwarmGrid();
}

function autoFit() {
  setLayout('auto');
  if (!swarmState.active) setSwarmActive(true);
}

export function swarmResizeAllTiles() {
  if (!swarmState.active) return;
  const z = swarmState.focusedTileId;
  if (z) { const rec = records.get(z); const lt = swarmState.tiles.get(z); if (rec && lt) fitLive(rec, lt, rec.zoomFont || 13); }
  if (view.current === 'tiles' && ui.tilesEl) applyLayout(ui.tilesEl.querySelectorAll('.swarm-tile, .swarm-ghost').length);
  else if (metrics) refitAll(metrics.font);
}

// ---------- agent states, rings ----------

async function pollStates() {
  if (!swarmState.active || view.current !== 'tiles' || document.visibilityState === 'hidden' || polling) return;
  polling = true;
  try {
    for (const id of [...agentStates.keys()]) { const t = tabById(id); if (!t || !t.liveAgent) agentStates.delete(id); }
    const ids = [...records.keys()].filter((id) => { const t = tabById(id); return t && t.liveAgent; });
    await Promise.all(ids.map(async (id) => {
      const { body: reply } = await apiFetchResponse(`/api/skin/${encodeURIComponent(id)}?lite=1`).catch(() => ({ body: null }));
      const st = agentState(reply, agentStates.get(id) || null);
      if (!st) return;
      agentStates.set(id, st);
      const rec = records.get(id);
      if (rec) drawState(rec);
    }));
  } finally {
    polling = false;
  }
}

function rings() {
  if (!swarmState.active || document.visibilityState === 'hidden') return;
  updateLiveSet();
  drawRings();
  drawCounters();
  if (view.current === 'topology' && ui.nodes && !ui.nodes.isDragging()) ui.nodes.redraw();
}

// ---------- close idle, kill all ----------

// The agent state of a tab now: the last polled one, else asked for.
async function stateNow(id) {
  const known = agentStates.get(id);
  if (known) return known;
  const { body } = await apiFetchResponse(`/api/skin/${encodeURIComponent(id)}?lite=1`).catch(() => ({ body: null }));
  return agentState(body, null);
}

// One line of a confirmation: the tab's agent (or "Shell") and title, its folder.
function tabLine(id, fallbackTitle) {
  const tab = tabById(id);
  if (!tab) return { name: String(fallbackTitle || id), detail: '' };
  const title = tileTitle(tab);
  const label = agentLabel(tab);
  return { name: title && title !== label ? `${label} · ${title}` : label, detail: tab.cwd || '' };
}

async function closeIdle() {
  try {
    const res = await fetch('api/sessions/idle?stuckMs=120000', { credentials: 'same-origin', headers: { Accept: 'application/json' } });
    const reply = await res.json().catch(() => null);
    if (!reply || !reply.ok) { toast(tr('grid.idle_fetch_failed', 'Could not fetch idle sessions')); return; }
    const stuck = Array.isArray(reply.stuck) ? reply.stuck.filter((s) => s && typeof s.id === 'string') : [];
    const agentOf = (id) => { const t = tabById(id); return !!(t && (t.liveAgent || isAgent(t))); };
    const states = new Map();
    await Promise.all(stuck.filter((s) => agentOf(s.id)).map(async (s) => { states.set(s.id, await stateNow(s.id)); }));
    const { close } = idleToClose(stuck, { agentOf, stateOf: (id) => states.get(id) || null });
    if (!close.length) { toast(tr('grid.idle_none', 'No idle tabs (>120s without output)')); return; }
    const yes = await confirmInGrid({
      title: tr('grid.idle_confirm', 'Close {n} idle tab(s)?', { n: close.length }),
      items: close.map((s) => tabLine(s.id, s.title)),
      confirmText: tr('grid.idle_confirm_ok', 'Close {n}', { n: close.length }),
    });
    if (!yes) return;
    for (const s of close) transportSend({ type: 'close-tab', sessionId: s.id });
    toast(tr('grid.idle_closed', 'Closed {n} idle tab(s)', { n: close.length }));
  } catch (err) {
    toast(tr('grid.idle_failed', 'Close idle failed: {message}', { message: (err && err.message) || String(err) }));
  }
}

async function killAll() {
  const tabs = getTabs().filter((t) => !isProbe(t));
  const first = tabs[0];
  // The kept tab must be a shell: a first tab that runs an agent goes too,
  // and a fresh "Shell" takes its place.
  const keepFirst = first && !isAgent(first);
  const going = tabs.filter((t) => t !== first || !keepFirst);
  const yes = await confirmInGrid({
    title: tr('grid.kill_confirm', 'Close all agent tabs and keep one fresh shell?'),
    items: going.map((t) => tabLine(t.id, t.title)),
    confirmText: tr('grid.kill_confirm_ok', 'Kill all'),
  });
  if (!yes) return;
  for (const t of going) transportSend({ type: 'close-tab', sessionId: t.id });
  if (!keepFirst) transportSend({ type: 'create-tab', ...mainSize(), title: 'Shell' });
  for (const id of [...swarmState.tiles.keys()]) releaseLive(id);
  detections.clear();
  replayed.clear();
  swarmState.rawBuffers.clear();
  clearActivity();
  sources.clear();
  swarmState.selected.clear();
  swarmState.pinnedShells.clear();
  agentStates.clear();
  toast(tr('grid.killed', 'Agents killed — 1 shell kept'));
}

// ---------- keys ----------

function onKeyCapture(e) {
  if (e.key !== 'Escape' || !e.shiftKey) return;
  if (!swarmState.focusedTileId) return;
  e.preventDefault();
  e.stopPropagation();
  swarmUnfocusTile();
}

function onKeyBubble(e) {
  if (e.key !== 'Escape' || e.shiftKey || e.defaultPrevented) return;
  const t = e.target;
  if (t && t.classList && t.classList.contains('xterm-helper-textarea')) return;
  if (t && t.closest && t.closest('#swarm-composer')) return;
  if (swarmState.focusedTileId) swarmUnfocusTile();
}

const backShown = () => {
  const b = document.getElementById('btn-back-to-grid');
  return !!(b && !b.hidden && !swarmState.active && swarmState.desktopReturnId);
};

// Escape returns from the chat view to the grid while "← back to grid"
// shows. It is taken before the chat view (which keeps the keys typed in
// it to itself), but never from what answers Escape on its own: a
// terminal (the agent gets it), the chat's find bar and the agent's menu.
function onBackEscape(e) {
  if (e.key !== 'Escape' || e.shiftKey || e.ctrlKey || e.metaKey || e.altKey || e.isComposing) return;
  if (!backShown()) return;
  const t = e.target;
  const inChat = t && t.closest && t.closest('#agent-skin');
  const nowhere = !t || t === document.body || t === document.documentElement || t === document;
  if (!inChat && !nowhere) return;
  if (t && t.closest && (t.closest('.as-find') || t.closest('.xterm'))) return;
  const tray = document.querySelector('#agent-skin .as-tray');
  if (tray && !tray.hidden) return;
  e.preventDefault();
  e.stopPropagation();
  backToGrid();
}

// ---------- start ----------

// Where a tab's activity line shows: its tile's header, its chip in the
// shell strip, its Board card.
function drawActivityEverywhere(id, text) {
  drawActivity(id);
  if (!ui.root) return;
  const chip = ui.shellsEl && ui.shellsEl.querySelector(`.swarm-shell-chip[data-session-id="${CSS.escape(id)}"] .swarm-shell-line`);
  if (chip) setText(chip, shellStripLine(text));
  const rec = records.get(id);
  if (rec && swarmState.board) setText(rec.tileEl.querySelector('.swarm-card-line'), text || '—');
}

// The size of a tab's screen: its tile's last size sent, else the main terminal's.
function screenSizeOf(id) {
  const rec = records.get(id);
  if (rec && rec.sentCols > 0 && rec.sentRows > 0) return { cols: rec.sentCols, rows: rec.sentRows };
  return mainSize();
}

export function startGrid(deps) {
  const { wantAllOutput } = deps;
  ({
    remaskMain, agentView, readyGrid, gateClosed, openDesktopView, nodeAgents, teamInvites,
  } = deps);
  roomService = deps.room;
  themeOf = deps.theme;
  configureActivity({ draw: drawActivityEverywhere, sizeOf: screenSizeOf });
  configureTiles({
    theme: (id) => themeOf(id),
    title: (id) => { const t = tabById(id); return t ? t.title : ''; },
    activeId: getActiveTabId,
    activate: activateSwarmTab,
  });
  if (!releaseOutput && wantAllOutput) releaseOutput = wantAllOutput();
  statesJob = powerInterval(() => { pollStates(); }, () => (swarmState.active ? 2500 : 30000), { name: 'grid-agent-states', lite: () => (swarmState.active ? 6000 : 30000) });
  ringsJob = powerInterval(rings, () => (swarmState.active ? 1000 : 30000), { name: 'grid-rings', lite: () => (swarmState.active ? 2000 : 30000) });
  document.addEventListener('keydown', onKeyCapture, true);
  document.addEventListener('keydown', onKeyBubble);
  window.addEventListener('keydown', onBackEscape, true);
  const back = document.getElementById('btn-back-to-grid');
  if (back) back.addEventListener('click', backToGrid);
  let t = 0;
  window.addEventListener('resize', () => { clearTimeout(t); t = setTimeout(swarmResizeAllTiles, 120); });
  document.addEventListener('visibilitychange', () => { if (swarmState.active && document.visibilityState !== 'hidden') { scheduleFlush(); scheduleLiveSet(); } });
}

export { markSnapshotDirty, noteActivity, drawRings, drawCounters, records };
export const gridUi = ui;
