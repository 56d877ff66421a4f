import test from 'node:test';
import assert from 'node:assert';
import { nativeInvoker, invokeNative, detectDesktopMode } from '../src/transport/desktop.js';

test('desktop bridge access', async () => {
  assert.equal(detectDesktopMode({}), false);
  const calls = [];
  const core = { invoke(cmd, args) { calls.push(['core', cmd, args]); return Promise.resolve(1); } };
  const legacy = { invoke(cmd) { calls.push(['legacy', cmd]); return Promise.resolve(2); } };
  assert.equal(detectDesktopMode({ desktopBridge: { core } }), true);
  await nativeInvoker({ desktopBridge: { core, ...legacy } })('a', {});
  await nativeInvoker({ desktopBridge: { __internals: { invoke: (c) => calls.push(['internal', c]) }, core } })('b', {});
  await nativeInvoker({ desktopBridge: legacy })('c', {});
  assert.deepEqual(calls.map((c) => c[0]), ['core', 'internal', 'legacy']);
  assert.equal(nativeInvoker({}), null);
  assert.equal(invokeNative('x', {}, {}), undefined);
  assert.equal(invokeNative('x', {}, { desktopBridge: { core: { invoke() { throw new Error('sync'); } } } }), undefined);
});

test('a native call that the app does not offer is told apart from one that failed', async () => {
  const { isCommandUnavailable } = await import('../src/transport/desktop.js');
  const cases = [
    ['command save_session_log not found', true],
    [new Error('command take_interactive_screenshot not found'), true],
    ['command save_session_log not allowed', true],
    ['command save_session_log not allowed from origin http://evil', true],
    ['command x not implemented', true],
    ['unknown command: x', true],
    [new Error('Desktop only'), true],
    ['disk full', false],
    ['Failed to write /home/u/.quenkdesk/sessions/a.log: file not found', false],
    ['window main not found', false],
    ['', false],
    [null, false],
    [undefined, false],
  ];
  for (const [err, want] of cases) assert.equal(isCommandUnavailable(err), want, String(err));
});
