// The ordered write queue: a promise chain where each entry writes one text
// and completes when the emulator confirms it (or at its time-out). Output
// text queued while an entry waits its turn joins that entry (same tab, not
// yet started), so a busy terminal gets one larger write instead of many
// small ones.
export const WRITE_TIMEOUT_DEFAULT_MS = 2000;
const MERGE_MAX = 1024 * 1024;
// The emulator parses each write whole before it looks at the clock, and
// yields to the page (keys, drawing) only between writes: a merged entry
// goes to it in pieces of at most this size. The sidecar already keeps what
// is in flight to a short time's parsing; this bounds a merge when it does
// not (a page that is not acknowledging). Smaller pieces draw a frame after
// each and a flood then crawls: a frame costs far more than a piece's parse
// on a software-painted view.
export const WRITE_PIECE = 256 * 1024;

// `text` in pieces of at most `size` characters, never cutting a character
// that takes two UTF-16 units.
export function writePieces(text, size = WRITE_PIECE) {
  if (text.length <= size) return [text];
  const out = [];
  let at = 0;
  while (at < text.length) {
    let end = Math.min(text.length, at + size);
    if (end < text.length) {
      const c = text.charCodeAt(end - 1);
      if (c >= 0xd800 && c <= 0xdbff) end -= 1;
    }
    out.push(text.slice(at, end));
    at = end;
  }
  return out;
}

export function clampTimeout(ms) {
  const v = Number.isFinite(ms) ? ms : WRITE_TIMEOUT_DEFAULT_MS;
  return Math.min(5000, Math.max(250, v));
}

// deps: { term, env, safe, following } (following: createFollowing's result)
export function createWriteQueue({ term, env, safe, following }) {
  const { follow, atBottom, goBottom } = following;
  let chain = Promise.resolve();
  let lastPending = null;

  function runEntry(entry) {
    entry.started = true;
    if (lastPending === entry) lastPending = null;
    return new Promise((resolve) => {
      if (env.activeTabId() !== entry.tab) { resolve(false); return; }
      let done = false;
      let timer = null;
      const finish = () => {
        if (done) return;
        done = true;
        if (timer !== null) env.clearTimer(timer);
        resolve(true);
      };
      timer = env.setTimer(finish, entry.timeoutMs);
      try {
        const pieces = writePieces(entry.text);
        for (let i = 0; i < pieces.length - 1; i += 1) term.write(pieces[i]);
        term.write(pieces[pieces.length - 1], finish);
      } catch (err) { console.warn('[terminal] write failed', err); finish(); }
    });
  }

  function writeToTerminal(text, opts = {}) {
    if (!text) return chain;
    const tab = env.activeTabId();
    const toBottom = Boolean(opts.forceBottom) || follow.following || Boolean(safe(atBottom));
    const p = lastPending;
    if (opts.merge && p && p.merge && !p.started && p.tab === tab && p.text.length + text.length <= MERGE_MAX) {
      p.text += text;
      p.toBottom = p.toBottom || toBottom;
      return chain;
    }
    const entry = { text, tab, toBottom, timeoutMs: clampTimeout(opts.timeoutMs), merge: Boolean(opts.merge), started: false };
    lastPending = entry;
    chain = chain.then(() => runEntry(entry)).then((written) => {
      if (written && env.activeTabId() === entry.tab && follow.following && entry.toBottom) goBottom();
    }).catch((err) => { console.warn('[terminal] write entry failed', err); });
    return chain;
  }

  function awaitTerminalWrites() { return chain; }

  return { writeToTerminal, awaitTerminalWrites };
}
