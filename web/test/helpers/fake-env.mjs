// A deterministic clock with timers, and minimal window/document/storage
// fakes, for page modules built as factories over their environment.

// Timers on a fake time line. takeNext(end) removes the next timer due by
// `end` (earliest first, then in the order they were set), moves the time to
// it and returns it ({ fn, at, seq }), or returns null when none is due.
export function createTimerQueue(start) {
  let t = start;
  let seq = 0;
  const timers = new Map();
  return {
    now: () => t,
    moveTo(at) { t = at; },
    add(fn, ms) {
      seq += 1;
      timers.set(seq, { fn, at: t + Math.max(0, Number(ms) || 0), seq });
      return seq;
    },
    clear(id) { timers.delete(id); },
    pending: () => timers.size,
    takeNext(end) {
      let next = null;
      for (const tm of timers.values()) {
        if (tm.at <= end && (!next || tm.at < next.at || (tm.at === next.at && tm.seq < next.seq))) next = tm;
      }
      if (!next) return null;
      timers.delete(next.seq);
      t = next.at;
      return next;
    },
  };
}

export function createClock(start = 1_000_000) {
  const q = createTimerQueue(start);
  const clock = {
    now: q.now,
    setTimeout: q.add,
    clearTimeout: q.clear,
    pending: q.pending,
    // Runs every timer due up to now + ms, in time order, moving the clock.
    advance(ms) {
      const end = q.now() + ms;
      for (let tm = q.takeNext(end); tm; tm = q.takeNext(end)) tm.fn();
      q.moveTo(end);
    },
    // Moves the clock without firing timers (time spent inside a job).
    spend(ms) { q.moveTo(q.now() + ms); },
  };
  return clock;
}

export function createStorage(init = {}) {
  const m = new Map(Object.entries(init));
  return {
    getItem: (k) => (m.has(k) ? m.get(k) : null),
    setItem: (k, v) => { m.set(k, String(v)); },
    removeItem: (k) => { m.delete(k); },
    map: m,
  };
}

export function createClassList() {
  const s = new Set();
  return {
    add: (c) => s.add(c),
    remove: (c) => s.delete(c),
    contains: (c) => s.has(c),
    toggle(c, force) {
      const on = force === undefined ? !s.has(c) : !!force;
      if (on) s.add(c); else s.delete(c);
      return on;
    },
    set: s,
  };
}

export function createWindowEnv({ visible = true, focused = true } = {}) {
  const win = new EventTarget();
  const doc = new EventTarget();
  doc.visibilityState = visible ? 'visible' : 'hidden';
  let hasFocus = focused;
  doc.hasFocus = () => hasFocus;
  const root = { classList: createClassList(), dataset: {} };
  return {
    window: win,
    document: doc,
    root,
    hide() { doc.visibilityState = 'hidden'; doc.dispatchEvent(new Event('visibilitychange')); },
    show() { doc.visibilityState = 'visible'; doc.dispatchEvent(new Event('visibilitychange')); },
    blur() { hasFocus = false; win.dispatchEvent(new Event('blur')); },
    focus() { hasFocus = true; win.dispatchEvent(new Event('focus')); },
    input(type = 'keydown') { win.dispatchEvent(new Event(type)); },
  };
}
