// Typed text that waits for its session: a new tab's keys typed before the
// tab exists, keys typed during a tab switch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createInputPath } from '../src/input/input-path.js';

function harness() {
  const sent = [];
  let active = 'old';
  const timers = new Map();
  let nextTimer = 1;
  const path = createInputPath({
    isConnected: () => true,
    send: (m) => sent.push(m),
    activeTabId: () => active,
    setTimer: (fn, ms) => { const id = nextTimer++; timers.set(id, { fn, ms }); return id; },
    clearTimer: (id) => timers.delete(id),
  });
  const type = (text) => [...text].forEach((c) => path.handle(c));
  const bySession = () => {
    const out = {};
    for (const m of sent) out[m.sessionId] = (out[m.sessionId] || '') + m.data;
    return out;
  };
  const fireTimers = () => { for (const [id, t] of [...timers]) { timers.delete(id); t.fn(); } };
  return {
    path, sent, type, bySession, fireTimers, timers, setActive: (id) => { active = id; },
  };
}

test('input hold: keys typed after asking for a new tab go to that tab, in order', () => {
  const h = harness();
  h.type('ls');
  const release = h.path.hold('new-tab', 10000);
  h.type('cd /tmp');
  assert.deepEqual(h.bySession(), { old: 'ls' });
  h.setActive('new');
  release('new');
  h.type('\r');
  assert.deepEqual(h.bySession(), { old: 'ls', new: 'cd /tmp\r' });
  assert.equal(h.timers.size, 0);
});

test('input hold: nested holds send once the last one lets go, to the tab it names', () => {
  const h = harness();
  const a = h.path.hold('new-tab');
  h.type('ab');
  const b = h.path.hold('switch');
  h.type('cd');
  a('t1');
  assert.equal(h.sent.length, 0);
  b('t2');
  h.type('e');
  assert.deepEqual(h.bySession(), { t2: 'abcd', old: 'e' });
  // A second release of the same hold does nothing.
  assert.equal(a('t9'), false);
});

test('input hold: a hold that is never released lets go at its time-out, to the active tab', () => {
  const h = harness();
  h.path.hold('new-tab', 10000);
  h.type('pwd');
  assert.equal(h.path.holding(), true);
  h.setActive('other');
  h.fireTimers();
  assert.equal(h.path.holding(), false);
  assert.deepEqual(h.bySession(), { other: 'pwd' });
});

test('input hold: a release with nothing typed names no target for later holds', () => {
  const h = harness();
  h.path.hold('new-tab')('gone');
  const r = h.path.hold('switch');
  h.type('x');
  r();
  assert.deepEqual(h.bySession(), { old: 'x' });
});
