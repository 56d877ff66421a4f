// Usage analytics on the page: the relay between agent CLIs at a usage
// limit (more features join here). Started from the boot step "analytics"
// with the page's services handed in.
import { createRelay } from './relay.js';
import { publishGlobals } from '../core/globals.js';

let started = null;

// deps: win, storage, fetch (the sidecar's), send, onServerMessage, getTabs,
// toast, t.
export function startAnalytics(deps) {
  if (started) return started;
  const { win } = deps;
  const relay = createRelay({
    storage: deps.storage,
    now: () => Date.now(),
    setTimeout: (fn, ms) => win.setTimeout(fn, ms),
    clearTimeout: (id) => win.clearTimeout(id),
    getTabs: deps.getTabs,
    fetch: deps.fetch,
    send: deps.send,
    onServerMessage: deps.onServerMessage,
    toast: deps.toast,
    t: deps.t,
    warn: (...a) => console.warn(...a),
  });
  publishGlobals({ __quenkRelay: relay, __quenkRelayOnPtyOutput: relay.onPtyOutput }, win);
  started = { relay };
  return started;
}
