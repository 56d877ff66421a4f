// Desktop mode: the window shell injects the global `desktopBridge` into the
// pages it shows. Its presence (read once at start) is what "desktop mode"
// means; every use of it has a browser fallback or is skipped.

export function bridgeOf(win = globalThis) {
  try {
    return win && win.desktopBridge ? win.desktopBridge : null;
  } catch {
    return null;
  }
}

export function detectDesktopMode(win = globalThis) {
  return bridgeOf(win) !== null;
}

// True when the bridge and its core part exist.
export function isDesktopShell(win = globalThis) {
  const b = bridgeOf(win);
  return !!(b && b.core);
}

// The first invoke function that exists: the shell's internal invoke, the
// core invoke, then the legacy top-level one. Returns null without a bridge.
export function nativeInvoker(win = globalThis) {
  const b = bridgeOf(win);
  if (!b) return null;
  const candidates = [
    [b.__internals, b.__internals && b.__internals.invoke],
    [b.core, b.core && b.core.invoke],
    [b, b.invoke],
  ];
  for (const [owner, fn] of candidates) {
    if (typeof fn === 'function') return (cmd, args) => fn.call(owner, cmd, args);
  }
  return null;
}

// Calls a native command through the core invoke. A synchronous failure (no
// bridge, a throwing bridge) gives undefined instead of throwing; the promise
// of a started call is returned as it is.
export function invokeNative(cmd, args = {}, win = globalThis) {
  try {
    const b = bridgeOf(win);
    return b.core.invoke(cmd, args);
  } catch {
    return undefined;
  }
}

// True when a native call failed because the running app does not offer the
// command at all (an older or partly built app, a page without grants, or no
// desktop bridge), as opposed to the command running and failing. Every
// native call that has a browser path falls back to it on exactly this.
const UNAVAILABLE = [
  /^command \S+ not found$/, // no such command in this app
  /^command \S+ not allowed\b/, // known, but not granted to this page
  /\bnot implemented\b/i,
  /\bunknown command\b/i,
  /^Desktop only$/, // no bridge
];
export function isCommandUnavailable(err) {
  let text = '';
  if (typeof err === 'string') text = err;
  else if (err && typeof err.message === 'string') text = err.message;
  text = text.trim();
  return text !== '' && UNAVAILABLE.some((re) => re.test(text));
}

// Listens to a native event; resolves with the unlisten function. Rejects
// when the bridge has no event part.
export function listenNative(name, handler, win = globalThis) {
  const b = bridgeOf(win);
  if (!b || !b.event || typeof b.event.listen !== 'function') {
    return Promise.reject(new Error('desktop bridge has no event listener'));
  }
  try {
    return Promise.resolve(b.event.listen(name, handler));
  } catch (err) {
    return Promise.reject(err);
  }
}
