// The 3D panel's behaviour against a real sidecar running the stand-in
// engine, on a clock of the test's own: opening makes the frame and starts
// the engine (one start for all callers), closing removes the frame 30 s
// later, the visibility messages, the status poll and its periods, opening
// by itself on an agent's change only, a slow start after a later toggle,
// and a failed tool's label going back after 5 s.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { createBlenderController } from '../src/blender/controller.js';
import { sceneLabel, pollPeriod, dotState, AUTO_OPEN_KEY, USER_CLOSED_KEY } from '../src/blender/logic.js';
import { dragWidth } from '../src/core/ui/panel-resize.js';

const require = createRequire(import.meta.url);
const { startTempSidecar, AUTH } = require('../../sidecar/test/helpers/http.js');
require('../../sidecar/test/sessions-helpers.js').prepareEnv();

function fakeTimers() {
  let now = 0;
  let next = 0;
  const queue = new Map();
  return {
    setTimeout(fn, ms) { next += 1; queue.set(next, { at: now + ms, fn }); return next; },
    clearTimeout(id) { queue.delete(id); },
    advance(ms) {
      now += ms;
      for (const [id, job] of [...queue].sort((a, b) => a[1].at - b[1].at)) {
        if (job.at <= now && queue.has(id)) { queue.delete(id); job.fn(); }
      }
    },
  };
}

function fakeView() {
  const calls = [];
  let label = 'no scene';
  let frame = false;
  const view = {
    calls,
    setOpen: (open) => calls.push(['open', open]),
    setDot: (state) => calls.push(['dot', state]),
    getLabel: () => label,
    setLabel: (text) => { label = text; },
    hasFrame: () => frame,
    makeFrame: () => { frame = true; calls.push(['make-frame']); },
    reloadFrame: () => calls.push(['reload-frame']),
    removeFrame: () => { frame = false; calls.push(['remove-frame']); },
    postVisibility: (v) => calls.push(['visible', v]),
    resized: () => {},
    panelClosed: () => calls.push(['panel-closed']),
  };
  return view;
}

const count = (calls, name) => calls.filter((c) => c[0] === name).length;
const flush = () => new Promise((r) => setImmediate(r));

test('the scene label, the dot, the poll periods and the drag width', () => {
  const cases = [
    [null, 'no scene'], [{ running: false, addonAvailable: true }, 'blender-mcp ready'],
    [{ running: true, backend: 'stand-in', mode: 'headless', objects: 3 }, '3 obj · headless Blender'],
    [{ running: true, backend: 'blender', mode: 'gui', objects: 0, file: '/home/u/scenes/ship.blend' }, '0 obj · Blender window · ship.blend'],
    [{ running: true, backend: 'addon', objects: 2 }, '2 obj · Blender · blender-mcp'],
  ];
  for (const [status, want] of cases) assert.equal(sceneLabel(status, 'no scene'), want);
  assert.equal(sceneLabel({ running: true, backend: 'x', objects: 1 }, 'rendering…'), null);
  assert.deepEqual([dotState(null), dotState({ running: true }), dotState({ running: true, busy: true })], ['down', 'up', 'busy']);
  // [open, dot, lite, period]
  for (const [open, dot, lite, want] of [[true, 'down', false, 3000], [false, 'up', false, 3000], [false, 'down', false, 15000],
    [true, 'down', true, 3000], [false, 'up', true, 6000], [false, 'busy', true, 6000], [false, 'down', true, 30000]]) {
    assert.equal(pollPeriod({ open, dot, lite }), want, `${open} ${dot} ${lite}`);
  }
  assert.equal(dragWidth(600, 1000, 900, 2000), 700);
  assert.equal(dragWidth(600, 1000, 1500, 2000), 420);
  assert.equal(dragWidth(600, 1000, 0, 1000), 850);
});

