// How a tile draws its terminal: at most six live xterm.js emulators (the
// visible tiles touched or printing lately), an HTML snapshot painted by one
// shared off-screen emulator for every other tile, output batched per frame,
// and the tile's size in cells sent to its session.
import { Terminal } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import {
  terminal, detectedFont, lockTerminalColors, guardScrollAmounts, registerTerminal, suppressTerminalReports, sendSessionInput,
} from '../terminal/index.js';
import { DEFAULT_TERMINAL_CONTRAST } from '../terminal/options.js';
import { requireServices } from '../core/services.js';
import { transportSend } from '../transport/index.js';
import { swarmState, view, records } from './state.js';
import { chooseLiveSet, cellsFor } from './logic.js';
import { prepareBuffer } from '../core/term-text.js';
import {
  activityOf, activityFromBuffer, activityFromLive, requestActivity, ACTIVITY_EVERY_MS,
} from './activity.js';
import { bufferToHtml, safeColor } from './html.js';

export const ECHO_MS = 1500;
export const PENDING_LIMIT = 262144;
export const SNAP_EVERY_MS = 800;
export { ACTIVITY_EVERY_MS };

// The grid's side of a tile (configureTiles): the tab's theme, its title,
// the active tab and activating it.
let tileEnv = {
  theme: () => ({}),
  title: () => '',
  activeId: () => null,
  activate: () => {},
};

export function configureTiles(deps) {
  const { theme, title, activeId, activate } = requireServices('grid tiles', deps, ['theme', 'title', 'activeId', 'activate']);
  tileEnv = Object.freeze({ theme, title, activeId, activate });
}

const inView = new Set();
const snapQueue = new Set();
const cellCache = new Map();
let observer = null;
let flushFrame = 0;
let liveFrame = 0;
let shared = null;
let pumpBusy = false;
let pumpTimer = 0;
let rewrites = 0; // counts rewriteTiles: a snapshot begun before one is not painted

const visible = () => typeof document === 'undefined' || document.visibilityState !== 'hidden';
const fontFamily = () => detectedFont || 'monospace';

export function snapshotsAllowed() {
  return swarmState.active && view.current === 'tiles' && !swarmState.board && visible();
}

// ---------- cell sizes ----------

export function cellSize(font) {
  const key = `${font}|${fontFamily()}`;
  const hit = cellCache.get(key);
  if (hit) return hit;
  let size = null;
  try {
    const span = document.createElement('span');
    span.style.cssText = `position:absolute;visibility:hidden;white-space:pre;left:-9999px;top:0;font-size:${font}px;line-height:1;font-family:${fontFamily()}`;
    span.textContent = 'W'.repeat(50);
    document.body.appendChild(span);
    const r = span.getBoundingClientRect();
    span.remove();
    if (r.width > 0 && r.height > 0) size = { width: r.width / 50, height: Math.ceil(r.height) };
  } catch { size = null; }
  if (!size) size = { width: 0.6 * font, height: Math.ceil(1.2 * font) };
  cellCache.set(key, size);
  return size;
}

function cacheRealCell(term, font) {
  try {
    const dims = term._core && term._core._renderService && term._core._renderService.dimensions;
    const c = dims && dims.css && dims.css.cell;
    if (c && c.width > 0 && c.height > 0) cellCache.set(`${font}|${fontFamily()}`, { width: c.width, height: c.height });
  } catch { /* the estimate stays */ }
}

export function tileCells(rec) {
  const lt = swarmState.tiles.get(rec.sessionId);
  if (lt && lt.term) return { cols: lt.term.cols, rows: lt.term.rows };
  const b = rec.bodyEl;
  return cellsFor(b.clientWidth, b.clientHeight, cellSize(rec.font), { cols: rec.snapCols, rows: rec.snapRows });
}

export function sendTileSize(rec, cols, rows, force = false) {
  if (!force && cols === rec.sentCols && rows === rec.sentRows) return;
  rec.sentCols = cols;
  rec.sentRows = rows;
  rec.resizeAt = Date.now();
  transportSend({ type: 'resize', sessionId: rec.sessionId, cols, rows });
  // The session's screen at the new size, from its headless copy (which the
  // resize reflows): what the tile replays from now on instead of output
  // drawn at the old size. The sidecar applies the resize first.
  transportSend({ type: 'grid-screen', sessionId: rec.sessionId });
}

// ---------- records ----------

