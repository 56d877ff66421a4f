// The output path of the main terminal: one ordered write queue, following
// the newest output, hide-until-painted and reveal, screen restores from
// snapshots, the snapshot cache, re-attaching, the blank-screen watchdog,
// input heal, and the handlers of "output", "snapshot" and "scrollback".
// Each part is its own module under output/; createOutputPath puts them
// together over one env.
//
// createOutputPath(env) takes every outside dependency from env, so the
// choreography runs the same in the page and under a test clock:
//   term, viewportEl(), containerEl(), now(), setTimer(fn, ms), clearTimer(h),
//   requestFrame(fn), send(msg), isConnected(), activeTabId(), fit(),
//   mask(text), toast(text), focusIfFree(), serialize(lines), isHidden(),
//   isArabicOff(), sendResize(force), applyTabTheme(tab), usageFeed() (the
//   usage scanners' feed or null; see output/messages.js), and events: the
//   terminal emitter its output is told to ("tab-output", "tile-replace",
//   "active-output"; see index.js).

import { createRtlPipeline } from './rtl.js';
import { createReportGuard } from './reports.js';
import { createFollowing } from './output/follow.js';
import { createWriteQueue } from './output/write-queue.js';
import { createReveal } from './output/reveal.js';
import { createRestores } from './output/restore.js';
import { createBlankWatchdog } from './output/watchdog.js';
import { createInputHeal } from './output/heal.js';
import { createMessageHandlers } from './output/messages.js';
import { createOutputAcks } from './output/acks.js';

export { WRITE_TIMEOUT_DEFAULT_MS, clampTimeout } from './output/write-queue.js';
export { CAPTURE_WAIT_MAX_MS } from './output/restore.js';
export { BLANK_HINT } from './output/watchdog.js';
export { HEAL_TOAST } from './output/heal.js';
export { mentionsAgentBanner } from './output/messages.js';

export function createOutputPath(env) {
  const { term } = env;
  const safe = (fn) => { try { return fn(); } catch (err) { console.warn('[terminal]', err); return undefined; } };

  const following = createFollowing({ term, env, safe });
  const queue = createWriteQueue({ term, env, safe, following });
  const acks = createOutputAcks({ send: (msg) => env.send(msg) });
  const rtl = createRtlPipeline({
    write: (text) => { acks.written(queue.writeToTerminal(text, { merge: true })); },
    requestFrame: env.requestFrame,
    cancelFrame: env.cancelFrame || (() => {}),
    setTimer: env.setTimer,
    clearTimer: env.clearTimer,
    isHidden: env.isHidden,
    isOff: env.isArabicOff,
  });
  const clearRtl = rtl.clear;
  rtl.clear = () => { clearRtl(); acks.dropWaiting(); };
  const reveal = createReveal({ env, safe, following, queue });
  const reports = createReportGuard(env.now);
  const restores = createRestores({ term, env, safe, following, queue, reveal, rtl, reports });
  const watchdog = createBlankWatchdog({ term, env, safe, following, queue, reveal, restores });
  const heal = createInputHeal({ env, restores });
  const handlers = createMessageHandlers({
    env, safe, following, rtl, restores, watchdog, heal, acks,
  });

  return {
    follow: following.follow,
    atBottom: following.atBottom,
    goBottom: following.goBottom,
    setFollowing: following.setFollowing,
    followOutput: following.followOutput,
    requestViewRefresh: following.requestViewRefresh,
    onWheel: following.onWheel,
    onScroll: following.onScroll,
    onScrollBarPress: following.onScrollBarPress,
    onKey: following.onKey,
    reevaluateSoon: following.reevaluateSoon,
    writeToTerminal: queue.writeToTerminal,
    awaitTerminalWrites: queue.awaitTerminalWrites,
    rtl,
    flushOutputBuffers: () => rtl.flush(),
    clearOutputBuffers: () => rtl.clear(),
    hideUntilPainted: reveal.hideUntilPainted,
    revealTerminal: reveal.revealTerminal,
    restoreSnapshot: restores.restoreSnapshot,
    cacheSnapshot: restores.cacheSnapshot,
    captureActiveSnapshot: restores.captureActiveSnapshot,
    cache: restores.cache,
    reattachActiveSession: restores.reattachActiveSession,
    scheduleBlankCheck: watchdog.scheduleBlankCheck,
    nudgeResize: restores.nudgeResize,
    reports,
    acks,
    suppressTerminalReports: (ms) => reports.suppress(ms),
    stripTerminalReports: (input) => reports.strip(input),
    waiting: watchdog.waiting,
    noticeShown: watchdog.noticeShown,
    markWaiting(tab, createdAt = env.now()) { watchdog.waiting.set(tab, createdAt); },
    noteInput: heal.noteInput,
    runInputHeal: heal.runInputHeal,
    healWatching: heal.watching,
    handleOutput: handlers.handleOutput,
    handleSnapshot: handlers.handleSnapshot,
    handleScrollback: handlers.handleScrollback,
    inflightRestore: restores.inflightRestore,
    restoreGeneration: restores.restoreGeneration,
    revealTokenNow: reveal.revealTokenNow,
    // Drops per-tab state of a closed tab.
    forgetTab(tab) {
      restores.cache.delete(tab);
      watchdog.forget(tab);
      handlers.forget(tab);
      heal.forget(tab);
    },
  };
}
