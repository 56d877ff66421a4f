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

// A failed native call rejects with {code, message}: the page decides by
// the code (the bridge's table in src/shell/bridge.md), never by the text,
// which is for people. The page's own failures of a native call carry a
// code the same way.
export const NO_DESKTOP = 'no-desktop'; // the page runs without the bridge

// An Error with the code a decision reads.
export function codedError(code, message) {
  const err = new Error(String(message));
  err.code = String(code);
  return err;
}

// The code of a failure; '' for anything that carries none.
export function errorCode(err) {
  return err && typeof err === 'object' && typeof err.code === 'string' ? err.code : '';
}

// True when a native call failed because the running app does not offer the
// command at all (a name it does not know, a command not granted to this
// page, or no desktop bridge), as opposed to the command running and
// failing. Every native call that has a browser path falls back to it on
// exactly this.
const UNAVAILABLE = new Set(['unknown-command', 'not-allowed', NO_DESKTOP]);
export function isCommandUnavailable(err) {
  return UNAVAILABLE.has(errorCode(err));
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
