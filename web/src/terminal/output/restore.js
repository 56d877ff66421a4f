// Screen restores from snapshots, the snapshot cache, capturing the active
// tab's screen before a switch, re-attaching a session and the resize nudge.
import { createSnapshotCache, serializeWithinCap } from '../snapshot-cache.js';
import { stripTerminalQueries } from '../reports.js';

export const CAPTURE_WAIT_MAX_MS = 50;

// deps: { term, env, safe, following, queue, reveal, rtl, reports }
export function createRestores({ term, env, safe, following, queue, reveal, rtl, reports }) {
  const { follow, setFollowing, goBottom, refreshAll } = following;
  const { writeToTerminal, awaitTerminalWrites } = queue;
  const { hideUntilPainted, revealTerminal, newRevealToken } = reveal;
  const cache = createSnapshotCache(env.now);
  let restoreGen = 0;
  let inflight = null;

  function cacheSnapshot(tab, text) { return cache.put(tab, text); }

  async function restoreSnapshot(text, opts = {}) {
    setFollowing(true);
    rtl.clear();
    restoreGen += 1;
    const run = restoreGen;
    const token = hideUntilPainted(2600);
    inflight = { run, sessionId: opts.sessionId || env.activeTabId(), start: env.now() };
    reports.suppress(6000);
    reports.beginRestore();
    const fallback = env.setTimer(() => {
      if (run !== restoreGen) return;
      awaitTerminalWrites().then(() => revealTerminal(token, { ms: 2200 }));
    }, 2400);
    let clean = opts.alreadyMasked ? String(text || '') : String(safe(() => env.mask(String(text || ''))) ?? '');
    clean = stripTerminalQueries(clean);
    await writeToTerminal(`\x1bc${clean}`, { forceBottom: true, timeoutMs: 5000 });
    env.clearTimer(fallback);
    reports.endRestore();
    if (run !== restoreGen) {
      if (inflight && inflight.run === run) inflight = null;
      return false;
    }
    revealTerminal(token, { ms: 1800 });
    inflight = null;
    if (opts.sessionId) cacheSnapshot(opts.sessionId, text);
    return true;
  }

  async function captureActiveSnapshot() {
    try {
      rtl.flush();
      const tab = env.activeTabId();
      if (!tab) return;
      // Bounded wait: under an output flood the queue may hold seconds of
      // writes; a slightly older screen is better than a slow switch.
      await Promise.race([
        awaitTerminalWrites(),
        new Promise((r) => env.setTimer(r, CAPTURE_WAIT_MAX_MS)),
      ]);
      if (env.activeTabId() !== tab) return;
      const text = serializeWithinCap((n) => env.serialize(n), term.options.scrollback);
      cacheSnapshot(tab, text);
    } catch (err) {
      console.warn('[terminal] snapshot capture failed', err);
    }
  }

  function size() { return { cols: term.cols, rows: term.rows }; }

  function reattachActiveSession(opts = {}) {
    const tab = opts.sessionId || env.activeTabId();
    if (!tab) return;
    const reattach = opts.reattach !== false;
    const cancelRestore = opts.cancelRestore !== false;
    setFollowing(true);
    let token = null;
    let leaveRestore = false;
    if (cancelRestore) {
      restoreGen += 1;
      inflight = null;
    } else if (inflight && inflight.sessionId === tab && env.now() - inflight.start < 5000) {
      leaveRestore = true;
      follow.pinnedUntil = env.now() + 1800;
    }
    if (!leaveRestore) token = newRevealToken();
    safe(() => env.applyTabTheme && env.applyTabTheme(tab));
    if (reattach && env.isConnected()) env.send({ type: 'attach', sessionId: tab, ...size() });
    env.requestFrame(() => {
      if (env.activeTabId() !== tab) return;
      safe(env.fit);
      if (reattach && env.isConnected()) env.send({ type: 'resize', sessionId: tab, ...size() });
      if (!leaveRestore) refreshAll();
      if (follow.following) goBottom();
      if (token !== null) revealTerminal(token, { ms: 1600, refresh: false });
    });
  }

  function nudgeResize(tab, delay = 80) {
    env.setTimer(() => {
      if (env.activeTabId() !== tab || !env.isConnected()) return;
      const { cols, rows } = size();
      env.send({ type: 'resize', sessionId: tab, cols: Math.max(2, cols - 1), rows });
      env.setTimer(() => {
        if (!env.isConnected()) return;
        env.send({ type: 'resize', sessionId: tab, ...size() });
      }, 30);
    }, delay);
  }

  return {
    cache, size, cacheSnapshot, restoreSnapshot, captureActiveSnapshot, reattachActiveSession, nudgeResize,
    inflightRestore: () => inflight,
    restoreGeneration: () => restoreGen,
  };
}
