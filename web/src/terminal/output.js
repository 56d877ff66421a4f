// The output path of the main terminal: one ordered write queue, following
// the newest output, hide-until-painted and reveal, screen restores from
// snapshots, the snapshot cache, re-attaching, the blank-screen watchdog,
// input heal, and the handlers of "output", "snapshot" and "scrollback".
//
// createOutputPath(env) takes every outside dependency from env, so the
// choreography runs the same in the page and under a test clock:
//   term, viewportEl(), containerEl(), now(), setTimer(fn, ms), clearTimer(h),
//   requestFrame(fn), send(msg), isConnected(), activeTabId(), fit(),
//   mask(text), toast(text), focusIfFree(), serialize(lines), isHidden(),
//   isArabicOff(), hooks (see terminalHooks in index.js).

import { createRtlPipeline, reorderForDisplay } from './rtl.js';
import { createReportGuard, stripTerminalQueries } from './reports.js';
import { createSnapshotCache, hasVisibleContent, serializeWithinCap } from './snapshot-cache.js';
import { publishGlobals } from '../core/globals.js';

export const WRITE_TIMEOUT_DEFAULT_MS = 2000;
export const CAPTURE_WAIT_MAX_MS = 50;
export const BLANK_HINT = '\x1b[2m⏳ no shell output yet — the shell is still starting or the system is busy.\r\n'
  + '   Press Enter to nudge it, or close this tab if it never wakes.\r\n\x1b[0m';
export const HEAL_TOAST = '🔧 Reconnected the shell (input was not reaching it)';

const AGENT_BANNER_RE = /\b(?:Antigravity\s+CLI|Gemini\s+3\.5\s+Flash|Cursor\s+Agent|Claude\s+Code|Codex)\b/i;
const ANSI_RE = /\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)?|\x1b[@-_]/g;
const PRINTABLE_RE = /[ -~\u00A0-\uFFFF]/;

export function clampTimeout(ms) {
  const v = Number.isFinite(ms) ? ms : WRITE_TIMEOUT_DEFAULT_MS;
  return Math.min(5000, Math.max(250, v));
}

export function mentionsAgentBanner(data) {
  return AGENT_BANNER_RE.test(String(data).replace(ANSI_RE, ''));
}

