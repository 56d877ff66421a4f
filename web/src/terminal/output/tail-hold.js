// Holding back the end of an output chunk that may be the first half of a
// secret: a key split across two "output" messages would otherwise be
// written unmasked before its second half arrives. The trailing token of a
// chunk (no whitespace after it) is kept when the redactor says it may start
// a secret, and waits until the output decides it: the next chunk ends the
// token (it goes out with that chunk, masked as a whole), or grows it into
// something that is no secret's start. Bounds keep output from sticking: a
// token held longer than TAIL_HOLD_MS in all, or grown past TAIL_MAX, goes
// out as it is. The wait is well above the gaps a program's two writes get
// on a busy machine (tens of milliseconds) and short enough not to be seen
// as lag. A token that went out after the wait is handed to the masking of
// the next chunk as its context: a secret whose rest comes even later has
// that rest concealed.
export const TAIL_HOLD_MS = 250;
const TAIL_MAX = 512;
// A character that ends the trailing run: whitespace or a control character
// (escape sequences stay part of the run).
const BREAK_RE = /[\s\x00-\x1a\x1c-\x1f\x7f]/;
const ESC_RE = /\x1b(?:\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(?:\x07|\x1b\\)?|[()*+][0-9A-Za-z]|[@-_])/g;

// The trailing run of `text`, found from the end: a run longer than
// TAIL_MAX is never held, so the search stops one character past it (a
// pattern anchored at the end would try every start in a long chunk).
function trailingRun(text) {
  const stop = Math.max(0, text.length - TAIL_MAX - 1);
  let i = text.length;
  while (i > stop && !BREAK_RE.test(text[i - 1])) i -= 1;
  return text.slice(i);
}

// deps: { holds(tail) -> bool, deliver(sessionId, text), setTimer(fn, ms), clearTimer(h), ms }
export function createTailHold(deps) {
  const held = new Map(); // session key -> { text, timer }
  const carried = new Map(); // session key -> a token that went out after the wait
  const ms = deps.ms ?? TAIL_HOLD_MS;

  function release(key) {
    const h = held.get(key);
    if (!h) return '';
    held.delete(key);
    if (h.timer !== null) deps.clearTimer(h.timer);
    return h.text;
  }

  // The text of a new chunk to process now; a held tail is sent later.
  function take(sessionId, data) {
    const key = sessionId ?? '';
    const prev = held.get(key);
    const text = (prev ? prev.text : '') + data;
    const tail = trailingRun(text);
    const visible = tail.replace(ESC_RE, '');
    // A lone short echo (a typed key) is never delayed.
    const lone = !prev && tail.length === text.length && visible.length <= 2;
    let keep = false;
    if (visible && tail.length <= TAIL_MAX && !lone) {
      try { keep = Boolean(deps.holds(tail)); } catch { keep = false; }
    }
    if (!keep) { release(key); return text; }
    // The same token, grown: its wait runs on from when it was first held.
    if (prev && tail.length > data.length) prev.text = tail;
    else {
      release(key);
      const entry = { text: tail, timer: null };
      entry.timer = deps.setTimer(() => {
        entry.timer = null;
        const out = release(key);
        if (out) {
          deps.deliver(sessionId ?? null, out);
          carried.set(key, out);
        }
      }, ms);
      held.set(key, entry);
    }
    return text.slice(0, text.length - tail.length);
  }

  // take() and the token shown right before the text it gives, if the
  // wait let one out: { text, context }.
  function takeWithContext(sessionId, data) {
    const key = sessionId ?? '';
    const context = carried.get(key) || '';
    const text = take(sessionId, data);
    if (!text) return { text, context: '' };
    carried.delete(key);
    return { text, context };
  }

  return {
    take,
    takeWithContext,
    // Sends a session's held text now (before a screen restore replaces it).
    flush(sessionId) {
      carried.delete(sessionId ?? '');
      const out = release(sessionId ?? '');
      if (out) deps.deliver(sessionId ?? null, out);
    },
    forget(sessionId) { release(sessionId ?? ''); carried.delete(sessionId ?? ''); },
    pending: (sessionId) => (held.get(sessionId ?? '') || { text: '' }).text,
  };
}
