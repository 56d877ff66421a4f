'use strict';
// The bytes that carry out the chat view's actions in an agent's terminal,
// as a person at the keyboard would type them. Pure functions: the routes
// write what these return, with the pauses they ask for.

const { AGENTS } = require('../vendors');

const ESC = '\x1b';

// Prompt text is typed, never interpreted: C0 controls (but tab and line
// feed), DEL and C1 controls are removed, so no escape sequence or Ctrl key
// can reach the agent or, past it, the shell.
function stripControls(text) {
  return String(text ?? '').replace(/\r\n?/g, '\n').replace(/[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g, '');
}

// A path as one POSIX shell word: single quotes, each inner quote written
// as '\''. Paths with control characters are refused.
function quotePath(p) {
  const s = String(p);
  if (/[\u0000-\u001f\u007f-\u009f]/.test(s)) return null;
  if (/^[A-Za-z0-9_./~+-]+$/.test(s)) return s;
  return `'${s.replace(/'/g, "'\\''")}'`;
}

// The text typed for a prompt with attachments: the text, then the quoted
// paths, each after one space.
function promptText(text, files = []) {
  let out = stripControls(text).trim();
  for (const f of Array.isArray(files) ? files : []) {
    if (typeof f !== 'string' || f === '') continue;
    const q = quotePath(f);
    if (q) out = out ? `${out} ${q}` : q;
  }
  return out;
}

// The prompt's bytes before the submitting Enter: in a bracketed paste when
// the agent turned it on (the end marker can never occur inside, as ESC is
// stripped); otherwise line breaks are typed as Ctrl+J, which the CLIs take
// as a new line and shells as Enter, so multi-line text without bracketed
// paste goes in as separate lines.
function pasteBytes(text, { bracketedPaste = false } = {}) {
  if (text === '') return '';
  if (bracketedPaste) return `${ESC}[200~${text}${ESC}[201~`;
  return text;
}

// Cursor keys follow the terminal's cursor-key mode (DECCKM).
function arrow(dir, appCursor = false) {
  const c = { up: 'A', down: 'B', right: 'C', left: 'D' }[dir];
  if (!c) return '';
  return appCursor ? `${ESC}O${c}` : `${ESC}[${c}`;
}

const NAMED_KEYS = {
  esc: ESC, escape: ESC, enter: '\r', return: '\r', tab: '\t', 'shift+tab': `${ESC}[Z`, space: ' ',
  backspace: '\x7f', '?': '?',
};
const FN_KEYS = { f1: `${ESC}OP`, f2: `${ESC}OQ`, f3: `${ESC}OR`, f4: `${ESC}OS`, f5: `${ESC}[15~`, f6: `${ESC}[17~`, f7: `${ESC}[18~`, f8: `${ESC}[19~`, f9: `${ESC}[20~`, f10: `${ESC}[21~`, f11: `${ESC}[23~`, f12: `${ESC}[24~` };

// The bytes of one key name as screens write them: "esc", "enter",
// "shift+tab", "ctrl+c", "⌃C", "^C", "f2", "up", "↑", a single character.
function keyBytes(name, appCursor = false) {
  const k = String(name).trim();
  const low = k.toLowerCase();
  if (NAMED_KEYS[low] !== undefined) return NAMED_KEYS[low];
  if (FN_KEYS[low]) return FN_KEYS[low];
  const arrows = { up: 'up', down: 'down', left: 'left', right: 'right', '↑': 'up', '↓': 'down', '←': 'left', '→': 'right' };
  if (arrows[low]) return arrow(arrows[low], appCursor);
  const ctrl = /^(?:ctrl\+|ctrl-|⌃|\^)([a-z@[\\\]^_])$/i.exec(k);
  if (ctrl) return String.fromCharCode(ctrl[1].toUpperCase().charCodeAt(0) & 0x1f);
  if ([...k].length === 1 && !/[\u0000-\u001f\u007f-\u009f]/.test(k)) return k;
  return null;
}

// A key sequence from a hint ("esc", "shift+tab", "ctrl+o ctrl+e", "↑/↓"
// takes the first). Returns the bytes, or null when a key is unknown.
function sequenceBytes(seq, appCursor = false) {
  const parts = String(seq ?? '').trim().split(/\s+|,/).filter(Boolean);
  if (!parts.length || parts.length > 16) return null;
  let out = '';
  for (const p of parts) {
    const b = keyBytes(p.includes('/') && p.length > 1 ? p.split('/')[0] : p, appCursor);
    if (b === null) return null;
    out += b;
  }
  return out;
}

// Agents that stop a turn only on a second Escape ("esc again to
// interrupt"): both are pressed, the second after this pause.
// (The registry's "interrupt": "double-esc".)
const DOUBLE_ESC_INTERRUPT = new Set([...AGENTS].filter(([, a]) => a.vendor.interrupt === 'double-esc').map(([id]) => id));
const INTERRUPT_PAUSE_MS = 250;

// The keys of the chat view's key buttons, as the parts _type writes.
function actionKey(key, { appCursor = false, agent = true, vendor = null } = {}) {
  switch (key) {
    case 'interrupt':
      if (!agent) return '\x03';
      return DOUBLE_ESC_INTERRUPT.has(vendor) ? [{ data: ESC, after: INTERRUPT_PAUSE_MS }, ESC] : ESC;
    case 'esc': return ESC;
    case 'up': return arrow('up', appCursor);
    case 'down': return arrow('down', appCursor);
    default: return null;
  }
}

// Picking option n of a menu: its digit when the menu is numbered and n is
// 1 to 9; otherwise the cursor moves from the selected row to it, then Enter.
// Check boxes toggle with their digit (a multi menu is sent with "submit").
function chooseBytes(menu, n, { appCursor = false } = {}) {
  const opts = menu.options || [];
  const idx = opts.findIndex((o) => o.n === n);
  if (idx < 0) return null;
  if (menu.pick !== 'arrows' && n >= 1 && n <= 9) return [String(n)];
  const sel = Math.max(0, opts.findIndex((o) => o.selected));
  const back = menu.horizontal ? 'left' : 'up';
  const fwd = menu.horizontal ? 'right' : 'down';
  const steps = idx - sel;
  const keys = [];
  for (let i = 0; i < Math.abs(steps); i++) keys.push(arrow(steps < 0 ? back : fwd, appCursor));
  keys.push('\r');
  return keys;
}

// Moving an effort scale to `level`: left or right arrows.
function effortBytes(effort, level, { appCursor = false } = {}) {
  if (!effort || !Array.isArray(effort.levels)) return null;
  const to = effort.levels.indexOf(level);
  const from = effort.levels.indexOf(effort.level);
  if (to < 0 || from < 0) return null;
  const keys = [];
  for (let i = 0; i < Math.abs(to - from); i++) keys.push(arrow(to < from ? 'left' : 'right', appCursor));
  return keys;
}

// Submitting a form: to the submit page (right arrows), then Enter; a
// plain multi menu submits with Enter.
function submitBytes(menu, { appCursor = false } = {}) {
  const keys = [];
  const tabs = Array.isArray(menu && menu.tabs) ? menu.tabs : null;
  if (tabs) {
    const at = tabs.findIndex((t) => t.submit);
    const cur = tabs.findIndex((t) => t.current);
    const steps = at < 0 ? 0 : at - Math.max(0, cur);
    for (let i = 0; i < Math.max(0, steps); i++) keys.push(arrow('right', appCursor));
  }
  keys.push('\r');
  return keys;
}

module.exports = {
  stripControls, quotePath, promptText, pasteBytes, arrow, keyBytes, sequenceBytes, actionKey,
  chooseBytes, effortBytes, submitBytes, ESC,
};