export function createOutputPath(env) {
  const { term, hooks } = env;
  const safe = (fn) => { try { return fn(); } catch (err) { console.warn('[terminal]', err); return undefined; } };

  // ---------- following ----------
  const follow = {
    following: true,
    pinnedUntil: 0,
    gen: 0,
  };

  function atBottom() {
    const b = term.buffer.active;
    return b.viewportY >= b.baseY - 2;
  }

  function goBottom() {
    follow.following = true;
    follow.gen += 1;
    const g = follow.gen;
    const step = () => {
      if (!follow.following || follow.gen !== g) return;
      safe(() => term.scrollToBottom());
      const vp = env.viewportEl();
      if (vp) vp.scrollTop = vp.scrollHeight;
    };
    step();
    env.requestFrame(step);
    env.setTimer(step, 30);
  }

  function setFollowing(on) {
    if (on) { follow.following = true; return true; }
    if (follow.pinnedUntil > env.now()) return false;
    if (follow.following) { follow.following = false; follow.gen += 1; }
    return true;
  }

  function followOutput(ms = 1800) {
    if (!follow.following) return;
    follow.pinnedUntil = env.now() + ms;
    goBottom();
  }

  let refreshFrame = false;
  let refreshTimer = null;
  function refreshAll() { safe(() => term.refresh(0, term.rows - 1)); }
  function requestViewRefresh() {
    if (!refreshFrame) {
      refreshFrame = true;
      env.requestFrame(() => { refreshFrame = false; refreshAll(); });
    }
    if (refreshTimer !== null) env.clearTimer(refreshTimer);
    refreshTimer = env.setTimer(() => { refreshTimer = null; refreshAll(); }, 90);
  }

  function reevaluateSoon() {
    follow.pinnedUntil = 0;
    env.setTimer(() => setFollowing(atBottom()), 40);
  }

  // User scrolling: wheel, touch, the scroll bar, paging keys.
  function onWheel(ev) {
    if (ev.deltaY < 0) { follow.pinnedUntil = 0; setFollowing(false); }
    reevaluateSoon();
  }
  function onScroll() {
    requestViewRefresh();
    if (follow.pinnedUntil > env.now()) follow.following = true;
    else setFollowing(atBottom());
  }
  function onKey(ev) {
    if (ev.type !== 'keydown') return true;
    if (ev.key === 'PageUp' || ev.key === 'Home') { follow.pinnedUntil = 0; setFollowing(false); }
    else if (ev.key === 'PageDown' || ev.key === 'End') reevaluateSoon();
    return true;
  }

  // ---------- write queue ----------
  // A promise chain: each entry writes one text and completes when the
  // emulator confirms it (or at its time-out). Output text queued while an
  // entry waits its turn joins that entry (same tab, not yet started), so a
  // busy terminal gets one larger write instead of many small ones.
  let chain = Promise.resolve();
  let lastPending = null;
  const MERGE_MAX = 1024 * 1024;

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
      try { term.write(entry.text, finish); } catch (err) { console.warn('[terminal] write failed', err); finish(); }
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

  // ---------- right-to-left pipeline ----------
  const rtl = createRtlPipeline({
    write: (text) => { writeToTerminal(text, { merge: true }); },
    requestFrame: env.requestFrame,
    cancelFrame: env.cancelFrame || (() => {}),
    setTimer: env.setTimer,
    clearTimer: env.clearTimer,
    isHidden: env.isHidden,
    isOff: env.isArabicOff,
  });

  // ---------- hide until painted, reveal ----------
  let revealToken = 0;
  let safetyTimer = null;
  let refitting = false;

  function setShown(shown) {
    const v = shown ? '' : 'hidden';
    const c = env.containerEl();
    if (c) c.style.visibility = v;
    const vp = env.viewportEl();
    if (vp) vp.style.visibility = v;
  }

  function hideUntilPainted(ms = 1800) {
    revealToken += 1;
    const token = revealToken;
    setShown(false);
    followOutput(ms);
    if (safetyTimer !== null) env.clearTimer(safetyTimer);
    safetyTimer = env.setTimer(() => {
      safetyTimer = null;
      awaitTerminalWrites().then(() => {
        setShown(true);
        refreshAll();
        goBottom();
      });
    }, 2500);
    return token;
  }

  function refit() {
    if (refitting) return;
    refitting = true;
    const once = () => { safe(env.fit); refreshAll(); if (follow.following) goBottom(); };
    env.requestFrame(() => {
      once();
      env.requestFrame(() => {
        once();
        env.setTimer(() => { once(); refitting = false; }, 220);
      });
    });
  }

  function revealTerminal(token, opts = {}) {
    const ms = opts.ms ?? 1800;
    const refresh = opts.refresh !== false;
    const run = () => {
      if (token !== revealToken) return;
      followOutput(ms);
      if (refresh) refreshAll();
      if (follow.following) goBottom();
      setShown(true);
      if (safetyTimer !== null) { env.clearTimer(safetyTimer); safetyTimer = null; }
      refit();
      safe(env.focusIfFree);
    };
    env.requestFrame(run);
    env.setTimer(run, 120);
  }

  function newRevealToken() { revealToken += 1; return revealToken; }

  // ---------- reports ----------
  const reports = createReportGuard(env.now);

  // ---------- snapshot cache and restores ----------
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
    safe(() => hooks.applyTabTheme && hooks.applyTabTheme(tab));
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

  // ---------- waiting tabs and the blank-screen watchdog ----------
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
    const hasLines = Boolean(safe(() => hooks.tabHasOutputLines && hooks.tabHasOutputLines(tab)));
    if (cached === undefined && !hasLines) {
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

  // ---------- input heal ----------
  const heal = { typed: 0, lastInput: 0, lastOutput: 0, healedAt: new Map(), produced: new Set() };

  function noteInput(data) {
    if (typeof data !== 'string' || !PRINTABLE_RE.test(data)) return;
    heal.typed += data.length;
    heal.lastInput = env.now();
  }

  function noteOutput(tab) {
    heal.typed = 0;
    heal.lastOutput = env.now();
    if (tab) heal.produced.add(tab);
  }

  function runInputHeal() {
    const tab = env.activeTabId();
    if (!tab || !env.isConnected() || heal.typed < 3) return false;
    const now = env.now();
    if (heal.produced.has(tab)) { heal.typed = 0; return false; }
    if (now - heal.lastInput > 18000) { heal.typed = 0; return false; }
    if (now - heal.lastInput < 9000 || heal.lastOutput > heal.lastInput) return false;
    const last = heal.healedAt.get(tab);
    if (last !== undefined && now - last < 30000) return false;
    heal.healedAt.set(tab, now);
    heal.typed = 0;
    console.warn('[terminal] input is not reaching the shell; re-attaching', tab);
    env.send({ type: 'attach', sessionId: tab, ...size() });
    nudgeResize(tab, 80);
    env.toast(HEAL_TOAST);
    return true;
  }

  // ---------- message handlers ----------
  const bannerDone = new Set();
  let lastSnapshotSession = null;

  function endWaiting(sessionId) {
    if (sessionId) waiting.delete(sessionId);
  }

  function callGlobal(name, ...args) {
    const fn = typeof window !== 'undefined' ? window[name] : undefined;
    if (typeof fn !== 'function') return;
    try { fn(...args); } catch { /* a feature's hook never stops output */ }
  }

  function bannerRefit(sessionId, data) {
    if (bannerDone.has(sessionId) || !mentionsAgentBanner(data)) return;
    bannerDone.add(sessionId);
    env.setTimer(() => {
      safe(env.fit);
      refreshAll();
      safe(() => hooks.sendResize && hooks.sendResize(false));
    }, 80);
  }

  function handleOutput(msg) {
    const sessionId = msg.sessionId || null;
    const data = typeof msg.data === 'string' ? msg.data : '';
    const masked = data ? String(safe(() => env.mask(data)) ?? data) : '';
    const active = env.activeTabId();
    if (sessionId) {
      endWaiting(sessionId);
      if (noticeShown.has(sessionId)) {
        noticeShown.delete(sessionId);
        if (sessionId === active) rtl.push('\x1bc');
      }
    }
    if (sessionId && sessionId === active) safe(() => hooks.onActiveOutput && hooks.onActiveOutput(sessionId));
    if (!sessionId || sessionId === active) {
      noteOutput(sessionId || active);
      if (masked) rtl.push(masked);
    }
    if (sessionId && sessionId === active && data) bannerRefit(sessionId, data);
    if (sessionId && data) safe(() => hooks.onTabOutput && hooks.onTabOutput(sessionId, masked));
    if (data) callGlobal('__usageIngestPtyOutput', data, { replay: false });
    if (sessionId && data) {
      callGlobal('spikeOnOutput', sessionId);
      callGlobal('__quenkRelayOnPtyOutput', sessionId, data);
    }
  }

  function displayText(masked) {
    return env.isArabicOff() ? masked : reorderForDisplay(masked);
  }

  function handleSnapshot(msg) {
    const sessionId = msg.sessionId || null;
    const data = typeof msg.data === 'string' ? msg.data : '';
    if (data) endWaiting(sessionId);
    const masked = data ? String(safe(() => env.mask(data)) ?? data) : '';
    if (sessionId && sessionId === env.activeTabId()) {
      restoreSnapshot(displayText(masked), { sessionId, alreadyMasked: true });
      scheduleBlankCheck(sessionId, 1600);
    } else if (sessionId && data) {
      cacheSnapshot(sessionId, data);
    }
    lastSnapshotSession = sessionId;
    publishGlobals({ __quenkLastSnapshotSession: sessionId });
    if (data) {
      safe(() => hooks.onTileReplace && hooks.onTileReplace(sessionId, masked));
      callGlobal('__usageIngestPtyOutput', data, { replay: true });
    }
  }

  function handleScrollback(msg) {
    const sessionId = msg.sessionId || null;
    const data = typeof msg.data === 'string' ? msg.data : '';
    if (data) endWaiting(sessionId);
    const masked = data ? String(safe(() => env.mask(data)) ?? data) : '';
    if (msg.grid) {
      safe(() => hooks.onTileReplace && hooks.onTileReplace(sessionId, masked));
      return;
    }
    if (sessionId && lastSnapshotSession === sessionId) {
      lastSnapshotSession = null;
      publishGlobals({ __quenkLastSnapshotSession: null });
      return;
    }
    if (sessionId && sessionId === env.activeTabId()) {
      restoreSnapshot(displayText(masked), { sessionId, alreadyMasked: true });
      scheduleBlankCheck(sessionId, 1600);
    }
    if (data) {
      safe(() => hooks.onTileReplace && hooks.onTileReplace(sessionId, masked));
      callGlobal('__usageIngestPtyOutput', data, { replay: true });
    }
  }

  return {
    follow,
    atBottom,
    goBottom,
    setFollowing,
    followOutput,
    requestViewRefresh,
    onWheel,
    onScroll,
    onKey,
    reevaluateSoon,
    writeToTerminal,
    awaitTerminalWrites,
    rtl,
    flushOutputBuffers: () => rtl.flush(),
    clearOutputBuffers: () => rtl.clear(),
    hideUntilPainted,
    revealTerminal,
    restoreSnapshot,
    cacheSnapshot,
    captureActiveSnapshot,
    cache,
    reattachActiveSession,
    scheduleBlankCheck,
    nudgeResize,
    reports,
    suppressTerminalReports: (ms) => reports.suppress(ms),
    stripTerminalReports: (input) => reports.strip(input),
    waiting,
    noticeShown,
    markWaiting(tab, createdAt = env.now()) { waiting.set(tab, createdAt); },
    noteInput,
    runInputHeal,
    handleOutput,
    handleSnapshot,
    handleScrollback,
    inflightRestore: () => inflight,
    restoreGeneration: () => restoreGen,
    revealTokenNow: () => revealToken,
    // Drops per-tab state of a closed tab.
    forgetTab(tab) {
      cache.delete(tab);
      waiting.delete(tab);
      noticeShown.delete(tab);
      retries.delete(tab);
      bannerDone.delete(tab);
      heal.healedAt.delete(tab);
      heal.produced.delete(tab);
      const t = blankTimers.get(tab);
      if (t !== undefined) { env.clearTimer(t); blankTimers.delete(tab); }
    },
  };
}
