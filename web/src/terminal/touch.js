// Touch use of the main terminal: taps move the cursor on its line, a double
// tap selects a word, a triple tap the line (copied to the clipboard), and a
// floating button brings up the on-screen keyboard.
import { translateOr } from '../core/i18n.js';

const WORD_STOP = new Set([' ', '\t', '"', "'", '`', '|', '&', ';', ',', '(', ')', '<', '>', '[', ']', '{', '}']);
const NO_TAP_SEL = '.media-tray, .terminal-media-prompt, #agent-skin, button, a, input, textarea';

// Word bounds around column x in a line of text: [start, end) or null.
export function wordBounds(text, x) {
  if (x < 0 || x >= text.length || WORD_STOP.has(text[x])) return null;
  let s = x;
  let e = x + 1;
  while (s > 0 && !WORD_STOP.has(text[s - 1])) s -= 1;
  while (e < text.length && !WORD_STOP.has(text[e])) e += 1;
  return [s, e];
}

// The key sequences that move the cursor from column `from` to `to` on one
// line; empty when the distance is 0 or not less than the width.
export function cursorMoveKeys(from, to, width) {
  const d = to - from;
  if (d === 0 || Math.abs(d) >= width) return '';
  return (d > 0 ? '\x1b[C' : '\x1b[D').repeat(Math.abs(d));
}

export function copyToast(text) {
  return `📋 ${text.length > 42 ? `${text.slice(0, 42)}…` : text}`;
}

// env: { send(data), toast(text), mayFocus() }
export function installTouch(term, container, env) {
  const coarse = (typeof matchMedia === 'function' && matchMedia('(pointer: coarse)').matches) || ('ontouchstart' in window);
  if (!coarse) return null;
  container.style.touchAction = 'manipulation';
  let start = null;
  let last = null;
  let count = 0;

  const cellAt = (touch) => {
    const screen = term.element && term.element.querySelector('.xterm-screen');
    if (!screen) return null;
    const r = screen.getBoundingClientRect();
    const cw = r.width / term.cols;
    const ch = r.height / term.rows;
    return {
      x: Math.max(0, Math.min(term.cols - 1, Math.floor((touch.clientX - r.left) / cw))),
      y: Math.max(0, Math.min(term.rows - 1, Math.floor((touch.clientY - r.top) / ch))),
    };
  };

  const copy = (text) => {
    try { navigator.clipboard.writeText(text); } catch { /* no clipboard */ }
    env.toast(copyToast(text));
  };

  container.addEventListener('touchstart', (ev) => {
    const t = ev.touches[0];
    start = t ? { x: t.clientX, y: t.clientY, at: Date.now() } : null;
  }, { passive: true });

  container.addEventListener('touchend', (ev) => {
    const t = ev.changedTouches[0];
    if (!start || !t) return;
    const moved = Math.hypot(t.clientX - start.x, t.clientY - start.y);
    const held = Date.now() - start.at;
    start = null;
    if (moved > 12 || held > 500) return;
    const target = document.elementFromPoint(t.clientX, t.clientY) || ev.target;
    if (target && target.closest && target.closest(NO_TAP_SEL)) return;
    const now = Date.now();
    if (last && now - last.at <= 400 && Math.hypot(t.clientX - last.x, t.clientY - last.y) <= 28) count += 1;
    else count = 1;
    last = { x: t.clientX, y: t.clientY, at: now };
    const cell = cellAt(t);
    if (!cell) return;
    const buf = term.buffer.active;
    const row = buf.viewportY + cell.y;
    const line = buf.getLine(row);
    const text = line ? line.translateToString(false) : '';
    if (count === 2) {
      const b = wordBounds(text, cell.x);
      if (b) {
        term.select(b[0], row, b[1] - b[0]);
        copy(text.slice(b[0], b[1]));
      }
      return;
    }
    if (count >= 3) {
      const trimmed = text.replace(/\s+$/, '');
      term.select(0, row, Math.max(1, trimmed.length));
      copy(trimmed);
      return;
    }
    if (env.mayFocus()) term.focus();
    if (row === buf.baseY + buf.cursorY) {
      const keys = cursorMoveKeys(buf.cursorX, cell.x, term.cols);
      if (keys) env.send(keys);
    }
  }, { passive: true });

  const btn = document.createElement('button');
  btn.type = 'button';
  btn.className = 'touch-kb-btn';
  btn.id = 'touch-kb-btn';
  btn.title = translateOr('term.show_keyboard', 'Show keyboard');
  btn.textContent = '⌨️';
  btn.addEventListener('click', () => term.focus());
  document.body.appendChild(btn);
  return { button: btn };
}
