// The wheel over the main terminal's scrollback: lines counted from the
// buffer's view position, the leftover of a pixel step kept for the next,
// and the wheels that stay the emulator's (full-screen programs, programs
// that read the mouse, Shift).
import test from 'node:test';
import assert from 'node:assert/strict';
import { wheelLines, installWheelScroll } from '../src/terminal/wheel.js';

const wheel = (deltaY, more = {}) => ({ deltaY, deltaMode: 0, cancelable: true, prevented: false, preventDefault() { this.prevented = true; }, ...more });

test('wheel steps give lines from the row height, keeping the leftover of a line', () => {
  const opts = { scrollSensitivity: 1, fastScrollSensitivity: 5, fastScrollModifier: 'alt' };
  // [what, the events, the row height, the lines of each]
  const rows = [
    ['one small pixel step up', [wheel(-40)], 16, [-2]],
    ['its leftover half line joins the next step', [wheel(-40), wheel(-40)], 16, [-2, -3]],
    ['small touchpad deltas add up', [wheel(-5), wheel(-5), wheel(-5), wheel(-5)], 16, [0, 0, 0, -1]],
    ['down', [wheel(100)], 20, [5]],
    ['a fractional row height', [wheel(-53)], 17.6, [-3]],
    ['Alt scrolls fast', [wheel(-32, { altKey: true })], 16, [-10]],
    ['line mode', [wheel(-3, { deltaMode: 1 })], 16, [-3]],
    ['page mode', [wheel(1, { deltaMode: 2 })], 16, [30]],
    ['no vertical delta', [wheel(0)], 16, [0]],
    ['an unknown row height', [wheel(-40)], 0, [0]],
  ];
  for (const [what, events, rowHeight, want] of rows) {
    const state = { partial: 0 };
    const got = events.map((ev) => wheelLines(ev, { rowHeight, rows: 30, state, opts }));
    assert.deepEqual(got, want, what);
  }
});

function fakeTerm({ type = 'normal', baseY = 400, viewportY = 400, mouse = 'none' } = {}) {
  const term = {
    rows: 30,
    options: { scrollSensitivity: 1, fastScrollSensitivity: 5, fastScrollModifier: 'alt' },
    modes: { mouseTrackingMode: mouse },
    buffer: { active: { type, baseY, viewportY } },
    scrolled: [],
    scrollLines(n) { this.scrolled.push(n); },
    attachCustomWheelEventHandler(fn) { this.handler = fn; },
  };
  return term;
}

test('the wheel over the scrollback scrolls the buffer by lines; other wheels stay the emulator\'s', () => {
  // [what, the terminal, the event, the emulator goes on, lines scrolled]
  const rows = [
    ['scrollback, one small step up', {}, wheel(-40), false, [-2]],
    ['scrollback, down', {}, wheel(48), false, [3]],
    ['a full-screen program', { type: 'alternate' }, wheel(-40), true, []],
    ['a program that reads the mouse', { mouse: 'vt200' }, wheel(-40), true, []],
    ['no scrollback yet', { baseY: 0 }, wheel(-40), true, []],
    ['Shift', {}, wheel(-40, { shiftKey: true }), true, []],
  ];
  for (const [what, shape, ev, passes, lines] of rows) {
    const term = fakeTerm(shape);
    installWheelScroll(term, { rowHeight: () => 16 });
    assert.equal(term.handler(ev), passes, what);
    assert.deepEqual(term.scrolled, lines, what);
    assert.equal(ev.prevented, !passes, `${what}: the page does not scroll as well`);
  }
  const term = fakeTerm();
  installWheelScroll(term, { rowHeight: () => 0 });
  assert.equal(term.handler(wheel(-40)), true, 'before layout the emulator counts');
});
