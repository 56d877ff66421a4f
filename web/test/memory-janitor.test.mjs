import test from 'node:test';
import assert from 'node:assert/strict';
import { createJanitor, defaultElementOf, URL_MAX_AGE_MS, FETCH_MAX_AGE_MS } from '../src/memory/janitor.js';
import { createClock } from './helpers/fake-env.mjs';

const MIN = 60000;

function fakeElement(connected = true, extra = {}) {
  return { nodeType: 1, isConnected: connected, ...extra };
}

function fakeVideo({ shown = false, playing = true, src = 'clip.mp4', keep = false, stream = null } = {}) {
  const attrs = new Map();
  if (src) attrs.set('src', src);
  if (keep) attrs.set('data-mem-keep', '');
  const v = {
    nodeType: 1, isConnected: true, paused: !playing, srcObject: stream, preload: 'auto', loads: 0, shown,
    getAttribute: (k) => (attrs.has(k) ? attrs.get(k) : null),
    setAttribute: (k, val) => { attrs.set(k, String(val)); },
    removeAttribute: (k) => { attrs.delete(k); },
    hasAttribute: (k) => attrs.has(k),
    getClientRects: () => (v.shown ? [{}] : []),
    pause() { v.paused = true; },
    load() { v.loads += 1; },
    attrs,
  };
  return v;
}

// A janitor over fake page objects; `refs` is the set of URLs the document
// uses, `videos` its video elements.
function setup() {
  const clock = createClock();
  const refs = new Set();
  const videos = [];
  const revoked = [];
  const events = [];
  const lost = [];
  const pending = [];
  let n = 0;
  class Canvas {
    constructor(w, h) { this.width = w; this.height = h; this.isConnected = true; this.nodeType = 1; }
  }
  Canvas.prototype.getContext = function getContext(type) {
    if (type === '2d') return { kind: '2d' };
    return { kind: type, isContextLost: () => false, getExtension: (name) => (name === 'WEBGL_lose_context' ? { loseContext: () => lost.push(this) } : null) };
  };
  const observed = [];
  const win = {
    URL: { createObjectURL: () => { n += 1; return `blob:x/${n}`; }, revokeObjectURL: (u) => { revoked.push(u); } },
    HTMLCanvasElement: Canvas,
    AbortController,
    WeakRef,
    CustomEvent: class { constructor(type, init) { this.type = type; this.detail = init.detail; } },
    dispatchEvent: (e) => { events.push(e); },
    addEventListener() {},
    IntersectionObserver: class { observe(v) { observed.push(v); } unobserve() {} },
    fetch: (input, init) => new Promise((resolve, reject) => { pending.push({ input, init, resolve }); if (init && init.signal) init.signal.addEventListener('abort', () => reject(new Error('aborted'))); }),
  };
  const doc = { querySelectorAll: (sel) => (sel === 'video' ? videos : sel === 'video[data-parked-src]' ? videos.filter((v) => v.hasAttribute('data-parked-src')) : []) };
  const j = createJanitor({ win, doc, now: clock.now, setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout, references: (u) => refs.has(u), heap: () => null });
  j.install();
  return { j, api: j.api, win, clock, refs, videos, revoked, events, lost, pending, Canvas, observed };
}

test('object URLs: young, kept, referenced and unreferenced URLs across sweeps', () => {
  // Each row: what happens to a URL, then the sweeps (each: minutes to wait,
  // whether the document uses it, aggressive) and the sweep on which it is
  // revoked (0: never).
  const cases = [
    ['young and unused', { age: 9 }, [[0, false], [0, false], [0, false]], 0],
    ['old, unused twice', { age: 11 }, [[0, false], [0, false]], 2],
    ['kept', { age: 30, keep: true }, [[0, false], [0, false], [0, false]], 0],
    ['referenced in between starts anew', { age: 11 }, [[0, false], [0, true], [0, false], [0, false]], 4],
    ['always referenced', { age: 60 }, [[0, true], [0, true], [0, true]], 0],
    ['aggressive: 5 minutes are enough', { age: 6 }, [[0, false, true], [0, false, true]], 2],
    ['aggressive: under 5 minutes stays', { age: 4 }, [[0, false, true], [0, false, true]], 0],
    ['revoked by its owner leaves the table', { age: 11, revokeFirst: true }, [[0, false], [0, false]], 0],
  ];
  for (const [name, opts, sweeps, revokedOn] of cases) {
    const s = setup();
    const url = s.win.URL.createObjectURL({ size: 1000 });
    if (opts.keep) s.api.keepObjectURL(url);
    if (opts.revokeFirst) { s.win.URL.revokeObjectURL(url); s.revoked.length = 0; }
    s.clock.spend(opts.age * MIN);
    let gone = 0;
    sweeps.forEach(([wait, used, aggressive], i) => {
      s.clock.spend(wait * MIN);
      if (used) s.refs.add(url); else s.refs.delete(url);
      const r = s.api.run({ aggressive: !!aggressive });
      if (r.urls && !gone) { gone = i + 1; assert.equal(r.bytes, 1000, name); }
    });
    assert.equal(gone, revokedOn, name);
    assert.deepEqual(s.revoked, revokedOn ? [url] : [], name);
    assert.equal(s.api.stats().tracked.objectUrls, revokedOn || opts.revokeFirst ? 0 : 1, name);
  }
  assert.equal(URL_MAX_AGE_MS, 10 * MIN);
});

