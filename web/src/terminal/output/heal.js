// Input heal: when printable typing into the active tab gets no output back
// for a while, the session is re-attached once (at most every 30 s per tab)
// and the user is told.
export const HEAL_TOAST = '🔧 Reconnected the shell (input was not reaching it)';
const PRINTABLE_RE = /[ -~\u00A0-\uFFFF]/;

// deps: { env, restores }
export function createInputHeal({ env, restores }) {
  const { size, nudgeResize } = restores;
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

  function forget(tab) {
    heal.healedAt.delete(tab);
    heal.produced.delete(tab);
  }

  // Typed text is waiting for its echo: the heal has something to watch.
  const watching = () => heal.typed > 0;

  return { noteInput, noteOutput, runInputHeal, forget, watching };
}
