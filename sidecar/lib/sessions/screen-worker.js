'use strict';
// Worker thread that keeps one headless terminal per session, fed with the
// same output the pages get, so an attaching page can be sent the screen
// (with its scrollback) as one serialized text. Messages are handled in
// arrival order; a snapshot is taken only after every write sent before it
// has been parsed.

const { parentPort } = require('node:worker_threads');
const { Terminal } = require('@xterm/headless');
const { SerializeAddon } = require('@xterm/addon-serialize');
const { Unicode11Addon } = require('@xterm/addon-unicode11');

const screens = new Map();
const SCROLLBACK = 1000;

// Written bytes are acknowledged in batches so the main thread can pause a
// session whose output runs far ahead of the parser.
const acks = new Map();
let ackScheduled = false;
function ack(id, n) {
  acks.set(id, (acks.get(id) || 0) + n);
  if (ackScheduled) return;
  ackScheduled = true;
  setImmediate(() => {
    ackScheduled = false;
    for (const [sid, bytes] of acks) parentPort.postMessage({ op: 'ack', id: sid, bytes });
    acks.clear();
  });
}

function create(id, cols, rows) {
  const term = new Terminal({ cols, rows, scrollback: SCROLLBACK, allowProposedApi: true });
  const ser = new SerializeAddon();
  term.loadAddon(ser);
  // The same character widths as the page's terminals (emoji take two cells),
  // so a restored screen lines up with what the program drew.
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = '11';
  const rec = { term, ser, title: '' };
  term.onTitleChange((t) => { rec.title = String(t || '').slice(0, 512); });
  screens.set(id, rec);
}

function visibleLines(term) {
  const b = term.buffer.active;
  const lines = [];
  for (let i = b.baseY; i < b.baseY + term.rows; i++) {
    const line = b.getLine(i);
    lines.push(line ? line.translateToString(true) : '');
  }
  return lines;
}

// What the agent rules read: the visible lines, the window title, and the
// modes that decide which bytes a key press must send.
function screenState(rec) {
  const { term } = rec;
  const b = term.buffer.active;
  const m = term.modes;
  return {
    lines: visibleLines(term),
    cursor: { x: b.cursorX, y: b.cursorY },
    title: rec.title,
    alt: b.type === 'alternate',
    appCursor: !!m.applicationCursorKeysMode,
    bracketedPaste: !!m.bracketedPasteMode,
    cols: term.cols,
    rows: term.rows,
  };
}

parentPort.on('message', (m) => {
  const s = screens.get(m.id);
  switch (m.op) {
    case 'create':
      if (!s) create(m.id, m.cols, m.rows);
      break;
    case 'write':
      if (s) {
        const n = m.data.length;
        s.term.write(m.data, () => ack(m.id, n));
      } else {
        ack(m.id, m.data.length);
      }
      break;
    case 'resize':
      if (s) s.term.write('', () => { try { s.term.resize(m.cols, m.rows); } catch { /* bad size */ } });
      break;
    case 'snapshot':
      if (!s) {
        parentPort.postMessage({ op: 'snapshot', token: m.token, error: 'no screen' });
        break;
      }
      s.term.write('', () => {
        try {
          parentPort.postMessage({ op: 'snapshot', token: m.token, data: s.ser.serialize() });
        } catch (err) {
          parentPort.postMessage({ op: 'snapshot', token: m.token, error: String(err && err.message || err) });
        }
      });
      break;
    case 'screen':
      // The screen with at most `scrollback` lines above it (the grid's tiles).
      if (!s) {
        parentPort.postMessage({ op: 'screen', token: m.token, error: 'no screen' });
        break;
      }
      s.term.write('', () => {
        try {
          const scrollback = Math.max(0, Math.min(SCROLLBACK, Number(m.scrollback) || 0));
          parentPort.postMessage({ op: 'screen', token: m.token, data: s.ser.serialize({ scrollback }) });
        } catch (err) {
          parentPort.postMessage({ op: 'screen', token: m.token, error: String(err && err.message || err) });
        }
      });
      break;
    case 'text':
      if (!s) {
        parentPort.postMessage({ op: 'text', token: m.token, error: 'no screen' });
        break;
      }
      s.term.write('', () => {
        parentPort.postMessage({ op: 'text', token: m.token, data: visibleLines(s.term).join('\n').replace(/\s+$/, '') });
      });
      break;
    case 'state':
      if (!s) {
        parentPort.postMessage({ op: 'state', token: m.token, error: 'no screen' });
        break;
      }
      s.term.write('', () => parentPort.postMessage({ op: 'state', token: m.token, data: screenState(s) }));
      break;
    case 'dispose':
      if (s) {
        screens.delete(m.id);
        s.term.write('', () => s.term.dispose());
      }
      break;
    default:
  }
});