export function addRecord(rec) {
  records.set(rec.sessionId, rec);
  rec.snapEl.style.setProperty('--swarm-snap-font', `${rec.font}px`);
  if (observer) observer.observe(rec.tileEl);
  else inView.add(rec.sessionId);
  rec.snapDirty = true;
  queueSnap(rec.sessionId);
}

export function forgetRecord(id) {
  const rec = records.get(id);
  releaseLive(id);
  if (rec && observer) { try { observer.unobserve(rec.tileEl); } catch { /* gone */ } }
  records.delete(id);
  inView.delete(id);
  snapQueue.delete(id);
}

export function startTiles(root) {
  if (typeof IntersectionObserver === 'function') {
    observer = new IntersectionObserver((entries) => {
      for (const e of entries) {
        const id = e.target.dataset.sessionId;
        if (e.isIntersecting) inView.add(id); else inView.delete(id);
      }
      scheduleLiveSet();
    }, { root, threshold: 0 });
  }
}

export function teardownTiles() {
  for (const id of [...records.keys()]) forgetRecord(id);
  if (observer) { observer.disconnect(); observer = null; }
  snapQueue.clear();
  clearTimeout(pumpTimer);
  if (shared) { try { shared.dispose(); } catch { /* ignore */ } shared = null; }
  pumpBusy = false;
}

// ---------- output ----------

export function feedTile(id, text, replace) {
  const rec = records.get(id);
  if (!rec) return;
  const now = Date.now();
  if (!replace && now - rec.resizeAt > ECHO_MS) rec.lastOutAt = now;
  const lt = swarmState.tiles.get(id);
  if (lt) {
    if (replace) { rec.replay = true; rec.pending = ''; } else if (!rec.replay) {
      rec.pending += text;
      if (rec.pending.length > PENDING_LIMIT) { rec.pending = ''; rec.replay = true; }
    }
    if (visible()) scheduleFlush();
    return;
  }
  if (replace) rec.snapAt = 0;
  rec.snapDirty = true;
  if (snapshotsAllowed()) queueSnap(id);
  scheduleLiveSet();
}

export function scheduleFlush() {
  if (flushFrame) return;
  flushFrame = requestAnimationFrame(() => { flushFrame = 0; flush(); });
}

function flush() {
  for (const rec of records.values()) {
    if (!rec.pending && !rec.replay) continue;
    const lt = swarmState.tiles.get(rec.sessionId);
    if (!lt) { rec.pending = ''; rec.replay = false; continue; }
    if (rec.replay) {
      rec.replay = false;
      rec.pending = '';
      replayInto(lt, rec.sessionId);
    } else {
      const data = rec.pending;
      rec.pending = '';
      try {
        lt.term.write(data, () => {
          try { lt.term.scrollToBottom(); } catch { /* disposed */ }
          activityFromLive(rec.sessionId, lt.term);
        });
      } catch { /* disposed */ }
    }
  }
}

// The live emulator reset and given the whole buffer; the snapshot is
// hidden once that has painted. The reset waits for the writes already
// queued, so none of them lands after it, and a later replay supersedes
// one that has not started yet.
function replayInto(lt, id) {
  lt.ready = false;
  lt.replays = (lt.replays || 0) + 1;
  const mine = lt.replays;
  try {
    lt.term.write('', () => {
      if (lt.replays !== mine) return;
      try {
        lt.term.reset();
        lt.term.write(prepareBuffer(swarmState.rawBuffers.get(id) || ''), () => {
          if (lt.replays !== mine) return;
          lt.ready = true;
          try { lt.term.scrollToBottom(); } catch { /* disposed */ }
          activityFromLive(id, lt.term);
          const rec = records.get(id);
          if (rec && swarmState.tiles.get(id) === lt) rec.snapEl.hidden = true;
        });
      } catch { /* disposed */ }
    });
  } catch { /* disposed */ }
}

// Every tile drawn anew from its buffer (after the buffers were masked
// anew): a live emulator is reset and replayed on the next frame, a
// snapshot repainted as soon as the pump can, whatever its last paint.
export function rewriteTiles() {
  rewrites += 1;
  for (const rec of records.values()) {
    if (swarmState.tiles.has(rec.sessionId)) {
      rec.pending = '';
      rec.replay = true;
    } else {
      rec.snapAt = 0;
      rec.snapDirty = true;
      snapQueue.add(rec.sessionId);
    }
    drawActivity(rec.sessionId);
  }
  if (visible()) scheduleFlush();
  if (snapshotsAllowed()) Promise.resolve().then(pump);
}

// ---------- activity line ----------

