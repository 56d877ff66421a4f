// Starting agent CLIs in tabs and handing them their prompt, the way a
// person would: wait for the shell's prompt, type the command line, wait
// until the agent's input box is up (the sidecar's readiness answer for
// Claude and Codex, the vendor's markers for the others), type the prompt
// without Enter, then press Enter until the agent visibly takes it.
import { transportSend, onServerMessage } from '../transport/index.js';
import { toast } from '../core/toast.js';
import { translateOr as tr } from '../core/i18n.js';
import { swarmState } from '../grid/state.js';
import { watchOutput, bracketedPaste } from '../grid/buffers.js';
import { stripAnsi } from '../grid/text.js';
import { apiFetchResponse } from '../grid/fetch.js';
import { vendorEntry } from '../core/vendors.js';
import {
  hasShellPrompt, showsMarker, markersOf, promptBytes, promptTaken, enterKey, DEFAULT_READY_MS,
} from './rules.js';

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
const rawOf = (id) => swarmState.rawBuffers.get(id) || '';
const alive = (id) => !swarmState.exited.has(id);
const send = (id, data) => transportSend({ type: 'input', sessionId: id, data });
const vendorName = (v) => (vendorEntry(v) || { label: v }).label;

// ---------- waiting for tabs ----------

const waiters = [];
let hooked = false;

// Resolves with the session id of the next "tab-created" with this title.
export function waitForTabCreated(title, timeoutMs = 12000) {
  if (!hooked) {
    hooked = true;
    onServerMessage('tab-created', (msg) => {
      const i = waiters.findIndex((w) => w.title === msg.title);
      if (i < 0) return;
      const [w] = waiters.splice(i, 1);
      clearTimeout(w.timer);
      w.resolve(msg.sessionId);
    });
  }
  return new Promise((resolve, reject) => {
    const w = { title, resolve, timer: 0 };
    w.timer = setTimeout(() => {
      const i = waiters.indexOf(w);
      if (i >= 0) waiters.splice(i, 1);
      reject(new Error('Timed out waiting for tab creation'));
    }, timeoutMs);
    waiters.push(w);
  });
}

// ---------- typing at the shell ----------

// Types the command and Enter once the shell shows its prompt, or when the
// time is up regardless.
export async function typeAtShellPrompt(id, command, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end && !hasShellPrompt(rawOf(id))) await sleep(TIMES.promptPoll);
  send(id, `${command}\r`);
}

// ---------- pressing Enter until the agent takes it ----------

// Resolves with { taken, enters }.
export async function nudgeSubmit(id, prompt, baseline, vendor, { tries = TIMES.nudgeTries, every = TIMES.nudgeEvery } = {}) {
  const n = Math.max(1, Math.min(10, tries));
  const gap = Math.max(250, Math.min(2500, every));
  let enters = 0;
  for (let i = 0; i < n; i += 1) {
    if (!alive(id)) return { taken: false, enters };
    // Typed text is never submitted without an Enter: the first one always
    // goes, so a redraw around the typed prompt cannot pass for the agent
    // taking it.
    if (enters > 0 && promptTaken(baseline.since(), prompt, baseline.before)) return { taken: true, enters };
    send(id, enterKey(vendor, i, rawOf(id)));
    enters += 1;
    await sleep(gap);
  }
  const taken = promptTaken(baseline.since(), prompt, baseline.before);
  return { taken, enters };
}

// Types the prompt (no Enter) and notes what follows it.
function typePrompt(id, prompt) {
  const before = rawOf(id).slice(-8192);
  let since = '';
  const stop = watchOutput(id, (text, replace) => { since = replace ? '' : since + text; if (since.length > 65536) since = since.slice(-65536); });
  send(id, promptBytes(prompt, bracketedPaste(id)));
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

// ---------- delivery ----------

// By markers: from 1 s after the start, every 500 ms, until a marker shows
// or the vendor's time has passed.
export async function deliverByMarkers(id, prompt, vendor, deadlineMs) {
  const limit = deadlineMs || markersOf(vendor).ms || DEFAULT_READY_MS;
  const end = Date.now() + limit;
  let lastOutput = Date.now();
  const stopWatch = watchOutput(id, () => { lastOutput = Date.now(); });
  try {
    await sleep(TIMES.markerStart);
    while (Date.now() < end && alive(id) && !showsMarker(stripAnsi(rawOf(id)), vendor)) await sleep(TIMES.markerPoll);
    const settled = Math.min(end, Date.now() + TIMES.settleMax);
    while (Date.now() < settled && alive(id) && Date.now() - lastOutput < TIMES.settleQuiet) await sleep(TIMES.promptPoll);
  } finally {
    stopWatch();
  }
  if (!alive(id)) return { delivered: false, state: 'exited' };
  const r = await typeAndNudge(id, prompt, vendor);
  return { delivered: true, taken: r.taken, enters: r.enters };
}

async function askReady(id, vendor) {
  try {
    const { status, body } = await apiFetchResponse(`/api/sessions/${encodeURIComponent(id)}/ready?vendor=${encodeURIComponent(vendor)}&wait=${TIMES.readyWait}`);
    return status === 200 && body ? body : null;
  } catch {
    return null;
  }
}

// By the sidecar's readiness answer (Claude and Codex): ready types the
// prompt; no answer falls back to markers (25 s); exited gives up; blocked
// says so once and asks again, up to 7 times in all.
export async function deliverWhenReady(id, prompt, vendor) {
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
      toast(tr('launch.agent_dialog', '{agent} is showing a dialog ({reason}) — answer it in its tab; the prompt goes in once it is ready',
        { agent: vendorName(vendor), reason: r.reason || r.state }), 8000);
    }
    if (ask < TIMES.readyAsks) await sleep(TIMES.blockedPause);
    if (ask === TIMES.readyAsks) {
      toast(tr('launch.agent_never_ready', '{agent} never became ready — prompt not sent', { agent: vendorName(vendor) }), 8000);
      return { delivered: false, state: r.state, reason: r.reason || '' };
    }
  }
  return { delivered: false, state: 'blocked' };
}

// Each tab gets its prompt once per page life.
export const pasted = new Set();

// Delivers a prompt to an agent started in tab `id`.
export function deliverPrompt(id, prompt, vendor, { once = true } = {}) {
  if (once) {
    if (pasted.has(id)) return Promise.resolve({ delivered: false, state: 'already' });
    pasted.add(id);
  }
  // Vendors whose screen the sidecar reads wait for its "ready" (the
  // registry's "delivery"); the others for their ready markers.
  const entry = vendorEntry(vendor);
  if (entry && entry.launch && entry.launch.delivery === 'when-ready') return deliverWhenReady(id, prompt, vendor);
  return deliverByMarkers(id, prompt, vendor, DEFAULT_READY_MS);
}
