// Hand-offs to other parts of the page: a catalogue model to the arena, a
// command into a new terminal tab, an address to the desktop's browser.
import { publishGlobals } from '../core/globals.js';
import { postJson } from './session-info.js';

// Sets the arena's pending model ("openrouter/<id>" through OpenCode) and
// opens the arena: its open function, else its dialog; false (with a
// toast) when the page has no arena.
export function sendToArena(env, id, { solo = false } = {}) {
  const { win, doc, toast, t } = env;
  const pending = { vendor: 'opencode', model: `openrouter/${id}` };
  if (solo) pending.solo = true;
  publishGlobals({ __pendingArenaModel: pending }, win);
  if (typeof win.openArenaSetup === 'function') {
    win.openArenaSetup();
    return true;
  }
  const modal = doc.getElementById('arena-modal');
  if (modal) {
    modal.hidden = false;
    modal.classList.add('open');
    return true;
  }
  toast(t('arena.not_available', 'The arena is not available'));
  return false;
}

// Opens a tab titled `title` and types `command` into it once the sidecar
// announces the tab (the first "tab-created" with that title within 30 s).
// `command` must already be safe to type (checked by the caller).
export function openCommandTab(env, title, command, { cols = 120, rows = 32 } = {}) {
  let stop = () => {};
  const timer = env.setTimeout(() => stop(), 30000);
  stop = env.onServerMessage('tab-created', (msg) => {
    if (!msg || msg.title !== title || !msg.sessionId) return;
    stop();
    env.clearTimeout(timer);
    env.setTimeout(() => env.send({ type: 'input', sessionId: msg.sessionId, data: `${command}\r` }), 600);
  });
  return env.send({ type: 'create-tab', cols, rows, title, focus: true }) !== false;
}

// Opens an http(s) address with the desktop's launcher through the
// sidecar, else in a new browser window. True when the sidecar opened it.
export async function openOutside(env, url) {
  let reply = null;
  try { reply = await postJson(env.fetch, '/api/open', { url }); } catch { reply = null; }
  if (reply && reply.ok) return true;
  try { env.win.open(url, '_blank', 'noopener'); } catch { /* no window */ }
  return false;
}
