// Incoming session messages. handleServerMessage hands every message other
// than "output" to the plugin host first, then every message to the
// server-message listeners, then to the handlers of its type: this module's
// own effects first, then those other page modules added with
// onServerMessage(type, fn), in the order they were added. A failing plugin
// host, listener or handler never stops the others.

export function createMessageRouter({ pluginHost = () => null, ownHandlers = {} } = {}) {
  const listeners = new Set();
  const handlers = new Map(); // type -> Set of handlers

  function subscribeServerMessages(fn) {
    if (typeof fn !== 'function') return () => {};
    listeners.add(fn);
    return () => listeners.delete(fn);
  }

  // Adds a handler of one message type; returns the function that removes it.
  function onServerMessage(type, fn) {
    if (typeof fn !== 'function') return () => {};
    if (!handlers.has(type)) handlers.set(type, new Set());
    // The same function twice counts twice.
    const entry = (msg) => fn(msg);
    handlers.get(type).add(entry);
    return () => { const set = handlers.get(type); if (set) set.delete(entry); };
  }

  for (const [type, fn] of Object.entries(ownHandlers)) onServerMessage(type, fn);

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
    const set = handlers.get(msg.type);
    if (!set) return;
    for (const fn of [...set]) {
      try { fn(msg); } catch (err) { console.error(`[transport] ${msg.type} handler:`, err); }
    }
  }

  return { handleServerMessage, subscribeServerMessages, onServerMessage, listeners, handlers };
}
