// Keys and clicks that the web view delivers out of order go where they
// were typed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createKeyOrder, keyData, STRAY_WAIT_MS } from '../src/input/key-order.js';

const TERM = { name: 'terminal' };
const BODY = { name: 'body' };
const INPUT = { name: 'input' };

function harness({ takes = true } = {}) {
  let focus = TERM;
  const sent = [];
  const delivered = [];
  const timers = [];
  const order = createKeyOrder({
    isTerminal: (el) => el === TERM,
    isStray: (el) => el === BODY,
    terminalTakesKeys: () => takes,
    sendToTerminal: (d) => sent.push(d),
    deliverTo: (el, ev) => delivered.push([el.name, ev.key]),
    focusTerminal: () => { focus = TERM; },
    activeElement: () => focus,
    clickGoesToTerminal: (ev) => ev.target === TERM,
    setTimer: (fn, ms) => { const t = { fn, ms }; timers.push(t); return t; },
    clearTimer: (t) => { const i = timers.indexOf(t); if (i >= 0) timers.splice(i, 1); },
  });
  // A key dispatched now, typed at time t: taken here, or it reaches the
  // focused element (the terminal types it).
  const key = (k, t) => {
    const ev = { type: 'keydown', key: k, timeStamp: t };
    if (order.onKey(ev)) return;
    if (focus === TERM) sent.push(k);
    else if (focus === INPUT) delivered.push(['input', k]);
  };
  // A click dispatched now, made at time t, that moves the focus to `to`.
  const click = (to, t) => { order.onPointer({ timeStamp: t, target: to }); focus = to; };
  const runTimers = () => { while (timers.length) timers.shift().fn(); };
  return { key, click, sent, delivered, runTimers, timers, order, focus: () => focus };
}

test('key order: keys typed before a click that took the focus away still reach the terminal', () => {
  const h = harness();
  h.key('l', 10);
  h.click(BODY, 40); // dispatched before the keys typed at 20 and 30
  h.key('s', 20);
  h.key('Enter', 30);
  assert.deepEqual(h.sent, ['l', 's', '\r']);
});

test('key order: keys that overtake a click into the terminal wait for it and arrive in order', () => {
  const h = harness();
  h.click(BODY, 10);
  h.key('c', 30); // typed after the click at 20, dispatched before it
  h.key('d', 35);
  assert.deepEqual(h.sent, []);
  h.click(TERM, 20);
  h.key(' ', 40);
  assert.deepEqual(h.sent, ['c', 'd', ' ']);
  assert.equal(h.timers.length, 0);
});

test('key order: keys that overtake a click into an input go into that input', () => {
  const h = harness();
  h.click(BODY, 10);
  h.key('g', 30);
  h.key('o', 31);
  h.click(INPUT, 20);
  h.runTimers();
  h.key('!', 40);
  assert.deepEqual(h.delivered, [['input', 'g'], ['input', 'o'], ['input', '!']]);
  assert.deepEqual(h.sent, []);
});

test('key order: keys on nothing with no click coming go to the terminal after a moment, and focus it', () => {
  const h = harness();
  h.click(BODY, 10);
  h.key('x', 20);
  assert.deepEqual(h.sent, []);
  assert.equal(h.timers[0].ms, STRAY_WAIT_MS);
  h.runTimers();
  assert.deepEqual(h.sent, ['x']);
  assert.equal(h.focus(), TERM);
});

test('key order: keys on nothing pass on untouched while a dialog holds the keys, and so does Escape', () => {
  const h = harness({ takes: false });
  h.click(BODY, 10);
  const ev = { type: 'keydown', key: 'x', timeStamp: 20 };
  assert.equal(h.order.onKey(ev), false);
  const h2 = harness();
  h2.click(BODY, 10);
  assert.equal(h2.order.onKey({ type: 'keydown', key: 'Escape', timeStamp: 20 }), false);
  h.runTimers();
  assert.deepEqual(h.sent, []);
});

test('key order: keys typed into a field before a click into the terminal stay in the field', () => {
  const h = harness();
  h.click(INPUT, 5);
  h.key('q', 10);
  h.click(TERM, 30);
  h.key('r', 20); // typed before the click, dispatched after it
  h.key('s', 40);
  assert.deepEqual(h.delivered, [['input', 'q'], ['input', 'r']]);
  assert.deepEqual(h.sent, ['s']);
});

test('key order: keys in order with their clicks pass untouched', () => {
  const h = harness();
  h.key('a', 10);
  h.click(INPUT, 20);
  h.key('b', 30);
  h.click(TERM, 40);
  h.key('c', 50);
  assert.deepEqual(h.sent, ['a', 'c']);
  assert.deepEqual(h.delivered, [['input', 'b']]);
});

test('key data: the keys worth saving and what they type', () => {
  const cases = [
    [{ key: 'a' }, 'a'], [{ key: 'Z', shiftKey: true }, 'Z'], [{ key: 'é' }, 'é'], [{ key: 'Enter' }, '\r'],
    [{ key: 'Backspace' }, '\x7f'], [{ key: 'Tab' }, '\t'], [{ key: 'Tab', shiftKey: true }, '\x1b[Z'],
    [{ key: 'Escape' }, '\x1b'], [{ key: 'ArrowUp' }, '\x1b[A'], [{ key: 'c', ctrlKey: true }, null],
    [{ key: 't', metaKey: true }, null], [{ key: 'Shift' }, null], [{ key: 'F5' }, null],
  ];
  for (const [ev, want] of cases) assert.equal(keyData(ev), want, JSON.stringify(ev));
  assert.equal(keyData({ key: 'ArrowLeft' }, true), '\x1bOD');
});
