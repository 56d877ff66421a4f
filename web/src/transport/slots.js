// The handler slots both transports share. `_handlers.message` is public:
// other page features put a wrapper in it for a while (to catch one reply or
// watch their own sessions), pass every message on, and put the function
// they replaced back.

export class HandlerSlots {
  constructor() {
    this._handlers = { message: null, open: null, close: null };
  }
  onMessage(fn) { this._handlers.message = typeof fn === 'function' ? fn : null; }
  onOpen(fn) { this._handlers.open = typeof fn === 'function' ? fn : null; }
  onClose(fn) { this._handlers.close = typeof fn === 'function' ? fn : null; }
  _emit(slot, arg) {
    const fn = this._handlers[slot];
    if (typeof fn === 'function') fn(arg);
  }
}

// Wraps the message slot until `take(msg)` returns true for one message
// (that message is consumed) or `ms` passes; every other message goes on to
// the function that was in the slot. Resolves with the taken message or null.
// Restoring puts back the replaced function only while the wrapper is still
// in the slot; a wrapper installed later on top keeps its place and forwards
// to ours, which then just passes messages through.
export function catchOneMessage(transport, take, ms, timers = globalThis) {
  return new Promise((resolve) => {
    const prev = transport._handlers.message;
    let settled = false;
    let timer = null;
    const settle = (value) => {
      if (settled) return;
      settled = true;
      if (timer !== null) timers.clearTimeout(timer);
      if (transport._handlers.message === catcher) transport._handlers.message = prev;
      resolve(value);
    };
    function catcher(msg) {
      if (!settled && take(msg)) { settle(msg); return; }
      if (typeof prev === 'function') prev(msg);
    }
    transport._handlers.message = catcher;
    timer = timers.setTimeout(() => settle(null), ms);
  });
}
