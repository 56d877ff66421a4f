// The plug-in host's rules: the bridge's namespace paths, shortcuts,
// command arguments, toolbar ownership, wake table, labels and sizes.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  bridgeRequestUrl, keyMatches, commandBody, menuLabel, formatSize, wantedButtons, wakeTable, contributor, unusableText, NAMESPACE_ERROR,
} from '../src/plugins/logic.js';

const BASE = 'http://127.0.0.1:3030/';

test('bridge paths stay inside the plug-in namespace', () => {
  // [path, the path fetched, or null for the namespace error]
  const cases = [
    ['/status', '/api/plugins/demo/status'],
    [undefined, '/api/plugins/demo/'],
    ['/data/k1?x=1', '/api/plugins/demo/data/k1?x=1'],
    ['/a%20b', '/api/plugins/demo/a%20b'],
    ['x', null], ['', null], ['/../x', null], ['/a/../../tab', null], ['http://e/x', null], ['/x://y', null],
    ['/%2e%2e/%2e%2e/secrets/status', null], ['/.%2E/.%2e/tab', null], ['/%2E%2E/x', null],
    ['/a%2fb', null], ['/a%2F..%2Fb', null], ['/a%5c..', null], ['/\\%2e%2e\\%2e%2e\\tab', null], ['/\\..\\tab', null],
    ['//evil.com/x', null], ['/a//b', null],
  ];
  for (const [p, want] of cases) {
    if (want === null) {
      assert.throws(() => bridgeRequestUrl('demo', p, BASE), { message: NAMESPACE_ERROR }, String(p));
    } else {
      const u = bridgeRequestUrl('demo', p, BASE);
      assert.equal(u.origin, 'http://127.0.0.1:3030', String(p));
      assert.equal(u.pathname + u.search, want, String(p));
    }
  }
  // An id that needs encoding stays one path part.
  assert.equal(bridgeRequestUrl('a/b', '/s', BASE).pathname, '/api/plugins/a%2Fb/s');
});

test('shortcuts: modifiers must match, ctrl also takes Meta', () => {
  const ev = (key, mods = {}, code = '') => ({ key, code, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods });
  // [binding, event, fires]
  const cases = [
    ['cmd+k', ev('k', { ctrlKey: true }), false],
    ['cmd+k', ev('k', { metaKey: true }), true],
    ['meta+k', ev('k', { metaKey: true }), true],
    ['ctrl+k', ev('k', { ctrlKey: true }), true],
    ['ctrl+k', ev('k', { metaKey: true }), true],
    ['ctrl+k', ev('K', { ctrlKey: true }), true],
    ['ctrl+1', ev('!', { ctrlKey: true }, 'Digit1'), true],
    ['ctrl+k', ev('л', { ctrlKey: true }, 'KeyK'), true],
    ['ctrl+shift+k', ev('k', { ctrlKey: true }), false],
    ['ctrl+shift+k', ev('K', { ctrlKey: true, shiftKey: true }), true],
    ['ctrl+k', ev('k', { ctrlKey: true, altKey: true }), false],
    ['ctrl+k', ev('k', { ctrlKey: true, shiftKey: true }), false],
    ['alt+p', ev('p', { altKey: true }), true],
    ['Ctrl+Shift+Y', ev('Y', { ctrlKey: true, shiftKey: true }), true],
    ['ctrl+k', ev('j', { ctrlKey: true }), false],
    ['', ev('k', { ctrlKey: true }), false],
  ];
  for (const [binding, e, fires] of cases) assert.equal(keyMatches(binding, e), fires, `${binding} on ${JSON.stringify(e)}`);
});

test('command arguments, labels and sizes', () => {
  assert.deepEqual(commandBody([]), {});
  assert.deepEqual(commandBody([5]), { args: 5 });
  assert.deepEqual(commandBody([[1, 2]]), { args: [1, 2] });
  assert.deepEqual(commandBody([1, 'b']), { args: [1, 'b'] });
  for (const [title, label] of [['Hello — world', 'Hello'], ['A : b - c', 'A'], ['A - b — c', 'A'], ['Plain', 'Plain'], ['a-b', 'a-b']]) {
    assert.equal(menuLabel(title), label, title);
  }
  for (const [bytes, text] of [[0, '1 KB'], [100, '1 KB'], [2048, '2 KB'], [1024 * 1024, '1.0 MB'], [1.5 * 1024 * 1024, '1.5 MB']]) {
    assert.equal(formatSize(bytes), text, String(bytes));
  }
});

test('contributions: the last plug-in wins an id; only usable plug-ins count', () => {
  const p = (id, state, extra) => ({ id, name: id.toUpperCase(), state, contributes: {}, ...extra });
  const list = [
    p('a', 'active', { contributes: { toolbar: [{ id: 'btn-x', command: 'a.x' }], commands: [{ id: 'shared' }] }, activationEvents: ['onMessage:ping', 'onStart'] }),
    p('b', 'inactive', { contributes: { toolbar: [{ id: 'btn-x', command: 'b.x' }, { id: 'btn-y' }], commands: [{ id: 'shared' }] }, activationEvents: ['onMessage:ping'] }),
    p('c', 'disabled', { contributes: { toolbar: [{ id: 'btn-z' }] }, activationEvents: ['onMessage:pong'] }),
  ];
  const wanted = wantedButtons(list);
  assert.deepEqual([...wanted.keys()], ['btn-x', 'btn-y']);
  assert.equal(wanted.get('btn-x').plugin.id, 'b');
  assert.deepEqual([...wakeTable(list).entries()].map(([k, v]) => [k, [...v]]), [['ping', ['a', 'b']]]);
  assert.equal(contributor(list, 'commands', 'shared').id, 'b');
  assert.equal(contributor(list, 'commands', 'none'), null);
  assert.equal(unusableText(null), 'No plugin provides that');
  assert.equal(unusableText(list[2]), 'C is disabled (Settings → Plugins)');
  assert.equal(unusableText({ name: 'D', state: 'incompatible', reason: 'Not available on Linux' }), 'D: Not available on Linux');
  assert.equal(unusableText({ name: 'E', state: 'invalid', reason: '' }), 'E: invalid');
});

test('commands of the shipped plug-ins that are missing', async () => {
  const { missingProvider } = await import('../src/plugins/logic.js');
  // [command, fails, text]
  const cases = [
    ['live-preview.open', true, 'Live Preview is not available (Settings → Plugins)'],
    ['live-preview.setWidth', true, 'Live Preview is not available (Settings → Plugins)'],
    ['live-browser.openUrl', undefined, 'Live Browser is not available (Settings → Plugins)'],
    ['agent-grid.toggle', undefined, 'The agent grid is switched off (Settings → Plugins)'],
  ];
  for (const [id, fail, text] of cases) assert.deepEqual([missingProvider(id).fail, missingProvider(id).text], [fail, text], id);
  assert.equal(missingProvider('game-studio.fromImage'), null);
  assert.equal(missingProvider('hello.say'), null);
});
