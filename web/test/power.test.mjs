import test from 'node:test';
import assert from 'node:assert/strict';
import { createPower, IDLE_AFTER_MS } from '../src/core/power.js';
import { createClock, createStorage, createWindowEnv } from './helpers/fake-env.mjs';

function setup({ visible = true, focused = true, storage = {} } = {}) {
  const clock = createClock();
  const w = createWindowEnv({ visible, focused });
  const logs = [];
  const store = createStorage(storage);
  const power = createPower({
    now: clock.now,
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    window: w.window,
    document: w.document,
    root: w.root,
    storage: store,
    log: (...a) => logs.push(a),
  });
  return { clock, w, power, logs, store };
}

// Puts the scheduler into the wanted state through real events.
function enter(s, state) {
  if (state === 'hidden') s.w.hide();
  if (state === 'idle') { s.w.blur(); s.clock.advance(IDLE_AFTER_MS + 50); }
  assert.equal(s.power.state(), state);
}

const fn = () => {};
const dyn = (v) => () => v;

// state, lite, job options -> the period in force (delay).
const DELAY_CASES = [
  ['active', false, { ms: 2000, lite: 6000 }, 2000],
  ['active', true, { ms: 2000, lite: 6000 }, 6000],
  ['active', true, { ms: 2000 }, 2000],
  ['idle', false, { ms: 2000, lite: 6000 }, 18000],
  ['idle', true, { ms: 2000, lite: 6000 }, 18000],
  ['idle', false, { ms: 1000, lite: 3000, idle: 500 }, 1000],
  ['idle', true, { ms: 1000, lite: 3000, idle: 9000 }, 9000],
  ['idle', false, { ms: 700 }, 2100],
  ['hidden', false, { ms: 1000, lite: 5000, idle: 5000, hidden: 30000 }, 30000],
  ['hidden', true, { ms: 1000, lite: 5000, hidden: 30000 }, 30000],
  ['hidden', false, { ms: 2000 }, null],
  ['hidden', false, { ms: 2000, hidden: 0 }, null],
  ['hidden', false, { ms: 2000, hidden: false }, null],
  ['active', false, { ms: dyn(2500), lite: dyn(6000) }, 2500],
  ['active', true, { ms: dyn(2500), lite: dyn(6000) }, 6000],
  ['idle', false, { ms: dyn(30000), lite: dyn(30000) }, 90000],
  ['hidden', false, { ms: 1000, hidden: dyn(15000) }, 15000],
];

test('the period in force follows state, lite mode and the job periods', () => {
  for (const [state, lite, opts, expected] of DELAY_CASES) {
    const s = setup();
    s.power.setLite(lite);
    const { ms, ...rest } = opts;
    s.power.interval(fn, ms, { name: 'j', ...rest });
    enter(s, state);
    const job = s.power.info().jobs[0];
    assert.equal(job.delay, expected, `${state} lite=${lite} ${JSON.stringify(opts)}`);
    assert.equal(job.paused, expected === null);
  }
});

test('jobs run one period after registration, then every period; immediate runs at once', () => {
  const s = setup();
  const runs = [];
  s.power.interval(() => runs.push(['a', s.clock.now()]), 1000, { name: 'a' });
  s.power.interval(() => runs.push(['b', s.clock.now()]), 1500, { name: 'b', immediate: true });
  const t0 = s.clock.now();
  s.clock.advance(3100);
  assert.deepEqual(runs.map(([n, t]) => [n, t - t0]), [
    ['b', 0], ['a', 1000], ['b', 1500], ['a', 2000], ['b', 3000], ['a', 3000],
  ]);
});

test('info lists named jobs with the idle threshold; names fall back to the function name', () => {
  const s = setup();
  s.power.interval(function namedWork() {}, 1000);
  s.power.interval(() => {}, 1000, { name: 'tasks-tick', lite: 5000, idle: 5000, hidden: 30000 });
  s.power.interval(() => {}, 1000);
  const info = s.power.info();
  assert.equal(info.idleAfterMs, 60000);
  assert.deepEqual(info.jobs.map((j) => j.name), ['namedWork', 'tasks-tick', 'job']);
  assert.deepEqual(info.jobs[1], { name: 'tasks-tick', ms: 1000, lite: 5000, idle: 5000, hidden: 30000, delay: 1000, runs: 0, paused: false });
});

test('idle begins at blur + 60 050 ms without further events; focus makes it active again', () => {
  const s = setup();
  const seen = [];
  s.power.onChange((st, lite) => seen.push(`${st}|${lite}`));
  s.w.blur();
  assert.equal(s.power.state(), 'active');
  s.clock.advance(60049);
  assert.equal(s.power.state(), 'active');
  s.clock.advance(1);
  assert.equal(s.power.state(), 'idle');
  assert.equal(s.w.root.dataset.power, 'idle');
  s.w.focus();
  assert.equal(s.power.state(), 'active');
  assert.deepEqual(seen, ['idle|false', 'active|false']);
});

test('input in an unfocused window re-arms the idle check', () => {
  const s = setup();
  s.w.blur();
  s.clock.advance(60050);
  assert.equal(s.power.state(), 'idle');
  s.w.input('wheel');
  assert.equal(s.power.state(), 'active');
  s.clock.advance(30000);
  s.w.input('pointerdown');
  s.clock.advance(60049);
  assert.equal(s.power.state(), 'active');
  s.clock.advance(1);
  assert.equal(s.power.state(), 'idle');
});