// New output of a tab: its line is read again where its screen is parsed
// anyway (a live emulator, a snapshot of a tile in view), else off screen.
export function noteActivity(id) {
  if (!swarmState.active) return;
  if (swarmState.tiles.has(id)) return;
  if (records.has(id) && snapshotsAllowed() && (inView.has(id) || !observer)) return;
  requestActivity(id);
}

export function drawActivity(id) {
  const rec = records.get(id);
  if (!rec) return;
  const node = rec.tileEl.querySelector('.swarm-activity');
  const text = activityOf(id);
  if (node && node.textContent !== text) node.textContent = text;
}

// ---------- live set ----------

export function scheduleLiveSet() {
  if (liveFrame || !swarmState.active) return;
  liveFrame = requestAnimationFrame(() => { liveFrame = 0; updateLiveSet(); });
}

export function liveSetNow() {
  const recs = [...records.values()].map((r) => ({
    id: r.sessionId, inView: inView.has(r.sessionId) || !observer, touchedAt: r.touchedAt, lastOutAt: r.lastOutAt,
  }));
  return chooseLiveSet(recs, {
    activeId: tileEnv.activeId(),
    zoomedId: swarmState.focusedTileId,
    board: swarmState.board,
    allowed: snapshotsAllowed() || !!swarmState.focusedTileId,
    now: Date.now(),
  });
}

export function updateLiveSet() {
  if (!swarmState.active || !visible()) return;
  const want = liveSetNow();
  const wanted = new Set(want);
  for (const id of [...swarmState.tiles.keys()]) if (!wanted.has(id)) releaseLive(id);
  let made = 0;
  for (const id of want) {
    if (swarmState.tiles.has(id)) continue;
    if (made >= 1) { scheduleLiveSet(); break; }
    if (createLive(id)) made += 1;
  }
  if (snapshotsAllowed()) {
    for (const rec of records.values()) {
      if (rec.snapDirty && (inView.has(rec.sessionId) || !observer) && !swarmState.tiles.has(rec.sessionId)) snapQueue.add(rec.sessionId);
    }
    pump();
  }
}

function createLive(id) {
  const rec = records.get(id);
  if (!rec) return false;
  const zoomed = swarmState.focusedTileId === id;
  const font = zoomed ? rec.zoomFont || 13 : rec.font;
  const { cols, rows } = tileCells(rec);
  let term;
  const host = document.createElement('div');
  host.className = 'swarm-term';
  rec.bodyEl.appendChild(host);
  try {
    term = new Terminal({
      fontSize: font,
      fontFamily: fontFamily(),
      customGlyphs: true,
      rescaleOverlappingGlyphs: true,
      letterSpacing: 0,
      lineHeight: 1,
      cursorBlink: false,
      scrollback: 200,
      minimumContrastRatio: (terminal && terminal.options.minimumContrastRatio) || DEFAULT_TERMINAL_CONTRAST,
      theme: tileEnv.theme(id),
      allowProposedApi: true,
      ...(zoomed ? {} : { cols, rows }),
    });
  } catch {
    host.remove();
    return false;
  }
  const fit = new FitAddon();
  const lt = { term, fit, body: host, ready: false };
  swarmState.tiles.set(id, lt);
  try {
    lockTerminalColors(term);
    guardScrollAmounts(term);
    term.loadAddon(fit);
    term.open(host);
    registerTerminal(term, { tabId: id, sessionId: id, label: tileEnv.title(id), kind: 'grid-tile' });
    suppressTerminalReports(2500);
  } catch { /* a failed tile shows its snapshot */ }
  // A tile's keys take the main terminal's input path (report stripping,
  // privacy learning, the cloud delete guard), addressed to the tile.
  term.onData((d) => {
    if (sendSessionInput(id, d) && tileEnv.activeId() !== id) tileEnv.activate(id, false);
  });
  fitLive(rec, lt, font, true);
  rec.pending = '';
  rec.replay = false;
  replayInto(lt, id);
  return true;
}

// Fits a live tile at a font size, caches its real cell size and sends it.
export function fitLive(rec, lt, font, force = false) {
  try {
    if (lt.term.options.fontSize !== font) lt.term.options.fontSize = font;
    lt.fit.fit();
    cacheRealCell(lt.term, font);
    sendTileSize(rec, lt.term.cols, lt.term.rows, force);
  } catch { /* the tile is not laid out */ }
}

