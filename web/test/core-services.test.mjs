// The page's wiring helpers: a feature started without a service it needs
// throws at once, naming the service; the emitters know only their own events
// and keep the order and isolation of their listeners.
import test from 'node:test';
import assert from 'node:assert/strict';
import { requireServices, createEmitter } from '../src/core/services.js';

test('a missing service throws at start, naming the feature and the service', () => {
  const grid = { isOpen: () => false };
  const cases = [
    [undefined, /^Error: tabs: missing services \(no deps given\)$/],
    [{}, /^Error: tabs: missing service "grid"$/],
    [{ grid: null, themes: {} }, /^Error: tabs: missing service "grid"$/],
    [{ grid }, /^Error: tabs: missing service "themes"$/],
    [{ grid, themes: undefined }, /^Error: tabs: missing service "themes"$/],
  ];
  for (const [deps, message] of cases) {
    assert.throws(() => requireServices('tabs', deps, ['grid', 'themes']), (err) => message.test(String(err)), JSON.stringify(deps));
  }
  const deps = { grid, themes: {}, extra: 1 };
  assert.equal(requireServices('tabs', deps, ['grid', 'themes']), deps);
  // A service may be a plain value that is falsy but present.
  assert.doesNotThrow(() => requireServices('x', { zero: 0, empty: '' }, ['zero', 'empty']));
});

test('an emitter calls its listeners in order with the arguments, until they are removed', () => {
  const ev = createEmitter('terminal', ['tab-output', 'tile-replace']);
  const seen = [];
  const offA = ev.on('tab-output', (...a) => seen.push(['A', ...a]));
  ev.on('tab-output', (...a) => seen.push(['B', ...a]));
  ev.on('tile-replace', (...a) => seen.push(['T', ...a]));
  ev.emit('tab-output', 's1', 'masked', 'raw');
  assert.deepEqual(seen, [['A', 's1', 'masked', 'raw'], ['B', 's1', 'masked', 'raw']]);
  assert.equal(ev.count('tab-output'), 2);
  offA();
  offA();
  seen.length = 0;
  ev.emit('tab-output', 's2');
  ev.emit('tile-replace', 's3');
  assert.deepEqual(seen, [['B', 's2'], ['T', 's3']]);
  assert.equal(ev.count('tab-output'), 1);
  assert.deepEqual(ev.names, ['tab-output', 'tile-replace']);
});

test('an emitter refuses names it does not have and listeners that are not functions', () => {
  const ev = createEmitter('tabs', ['rendered']);
  assert.throws(() => ev.on('renderd', () => {}), /tabs: no event "renderd"/);
  assert.throws(() => ev.emit('other'), /tabs: no event "other"/);
  assert.throws(() => ev.on('rendered', null), /tabs: the listener of "rendered" is not a function/);
});

test('a failing listener is reported and the later ones still run; one removed while emitting still gets that emit', () => {
  const warnings = [];
  const ev = createEmitter('grid', ['x'], { warn: (...a) => warnings.push(a.map(String).join(' ')) });
  const seen = [];
  let offC = null;
  ev.on('x', () => { seen.push('A'); offC(); });
  ev.on('x', () => { throw new Error('boom'); });
  offC = ev.on('x', () => seen.push('C'));
  ev.emit('x');
  ev.emit('x');
  assert.deepEqual(seen, ['A', 'C', 'A']);
  assert.equal(warnings.length, 2);
  assert.match(warnings[0], /^\[grid\] x listener failed: Error: boom$/);
});
