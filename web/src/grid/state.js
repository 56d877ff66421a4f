// The grid's state for the page: swarmState (open or not, layout, zoom,
// per-tab output, live tiles, selection, Board flag, return tab, pinned
// shells), the current view, banner detections, agent states and the tile
// records. Created at start-up; the per-tab tables fill whether the grid is
// open or not.

export const swarmState = {
  active: false,
  layout: 'auto',
  focusedTileId: null,
  rawBuffers: new Map(), // tab id -> recent masked output
  lastOutputAt: new Map(), // tab id -> ms
  exited: new Map(), // tab id -> exit code
  tiles: new Map(), // tab id -> { term, fit, body, ready }
  selected: new Set(),
  board: false,
  desktopReturnId: null,
  pinnedShells: new Set(),
};

export const view = { current: 'tiles' };
export const detections = new Map(); // tab id -> { vendor, title, priority, replay }
export const replayed = new Map(); // tab id -> the buffer was last replaced by replayed output
// tab id -> recent output as it came, before masking, trimmed like the raw
// buffer: what the raw buffer is masked anew from when privacy mode, its
// style or the learned rules change. Page memory only.
export const sources = new Map();
export const agentStates = new Map(); // tab id -> { kind, status, reason, at, since }
export const records = new Map(); // tab id -> tile record

export function newRecord(id, tileEl, bodyEl, snapEl) {
  return {
    sessionId: id, tileEl, bodyEl, snapEl,
    lastOutAt: 0, resizeAt: 0, touchedAt: 0,
    pending: '', replay: false,
    snapAt: 0, snapDirty: true, snapCols: 0, snapRows: 0,
    sentCols: 0, sentRows: 0, inView: true, font: 10,
  };
}
