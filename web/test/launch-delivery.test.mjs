// Prompt delivery over a scripted terminal: typed once, Enter pressed until
// the agent works on it; the readiness answer of the sidecar for the
// vendors that wait for it (a dialog told once, an exited agent given up);
// never typed into a shell where the agent did not come up.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createDelivery, TIMES, deliversWhenReady } from '../src/launch/delivery.js';

Object.assign(TIMES, { markerStart: 0, markerPoll: 10, promptPoll: 10, nudgeAfter: 0, settleQuiet: 0, blockedPause: 0 });

// A terminal whose agent shows `screen`, and answers a non-empty Enter with
// its busy line when `works`. `ready`: the sidecar's answers in turn.
function terminal({ screen = '', works = true, ready = [], up } = {}) {
  const sent = [];
  const notices = [];
  const watchers = new Set();
  let raw = screen;
  let typed = '';
  const io = {
    send: (id, data) => {
      sent.push(data);
      if (data === '\r' && typed && works) {
        const out = '\r\n✻ Working… (esc to interrupt)\r\n';
        raw += out;
        typed = '';
        for (const fn of watchers) fn(out, false);
      } else if (data !== '\r') typed += data;
    },
    raw: () => raw,
    alive: () => true,
    watch: (id, fn) => { watchers.add(fn); return () => watchers.delete(fn); },
    bracketed: () => false,
    askReady: async () => (ready.length ? ready.shift() : null),
    notice: (kind, info) => notices.push([kind, info.vendor]),
  };
  if (up !== undefined) io.agentUp = () => up;
  return { io, sent, notices };
}

test('the vendors that wait for the sidecar\'s readiness answer', () => {
  assert.deepEqual(['claude', 'codex', 'opencode', 'gemini'].map(deliversWhenReady), [true, true, false, false]);
});

test('delivery by markers and by readiness, once per tab', async () => {
  const cases = [
    { name: 'markers shown: typed, taken', vendor: 'opencode', term: { screen: 'Type your message' }, want: { delivered: true, taken: true } },
    { name: 'the agent came up (told by the caller)', vendor: 'opencode', term: { screen: 'Type your message', up: true }, want: { delivered: true, taken: true } },
    { name: 'no agent in the tab: nothing typed', vendor: 'opencode', term: { screen: '$ ', up: false }, want: { delivered: false, state: 'no-agent' }, typed: false },
    { name: 'ready at once', vendor: 'claude', term: { ready: [{ ready: true }] }, want: { delivered: true, taken: true } },
    { name: 'a dialog first, then ready', vendor: 'codex', term: { ready: [{ ready: false, state: 'blocked', reason: 'trust' }, { ready: false, state: 'blocked' }, { ready: true }] }, want: { delivered: true, taken: true }, notices: [['blocked', 'codex']] },
    { name: 'the agent exited', vendor: 'claude', term: { ready: [{ ready: false, state: 'exited' }] }, want: { delivered: false, state: 'exited' }, typed: false },
    { name: 'never taken', vendor: 'opencode', term: { screen: 'Type your message', works: false }, want: { delivered: true, taken: false } },
  ];
  for (const c of cases) {
    const { io, sent, notices } = terminal(c.term);
    const d = createDelivery(io);
    const r = await d.deliverPrompt('t1', 'line one\nline two', c.vendor);
    for (const [k, v] of Object.entries(c.want)) assert.equal(r[k], v, `${c.name}: ${JSON.stringify(r)}`);
    const prompts = sent.filter((x) => x !== '\r');
    if (c.typed === false) assert.deepEqual(sent, [], c.name);
    else assert.deepEqual(prompts, ['line one line two'], `${c.name}: the prompt typed once, its lines joined`);
    if (c.want.taken) assert.equal(sent.filter((x) => x === '\r').length, 1, `${c.name}: one Enter was enough`);
    assert.deepEqual(notices, c.notices || [], c.name);
    const again = await d.deliverPrompt('t1', 'line one', c.vendor);
    assert.equal(again.state, 'already', `${c.name}: a tab gets its prompt once`);
  }
});
