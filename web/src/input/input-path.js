// The input path: every text a terminal view turns into input (keys, pastes,
// replies; the main terminal's and the grid tiles') passes here on its way
// to the session. It strips
// terminal report replies, feeds the typed tail and the input heal, keeps a
// command-line buffer per tab for the cloud delete guard, and sends "input".
// All outside effects come in through `deps`, so this runs under Node too.
import { judgeInput, guardActive, guardSwitchOn, guardConfirmText } from './cloud-guard.js';

export const TYPED_TAIL_MAX = 512;
const LONE_KEY = /^\x1b\[[\d?;]*[A-Za-z~]$/;
const PRINTABLE = /[\x20-\x7e\u00a0-\uffff]/;
const NOT_CONTROL = /[^\u0000-\u001f\u007f-\u009f]/;
const LINE_END = /[\r\n]/;
const ERASE = /^[\x7f\b]+$/;

// The typed tail after a key that types no text: erasing takes back the
// characters erased; any other key (Enter, Tab, an arrow, Ctrl+C) ends the
// word being typed, so the next word typed never joins it.
function tailAfterKey(tail, data) {
  if (ERASE.test(data)) return tail.slice(0, Math.max(0, tail.length - data.length));
  return tail && !tail.endsWith('\n') ? `${tail}\n` : tail;
}

// deps (all optional but send/isConnected):
//   strip(text)            report stripping (terminal's stripTerminalReports)
//   clearSelection()
//   follow()               switch output following on
//   isConnected(), send(msg), activeTabId(), tabProfile(tabId)
//   storage                for the guard switch
//   confirm(text) -> bool, toast(text, ms)
//   privacy: { test(tail, chunk) -> bool, learn(tail, kind) }
//   noteTyped(count, text) input heal
//   clearActivity(tabId), turnStart(tabId)
//   setTimer(fn, ms), clearTimer(h)   for the hold time-outs (else setTimeout)
//
// Holding input: while the session the keys belong to is not known yet (a
// new tab was asked for and its session does not exist yet, a tab switch is
// under way), typed text waits here in order instead
// of going to the tab that happens to be active. hold(name, ms) returns a
// release(tabId): once every hold is released the waiting text goes, in the
// order it was typed, to the tab the last release named (else the active
// one). A hold not released within `ms` lets go by itself.
export const HOLD_MAX_CHARS = 1024 * 1024;
export function createInputPath(deps) {
  const lineBuffers = new Map();
  let typedTail = '';
  const holds = new Set();
  let held = [];
  let heldChars = 0;
  let heldTarget = null;
  const call = (name, ...args) => {
    const fn = deps[name];
    if (typeof fn !== 'function') return undefined;
    try { return fn(...args); } catch (err) { console.warn(`[input] ${name} failed:`, err); return undefined; }
  };

  function handle(text) {
    if (typeof text !== 'string' || text === '') return false;
    call('clearSelection');
    const data = typeof deps.strip === 'function' ? deps.strip(text) : text;
    if (!data) return false;
    if (holds.size) {
      // Kept, bounded: past the bound the oldest text goes (a paste that
      // big into nowhere is not typing).
      held.push(data);
      heldChars += data.length;
      while (heldChars > HOLD_MAX_CHARS && held.length > 1) heldChars -= held.shift().length;
      return true;
    }
    return deliver(data, call('activeTabId') ?? null);
  }

  // Text typed into a view of one session other than the main terminal (a
  // grid tile): the same stripping, learning and guard, sent to that session.
  // The main terminal's own view (its selection, following, input heal) is
  // not touched, and holds do not apply: the target is named.
  function handleFor(tabId, text) {
    if (typeof text !== 'string' || text === '' || tabId === null || tabId === undefined) return false;
    const data = typeof deps.strip === 'function' ? deps.strip(text) : text;
    if (!data) return false;
    return deliver(data, tabId, false);
  }

  function deliver(data, tabId, mainView = true) {
    const printable = NOT_CONTROL.test(data);
    typedTail = printable ? (typedTail + data).slice(-TYPED_TAIL_MAX) : tailAfterKey(typedTail, data);
    // Enter ends what was typed: learned from now, before the next command
    // is typed after it.
    if (printable || LINE_END.test(data)) {
      const privacy = deps.privacy;
      try {
        if (privacy && privacy.test && privacy.test(typedTail, data)) privacy.learn(typedTail, data.length > 8 ? 'paste' : 'input');
      } catch (err) { console.warn('[input] privacy learning failed:', err); }
    }

    if (mainView && !LONE_KEY.test(data)) call('follow');

    if (!deps.isConnected()) return false;
    const key = tabId ?? '';
    const current = lineBuffers.get(key) || '';
    const verdict = judgeInput(current, data);
    const profile = verdict.block ? call('tabProfile', tabId) : null;
    if (verdict.block && guardActive(guardSwitchOn(deps.storage), profile)) {
      const proceed = Boolean(call('confirm', guardConfirmText(verdict.block.line, verdict.block.reason, profile)));
      if (!proceed) {
        deps.send(withSession({ type: 'input', data: '\x03' }, tabId));
        lineBuffers.set(key, '');
        call('toast', `Blocked: ${verdict.block.reason}`, 3500);
        return false;
      }
    }
    lineBuffers.set(key, verdict.buffer);
    if (mainView && PRINTABLE.test(data)) call('noteTyped', data.length, data);
    deps.send(withSession({ type: 'input', data }, tabId));
    if (tabId !== null) call('clearActivity', tabId);
    if (data === '\r' || data === '\n' || data === '\r\n') call('turnStart', tabId);
    return true;
  }

  const setTimer = (fn, ms) => (typeof deps.setTimer === 'function' ? deps.setTimer(fn, ms) : setTimeout(fn, ms));
  const clearTimer = (h) => (typeof deps.clearTimer === 'function' ? deps.clearTimer(h) : clearTimeout(h));

  // Sends what waits once nothing holds it (dropped, as any typing, when
  // the connection is down).
  function flushHeld() {
    if (holds.size || !held.length) return 0;
    const items = held;
    const target = heldTarget ?? call('activeTabId') ?? null;
    held = [];
    heldChars = 0;
    heldTarget = null;
    for (const data of items) deliver(data, target);
    return items.length;
  }

  function hold(name = 'hold', ms = 10000) {
    const token = { name };
    holds.add(token);
    let timer = setTimer(() => { timer = null; release(); }, ms);
    function release(tabId) {
      if (!holds.delete(token)) return false;
      if (timer !== null) { clearTimer(timer); timer = null; }
      if (tabId !== undefined && tabId !== null && held.length) heldTarget = tabId;
      flushHeld();
      if (!held.length) heldTarget = null;
      return true;
    }
    return release;
  }

  return {
    handle,
    handleFor,
    hold,
    holding: () => holds.size > 0,
    heldText: () => held.join(''),
    lineBuffers,
    typedTail: () => typedTail,
    // Privacy mode turned off: what was typed is not kept for learning.
    forgetTypedTail() { typedTail = ''; },
    forgetTab(tabId) { lineBuffers.delete(tabId); },
  };
}

function withSession(msg, tabId) {
  if (tabId !== null && tabId !== undefined) msg.sessionId = tabId;
  return msg;
}
