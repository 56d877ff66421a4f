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

test('a native call that the app does not offer is told apart from one that failed, by its code', async () => {
  const { isCommandUnavailable, codedError, errorCode, NO_DESKTOP } = await import('../src/transport/desktop.js');
  const failure = (code, message) => Object.freeze({ code, message, toString: () => message });
  const cases = [
    [failure('unknown-command', 'command save_session_log not found'), true],
    [failure('not-allowed', 'command save_session_log not allowed'), true],
    [failure('not-allowed', 'command save_session_log not allowed from origin http://evil'), true],
    [codedError(NO_DESKTOP, 'Desktop only'), true],
    [failure('io', 'disk full'), false],
    [failure('not-found', 'Failed to write /home/u/.quenkdesk/sessions/a.log: file not found'), false],
    [failure('not-found', 'window main not found'), false],
    [failure('invalid-argument', 'claude_set_env changes only IS_DEMO; refused key: X'), false],
    [failure('internal', 'command x not found'), false], // the text never decides
    // Texts without a code decide nothing, whatever they say.
    ['command save_session_log not found', false],
    [new Error('command take_interactive_screenshot not found'), false],
    [new Error('Desktop only'), false],
    [{ code: 7, message: 'command x not found' }, false],
    ['', false],
    [null, false],
    [undefined, false],
  ];
  for (const [err, want] of cases) assert.equal(isCommandUnavailable(err), want, String(err));
  const made = codedError('timeout', 'too slow');
  assert.ok(made instanceof Error);
  assert.deepEqual([made.code, made.message, errorCode(made), errorCode('timeout'), errorCode(null)], ['timeout', 'too slow', 'timeout', '', '']);
});
