import test from 'node:test';
import assert from 'node:assert';
import { NativeTransport, localImageSaved } from '../src/transport/native.js';
import { fakeBridge } from './helpers/transport-fakes.mjs';

test('native transport maps the session messages onto the native commands', async () => {
  const b = fakeBridge();
  const warnings = [];
  const t = new NativeTransport({ invoke: b.invoke, listen: b.listen, now: () => 1700000000000, warn: (...a) => warnings.push(a) });
  const got = [];
  t.onMessage((m) => got.push(m));
  let opened = 0;
  t.onOpen(() => { opened += 1; });
  assert.equal(t.isConnected, false);
  await t.connect();
  assert.equal(t.isConnected, true);
  assert.equal(opened, 1);
  b.listeners['pty-output']({ event: 'pty-output', id: 1, payload: { sessionId: 's', data: 'hi' } });
  b.listeners['pty-exit']({ payload: { sessionId: 's' } });
  assert.deepEqual(got.splice(0), [{ type: 'output', sessionId: 's', data: 'hi' }, { type: 'exit', sessionId: 's', exitCode: 0 }]);

  const cases = [
    ['create-tab of a shell', { type: 'create-tab', cols: 90, rows: 30, title: 'Shell' },
      [['tab-created', { sessionId: 'id-1', title: 'Shell', hidden: false }], ['tab-list', 1], ['attached', { sessionId: 'id-1', title: 'Shell', alive: true }]]],
    ['create-tab of a probe', { type: 'create-tab', title: '__quenk_probe__usage' },
      [['tab-created', { sessionId: 'id-2', title: '__quenk_probe__usage', hidden: true }], ['tab-list', 1]]],
    ['attach to a known session', { type: 'attach', sessionId: 'id-1', cols: 90, rows: 30 },
      [['attached', { sessionId: 'id-1', title: 'Shell', alive: true }], ['tab-list', 1]]],
    ['attach to an unknown session creates a Shell', { type: 'attach', sessionId: 'gone', cols: 70, rows: 20 },
      [['tab-created', { sessionId: 'id-3', title: 'Shell', hidden: false }], ['tab-list', 2], ['attached', { sessionId: 'id-3', title: 'Shell', alive: true }], ['tab-list', 2]]],
    ['rename-tab', { type: 'rename-tab', sessionId: 'id-1', title: 'Logs' }, [['tab-list', 2]]],
    ['close-tab', { type: 'close-tab', sessionId: 'id-3' }, [['tab-closed', { sessionId: 'id-3' }], ['tab-list', 1]]],
    ['list-tabs', { type: 'list-tabs' }, [['tab-list', 1]]],
    ['input without a session', { type: 'input', data: 'x' }, []],
    ['input to a missing session is silent', { type: 'input', sessionId: 'nope', data: 'x' }, []],
    ['room messages are dropped', { type: 'room-post', roomId: 'r' }, []],
    ['subscribe-all is dropped', { type: 'subscribe-all' }, []],
    ['a message that does not fit the protocol table is dropped', { type: 'input', sessionId: 'id-1', data: 5 }, []],
    ['so is one the table does not know', { type: 'teleport', sessionId: 'id-1' }, []],
  ];
  for (const [name, msg, want] of cases) {
    await t.send(msg);
    const replies = got.splice(0).map((m) => {
      const { type, ...rest } = m;
      return type === 'tab-list' ? [type, rest.tabs.length] : [type, rest];
    });
    assert.deepEqual(replies, want, name);
  }
  assert.deepEqual(b.calls.filter((c) => c[0] === 'write_input').map((c) => c[1].data), ['x'], 'nothing malformed reached the native side');
  const created = b.calls.find((c) => c[0] === 'create_session' && c[1].title === null);
  assert.equal(created, undefined);
  assert.deepEqual(b.calls.filter((c) => c[0] === 'create_session')[2][1], { cols: 70, rows: 20, title: 'Shell' });
  // The current session carries session-less input and resizes.
  t.setActiveSession('id-1');
  await t.send({ type: 'input', data: 'ls\r' });
  await t.send({ type: 'resize', cols: 100, rows: 40 });
  assert.deepEqual(b.calls.slice(-2), [['write_input', { sessionId: 'id-1', data: 'ls\r' }], ['resize_session', { sessionId: 'id-1', cols: 100, rows: 40 }]]);
  // Binary input (legacy mouse reports) keeps its mark.
  await t.send({ type: 'input', data: '\x1b[M \x90!', binary: true });
  assert.deepEqual(b.calls.at(-1), ['write_input', { sessionId: 'id-1', data: '\x1b[M \x90!', binary: true }]);
  // Acknowledged output reaches the native side's flow control; a count
  // that is not a whole number never does.
  await t.send({ type: 'output-ack', bytes: 65536 });
  await t.send({ type: 'output-ack', bytes: 0 });
  await t.send({ type: 'output-ack', bytes: 'lots' });
  assert.deepEqual(b.calls.filter((c) => c[0] === 'ack_pty_output'), [['ack_pty_output', { bytes: 65536 }], ['ack_pty_output', { bytes: 0 }]]);
  assert.deepEqual(got.splice(0), [], 'an acknowledgement has no reply');
  // The tab list leaves probes out and carries only the five fields.
  const tabs = await t.getTabs();
  assert.deepEqual(tabs, [{ id: 'id-1', title: 'Logs', alive: true, cols: 90, rows: 30 }]);
  assert.deepEqual(warnings, []);
});

test('native transport: failures, defaults and the local image reply', async () => {
  const b = fakeBridge({ failCreate: true, failListen: true });
  const warnings = [];
  const t = new NativeTransport({ invoke: b.invoke, listen: b.listen, now: () => 1700000000123, warn: (...a) => warnings.push(a) });
  const got = [];
  await t.connect();
  assert.equal(t.isConnected, true, 'a failed listen does not stop the connect');
  assert.equal(warnings.length, 2);
  // No handler: no replies, attach does nothing.
  await t.send({ type: 'attach', sessionId: 'x' });
  assert.equal(b.calls.length, 0);
  t.onMessage((m) => got.push(m));
  await t.send({ type: 'create-tab' });
  assert.deepEqual(b.calls[0], ['create_session', { cols: 80, rows: 24, title: null }]);
  assert.deepEqual(got, [{ type: 'error', code: 'session-failed', message: 'Failed to create session: Failed to open PTY: no devices' }]);

  const images = [
    [{ requestId: 'r1', data: 'AAAA', mimeType: 'image/webp' }, 'paste-1700000000123.webp', 'data:image/webp;base64,AAAA', 3],
    [{ requestId: 'r2', data: 'AAAAA' }, 'paste-1700000000123.png', 'data:image/png;base64,AAAAA', 4],
    [{ requestId: 'r3', data: '', mimeType: 'image/' }, 'paste-1700000000123.png', 'data:image/;base64,', 0],
  ];
  for (const [msg, name, url, size] of images) {
    assert.deepEqual(localImageSaved({ type: 'save-image', ...msg }, 1700000000123),
      { type: 'image-saved', requestId: msg.requestId, filename: name, filepath: name, url, size });
  }
});
