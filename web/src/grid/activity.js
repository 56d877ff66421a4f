// The activity line of every tab, always read from a parsed screen (never
// from raw output, where cursor moves and split escape sequences would
// show as text): a tile's live emulator after its writes, its snapshot
// when painted, and for a tab without either (a shell in the strip, a card
// of the Board view) one small off-screen emulator given the tab's recent
// output at the tab's size. At most one read per tab per 250 ms.
import { Terminal } from '@xterm/xterm';
import { swarmState } from './state.js';
import { requireServices } from '../core/services.js';
import { prepareBuffer, screenActivity, bufferRows } from '../core/term-text.js';

export const ACTIVITY_EVERY_MS = 250;

// The grid's side of the activity lines (configureActivity): the size in
// cells a tab's screen has, and what redraws a tab's line wherever it shows.
let activityEnv = {
  sizeOf: () => ({ cols: 80, rows: 24 }),
  draw: () => {},
};

export function configureActivity(deps) {
  const { sizeOf, draw } = requireServices('grid activity', deps, ['sizeOf', 'draw']);
  activityEnv = Object.freeze({ sizeOf, draw });
}

const lines = new Map(); // tab id -> activity line
const readAt = new Map(); // tab id -> ms of the last read
const parseQueue = new Set();
let parser = null;
let parsing = false;
let parseTimer = 0;

export const activityOf = (id) => lines.get(id) || '';

function set(id, text) {
  readAt.set(id, Date.now());
  if (lines.get(id) === text) return;
  lines.set(id, text);
  activityEnv.draw(id, text);
}

// From an emulator's buffer now (the rows on screen).
export function activityFromBuffer(id, buffer, rows, start = buffer.baseY) {
  try { set(id, screenActivity(bufferRows(buffer, rows, start))); } catch { /* the buffer went away */ }
}

// From a live emulator, at most every 250 ms (later reads catch up).
const liveTimers = new Map();
export function activityFromLive(id, term) {
  if (liveTimers.has(id)) return;
  const wait = (readAt.get(id) || 0) + ACTIVITY_EVERY_MS - Date.now();
  const read = () => {
    liveTimers.delete(id);
    if (swarmState.tiles.get(id) && swarmState.tiles.get(id).term === term) {
      const b = term.buffer.active;
      activityFromBuffer(id, b, term.rows, b.baseY);
    }
  };
  if (wait <= 0) read(); else liveTimers.set(id, setTimeout(read, wait));
}

// A tab without a painted screen: its output parsed off screen, one tab at
// a time, each at most every 250 ms.
export function requestActivity(id) {
  parseQueue.add(id);
  pumpParse();
}

function pumpParse() {
  if (parsing) return;
  clearTimeout(parseTimer);
  const now = Date.now();
  let due = null;
  let earliest = Infinity;
  for (const id of parseQueue) {
    const at = (readAt.get(id) || 0) + ACTIVITY_EVERY_MS;
    if (at <= now) { due = id; break; }
    earliest = Math.min(earliest, at);
  }
  if (due === null) {
    if (earliest < Infinity) parseTimer = setTimeout(pumpParse, earliest - now);
    return;
  }
  parseQueue.delete(due);
  const raw = swarmState.rawBuffers.get(due) || '';
  if (!raw) { set(due, ''); pumpParse(); return; }
  const { cols, rows } = activityEnv.sizeOf(due);
  parsing = true;
  readAt.set(due, now);
  try {
    if (!parser) parser = new Terminal({ cols, rows, scrollback: 0, allowProposedApi: true });
    const p = parser;
    p.reset();
    p.resize(Math.max(2, cols), Math.max(1, rows));
    p.write(prepareBuffer(raw), () => {
      if (p !== parser) return; // stopped meanwhile
      parsing = false;
      const b = p.buffer.active;
      activityFromBuffer(due, b, p.rows, b.baseY);
      pumpParse();
    });
  } catch {
    parsing = false;
  }
}

// A tab's line is read again from where it shows now.
export function activityStale(id) {
  readAt.delete(id);
}

export function forgetActivity(id) {
  lines.delete(id);
  readAt.delete(id);
  parseQueue.delete(id);
  clearTimeout(liveTimers.get(id));
  liveTimers.delete(id);
}

export function clearActivity() {
  for (const id of [...lines.keys()]) forgetActivity(id);
}

// When the grid closes: the off-screen emulator goes.
export function stopActivity() {
  parseQueue.clear();
  clearTimeout(parseTimer);
  if (parser) { try { parser.dispose(); } catch { /* ignore */ } parser = null; }
  parsing = false;
}

