// The CLI probe: a hidden terminal tab in a private folder (~/.quenk/probe)
// where the CLI is started and asked for its usage screen, which is read
// through the sidecar and committed to the tracker. The tab is always
// closed again (Ctrl-C, Ctrl-D, then "close-tab").
//
// env: { transport() -> transport | null, send(msg), screen(sessionId) -> Promise<text>,
//        sleep(ms), now(), liveQuota() }
import { PROBE_PREFIX } from '../core/vendors.js';

export const PROBE_DIR = '~/.quenk/probe';
// The CLI starts inside the private folder only; without it nothing starts.
const inProbeDir = (cmd) => `mkdir -p ${PROBE_DIR} && cd ${PROBE_DIR} && ${cmd}\r`;
// A provider's probe (the registry's "probe"): the program started, the
// usage command typed, how many readings to wait for.
// The flow is code, by the probe's "flow" name (see FLOWS below).
const commandsOf = (p) => (p.probe && Object.prototype.hasOwnProperty.call(FLOWS, p.probe.flow)
  ? { start: inProbeDir(p.probe.program), usage: p.probe.command, harvest: p.probe.harvest, flow: p.probe.flow }
  : null);

const SHELL_PROMPT = /[❯$%#>][ \t]*$/m;
export const isShellPrompt = (screen) => String(screen || '').split('\n').some((l) => /[❯$%#>]\s*$/.test(l) && l.trim() !== '');

// code: 'no-quota-panel' when the CLI answered the usage command without a
// usage panel (a sign-in without plan limits, such as an API key).
export class ProbeError extends Error {
  constructor(message, code = null) {
    super(message);
    this.code = code;
  }
}

// How long after the usage command was entered the panel may take (the
// CLI fetches the numbers first) before the probe says it shows none.
export const NO_PANEL_MS = 15000;

// The keys that pick "Yes, I trust this folder" (or "Yes, proceed"): Enter
// when it is selected, arrows down to it when it is listed below the
// selection, else its number.
export function trustAnswer(screen) {
  const lines = String(screen || '').split('\n');
  const sel = lines.findIndex((l) => /^\s*❯\s/.test(l));
  const yes = lines.findIndex((l) => /Yes, I trust this folder|Yes, proceed/i.test(l));
  if (yes >= 0 && yes === sel) return '\r';
  if (yes > sel && sel >= 0) return `${'\x1b[B'.repeat(yes - sel)}\r`;
  return '1\r';
}

// Waits for the first "tab-created" with `title` in the transport's message
// slot (consumed: the tab is hidden); the other messages pass on.
function awaitTabCreated(transport, title, ms, env) {
  return new Promise((resolve, reject) => {
    const prev = transport._handlers.message;
    let done = false;
    function catcher(msg) {
      if (!done && msg && msg.type === 'tab-created' && msg.title === title && msg.sessionId) {
        finish();
        resolve(msg.sessionId);
        return;
      }
      if (typeof prev === 'function') prev(msg);
    }
    const finish = () => {
      done = true;
      if (transport._handlers.message === catcher) transport._handlers.message = prev;
    };
    transport._handlers.message = catcher;
    env.sleep(ms).then(() => { if (!done) { finish(); reject(new ProbeError('create-tab timeout')); } });
  });
}

export async function activeProbe(tr, env, { force = false } = {}) {
  const cmds = commandsOf(tr.p);
  if (!cmds || tr._probing) return false;
  const transport = env.transport();
  if (!transport) return false;
  const status = tr.cliStatusEntry();
  if (status && status.status !== 'ready') return false;
  if (!force && (env.liveQuota() || !tr.p.allowActiveProbe)) return false;
  tr._probing = true;
  let sessionId = null;
  const before = tr.passiveAt;
  try {
    const title = `${PROBE_PREFIX}${tr.p.id}-${env.now().toString(36)}`;
    const created = awaitTabCreated(transport, title, 5000, env);
    env.send({ type: 'create-tab', title, cols: 100, rows: 30 });
    sessionId = await created;
    const send = (data) => env.send({ type: 'input', sessionId, data });
    const screen = async () => { try { return String((await env.screen(sessionId)) || ''); } catch { return ''; } };
    await FLOWS[cmds.flow](tr, env, send, screen, cmds);
    return await harvest(tr, env, screen, cmds.harvest, before);
  } finally {
    if (sessionId) {
      env.send({ type: 'input', sessionId, data: '\x03\x04' });
      env.send({ type: 'close-tab', sessionId });
    }
    tr._probing = false;
  }
}

async function claudeFlow(tr, env, send, screen, cmds) {
  const deadline = env.now() + 60000;
  let trusted = false;
  let typedEnter = false;
  let readyTurns = 0;
  let started = false;
  let firstPromptAfterStart = 0;
  let enteredAt = 0;
  while (env.now() < deadline) {
    const s = await screen();
    if (tr.p.scanUsagePanel(s, env.now())) return;
    if (enteredAt && env.now() - enteredAt >= NO_PANEL_MS) {
      throw new ProbeError('Claude /usage showed no usage panel', 'no-quota-panel');
    }
    if (/Quick safety check|Yes, I trust this folder/i.test(s)) {
      // Only the folder-trust question is answered (the probe's own folder);
      // any other question stays unanswered and the probe times out.
      if (!trusted) { trusted = true; send(trustAnswer(s)); await env.sleep(700); continue; }
    } else if (/\/usage/.test(s) && /Claude Code|Opus|Sonnet|Haiku/.test(s)) {
      if (!typedEnter) { typedEnter = true; enteredAt = enteredAt || env.now(); send('\r'); await env.sleep(900); continue; }
    } else if (/Claude Code|Opus|Sonnet|Haiku/.test(s)) {
      readyTurns += 1;
      if (readyTurns === 1) { send(cmds.usage); await env.sleep(500); continue; }
      if (readyTurns === 2) { enteredAt = enteredAt || env.now(); send('\r'); await env.sleep(900); continue; }
    } else if (/login required|not authenticated|sign in|log in|authentication/i.test(s)) {
      throw new ProbeError('Claude login required before /usage probe');
    } else if (isShellPrompt(s)) {
      if (!started) { started = true; send(cmds.start); await env.sleep(700); continue; }
      if (!firstPromptAfterStart) firstPromptAfterStart = env.now();
      else if (env.now() - firstPromptAfterStart > 4000) throw new ProbeError('Claude returned to shell before /usage probe');
    }
    await env.sleep(300);
  }
  throw new ProbeError('Claude /usage probe timed out before usage panel');
}

async function waitScreen(env, screen, re, ms, required) {
  const end = env.now() + ms;
  for (;;) {
    const s = await screen();
    if (re.test(s)) return s;
    if (env.now() >= end) {
      if (required) throw new ProbeError(`Timed out waiting for terminal screen match: ${re}`);
      return null;
    }
    await env.sleep(300);
  }
}

async function waitIdle(tr, env, idle, max) {
  const end = env.now() + max;
  while (env.now() < end && env.now() - (tr._lastChunkAt || 0) < idle) await env.sleep(150);
}

async function codexFlow(tr, env, send, screen, cmds) {
  await waitScreen(env, screen, SHELL_PROMPT, 8000, true);
  await waitIdle(tr, env, 800, 4000);
  send(cmds.start);
  await waitIdle(tr, env, 800, 12000);
  for (let i = 0; i < 2; i += 1) {
    send(cmds.usage);
    if (await waitScreen(env, screen, /\/status|5h limit|Weekly limit/, 2500, false)) break;
    send('\x15');
    await env.sleep(250);
  }
  send('\r');
  if (!(await waitScreen(env, screen, /5h limit|Weekly limit/, 8000, false))) {
    send('\r');
    await waitScreen(env, screen, /5h limit|Weekly limit/, 5000, false);
  }
}

// Reads the screen until the expected buckets are there (or 6 s after the
// first ones); returns "updated" when a new reading was committed.
async function harvest(tr, env, screen, expected, before) {
  const end = env.now() + 25000;
  let firstAt = 0;
  while (env.now() < end) {
    if (tr.passiveAt > before && tr.latest && tr.latest.buckets.length >= expected) return 'updated';
    const panel = tr.p.scanUsagePanel(await screen(), env.now());
    if (panel && panel.buckets.length) {
      if (!firstAt) firstAt = env.now();
      if (panel.buckets.length >= expected || env.now() - firstAt >= 6000) {
        tr.commitScrapedPanel(panel);
        return 'updated';
      }
    }
    if (firstAt && tr.passiveAt > before && env.now() - firstAt >= 6000) return 'updated';
    await env.sleep(400);
  }
  return tr.passiveAt > before ? 'updated' : 'none';
}

// The probe flows by name: how each CLI is started and asked.
const FLOWS = { claude: claudeFlow, codex: codexFlow };
