// Tabs waiting for their shell's first output, and the blank-screen
// watchdog: a tab whose screen stays empty is re-attached (twice at most),
// restored from its cached screen, or shown a hint.
import { hasVisibleContent } from '../snapshot-cache.js';

export const BLANK_HINT = '\x1b[2m⏳ no shell output yet — the shell is still starting or the system is busy.\r\n'
  + '   Press Enter to nudge it, or close this tab if it never wakes.\r\n\x1b[0m';

// deps: { term, env, safe, following, queue, reveal, restores }
export function createBlankWatchdog({ term, env, safe, following, queue, reveal, restores }) {
  const { refreshAll } = following;
  const { writeToTerminal } = queue;
  const { hideUntilPainted, revealTerminal } = reveal;
  const { cache, size, nudgeResize, restoreSnapshot } = restores;
  const waiting = new Map(); // tab -> created at
  const noticeShown = new Set();
  const blankTimers = new Map();
  const retries = new Map();

  function screenHasText() {
    const b = term.buffer.active;
    const end = b.length;
    for (let y = Math.max(0, end - 200); y < end; y += 1) {
      const line = b.getLine(y);
      if (line && line.translateToString(true).trim() !== '') return true;
    }
    return false;
  }

  function scheduleBlankCheck(tab, delay = 900) {
    if (!tab) return;
    const old = blankTimers.get(tab);
    if (old !== undefined) env.clearTimer(old);
    blankTimers.set(tab, env.setTimer(() => { blankTimers.delete(tab); blankCheck(tab); }, delay));
  }

  function blankCheck(tab) {
    if (env.activeTabId() !== tab) return;
    if (waiting.has(tab)) {
      if (env.now() - waiting.get(tab) < 15000) { scheduleBlankCheck(tab, 2500); return; }
      waiting.delete(tab);
    }
    const token = hideUntilPainted(1400);
    safe(env.fit);
    if (screenHasText()) {
      retries.delete(tab);
      refreshAll();
      revealTerminal(token, { ms: 1200, refresh: false });
      return;
    }
    const cached = cache.get(tab);
    if (cached === undefined) {
      const n = retries.get(tab) || 0;
      if (env.isConnected() && n < 2) {
        retries.set(tab, n + 1);
        env.send({ type: 'attach', sessionId: tab, ...size() });
        nudgeResize(tab, 60);
        env.setTimer(() => revealTerminal(token, { ms: 1000, refresh: false }), 700);
        scheduleBlankCheck(tab, 2200);
        return;
      }
      revealTerminal(token, { ms: 1200, refresh: false });
      env.setTimer(() => {
        if (env.activeTabId() === tab && !screenHasText()) writeToTerminal(BLANK_HINT);
      }, 500);
      return;
    }
    if (hasVisibleContent(cached)) restoreSnapshot(cached, { sessionId: tab });
    if (env.isConnected()) {
      env.send({ type: 'attach', sessionId: tab, ...size() });
      nudgeResize(tab, 60);
      env.setTimer(() => revealTerminal(token, { ms: 1000, refresh: false }), 700);
    } else {
      revealTerminal(token, { ms: 1200, refresh: false });
    }
  }

  function forget(tab) {
    waiting.delete(tab);
    noticeShown.delete(tab);
    retries.delete(tab);
    const t = blankTimers.get(tab);
    if (t !== undefined) { env.clearTimer(t); blankTimers.delete(tab); }
  }

  return { waiting, noticeShown, scheduleBlankCheck, forget };
}
