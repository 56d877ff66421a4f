// The input path: every text the main terminal's emulator turns into input
// (keys, pastes, replies) passes here on its way to the session. It strips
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
export function createInputPath(deps) {
  const lineBuffers = new Map();
  let typedTail = '';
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

    if (!LONE_KEY.test(data)) call('follow');

    if (!deps.isConnected()) return false;
    const tabId = call('activeTabId') ?? null;
    const key = tabId ?? '';
    const current = lineBuffers.get(key) || '';
    const verdict = judgeInput(current, data);
    if (verdict.block && guardActive(guardSwitchOn(deps.storage), call('tabProfile', tabId))) {
      const proceed = Boolean(call('confirm', guardConfirmText(verdict.block.line, verdict.block.reason)));
      if (!proceed) {
        deps.send(withSession({ type: 'input', data: '\x03' }, tabId));
        lineBuffers.set(key, '');
        call('toast', `Blocked: ${verdict.block.reason}`, 3500);
        return false;
      }
    }
    lineBuffers.set(key, verdict.buffer);
    if (PRINTABLE.test(data)) call('noteTyped', data.length, data);
    deps.send(withSession({ type: 'input', data }, tabId));
    if (tabId !== null) call('clearActivity', tabId);
    if (data === '\r' || data === '\n' || data === '\r\n') call('turnStart', tabId);
    return true;
  }

  return {
    handle,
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
