import test from 'node:test';
import assert from 'node:assert/strict';
import { sendToArena, openCommandTab } from '../src/analytics/handoff.js';
import { createClock } from './helpers/fake-env.mjs';

const t = (key, english) => english;

test('to the arena: its open function, else its dialog, else a toast', () => {
  const cases = [
    // [has open function, has modal, solo, result, toast]
    [true, true, true, true, null],
    [false, true, false, true, null],
    [false, false, false, false, 'The arena is not available'],
  ];
  for (const [hasOpen, hasModal, solo, want, toastText] of cases) {
    const opened = [];
    const win = hasOpen ? { openArenaSetup: () => opened.push('open') } : {};
    const modal = { hidden: true, classList: { add: (c) => opened.push(c) } };
    const doc = { getElementById: (id) => (id === 'arena-modal' && hasModal ? modal : null) };
    const toasts = [];
    const r = sendToArena({ win, doc, toast: (s) => toasts.push(s), t }, 'acme/m-1', { solo });
    const label = JSON.stringify([hasOpen, hasModal]);
    assert.equal(r, want, label);
    assert.deepEqual(win.__pendingArenaModel, solo ? { vendor: 'opencode', model: 'openrouter/acme/m-1', solo: true } : { vendor: 'opencode', model: 'openrouter/acme/m-1' }, label);
    assert.deepEqual(opened, hasOpen ? ['open'] : (hasModal ? ['open'] : []), label);
    if (hasModal && !hasOpen) assert.equal(modal.hidden, false);
    assert.deepEqual(toasts, toastText ? [toastText] : [], label);
  }
});

test('a command tab: opened, typed into once announced, listener gone after 30 s', () => {
  const clock = createClock(0);
  const sent = [];
  const listeners = new Set();
  const env = {
    setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout, send: (m) => sent.push(m),
    onServerMessage: (type, fn) => { listeners.add(fn); return () => listeners.delete(fn); },
  };
  assert.equal(openCommandTab(env, 'OpenCode · acme/m', 'opencode -m openrouter/acme/m'), true);
  assert.deepEqual(sent, [{ type: 'create-tab', cols: 120, rows: 32, title: 'OpenCode · acme/m', focus: true }]);
  for (const fn of [...listeners]) fn({ type: 'tab-created', sessionId: 'x', title: 'Shell' });
  for (const fn of [...listeners]) fn({ type: 'tab-created', sessionId: 's9', title: 'OpenCode · acme/m' });
  assert.equal(listeners.size, 0);
  clock.advance(600);
  assert.deepEqual(sent[1], { type: 'input', sessionId: 's9', data: 'opencode -m openrouter/acme/m\r' });

  openCommandTab(env, 'Never', 'x');
  assert.equal(listeners.size, 1);
  clock.advance(30000);
  assert.equal(listeners.size, 0, 'no tab announced: the listener goes after 30 s');
});