test('the 3D panel on the stand-in engine with a clock of its own', async (t) => {
  const { port, sc } = await startTempSidecar(t, null, { blenderCommand: false });
  const asked = [];
  const fetchImpl = (p, opts = {}) => {
    asked.push(p);
    return fetch(`http://127.0.0.1:${port}${p}`, { ...opts, headers: { ...(opts.headers || {}), ...AUTH } });
  };
  const agent = (tool, args) => fetchImpl(`/api/blender/api/tool/${tool}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) });
  const store = new Map();
  const storage = { getItem: (k) => (store.has(k) ? store.get(k) : null), setItem: (k, v) => store.set(k, String(v)) };
  const timers = fakeTimers();
  const job = {};
  const view = fakeView();
  const c = createBlenderController({
    view, fetch: fetchImpl, storage, timers, t: (k, en, v = {}) => en.replace(/\{(\w+)\}/g, (_, n) => v[n]),
    interval: (fn, ms, opts) => { Object.assign(job, { fn, ms, opts }); return { stop() {} }; },
  });
  await c.poll();
  assert.equal(job.opts.name, 'blender-status');
  assert.deepEqual([c.dot, view.getLabel(), job.ms(), job.opts.lite()], ['down', 'no scene', 15000, 30000]);

  // Opening as the user: the frame is made, one engine start for both callers, the frame reloaded once.
  const before = asked.length;
  await Promise.all([c.toggle(true, { user: true }), c.ensure()]);
  assert.equal(asked.slice(before).filter((p) => p === '/api/blender/ensure').length, 1, 'one start shared');
  assert.deepEqual([count(view.calls, 'make-frame'), count(view.calls, 'reload-frame'), c.dot, store.get(USER_CLOSED_KEY)], [1, 1, 'up', '0']);
  assert.deepEqual(view.calls.filter((x) => x[0] === 'visible'), [['visible', true]]);
  assert.deepEqual([job.ms(), job.opts.lite()], [3000, 3000]);
  await c.poll();
  assert.equal(view.getLabel(), '3 obj · headless Blender');

  // Closing as the user: hidden at once, the frame removed 30 s later only.
  await c.toggle(false, { user: true });
  assert.deepEqual(view.calls.filter((x) => x[0] === 'visible').at(-1), ['visible', false]);
  assert.equal(store.get(USER_CLOSED_KEY), '1');
  timers.advance(29_999);
  assert.equal(count(view.calls, 'remove-frame'), 0);
  timers.advance(1);
  assert.deepEqual([count(view.calls, 'remove-frame'), count(view.calls, 'panel-closed')], [1, 1]);
  assert.deepEqual([job.ms(), job.opts.lite()], [3000, 6000], 'engine up, panel closed');

  // An agent's change while the user had closed the panel: it stays closed.
  const opens = () => view.calls.filter((x) => x[0] === 'open' && x[1]).length;
  const opened = opens();
  await agent('add_object', { kind: 'cube', name: 'A' });
  await c.poll();
  assert.equal(opens(), opened);
  // The user's own change (from the panel): stays closed too.
  store.set(USER_CLOSED_KEY, '0');
  await agent('move_object', { name: 'A', location: [1, 1, 1], __agent: 'panel' });
  await c.poll();
  assert.equal(opens(), opened);
  // Auto-open off: stays closed.
  store.set(AUTO_OPEN_KEY, '0');
  await agent('add_object', { kind: 'cone', name: 'B' });
  await c.poll();
  assert.equal(opens(), opened);
  // An agent's change otherwise: opens by itself, not as a user action.
  store.set(AUTO_OPEN_KEY, '1');
  await agent('delete_object', { name: 'B' });
  await c.poll();
  await flush();
  assert.equal(opens(), opened + 1);
  assert.equal(c.isOpen(), true);
  assert.equal(store.get(USER_CLOSED_KEY), '0');
  assert.equal(count(view.calls, 'make-frame'), 2, 'a new frame after the old one was removed');

  // Two polls at once: one request.
  const n = asked.filter((p) => p === '/api/blender/status').length;
  await Promise.all([c.poll(), c.poll()]);
  assert.equal(asked.filter((p) => p === '/api/blender/status').length, n + 1);

  // A slow start overtaken by a later toggle does not reload the frame.
  await sc.services.blender.stop();
  await c.toggle(false);
  const reloads = count(view.calls, 'reload-frame');
  const slow = c.toggle(true);
  c.toggle(false);
  await slow;
  assert.equal(count(view.calls, 'reload-frame'), reloads);

  // A failed tool: its label for 5 s, then the scene's label again.
  await c.poll();
  const r = await c.tool('open_in_blender', {}, 'opening Blender');
  assert.equal(r.ok, false);
  assert.equal(view.getLabel(), 'open_in_blender failed: Blender is not installed');
  timers.advance(5000);
  assert.match(view.getLabel(), /^3 obj · headless Blender$|^no scene$/);
  // The snapshot through the panel: the picture is there.
  assert.equal((await c.tool('snapshot', {}, 'snapshot')).ok, true);
  const img = await fetchImpl('/api/blender/image/snapshot');
  assert.equal(img.headers.get('content-type'), 'image/png');
});
