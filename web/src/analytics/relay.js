// The relay: when an agent's terminal output says it hit a usage limit, the
// conversation moves on to the next CLI of the vendor's chain. The sidecar
// builds the hand-over prompt from the source CLI's session log; the page
// opens a tab, starts the target CLI there and pastes the prompt once the
// CLI is seen running in that tab (a prompt pasted into a plain shell would
// run as commands).

import { tabOf, vendorOfTab, postJson, fireAndForget } from './session-info.js';
import { vendorEntry, AGENT_IDS } from '../core/vendors.js';
import limitTable from '../../../config/limit-patterns.json' with { type: 'json' };

export const TAIL_CHARS = 4096;
export const COOL_DOWN_MS = 60000;
export const TYPE_DELAY_MS = 600;
export const PASTE_DELAY_MS = 2500;
// After the paste delay the target CLI is looked for this often, this long.
export const START_CHECK_MS = 500;
export const START_WAIT_MS = 20000;
export const LISTEN_MS = 30000;

export const DEFAULT_CHAINS = Object.freeze({
  claude: Object.freeze(['codex', 'gemini']),
  codex: Object.freeze(['claude', 'gemini']),
  gemini: Object.freeze(['claude', 'codex']),
});

// Tried in this order on the session's output tail (config/limit-patterns.json,
// which the sidecar reads too).
export const LIMIT_PATTERNS = Object.freeze(limitTable.patterns.map((p) => new RegExp(p.source, p.flags)));

export function limitHit(text) {
  return LIMIT_PATTERNS.some((re) => re.test(text));
}

// Only escape-free text goes between the paste brackets: an ESC inside
// would end the paste early.
const CONTROLS = /[\x00-\x08\x0b-\x1f\x7f-\x9f]/g;
export const pasteSafe = (s) => String(s ?? '').replace(/\r\n?/g, '\n').replace(CONTROLS, '');

// The command typed to start a vendor's CLI (the vendor registry's program).
export function cliCommand(vendor) {
  const entry = vendorEntry(vendor);
  const program = entry && entry.command && entry.command.program;
  return typeof program === 'string' && program ? program : vendor;
}

const vendorOfAgent = (agentId) => (agentId && AGENT_IDS[agentId] ? AGENT_IDS[agentId].vendor : agentId || null);

// deps: storage (getItem), now(), setTimeout, clearTimeout, getTabs(),
// fetch (the sidecar's), send(msg) (session messages), onServerMessage(type,
// fn) -> unsubscribe, toast(text), t(key, english, vars), warn(...args).
export function createRelay(deps) {
  const { storage, now, getTabs, toast, t } = deps;
  const later = (fn, ms) => deps.setTimeout(fn, ms);
  const tails = new Map();
  const coolUntil = new Map();

  function relayEnabled() {
    let v = null;
    try { v = storage.getItem('zq-relay-enabled'); } catch { v = null; }
    return v === null || v === undefined || v === '1';
  }

  function chainFor(vendor) {
    const key = String(vendor || '').toLowerCase();
    try {
      const own = JSON.parse(storage.getItem(`zq-relay-chain-${key}`) || 'null');
      if (Array.isArray(own) && own.length) return own.map((v) => String(v).toLowerCase());
    } catch { /* the default */ }
    return DEFAULT_CHAINS[key] ? [...DEFAULT_CHAINS[key]] : [];
  }

  function onPtyOutput(sessionId, data) {
    if (!relayEnabled() || !sessionId || !data) return false;
    if ((coolUntil.get(sessionId) || 0) > now()) return false;
    const tail = `${tails.get(sessionId) || ''}${data}`.slice(-TAIL_CHARS);
    tails.set(sessionId, tail);
    if (!limitHit(tail)) return false;
    const tab = tabOf(getTabs, sessionId);
    const fromVendor = vendorOfTab(tab);
    if (!fromVendor) return false;
    coolUntil.set(sessionId, now() + COOL_DOWN_MS);
    fireRelay({ sessionId, fromVendor, cwd: (tab && tab.cwd) || null, partialPty: tail });
    return true;
  }

  // Types the CLI command into the new tab, waits until the tab runs that
  // CLI and pastes the prompt; gives up (with a toast) when it never starts.
  function handOver(ctx, sessionId) {
    const { from, to, cwd, prompt } = ctx;
    deps.send({ type: 'input', sessionId, data: `${cliCommand(to)}\r` });
    const started = now();
    const check = () => {
      const tab = tabOf(getTabs, sessionId);
      if (!tab) return;
      if (vendorOfAgent(tab.liveAgent) !== to) {
        if (now() - started < START_WAIT_MS) { later(check, START_CHECK_MS); return; }
        toast(t('relay.not_started', '{to} did not start — the hand-over prompt was not pasted', { to }));
        return;
      }
      deps.send({ type: 'input', sessionId, data: `\x1b[200~${pasteSafe(prompt)}\x1b[201~\r` });
      fireAndForget(deps.fetch, '/api/relay/receipt', { kind: 'completed', from, to, cwd, newSessionId: sessionId });
      toast(t('relay.done', '✓ Relay: {from} → {to}', { from, to }));
    };
    later(check, PASTE_DELAY_MS);
  }

  async function fireRelay(rec) {
    const from = String(rec && rec.fromVendor || '').toLowerCase();
    const to = chainFor(from)[0];
    if (!to) return false;
    const cwd = rec.cwd || null;
    let reply;
    try {
      reply = await postJson(deps.fetch, '/api/relay/build', { fromVendor: from, toVendor: to, cwd, partialPty: rec.partialPty || '' });
    } catch (err) {
      deps.warn('[relay] /api/relay/build failed:', err);
      return false;
    }
    if (!reply || !reply.ok) {
      toast(`${t('relay.skipped', 'Relay skipped — ')}${(reply && reply.error) || t('relay.no_log', 'no session log')}`);
      return false;
    }
    toast(t('relay.firing', '🔥 {from} hit a limit → relaying to {to}…', { from, to }));
    fireAndForget(deps.fetch, '/api/relay/receipt', {
      kind: 'fired', from, to, cwd, sessionFile: reply.sessionFile, totalTurns: reply.totalTurns, keptTurns: reply.keptTurns,
    });
    const title = `${to} (relay)`;
    const ctx = { from, to, cwd, prompt: String(reply.prompt || '') };
    let stop = () => {};
    const timer = later(() => stop(), LISTEN_MS);
    stop = deps.onServerMessage('tab-created', (msg) => {
      if (!msg || msg.title !== title || !msg.sessionId) return;
      stop();
      deps.clearTimeout(timer);
      later(() => handOver(ctx, msg.sessionId), TYPE_DELAY_MS);
    });
    const open = { type: 'create-tab', cols: 120, rows: 32, title };
    if (cwd) open.cwd = cwd;
    deps.send(open);
    return true;
  }

  return { onPtyOutput, fireRelay, chainFor, relayEnabled };
}