test('hidden pauses all jobs but those with a hidden period; coming back staggers them 40 ms apart', () => {
  const s = setup();
  const runs = [];
  for (const name of ['a', 'b', 'c']) s.power.interval(() => runs.push([name, s.clock.now()]), 1000, { name });
  s.power.interval(() => runs.push(['tick', s.clock.now()]), 1000, { name: 'tasks-tick', hidden: 30000 });
  s.w.hide();
  assert.equal(s.w.root.dataset.power, 'hidden');
  assert.deepEqual(s.power.info().jobs.map((j) => j.paused), [true, true, true, false]);
  s.clock.advance(29000);
  assert.deepEqual(runs.map(([n]) => n), []);
  s.clock.advance(1000);
  assert.deepEqual(runs.map(([n]) => n), ['tick']);
  runs.length = 0;
  const back = s.clock.now();
  s.w.show();
  s.clock.advance(200);
  // tasks-tick ran while hidden, so its period counts from that run.
  assert.deepEqual(runs.map(([n, t]) => [n, t - back]), [['a', 0], ['b', 40], ['c', 80]]);
  s.clock.advance(800);
  assert.deepEqual(runs.slice(3).filter(([n]) => n === 'tick').map(([n, t]) => [n, t - back]), [['tick', 1000]]);
});

test('a job registered while hidden gets no timer until the window is visible', () => {
  const s = setup({ visible: false });
  let runs = 0;
  s.power.interval(() => { runs += 1; }, 1000, { name: 'late' });
  assert.equal(s.clock.pending(), 0);
  s.clock.advance(10000);
  assert.equal(runs, 0);
  s.w.show();
  s.clock.advance(1);
  assert.equal(runs, 1);
});

test('setLite stores the flag, toggles the class and notifies only on change', () => {
  const s = setup();
  const seen = [];
  s.power.onChange((st, lite) => seen.push(lite));
  s.power.setLite(false);
  assert.deepEqual(seen, []);
  s.power.setLite(1);
  assert.equal(s.power.isLite(), true);
  assert.equal(s.store.getItem('quenk-lite'), '1');
  assert.ok(s.w.root.classList.contains('quenk-lite'));
  s.power.setLite(true);
  assert.deepEqual(seen, [true]);
  s.power.setLite(false);
  assert.equal(s.store.getItem('quenk-lite'), '0');
  assert.ok(!s.w.root.classList.contains('quenk-lite'));
  assert.deepEqual(seen, [true, false]);
});

test('lite mode is read from storage at start; an unsubscribed listener hears nothing', () => {
  const s = setup({ storage: { 'quenk-lite': '1' } });
  assert.equal(s.power.isLite(), true);
  assert.ok(s.w.root.classList.contains('quenk-lite'));
  let calls = 0;
  const off = s.power.onChange(() => { calls += 1; });
  off();
  s.power.setLite(false);
  assert.equal(calls, 0);
});

test('a throwing job logs its name and stays scheduled; a rejected promise is ignored', async () => {
  const s = setup();
  let n = 0;
  s.power.interval(() => { n += 1; throw new Error('boom'); }, 1000, { name: 'bad' });
  s.power.interval(() => Promise.reject(new Error('nope')), 1000, { name: 'async-bad' });
  s.clock.advance(3000);
  assert.equal(n, 3);
  assert.equal(s.logs.length, 3);
  assert.equal(s.logs[0][0], '[power] bad:');
  assert.equal(s.power.info().jobs[1].runs, 3);
  await new Promise((r) => setImmediate(r));
});

test('a slow job never overlaps itself and never has more than one timer', () => {
  const s = setup();
  let active = 0;
  let maxActive = 0;
  const starts = [];
  s.power.interval(() => {
    active += 1; maxActive = Math.max(maxActive, active);
    starts.push(s.clock.now());
    s.clock.spend(2500); // the work takes longer than the period
    active -= 1;
  }, 1000, { name: 'slow' });
  s.clock.advance(10000);
  assert.equal(maxActive, 1);
  assert.equal(s.clock.pending(), 1);
  for (let i = 1; i < starts.length; i += 1) assert.ok(starts[i] - starts[i - 1] >= 2500);
});

test('kick runs now and restarts the period; stop is final and harmless twice', () => {
  const s = setup();
  const runs = [];
  const job = s.power.interval(() => runs.push(s.clock.now()), 1000, { name: 'k' });
  const t0 = s.clock.now();
  s.clock.advance(600);
  job.kick();
  s.clock.advance(1000);
  assert.deepEqual(runs.map((t) => t - t0), [600, 1600]);
  job.stop();
  job.stop();
  job.kick();
  s.clock.advance(5000);
  assert.equal(runs.length, 2);
  assert.deepEqual(s.power.info().jobs, []);
  assert.equal(s.clock.pending(), 0);
});

test('in the idle state a job runs at its idle period', () => {
  const s = setup();
  const runs = [];
  s.power.interval(() => runs.push(s.clock.now()), 1500, { name: 'focus-reclaim', lite: 3000 });
  enter(s, 'idle');
  runs.length = 0;
  const t0 = s.clock.now();
  s.clock.advance(30000);
  const gaps = runs.slice(1).map((t, i) => t - runs[i]);
  assert.ok(runs.length >= 3 && runs[0] - t0 <= 9000);
  assert.ok(gaps.every((g) => g === 9000), String(gaps));
});
