// The grid's layout: how many columns and rows n tiles take in a container,
// the size class of the cells and the sizes that follow from it. Pure.

export const GRID_GAP = 6;
export const GRID_MARGIN = 6;
export const MAX_AUTO_COLS = 12;

function score(n, c, r, W, H) {
  const w = (W - 2 * GRID_MARGIN - GRID_GAP * (c - 1)) / c;
  const h = (H - 2 * GRID_MARGIN - GRID_GAP * (r - 1)) / r;
  if (!(w > 0) || !(h > 0)) return null;
  return Math.min(w / 360, h / 210) + 0.3 * Math.min(w / 190, h / 104)
    - 0.42 * Math.abs(Math.log((w / h) / 1.55)) - 0.32 * (c * r - n);
}

// { cols, rows } for n tiles. `side` is the fixed layout's side ("auto" or
// a number as text).
export function chooseLayout(n, W, H, side = 'auto') {
  const count = Math.max(1, Math.floor(Number(n) || 0));
  const fixed = Number.parseInt(side, 10);
  if (side !== 'auto' && Number.isInteger(fixed) && fixed > 0) return { cols: fixed, rows: fixed };
  const fallback = () => {
    const cols = Math.ceil(Math.sqrt(count));
    return { cols, rows: Math.ceil(count / cols) };
  };
  if (!(W >= 8) || !(H >= 8)) return fallback();
  let best = null;
  for (let c = 1; c <= Math.min(count, MAX_AUTO_COLS); c += 1) {
    const r = Math.ceil(count / c);
    const s = score(count, c, r, W, H);
    if (s === null) continue;
    if (!best || s > best.s) best = { s, cols: c, rows: r };
  }
  return best ? { cols: best.cols, rows: best.rows } : fallback();
}

// "tiny", "small" or "normal" from the cell size and the grid's shape.
export function sizeClass(cellW, cellH, cols, rows) {
  if (cellW < 210 || cellH < 120 || cols >= 6 || rows >= 6) return 'tiny';
  if (cellW < 300 || cellH < 170 || cols >= 4 || rows >= 4) return 'small';
  return 'normal';
}

// The fonts and sizes of a size class (px).
export function sizesFor(cls, cellH) {
  if (cls === 'tiny') return { font: 7, headFont: 9, padY: 3, padX: 6, badge: 16, ring: 6 };
  if (cls === 'small') return { font: 8, headFont: 10, padY: 5, padX: 8, badge: 18, ring: 8 };
  return { font: cellH < 230 ? 9 : 10, headFont: 11, padY: 8, padX: 12, badge: 22, ring: 10 };
}

// Everything the grid sets after a layout: columns, rows, class and sizes.
export function gridMetrics(n, W, H, side = 'auto') {
  const { cols, rows } = chooseLayout(n, W, H, side);
  const cellW = W / cols;
  const cellH = H / rows;
  const cls = sizeClass(cellW, cellH, cols, rows);
  return { cols, rows, cellW, cellH, cls, ...sizesFor(cls, cellH) };
}