test('WebGL canvases: a detached canvas loses its context on the second sweep only', () => {
  const cases = [
    // [connected on each sweep, sweep on which the context is lost (0: never)]
    [[false, false], 2],
    [[true, true, true], 0],
    [[false, true, false, true], 0],
    [[false, true, false, false], 4],
  ];
  for (const [seq, lostOn] of cases) {
    const s = setup();
    const canvas = new s.Canvas(100, 50);
    canvas.getContext('webgl2');
    canvas.getContext('webgl2');
    const other = new s.Canvas(10, 10);
    other.getContext('2d');
    let at = 0;
    seq.forEach((connected, i) => {
      canvas.isConnected = connected;
      other.isConnected = false;
      const r = s.api.run();
      if (r.contexts) { at = i + 1; assert.equal(r.bytes, 100 * 50 * 4 * 2); }
    });
    assert.equal(at, lostOn, JSON.stringify(seq));
    assert.equal(s.lost.length, lostOn ? 1 : 0, 'lost once, 2d canvases never');
    assert.equal(s.api.stats().tracked.webglCanvases, lostOn ? 0 : 1);
  }
});

test('stores: entries whose element left the page go on the second sweep; others stay', () => {
  const s = setup();
  const gone = fakeElement(false);
  const back = fakeElement(false);
  const here = fakeElement(true);
  const map = new Map([['a', gone], ['b', { el: back }], ['c', { element: here }], ['d', { text: 'no element' }]]);
  const keyed = new Map([[fakeElement(false), 1]]);
  const set = new Set([fakeElement(false), 'plain']);
  s.api.registerStore('map', map);
  s.api.registerStore('keyed', keyed);
  s.api.registerStore('set', set);
  s.api.registerStore('custom', new Map([['x', 1]]), () => gone);
  assert.equal(s.api.run().storeEntries, 0);
  back.isConnected = true;
  const r = s.api.run();
  assert.equal(r.storeEntries, 4);
  assert.deepEqual([...map.keys()], ['b', 'c', 'd']);
  assert.equal(keyed.size, 0);
  assert.deepEqual([...set], ['plain']);
  assert.equal(s.api.stats().released.storeEntries, 4);
  const cases = [
    [[1, gone], gone], [[1, { el: here }], here], [[here, 'v'], here], [['k', { other: 1 }], null], [['k', null], null],
  ];
  for (const [[k, v], want] of cases) assert.equal(defaultElementOf(k, v), want);
});

test('videos: hidden ones pause, park on the second sweep (first when aggressive), kept and live ones never', () => {
  const s = setup();
  const hidden = fakeVideo();
  const shown = fakeVideo({ shown: true });
  const kept = fakeVideo({ keep: true });
  const live = fakeVideo({ stream: {} });
  s.videos.push(hidden, shown, kept, live);
  const r1 = s.api.run();
  assert.deepEqual([r1.mediaPaused, r1.mediaParked], [1, 0]);
  assert.equal(hidden.getAttribute('src'), 'clip.mp4');
  const r2 = s.api.run();
  assert.deepEqual([r2.mediaPaused, r2.mediaParked], [0, 1]);
  assert.equal(hidden.getAttribute('src'), null);
  assert.equal(hidden.getAttribute('data-parked-src'), 'clip.mp4');
  for (const v of [shown, kept, live]) assert.deepEqual([v.paused, v.getAttribute('src')], [false, 'clip.mp4']);
  assert.deepEqual(s.observed, [hidden]);
  s.api.restoreParkedMedia();
  assert.deepEqual([hidden.getAttribute('src'), hidden.preload, hidden.loads], ['clip.mp4', 'metadata', 2]);
  const s2 = setup();
  const v = fakeVideo({ playing: false });
  s2.videos.push(v);
  const r = s2.api.run({ aggressive: true });
  assert.deepEqual([r.mediaPaused, r.mediaParked], [0, 1], 'an aggressive sweep parks at first sight');
});

