// Starting agent CLIs in tabs and handing them their prompt, the way a
// person would: wait for the shell's prompt, type the command line, then
// deliver the prompt (delivery.js) over the page's socket.
import { transportSend, onServerMessage } from '../transport/index.js';
import { toast } from '../core/toast.js';
import { translateOr as tr } from '../core/i18n.js';
import { apiFetchResponse } from '../transport/api-response.js';
import { vendorEntry } from '../core/vendors.js';
import { hasShellPrompt } from '../core/launch-rules.js';
import { createDelivery, TIMES } from './delivery.js';
import { swarm } from './services.js';

export { TIMES };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const rawOf = (id) => swarm().rawOf(id);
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

// ---------- delivery ----------

async function askReady(id, vendor, waitMs) {
  const { status, body } = await apiFetchResponse(`/api/sessions/${encodeURIComponent(id)}/ready?vendor=${encodeURIComponent(vendor)}&wait=${waitMs}`);
  return status === 200 && body ? body : null;
}

const delivery = createDelivery({
  send,
  raw: rawOf,
  alive: (id) => !swarm().exited(id),
  watch: (id, fn) => swarm().watchOutput(id, fn),
  bracketed: (id) => swarm().bracketedPaste(id),
  askReady,
  notice: (kind, { vendor, reason }) => {
    if (kind === 'blocked') {
      toast(tr('launch.agent_dialog', '{agent} is showing a dialog ({reason}) — answer it in its tab; the prompt goes in once it is ready',
        { agent: vendorName(vendor), reason }), 8000);
    } else if (kind === 'never-ready') {
      toast(tr('launch.agent_never_ready', '{agent} never became ready — prompt not sent', { agent: vendorName(vendor) }), 8000);
    }
  },
});

export const {
  nudgeSubmit, deliverByMarkers, deliverWhenReady, deliverPrompt,
} = delivery;

// Each tab gets its prompt once per page life.
export const { pasted } = delivery;
