// The per-tab side of the grid that runs whether it is open or not: the
// output hook (raw buffer, time of the last output, banner detection, the
// activity line, feeding the tile), the exit hook, and masking the buffers
// anew.
import { swarmState, detections, replayed, records, sources } from './state.js';
import { appendRaw, appendSource, RAW_KEEP } from '../core/term-text.js';
import { detectBanner, betterDetection, BANNER_HEAD_CHARS } from '../core/agent-banner.js';
import { feedTile, noteActivity } from './tiles.js';
import { forgetActivity } from './activity.js';

// The grid's emitter (startBuffers), told of:
//   "detection" (id)       a tab's banner named its program anew
//   "exit" (id)            a tab's program ended
//   "untiled-output" (id)  output of a tab the open grid shows no tile for
let events = null;
const tell = (name, id) => { if (events) events.emit(name, id); };

export function startBuffers(gridEvents) {
  events = gridEvents;
}

const heads = new Map(); // tab id -> the head the detection last looked at
const watchers = new Map(); // tab id -> Set of fn(text, replace)
const pasteModes = new Map(); // tab id -> the program turned bracketed paste on

// Calls fn(text, replace) for every later output chunk of a tab; returns
// the function that stops it.
export function watchOutput(id, fn) {
  if (!watchers.has(id)) watchers.set(id, new Set());
  watchers.get(id).add(fn);
  return () => { const set = watchers.get(id); if (set) { set.delete(fn); if (!set.size) watchers.delete(id); } };
}

// Whether the program in the tab has bracketed paste on (DECSET 2004).
export const bracketedPaste = (id) => pasteModes.get(id) === true;

function notePasteMode(id, text) {
  const on = text.lastIndexOf('\x1b[?2004h');
  const off = text.lastIndexOf('\x1b[?2004l');
  if (on > off) pasteModes.set(id, true);
  else if (off > on) pasteModes.set(id, false);
}

function detect(id, replace) {
  const prev = detections.get(id) || null;
  if (prev && prev.priority === 0 && !prev.replay) return;
  const buf = swarmState.rawBuffers.get(id) || '';
  const head = buf.slice(0, BANNER_HEAD_CHARS);
  if (heads.get(id) === head) return;
  heads.set(id, head);
  const d = detectBanner(buf);
  if (!d) return;
  // A live detection always beats one made from replayed scrollback.
  const upgrade = prev && prev.replay && !replace;
  if (!upgrade && !betterDetection(prev, d)) return;
  detections.set(id, { ...d, replay: !!replace });
  tell('detection', id);
}

// Output hook: `text` masked, `source` the same chunk as it came (when
// known); `replace` for a snapshot or scrollback that replaces the screen.
export function onGridOutput(id, text, replace = false, source = undefined) {
  if (!id || typeof text !== 'string') return;
  const prev = replace ? '' : (swarmState.rawBuffers.get(id) || '');
  const next = replace ? appendRaw('', text.length > RAW_KEEP * 1.25 ? text.slice(-RAW_KEEP * 1.25) : text) : appendRaw(prev, text);
  swarmState.rawBuffers.set(id, next);
  // The output as it came is kept only alongside a buffer it covers whole.
  if (typeof source === 'string' && (replace || !prev || sources.has(id))) {
    sources.set(id, appendSource(replace ? '' : (sources.get(id) || ''), source));
  } else sources.delete(id);
  replayed.set(id, !!replace);
  swarmState.lastOutputAt.set(id, Date.now());
  if (text.includes('\x1b[?2004')) notePasteMode(id, text);
  const set = watchers.get(id);
  if (set) for (const fn of [...set]) { try { fn(text, replace); } catch { /* a watcher's failure is its own */ } }
  detect(id, replace);
  noteActivity(id);
  if (!swarmState.active) return;
  if (records.has(id)) feedTile(id, text, replace);
  else tell('untiled-output', id);
}

// Every tab's raw buffer masked anew from its output as it came, with
// `mask` as it masks now. A buffer whose masking fails keeps its old
// masking; one without its output as it came (fed before it was kept)
// keeps its buffer.
export function remaskBuffers(mask) {
  for (const [id, src] of sources) {
    let masked;
    try { masked = mask(src); } catch { continue; }
    if (typeof masked === 'string') swarmState.rawBuffers.set(id, appendRaw('', masked));
  }
}

export function onGridExit(id, exitCode) {
  if (!id) return;
  swarmState.exited.set(id, Number.isInteger(exitCode) ? exitCode : 0);
  tell('exit', id);
}

export function dropDetection(id) {
  detections.delete(id);
  heads.delete(id);
}

export function forgetTab(id) {
  swarmState.rawBuffers.delete(id);
  sources.delete(id);
  swarmState.lastOutputAt.delete(id);
  swarmState.exited.delete(id);
  replayed.delete(id);
  pasteModes.delete(id);
  forgetActivity(id);
  dropDetection(id);
}