test('fetches: the janitor never aborts a request with its own signal or a streaming address', async () => {
  const s = setup();
  const mine = new AbortController();
  const cases = [
    ['/api/tabs', undefined, true],
    ['/api/events', undefined, false],
    ['/api/logs/stream?x=1', undefined, false],
    ['/api/longpoll', undefined, false],
    ['/api/Watch', undefined, false],
    ['/api/sse', undefined, false],
    ['/api/pull', { signal: mine.signal }, false],
    [{ url: '/api/req', signal: new AbortController().signal }, undefined, false],
  ];
  const settled = cases.map(([input, init]) => s.win.fetch(input, init).then(() => 'ok', () => 'aborted'));
  assert.equal(s.api.stats().tracked.pendingFetches, 1);
  s.clock.spend(FETCH_MAX_AGE_MS - 1);
  assert.equal(s.api.run().fetches, 0, 'not before 30 minutes');
  s.clock.spend(1);
  assert.equal(s.api.run().fetches, 1);
  for (const p of s.pending) p.resolve('done');
  const out = await Promise.all(settled);
  assert.deepEqual(out, cases.map(([, , aborted]) => (aborted ? 'aborted' : 'ok')));
  assert.equal(s.api.stats().tracked.pendingFetches, 0);
  const settledEarly = s.win.fetch('/api/quick');
  s.pending.at(-1).resolve('done');
  await settledEarly;
  assert.equal(s.api.stats().tracked.pendingFetches, 0, 'a settled request leaves the table');
});

test('tasks, statistics, the event and a debounced runSoon', () => {
  const s = setup();
  s.api.registerTask('a', ({ aggressive }) => ({ count: aggressive ? 3 : 1, bytes: 100 }));
  s.api.registerTask('broken', () => { throw new Error('x'); });
  s.api.registerTask('nothing', () => null);
  const r = s.api.run({ reason: 'user', aggressive: true });
  assert.deepEqual(r.tasks, { a: 3 });
  assert.equal(r.bytes, 100);
  assert.equal(s.events.at(-1).type, 'quenk:memory-janitor');
  assert.equal(s.events.at(-1).detail, r);
  const st = s.api.stats();
  assert.deepEqual([st.runs, st.lastReason, st.freedBytes, st.released.tasks, st.tracked.tasks], [1, 'user', 100, 3, 3]);
  s.api.runSoon('tab-closed', 65000);
  s.clock.advance(60000);
  s.api.runSoon('panel-closed', 2500);
  s.clock.advance(2600);
  assert.equal(s.api.stats().runs, 1, 'the idle callback runs after its delay');
  s.clock.advance(100);
  assert.deepEqual([s.api.stats().runs, s.api.stats().lastReason], [2, 'panel-closed']);
  s.clock.advance(120000);
  assert.equal(s.api.stats().runs, 2, 'the replaced sweep never runs');
});

test('triggers: the idle timer, five minutes away (cancelled by focus), a closed panel', async () => {
  const { startJanitorTriggers, IDLE_SWEEP_MS, AWAY_SWEEP_MS } = await import('../src/memory/janitor.js');
  const clock = createClock();
  const listeners = new Map();
  const win = {
    addEventListener: (type, fn) => { listeners.set(type, fn); },
    dispatchEvent() {}, CustomEvent: class { constructor(type, init) { this.detail = init.detail; } },
    requestIdleCallback: (fn, opts) => { assert.equal(opts.timeout, 5000); clock.setTimeout(fn, 0); },
  };
  const j = createJanitor({ win, doc: { querySelectorAll: () => [] }, now: clock.now, setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout, heap: () => null });
  startJanitorTriggers({ ...j, setT: clock.setTimeout, clearT: clock.clearTimeout });
  const reasons = () => j.api.stats().lastReason;
  clock.advance(IDLE_SWEEP_MS - 1);
  assert.equal(j.api.stats().runs, 0);
  clock.advance(1);
  assert.deepEqual([j.api.stats().runs, reasons()], [1, 'idle']);
  listeners.get('blur')();
  clock.advance(AWAY_SWEEP_MS - 1000);
  listeners.get('focus')();
  clock.advance(2000);
  assert.equal(j.api.stats().runs, 2, 'only the idle timer ran (at 360 s)');
  listeners.get('blur')();
  clock.advance(AWAY_SWEEP_MS);
  assert.equal(reasons(), 'away');
  const before = j.api.stats().runs;
  listeners.get('quenk:panel-closed')();
  clock.advance(2499);
  assert.equal(j.api.stats().runs, before);
  clock.advance(1);
  assert.deepEqual([j.api.stats().runs, reasons()], [before + 1, 'panel-closed']);
});
