// The handlers of "output", "snapshot" and "scrollback": masking, the
// right-to-left pipeline, the active tab's screen restores, the cache of the
// other tabs' screens, and what other features are told (tab activity, grid
// tiles, usage scrapers).
import { reorderForDisplay } from '../rtl.js';
import { publishGlobals } from '../../core/globals.js';
import { createTailHold } from './tail-hold.js';
import { VENDORS, wordsPattern } from '../../core/vendors.js';

// The banner texts of the registry's vendors ("bannerWords").
const BANNER_TEXTS = VENDORS.flatMap((v) => v.bannerWords || []);
const AGENT_BANNER_RE = new RegExp(`\\b${wordsPattern(BANNER_TEXTS, { loose: true })}\\b`, 'i');
const ANSI_RE = /\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)?|\x1b[@-_]/g;

// The first words of the banners in any letter case, for a quick look
// before the full test (one pass, no lower-cased copy of a long chunk).
const BANNER_WORDS_RE = new RegExp(wordsPattern([...new Set(BANNER_TEXTS.map((t) => t.split(' ')[0].toLowerCase()))]), 'i');

export function mentionsAgentBanner(data) {
  const text = String(data);
  const plain = text.includes('\x1b') ? text.replace(ANSI_RE, '') : text;
  return BANNER_WORDS_RE.test(plain) && AGENT_BANNER_RE.test(plain);
}

// deps: { env, safe, following, rtl, restores, watchdog, heal, acks }
export function createMessageHandlers({
  env, safe, following, rtl, restores, watchdog, heal, acks,
}) {
  const { refreshAll } = following;
  const { restoreSnapshot, cacheSnapshot } = restores;
  const { waiting, noticeShown, scheduleBlankCheck } = watchdog;
  const bannerDone = new Set();
  const tell = (name, ...args) => { if (env.events) safe(() => env.events.emit(name, ...args)); };
  let lastSnapshotSession = null;

  function endWaiting(sessionId) {
    if (sessionId) waiting.delete(sessionId);
  }

  function bannerRefit(sessionId, data) {
    if (bannerDone.has(sessionId) || !mentionsAgentBanner(data)) return;
    bannerDone.add(sessionId);
    env.setTimer(() => {
      safe(env.fit);
      refreshAll();
      safe(() => env.sendResize && env.sendResize(false));
    }, 80);
  }

  const maskOf = (data, context) => (data ? String(safe(() => (context ? env.mask(data, { context }) : env.mask(data))) ?? data) : '');

  // The usage scrapers read output with its secrets masked. They keep only
  // the end of a long chunk (the feed says from where), so only that end is
  // passed on: cut from the terminal's masked text when the terminal masks
  // secrets only (the scrapers' own masking), else masked for them from the
  // chunk as it came.
  function feedUsage(sessionId, data, replay, masked) {
    const feed = safe(() => env.usageFeed());
    if (!feed) return;
    const keptFrom = (text) => (typeof feed.keptFrom === 'function' ? safe(() => feed.keptFrom(text)) || 0 : 0);
    let text;
    if (typeof masked === 'string' && masked && env.masksSecretsOnly && safe(() => env.masksSecretsOnly())) {
      const from = keptFrom(masked);
      text = from > 0 ? masked.slice(from) : masked;
    } else if (env.maskSecretsFrom) text = safe(() => env.maskSecretsFrom(data, keptFrom(data)));
    else text = env.maskSecrets ? safe(() => env.maskSecrets(data)) : data;
    if (typeof text === 'string' && text) safe(() => feed(text, { replay, sessionId }));
  }

  // A chunk's trailing token that may start a secret waits for the rest.
  const hold = env.holdsTail ? createTailHold({
    holds: (tail) => env.holdsTail(tail),
    deliver: (sessionId, text) => writeOutput(sessionId, text),
    setTimer: env.setTimer,
    clearTimer: env.clearTimer,
  }) : null;

  // Acknowledged flow control counts what the sidecar counted: the bytes of
  // a binary frame (`bytes`), else the characters of the text. A held tail
  // is counted with the message it came in.
  function handleOutput(msg) {
    const sessionId = msg.sessionId || null;
    const data = typeof msg.data === 'string' ? msg.data : '';
    const units = Number.isInteger(msg.bytes) && msg.bytes >= 0 ? msg.bytes : data.length;
    if (!hold) { writeOutput(sessionId, data, units); return; }
    const { text, context } = hold.takeWithContext(sessionId, data);
    writeOutput(sessionId, text, units, context);
  }

  // context: a token shown just before (see tail-hold.js).
  function writeOutput(sessionId, data, units = 0, context = '') {
    const masked = maskOf(data, context);
    const active = env.activeTabId();
    if (sessionId) {
      endWaiting(sessionId);
      if (noticeShown.has(sessionId)) {
        noticeShown.delete(sessionId);
        if (sessionId === active) rtl.push('\x1bc');
      }
    }
    if (sessionId && sessionId === active) tell('active-output', sessionId);
    if (!sessionId || sessionId === active) {
      heal.noteOutput(sessionId || active);
      if (masked) {
        acks.take(units);
        rtl.push(masked);
      } else acks.skip(units);
    } else acks.skip(units);
    if (sessionId && sessionId === active && data) bannerRefit(sessionId, data);
    if (sessionId && data) tell('tab-output', sessionId, masked, data);
    if (data) feedUsage(sessionId, data, false, masked);
  }

  function displayText(masked) {
    return env.isArabicOff() ? masked : reorderForDisplay(masked);
  }

  function handleSnapshot(msg) {
    const sessionId = msg.sessionId || null;
    const data = typeof msg.data === 'string' ? msg.data : '';
    if (hold) hold.flush(sessionId);
    if (data) endWaiting(sessionId);
    const masked = maskOf(data);
    if (sessionId && sessionId === env.activeTabId()) {
      restoreSnapshot(displayText(masked), { sessionId, alreadyMasked: true });
      scheduleBlankCheck(sessionId, 1600);
    } else if (sessionId && data) {
      cacheSnapshot(sessionId, data);
    }
    lastSnapshotSession = sessionId;
    publishGlobals({ __quenkLastSnapshotSession: sessionId });
    if (data) {
      tell('tile-replace', sessionId, masked, data);
      feedUsage(sessionId, data, true, masked);
    }
  }

  function handleScrollback(msg) {
    const sessionId = msg.sessionId || null;
    const data = typeof msg.data === 'string' ? msg.data : '';
    if (hold) hold.flush(sessionId);
    if (data) endWaiting(sessionId);
    const masked = maskOf(data);
    if (msg.grid) {
      tell('tile-replace', sessionId, masked, data);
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
      tell('tile-replace', sessionId, masked, data);
      feedUsage(sessionId, data, true, masked);
    }
  }

  return { handleOutput, handleSnapshot, handleScrollback, forget: (tab) => { bannerDone.delete(tab); if (hold) hold.forget(tab); } };
}
