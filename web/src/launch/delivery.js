// Handing an agent CLI its prompt the way a person would: wait until the
// agent's input box is up (the sidecar's readiness answer for Claude and
// Codex, the vendor's markers for the others), type the prompt without
// Enter, then press Enter until the agent visibly takes it. The terminal is
// reached through `io`, so the page (over its socket) and the sidecar (on
// its own sessions, when no window is open) deliver with the same code.
//
// io: {
//   send(id, data)                       write to the terminal
//   raw(id) -> string                    its recent raw output
//   alive(id) -> boolean                 its shell still runs
//   watch(id, fn(text, replace)) -> stop output as it comes
//   bracketed(id) -> boolean             the program turned bracketed paste on
//   askReady(id, vendor, waitMs) -> Promise<{ ready, state, reason } | null>
//   notice(kind, { vendor, reason })     "blocked" (a dialog is up) or "never-ready"
//   agentUp?(id, vendor) -> boolean      when given: the agent runs in the tab (the
//                                        prompt is never typed into a bare shell)
// }
import { stripAnsi } from '../core/term-text.js';
import { vendorEntry } from '../core/vendors.js';
import {
  showsMarker, markersOf, promptBytes, promptTaken, enterKey, DEFAULT_READY_MS,
} from '../core/launch-rules.js';

export const TIMES = {
  promptPoll: 150,
  markerStart: 1000,
  markerPoll: 500,
  nudgeAfter: 1800,
  nudgeEvery: 1100,
  nudgeTries: 7,
  readyWait: 40000,
  readyAsks: 7,
  blockedPause: 5000,
  // Once a marker shows, the screen must stay still this long (at most
  // settleMax) before the prompt is typed: a CLI's banner can show before
  // its input box takes keys, and keys typed then are lost.
  settleQuiet: 500,
  settleMax: 4000,
};

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Whether a vendor's prompt waits for the sidecar's "ready" (the registry's
// "delivery"), rather than for its ready markers.
export const deliversWhenReady = (vendor) => {
  const entry = vendorEntry(vendor);
  return !!(entry && entry.launch && entry.launch.delivery === 'when-ready');
};

export function createDelivery(io) {
  const notice = (kind, info) => { try { if (io.notice) io.notice(kind, info); } catch { /* a notice is best effort */ } };

  // Resolves with { taken, enters }.
  async function nudgeSubmit(id, prompt, baseline, vendor, { tries = TIMES.nudgeTries, every = TIMES.nudgeEvery } = {}) {
    const n = Math.max(1, Math.min(10, tries));
    const gap = Math.max(250, Math.min(2500, every));
    let enters = 0;
    for (let i = 0; i < n; i += 1) {
      if (!io.alive(id)) return { taken: false, enters };
      // Typed text is never submitted without an Enter: the first one always
      // goes, so a redraw around the typed prompt cannot pass for the agent
      // taking it.
      if (enters > 0 && promptTaken(baseline.since(), prompt, baseline.before)) return { taken: true, enters };
      io.send(id, enterKey(vendor, i, io.raw(id)));
      enters += 1;
      await sleep(gap);
    }
    const taken = promptTaken(baseline.since(), prompt, baseline.before);
    return { taken, enters };
  }

  // Types the prompt (no Enter) and notes what follows it.
  function typePrompt(id, prompt) {
    const before = io.raw(id).slice(-8192);
    let since = '';
    const stop = io.watch(id, (text, replace) => { since = replace ? '' : since + text; if (since.length > 65536) since = since.slice(-65536); });
    io.send(id, promptBytes(prompt, io.bracketed(id)));
    return { before, since: () => since, stop };
  }

  async function typeAndNudge(id, prompt, vendor) {
    const base = typePrompt(id, prompt);
    try {
      await sleep(TIMES.nudgeAfter);
      return await nudgeSubmit(id, prompt, base, vendor);
    } finally {
      base.stop();
    }
  }

  // By markers: from 1 s after the start, every 500 ms, until a marker shows
  // or the vendor's time has passed.
  async function deliverByMarkers(id, prompt, vendor, deadlineMs) {
    const limit = deadlineMs || markersOf(vendor).ms || DEFAULT_READY_MS;
    const end = Date.now() + limit;
    let lastOutput = Date.now();
    const stopWatch = io.watch(id, () => { lastOutput = Date.now(); });
    try {
      await sleep(TIMES.markerStart);
      while (Date.now() < end && io.alive(id) && !showsMarker(stripAnsi(io.raw(id)), vendor)) await sleep(TIMES.markerPoll);
      const settled = Math.min(end, Date.now() + TIMES.settleMax);
      while (Date.now() < settled && io.alive(id) && Date.now() - lastOutput < TIMES.settleQuiet) await sleep(TIMES.promptPoll);
    } finally {
      stopWatch();
    }
    if (!io.alive(id)) return { delivered: false, state: 'exited' };
    if (io.agentUp && !io.agentUp(id, vendor)) return { delivered: false, state: 'no-agent' };
    const r = await typeAndNudge(id, prompt, vendor);
    return { delivered: true, taken: r.taken, enters: r.enters };
  }

  async function askReady(id, vendor) {
    try {
      return (await io.askReady(id, vendor, TIMES.readyWait)) || null;
    } catch {
      return null;
    }
  }

  // By the sidecar's readiness answer (Claude and Codex): ready types the
  // prompt; no answer falls back to markers (25 s); exited gives up; blocked
  // says so once and asks again, up to 7 times in all.
  async function deliverWhenReady(id, prompt, vendor) {
    let toldBlocked = false;
    for (let ask = 1; ask <= TIMES.readyAsks; ask += 1) {
      const r = await askReady(id, vendor);
      if (!r || r.ready === null || r.ready === undefined) return deliverByMarkers(id, prompt, vendor, DEFAULT_READY_MS);
      if (r.ready === true) {
        const out = await typeAndNudge(id, prompt, vendor);
        return { delivered: true, taken: out.taken, enters: out.enters };
      }
      if (r.state === 'exited') return { delivered: false, state: 'exited' };
      if (!toldBlocked) {
        toldBlocked = true;
        notice('blocked', { vendor, reason: r.reason || r.state });
      }
      if (ask < TIMES.readyAsks) await sleep(TIMES.blockedPause);
      if (ask === TIMES.readyAsks) {
        notice('never-ready', { vendor, reason: r.reason || '' });
        return { delivered: false, state: r.state, reason: r.reason || '' };
      }
    }
    return { delivered: false, state: 'blocked' };
  }

  // Each tab gets its prompt once.
  const pasted = new Set();

  // Delivers a prompt to an agent started in tab `id`.
  function deliverPrompt(id, prompt, vendor, { once = true } = {}) {
    if (once) {
      if (pasted.has(id)) return Promise.resolve({ delivered: false, state: 'already' });
      pasted.add(id);
    }
    if (deliversWhenReady(vendor)) return deliverWhenReady(id, prompt, vendor);
    return deliverByMarkers(id, prompt, vendor, DEFAULT_READY_MS);
  }

  return { nudgeSubmit, deliverByMarkers, deliverWhenReady, deliverPrompt, pasted };
}
