import test from 'node:test';
import assert from 'node:assert';
import { createMessageRouter } from '../src/transport/messages.js';

test('server messages: plugin host, listeners, then the type handler', () => {
  const order = [];
  let host = { onServerMessage: (m) => { order.push(`plugin:${m.type}`); throw new Error('plugin bug'); } };
  const r = createMessageRouter({ pluginHost: () => host, ownHandlers: { error: (m) => order.push(`own:${m.message}`) } });
  const off = r.subscribeServerMessages((m) => { order.push(`l1:${m.type}`); throw new Error('listener bug'); });
  r.subscribeServerMessages((m) => order.push(`l2:${m.type}`));
  r.onServerMessage('output', (m) => order.push(`out:${m.data}`));
  r.handleServerMessage({ type: 'output', data: 'x' });
  r.handleServerMessage({ type: 'error', message: 'boom' });
  r.handleServerMessage({ type: 'swarm-state' });
  off();
  host = null;
  r.handleServerMessage({ type: 'error', message: 'again' });
  assert.deepEqual(order, [
    'l1:output', 'l2:output', 'out:x',
    'plugin:error', 'l1:error', 'l2:error', 'own:boom',
    'plugin:swarm-state', 'l1:swarm-state', 'l2:swarm-state',
    'l2:error', 'own:again',
  ]);
  // Other modules add handlers of the same type beside the own one: all
  // run in the order they were added, a failing one never stops the next,
  // and each can be removed on its own.
  const offMine = r.onServerMessage('error', (m) => { order.push('mine'); throw new Error('handler bug'); });
  r.onServerMessage('error', (m) => order.push(`theirs:${m.message}`));
  order.length = 0;
  const logged = [];
  const origError = console.error;
  console.error = (...a) => logged.push(a);
  try {
    r.handleServerMessage({ type: 'error', message: 'z' });
    offMine();
    r.handleServerMessage({ type: 'error', message: 'y' });
  } finally {
    console.error = origError;
  }
  assert.deepEqual(order, ['l2:error', 'own:z', 'mine', 'theirs:z', 'l2:error', 'own:y', 'theirs:y']);
  assert.equal(logged.length, 1);
});
