// Incoming session messages. handleServerMessage hands every message other
// than "output" to the plugin host first, then every message to the
// server-message listeners, then routes it by type: to the handler another
// page module registered for that type, or to this module's own effects.
// A failing plugin host or listener never stops the others.

export function createMessageRouter({ pluginHost = () => globalThis.__quenkPlugins, ownHandlers = {} } = {}) {
  const listeners = new Set();
  const handlers = new Map();

  function subscribeServerMessages(fn) {
    if (typeof fn !== 'function') return () => {};
    listeners.add(fn);
    return () => listeners.delete(fn);
  }

  // One handler per type; returns the handler it replaced (or null) so a
  // module can chain to it.
  function registerMessageHandler(type, fn) {
    const prev = handlers.get(type) || ownHandlers[type] || null;
    if (typeof fn === 'function') handlers.set(type, fn);
    else handlers.delete(type);
    return prev;
  }

  function handleServerMessage(msg) {
    if (!msg || typeof msg !== 'object') return;
    if (msg.type !== 'output') {
      try {
        const host = pluginHost();
        if (host && typeof host.onServerMessage === 'function') host.onServerMessage(msg);
      } catch { /* plugin failures are theirs */ }
    }
    for (const fn of [...listeners]) {
      try { fn(msg); } catch { /* a listener's failure is its own */ }
    }
    const fn = handlers.get(msg.type) || ownHandlers[msg.type];
    if (typeof fn === 'function') fn(msg);
  }

  return { handleServerMessage, subscribeServerMessages, registerMessageHandler, listeners, handlers };
}
