import test from 'node:test';
import assert from 'node:assert';
import { SocketTransport } from '../src/transport/socket.js';
import { catchOneMessage } from '../src/transport/slots.js';
import { FRAME_OUTPUT } from '../src/transport/frames.js';
import { fakeTimers, loc, FakeSocket } from './helpers/transport-fakes.mjs';

test('socket transport: one socket at a time, stale sockets ignored, timeouts and frames', async () => {
  FakeSocket.all = [];
  const timers = fakeTimers();
  const t = new SocketTransport({ WebSocketImpl: FakeSocket, location: loc('http://127.0.0.1:3030/'), timers });
  const events = [];
  t.onOpen(() => events.push('open'));
  t.onClose(() => events.push('close'));
  t.onMessage((m) => events.push(m.type));
  assert.equal(t.send({ type: 'input' }), false);
  t.connect();
  t.connect();
  assert.equal(FakeSocket.all.length, 1, 'connect while connecting does nothing');
  assert.equal(FakeSocket.all[0].url, 'ws://127.0.0.1:3030');
  // Not open after 4 s: closed, which is a close.
  await timers.advance(4000);
  assert.deepEqual(events, ['close']);
  t.connect();
  const s2 = FakeSocket.all[1];
  s2.open();
  assert.equal(t.isConnected, true);
  t.connect();
  assert.equal(FakeSocket.all.length, 2, 'connect while open does nothing');
  s2.frame('not json');
  s2.frame({ type: 'output', data: 'x' });
  t.send({ type: 'list-tabs' });
  assert.deepEqual(s2.sent, [{ type: 'binary-output' }, { type: 'list-tabs' }], 'binary output asked for before anything else');
  s2.fail();
  assert.equal(t.isConnected, false);
  // A pending retry is replaced by an explicit connect; the old socket's
  // late events change nothing.
  t.reconnectAfter(800);
  t.connect();
  assert.deepEqual(timers.pending(), [4000], 'retry cancelled, only the connect timeout remains');
  const s3 = FakeSocket.all[2];
  s2.onmessage && s2.onmessage({ data: '{"type":"stale"}' });
  s2.onclose && s2.onclose({});
  s3.open();
  assert.deepEqual(events, ['close', 'open', 'output', 'close', 'open']);
});

test('socket transport: getTabs catches one tab-list, passes the rest on, gives up after 2 s', async () => {
  FakeSocket.all = [];
  const timers = fakeTimers();
  const t = new SocketTransport({ WebSocketImpl: FakeSocket, location: loc('http://127.0.0.1:3030/'), timers });
  const seen = [];
  const handler = (m) => seen.push(m.type);
  t.onMessage(handler);
  assert.equal(await t.getTabs(), null, 'null at once when not open');
  t.connect();
  const s = FakeSocket.all[0];
  s.open();
  const p = t.getTabs();
  assert.deepEqual(s.sent, [{ type: 'binary-output' }, { type: 'list-tabs' }]);
  // Another module wraps the slot on top while getTabs waits.
  const outer = catchOneMessage(t, (m) => m.type === 'tab-created', 10000, timers);
  s.frame({ type: 'output', data: 'a' });
  s.frame({ type: 'tab-list', tabs: 'not a list' });
  s.frame({ type: 'tab-list', tabs: [{ id: '1' }] });
  assert.deepEqual(await p, [{ id: '1' }]);
  s.frame({ type: 'tab-created', sessionId: '2' });
  assert.equal((await outer).sessionId, '2');
  // Each wrapper put back what it replaced; every message still reaches the
  // handler exactly once.
  s.frame({ type: 'output', data: 'b' });
  assert.deepEqual(seen, ['output', 'tab-list', 'output']);
  t.onMessage(handler);
  seen.length = 0;
  s.frame({ type: 'output' });
  s.frame({ type: 'tab-list', tabs: [] });
  // Timing out: the late tab-list reaches the handler normally.
  const late = t.getTabs();
  await timers.advance(2000);
  assert.equal(await late, null);
  s.frame({ type: 'tab-list', tabs: [] });
  assert.deepEqual(seen, ['output', 'tab-list', 'tab-list']);
  assert.equal(t._handlers.message, handler);
});

test('socket transport: binary frames become "output" messages in arrival order', () => {
  FakeSocket.all = [];
  const timers = fakeTimers();
  const t = new SocketTransport({ WebSocketImpl: FakeSocket, location: loc('http://127.0.0.1:3030/'), timers });
  const seen = [];
  t.onMessage((m) => seen.push(m));
  t.connect();
  const s = FakeSocket.all[0];
  assert.equal(s.binaryType, 'arraybuffer');
  s.open();
  const frame = (id, bytes) => {
    const out = new Uint8Array(2 + id.length + bytes.length);
    out[0] = FRAME_OUTPUT;
    out[1] = id.length;
    out.set(new TextEncoder().encode(id), 2);
    out.set(bytes, 2 + id.length);
    return out.buffer;
  };
  s.onmessage({ data: frame('s1', new TextEncoder().encode('héllo')) });
  s.frame({ type: 'exit', sessionId: 's1' });
  s.onmessage({ data: new Uint8Array([FRAME_OUTPUT, 9, 65]).buffer }); // cut short: dropped
  s.onmessage({ data: frame('s1', new Uint8Array([0x61, 0xff, 0x62])) });
  assert.deepEqual(seen, [
    { type: 'output', sessionId: 's1', data: 'héllo', bytes: 6 },
    { type: 'exit', sessionId: 's1' },
    { type: 'output', sessionId: 's1', data: 'a\uFFFDb', bytes: 3 },
  ]);
});