export function releaseLive(id) {
  const lt = swarmState.tiles.get(id);
  if (!lt) return;
  swarmState.tiles.delete(id);
  const rec = records.get(id);
  if (rec) {
    let painted = false;
    if (lt.ready) {
      try {
        const b = lt.term.buffer.active;
        paintSnapshot(rec, b, lt.term.rows, lt.term.cols, b.baseY);
        rec.snapDirty = false;
        painted = true;
      } catch { painted = false; }
    }
    if (!painted || rec.pending || rec.replay) rec.snapDirty = true;
    rec.pending = '';
    rec.replay = false;
    if (rec.snapDirty) snapQueue.add(id);
    rec.snapEl.hidden = false;
  }
  try { lt.body.remove(); } catch { /* ignore */ }
  // xterm.js may still have a viewport sync queued for this frame; it runs
  // against the detached terminal, which is disposed a moment later.
  setTimeout(() => { try { lt.term.dispose(); } catch { /* ignore */ } }, 1000);
}

// ---------- snapshots ----------

export function markSnapshotDirty(id) {
  const rec = records.get(id);
  if (!rec) return;
  rec.snapDirty = true;
  if (snapshotsAllowed()) { queueSnap(id); }
}

function queueSnap(id) {
  snapQueue.add(id);
  if (snapshotsAllowed()) Promise.resolve().then(pump);
}

function paintSnapshot(rec, buffer, rows, cols, start) {
  const theme = tileEnv.theme(rec.sessionId) || {};
  rec.snapEl.innerHTML = bufferToHtml(buffer, rows, cols, theme, start);
  activityFromBuffer(rec.sessionId, buffer, rows, start);
  rec.snapEl.style.color = safeColor(theme.foreground, '#ddd');
  rec.snapEl.style.background = safeColor(theme.background, '#000');
  rec.snapAt = Date.now();
  rec.snapCols = cols;
  rec.snapRows = rows;
}

function pump() {
  if (pumpBusy || !snapshotsAllowed()) return;
  clearTimeout(pumpTimer);
  const now = Date.now();
  let due = null;
  let earliest = Infinity;
  for (const id of [...snapQueue]) {
    const rec = records.get(id);
    if (!rec || swarmState.tiles.has(id) || !rec.snapDirty) { snapQueue.delete(id); continue; }
    const at = rec.snapAt ? rec.snapAt + SNAP_EVERY_MS : 0;
    if (at <= now) { due = rec; break; }
    earliest = Math.min(earliest, at);
  }
  if (!due) {
    if (earliest < Infinity) pumpTimer = setTimeout(pump, earliest - now);
    return;
  }
  snapQueue.delete(due.sessionId);
  // Clean from here: output that comes while this paint is under way marks
  // the tile again, and the paint after this one shows it.
  due.snapDirty = false;
  const raw = swarmState.rawBuffers.get(due.sessionId) || '';
  const { cols, rows } = tileCells(due);
  if (!shared) shared = new Terminal({ cols, rows, scrollback: 0, allowProposedApi: true });
  pumpBusy = true;
  const begun = rewrites;
  const done = () => {
    pumpBusy = false;
    const rec = records.get(due.sessionId);
    if (rec === due && !swarmState.tiles.has(due.sessionId) && begun === rewrites) {
      try { paintSnapshot(due, shared.buffer.active, rows, cols, shared.buffer.active.baseY); } catch { due.snapDirty = true; }
      due.snapEl.style.setProperty('--swarm-snap-line', `${cellSize(due.font).height}px`);
    }
    pump();
  };
  try {
    shared.reset();
    shared.resize(cols, rows);
    const data = prepareBuffer(raw);
    if (data) shared.write(data, done); else done();
  } catch {
    pumpBusy = false;
    due.snapDirty = true;
  }
  sendTileSize(due, cols, rows);
}

// Every tile but the zoomed one after a layout change.
export function refitAll(font) {
  for (const rec of records.values()) {
    if (swarmState.focusedTileId === rec.sessionId) continue;
    rec.font = font;
    rec.snapEl.style.setProperty('--swarm-snap-font', `${font}px`);
    const lt = swarmState.tiles.get(rec.sessionId);
    if (lt) { fitLive(rec, lt, font); continue; }
    const { cols, rows } = tileCells(rec);
    if (cols !== rec.snapCols || rows !== rec.snapRows) markSnapshotDirty(rec.sessionId);
    sendTileSize(rec, cols, rows);
  }
}

export function refreshVisible() {
  scheduleFlush();
  scheduleLiveSet();
}

export const inViewIds = () => inView;
