import test from 'node:test';
import assert from 'node:assert/strict';
import { closedTabStoresTask, hiddenTabSnapshotsTask } from '../src/memory/tasks.js';
import { createSnapshotCache } from '../src/terminal/snapshot-cache.js';

test('closed tabs leave every per-tab store after two sweeps', () => {
  let tabs = ['a', 'b'];
  const m1 = new Map([['a', 1], ['b', 2], ['gone', 3]]);
  const s1 = new Set(['a', 'gone', 'late']);
  const purged = [];
  const task = closedTabStoresTask({ stores: () => [m1, s1, null], tabIds: () => tabs, onPurge: (id) => purged.push(id) });
  assert.equal(task().count, 0);
  tabs = ['a'];
  const second = task();
  assert.equal(second.count, 2, 'gone and late, both seen twice');
  assert.deepEqual([...m1.keys()], ['a', 'b']);
  assert.deepEqual([...s1], ['a']);
  assert.deepEqual([...m1.keys()], ['a', 'b'], 'b was seen once so far');
  assert.equal(task().count, 1);
  assert.deepEqual(purged, ['gone', 'late', 'b']);
  tabs = [];
  m1.set('back', 1);
  task();
  tabs = ['back'];
  assert.equal(task().count, 1, 'a only: a tab that came back stays');
  assert.deepEqual([...m1.keys()], ['back']);
});

test('background screen copies are released after the set time; the active one never', () => {
  const MIN = 60000;
  const cases = [
    // minutes, aggressive, copy ages in minutes (tab id -> age), released ids
    [30, false, { a: 40, b: 20, act: 90 }, ['a']],
    [30, true, { a: 40, b: 20, c: 4, act: 90 }, ['a', 'b']],
    [0, false, { a: 400, act: 90 }, []],
    [0, true, { a: 6, b: 4, act: 90 }, ['a']],
    [3, true, { a: 4, b: 2 }, ['a']],
    [10, false, { a: 10, b: 9 }, ['a']],
  ];
  for (const [m, aggressive, ages, want] of cases) {
    let clock = 100 * 60 * MIN;
    const cache = createSnapshotCache(() => clock);
    const now = clock;
    for (const [id, age] of Object.entries(ages)) { clock = now - age * MIN; cache.put(id, `text of ${id}`); }
    clock = now;
    let released = 0;
    const task = hiddenTabSnapshotsTask({ cache, activeId: () => 'act', minutes: () => m, onReleased: (n) => { released += n; } });
    const r = task({ aggressive, now });
    const gone = Object.keys(ages).filter((id) => !cache.has(id));
    assert.deepEqual(gone, want, `${m} ${aggressive}`);
    assert.equal(r.count, want.length);
    assert.equal(released, want.length);
    assert.equal(r.bytes, want.reduce((a, id) => a + 2 * `text of ${id}`.length, 0));
  }
});

test('grid tiles whose body left the page are disposed and removed', async () => {
  const { detachedGridTilesTask } = await import('../src/memory/tasks.js');
  const disposed = [];
  const tile = (id, connected) => ({ body: { isConnected: connected }, term: { dispose: () => disposed.push(id) } });
  const map = new Map([['a', tile('a', true)], ['b', tile('b', false)], ['c', { body: null }], ['d', tile('d', false)]]);
  const task = detachedGridTilesTask({ tiles: () => map });
  assert.deepEqual(task(), { count: 2, bytes: 0 });
  assert.deepEqual(disposed, ['b', 'd']);
  assert.deepEqual([...map.keys()], ['a', 'c']);
  assert.deepEqual(detachedGridTilesTask({ tiles: () => null })(), { count: 0, bytes: 0 });
});

test('the glyph atlas is rebuilt after enough theme changes while the window is not in use', async () => {
  const { glyphAtlasTask } = await import('../src/memory/tasks.js');
  const cases = [
    // changes, aggressive, window in use, rebuilt
    [199, false, false, false],
    [200, false, false, true],
    [500, false, true, false],
    [10, true, true, true],
    [9, true, false, false],
    [0, true, false, false],
  ];
  for (const [n, aggressive, inUse, want] of cases) {
    let rebuilt = 0;
    const task = glyphAtlasTask({ changes: () => n, rebuild: () => { rebuilt += 1; return true; }, inUse: () => inUse });
    const r = task({ aggressive, now: 0 });
    assert.equal(rebuilt, want ? 1 : 0, JSON.stringify([n, aggressive, inUse]));
    assert.deepEqual(r, want ? { count: 1, bytes: n * 24 * 1024 } : { count: 0, bytes: 0 });
  }
  const none = glyphAtlasTask({ changes: () => 300, rebuild: () => false, inUse: () => false });
  assert.deepEqual(none({ aggressive: false }), { count: 0, bytes: 0 }, 'no GPU renderer: nothing rebuilt');
});
