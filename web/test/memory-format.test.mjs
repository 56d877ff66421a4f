import test from 'node:test';
import assert from 'node:assert/strict';
import {
  formatSize, relTime, itemDetail, itemAction, thresholdToastDue, engineStopToShow, hiddenTabReleaseMinutes, sparkPoints, withEngineState,
} from '../src/memory/format.js';

const t = (key, english, vars) => english.replace(/\{(\w+)\}/g, (m, k) => (vars && k in vars ? String(vars[k]) : m));
const MIB = 1048576;
const NOW = 10_000_000;

test('sizes and relative times', () => {
  const sizes = [
    [null, '–'], [undefined, '–'], [52428800, '50 MB'], [1073741824, '1.0 GB'], [10737418240, '10 GB'],
    [1023.4 * MIB, '1023 MB'], [1536 * MIB, '1.5 GB'], [0, '0 MB'], [10239 * MIB, '10.0 GB'],
  ];
  for (const [b, want] of sizes) assert.equal(formatSize(b), want, String(b));
  const times = [[null, 'never'], [NOW - 59000, 'just now'], [NOW - 90000, '2 min ago'], [NOW - 3599000, '60 min ago'], [NOW - 5400000, '2 h ago']];
  for (const [at, want] of times) assert.equal(relTime(at, NOW, t), want, String(at));
});

test('item detail lines and actions', () => {
  const cases = [
    [{ kind: 'tab', agent: 'claude', active: true, alive: true, procs: 3, label: 'api' }, 'claude · on screen · 3 processes', 'none'],
    [{ kind: 'tab', lastOutputAt: NOW - 120000, alive: true, procs: 1, label: 'web' }, 'output 2 min ago', 'Close the tab "web"?'],
    [{ kind: 'tab', alive: false, label: 'x' }, 'background', 'none'],
    [{ kind: 'browser', controlledBy: 'claude', label: 'Chromium' }, 'driven by claude', 'none'],
    [{ kind: 'browser', lastUsedAt: NOW - 7200000, label: 'Chromium' }, 'used 2 h ago', 'Stop Chromium?'],
    [{ kind: 'browser', label: 'Chromium' }, 'idle', 'Stop Chromium?'],
    [{ kind: 'engine', busy: true, label: 'Blender engine' }, 'working', 'none'],
    [{ kind: 'engine', viewers: 1, label: 'Blender engine' }, 'open in a panel', 'none'],
    [{ kind: 'engine', lastUsedAt: NOW - 30000, label: 'Blender engine' }, 'unwatched · used just now', 'Stop the Blender engine?'],
    [{ kind: 'other', tab: 'api', procs: 2 }, 'in api · 2 processes', 'none'],
  ];
  for (const [item, detail, question] of cases) {
    assert.equal(itemDetail(item, NOW, t), detail, JSON.stringify(item));
    const a = itemAction(item, t);
    assert.equal(a ? a.question : 'none', question, JSON.stringify(item));
    if (a) assert.equal(a.kind, item.kind);
  }
});

test('an engine item takes its state from the engines list where it leaves it out', () => {
  const engines = [
    { key: 'engine:3d', busy: false, viewers: 2, lastActivityAt: NOW - 120000 },
    { key: 'engine:other', busy: true, viewers: 0, lastActivityAt: NOW },
  ];
  // [item, engines, detail line, action question]
  const cases = [
    [{ kind: 'engine', key: 'engine:3d', label: '3D engine' }, engines, 'open in a panel · used 2 min ago', 'none'],
    [{ kind: 'engine', key: 'engine:other', label: 'Other engine' }, engines, 'working · used just now', 'none'],
    [{ kind: 'engine', key: 'engine:3d', label: '3D engine', viewers: 0, busy: false, lastUsedAt: NOW - 3600000 }, engines, 'unwatched · used 1 h ago', 'Stop the 3D engine?'],
    [{ kind: 'engine', key: 'engine:gone', label: 'Gone engine' }, engines, 'unwatched', 'Stop the Gone engine?'],
    [{ kind: 'engine', key: 'engine:3d', label: '3D engine' }, undefined, 'unwatched', 'Stop the 3D engine?'],
    [{ kind: 'tab', key: 'engine:3d', alive: true, label: 'x' }, engines, 'background', 'Close the tab "x"?'],
  ];
  for (const [item, list, detail, question] of cases) {
    const merged = withEngineState(item, list);
    assert.equal(itemDetail(merged, NOW, t), detail, JSON.stringify(item));
    const a = itemAction(merged, t);
    assert.equal(a ? a.question : 'none', question, JSON.stringify(item));
  }
});

test('threshold toasts only on a rise, at most once per level in 30 minutes, never when off', () => {
  const cases = [
    ['ok', 'warn', {}, {}, true],
    ['warn', 'warn', {}, {}, false],
    ['critical', 'warn', {}, {}, false],
    ['warn', 'critical', {}, { warn: NOW }, true],
    ['ok', 'warn', {}, { warn: NOW - 1799999 }, false],
    ['ok', 'warn', {}, { warn: NOW - 1800000 }, true],
    ['ok', 'critical', { toasts: false }, {}, false],
    [undefined, 'warn', {}, {}, true],
  ];
  for (const [prev, level, settings, shown, want] of cases) {
    assert.equal(thresholdToastDue(prev, level, settings, shown, NOW), want, `${prev}->${level} ${JSON.stringify(shown)}`);
  }
});

test('engine-stop toasts, the screen-copy release time, the sparkline', () => {
  const stop = (t0, reason) => ({ label: 'Blender engine', t: t0, reason });
  const cases = [
    [[stop(5, 'idle for 30 min')], null, null],
    [[stop(5, 'idle for 30 min')], 4, 'idle for 30 min'],
    [[stop(5, 'no viewer')], 4, 'no viewer'],
    [[stop(5, 'stopped by user')], 4, null],
    [[stop(5, 'idle')], 5, null],
    [[], 0, null],
  ];
  for (const [stops, seen, want] of cases) {
    const got = engineStopToShow(stops, seen);
    assert.equal(got ? got.reason : null, want, JSON.stringify([stops, seen]));
  }
  const mins = [[null, false, 30], [null, true, 10], [{ settings: { hiddenTabReleaseMin: 30 } }, true, 10],
    [{ settings: { hiddenTabReleaseMin: 0 } }, true, 0], [{ settings: { hiddenTabReleaseMin: 5 } }, true, 5], [{ settings: { hiddenTabReleaseMin: 45 } }, false, 45]];
  for (const [snap, lite, want] of mins) assert.equal(hiddenTabReleaseMinutes(snap, lite), want);
  assert.deepEqual(sparkPoints([{ t: 0, total: 100 }]), []);
  const pts = sparkPoints([{ t: 0, total: 100 }, { t: 50, total: 200 }, { t: 100, total: 100 }]);
  assert.deepEqual(pts.map((p) => p[0]), [0, 186, 372]);
  assert.ok(pts[1][1] > 0 && pts[1][1] < 44 && pts[0][1] > pts[1][1]);
});
