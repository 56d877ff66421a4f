// Fakes for the terminal output path under Node: a clock whose advance()
// also settles promises between timers, a terminal that records writes, and
// an element with a style.
import { createTimerQueue } from './fake-env.mjs';

export function createAsyncClock(start = 1_000_000) {
  const q = createTimerQueue(start);
  const settle = async () => { for (let i = 0; i < 20; i += 1) await Promise.resolve(); };
  return {
    now: q.now,
    setTimer: q.add,
    clearTimer: q.clear,
    // Animation frames run as 16 ms timers.
    requestFrame: (fn) => q.add(fn, 16),
    cancelFrame: q.clear,
    pending: q.pending,
    settle,
    async advance(ms) {
      const end = q.now() + ms;
      await settle();
      for (let tm = q.takeNext(end); tm; tm = q.takeNext(end)) {
        tm.fn();
        await settle();
      }
      q.moveTo(end);
      await settle();
    },
  };
}

// A terminal that keeps what was written. confirm: 'auto' confirms each
// write after `delay` ms, 'never' never does. lines: buffer text.
export function createFakeTerm(clock, { confirm = 'auto', delay = 1 } = {}) {
  const term = {
    cols: 80,
    rows: 24,
    written: [],
    refreshes: 0,
    lines: [],
    options: { scrollback: 5000 },
    confirm,
    failNext: false,
    buffer: {
      active: {
        viewportY: 0,
        baseY: 0,
        cursorX: 0,
        get length() { return term.lines.length; },
        getLine: (y) => (y < term.lines.length ? { translateToString: () => term.lines[y] } : undefined),
      },
    },
    write(text, cb) {
      if (term.failNext) { term.failNext = false; throw new Error('write failed'); }
      term.written.push(text);
      if (text.startsWith('\x1bc')) term.lines = [];
      const visible = text.replace(/\x1b\[[0-?]*[ -/]*[@-~]|\x1b[@-_]/g, '');
      if (visible.trim()) term.lines.push(...visible.split(/\r?\n/));
      if (term.confirm === 'auto' && cb) clock.setTimer(cb, delay);
    },
    scrollToBottom() {},
    refresh() { term.refreshes += 1; },
  };
  return term;
}

export function fakeElement() {
  return { style: { visibility: '' }, scrollTop: 0, scrollHeight: 1000 };
}
