// The code editor's rules without a page: tree paths, the tab a closed tab
// hands over to, the cursor place, the keys, and replies read whatever
// went wrong.
import test from 'node:test';
import assert from 'node:assert/strict';
import { entryPath, baseName, parentOf, isUnder, afterClose, cursorAt, codeKeyAction, replyJson } from '../src/code/logic.js';

test('tree paths and the open folder', () => {
  const cases = [
    [entryPath('/p/', 'a.js'), '/p/a.js'], [entryPath('/p', 'a.js'), '/p/a.js'], [entryPath('/', 'etc'), '/etc'],
    [baseName('/p/lib/u.js'), 'u.js'], [parentOf('/p/lib/u.js'), '/p/lib'], [parentOf('/a'), '/'],
    [isUnder('/p', '/p/a.js'), true], [isUnder('/p/', '/p/x/y'), true], [isUnder('/p', '/pq/a.js'), false], [isUnder(null, '/p/a'), false],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test('closing a tab: the current one stays, else the first remaining file', () => {
  const cases = [
    [['a', 'b', 'c'], 'c', 'c', 'a'], [['a', 'b', 'c'], 'a', 'a', 'b'], [['a', 'b', 'c'], 'b', 'c', 'c'],
    [['a'], 'a', 'a', null], [['a', 'b'], 'b', null, 'a'],
  ];
  for (const [paths, closing, current, want] of cases) assert.equal(afterClose(paths, closing, current), want, `${closing} of ${paths}`);
});

test('cursor place: whole numbers, at least 1', () => {
  assert.deepEqual(cursorAt(3), { lineNumber: 3, column: 1 });
  assert.deepEqual(cursorAt('7', 4.6), { lineNumber: 7, column: 4 });
  assert.deepEqual(cursorAt(0, -2), { lineNumber: 1, column: 1 });
  assert.deepEqual(cursorAt('x', NaN), { lineNumber: 1, column: 1 });
});

test('keys: Ctrl+Shift+C toggles except in a terminal; Ctrl/Cmd+S saves while open', () => {
  const term = { closest: (sel) => (sel.includes('.xterm') ? {} : null) };
  const other = { closest: () => null };
  const cases = [
    [{ ctrlKey: true, shiftKey: true, key: 'C' }, true, other, 'toggle'],
    [{ ctrlKey: true, shiftKey: true, key: 'C' }, false, term, null],
    [{ ctrlKey: true, shiftKey: true, key: 'c' }, false, null, 'toggle'],
    [{ ctrlKey: true, key: 's' }, true, term, 'save'],
    [{ metaKey: true, key: 's' }, true, other, 'save'],
    [{ ctrlKey: true, key: 's' }, false, other, null],
    [{ ctrlKey: true, shiftKey: true, key: 's' }, true, other, null],
    [{ ctrlKey: true, altKey: true, shiftKey: true, key: 'c' }, true, other, null],
  ];
  for (const [e, panelOpen, activeElement, want] of cases) assert.equal(codeKeyAction(e, { panelOpen, activeElement }), want, JSON.stringify(e));
});

test('replies: failures read as { ok: false, error }', async () => {
  const cases = [
    [async () => ({ status: 200, json: async () => ({ ok: true, content: 'x' }) }), { ok: true, content: 'x' }],
    [async () => ({ status: 409, json: async () => ({ ok: false, error: 'changed' }) }), { ok: false, error: 'changed' }],
    [async () => ({ status: 502, json: async () => { throw new Error('not json'); } }), { ok: false, error: 'HTTP 502' }],
    [async () => null, { ok: false, error: 'the sidecar is not reachable' }],
    [async () => { throw new Error('offline'); }, { ok: false, error: 'offline' }],
  ];
  for (const [fetchImpl, want] of cases) assert.deepEqual(await replyJson(fetchImpl, '/x'), want);
});
