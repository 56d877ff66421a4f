// The scroll guard over the emulator's buffer service: counts that are not
// numbers are dropped, and a scroll event's read-back of the viewport's
// offset moves the view only while the user moves that offset (a scroll bar
// drag, a touch); otherwise the viewport is asked to put its offset right.
import test from 'node:test';
import assert from 'node:assert/strict';
import { guardScrollAmounts, watchUserScrolling } from '../src/terminal/scroll-guard.js';

function fakeTerm() {
  const calls = [];
  const syncs = [];
  const term = {
    _core: {
      _bufferService: { scrollLines(...args) { calls.push(args); } },
      viewport: { syncScrollArea(immediate) { syncs.push(immediate); } },
    },
  };
  return { term, calls, syncs };
}

test('only the user\'s own moves of the scroll offset are read back into the view', () => {
  // [what, amount, suppressScrollEvent (a scroll event's read-back), the user is scrolling, applied, viewport synced]
  const rows = [
    ['a read-back while nobody scrolls (the offset lags the rows)', -11, true, false, false, true],
    ['a read-back during a scroll bar drag', -11, true, true, true, false],
    ['a read-back of no lines', 0, true, false, true, false],
    ['the wheel, keys or search (not a read-back)', -3, false, false, true, false],
    ['to the bottom', 40, undefined, false, true, false],
    ['NaN right after a reset', NaN, true, true, false, false],
    ['Infinity', Infinity, false, false, false, false],
  ];
  for (const [what, amount, suppress, user, applied, synced] of rows) {
    const { term, calls, syncs } = fakeTerm();
    assert.equal(guardScrollAmounts(term, { userScrolling: () => user }), true);
    term._core._bufferService.scrollLines(amount, suppress, 1);
    assert.deepEqual(calls, applied ? [[amount, suppress, 1]] : [], what);
    assert.deepEqual(syncs, synced ? [true] : [], what);
  }
  const { term } = fakeTerm();
  guardScrollAmounts(term);
  assert.equal(guardScrollAmounts(term), false, 'guarded once');
  assert.equal(guardScrollAmounts({}), false, 'no buffer service: nothing changed');
});

// A minimal event target.
function target() {
  const listeners = {};
  return {
    addEventListener(type, fn) { (listeners[type] ||= []).push(fn); },
    fire(type, ev = {}) { for (const fn of listeners[type] || []) fn(ev); },
  };
}

test('the user scrolls from a press on the scroll bar to its release, and while touching', () => {
  const element = target();
  const viewport = target();
  const win = target();
  const screen = { getBoundingClientRect: () => ({ left: 10, right: 1283 }) };
  let barPresses = 0;
  const scrolling = watchUserScrolling({ element, viewport, screen, win, onBarPress: () => { barPresses += 1; } });
  const press = (clientX, on = viewport) => ({ target: on, clientX });
  // [what, event source, event type, event, scrolling after]
  const steps = [
    ['at rest', null, null, null, false],
    ['a press on the rows', viewport, 'pointerdown', press(400, {}), false],
    ['a press on the left padding', viewport, 'pointerdown', press(4), false],
    ['a press on the bar', viewport, 'pointerdown', press(1295), true],
    ['released', win, 'pointerup', {}, false],
    ['pressed again', viewport, 'pointerdown', press(1290), true],
    ['cancelled', win, 'pointercancel', {}, false],
    ['a touch', element, 'touchstart', { touches: [{}] }, true],
    ['a second finger lifts', element, 'touchend', { touches: [{}] }, true],
    ['the last finger lifts', element, 'touchend', { touches: [] }, false],
  ];
  for (const [what, source, type, ev, after] of steps) {
    if (source) source.fire(type, ev);
    assert.equal(scrolling(), after, what);
  }
  assert.equal(barPresses, 2, 'each press on the bar ends a pin');
});
