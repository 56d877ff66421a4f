import test from 'node:test';
import assert from 'node:assert/strict';
import { toggleWindowZoom, wantsMaximiseAtStart, maximiseAtStart, startWindowDrag } from '../src/window/zoom.js';
import { installWindowDrag, dragRegionOf } from '../src/window/drag.js';
import { createPresenterLock } from '../src/window/presenter-lock.js';
import { errorEventText, rejectionText, installPageErrorReporter } from '../src/window/error-report.js';
import { createCliStatus } from '../src/window/cli-status.js';

const quiet = { error() {}, warn() {}, info() {} };

// A bridge whose commands answer from `answers` (a value, or an Error to
// reject with) and record every call; `current` is the current window's
// functions, each recorded too.
function fakeWin({ answers = {}, current = null, noInvoke = false } = {}) {
  const calls = [];
  const invoke = async (cmd, args) => {
    calls.push(cmd);
    const a = answers[cmd];
    if (a instanceof Error) throw a.message;
    if (a === undefined) throw `command ${cmd} not found`;
    return a;
  };
  const win = {};
  if (noInvoke && !current) return { win, calls };
  const cur = current && Object.fromEntries(Object.entries(current).map(([k, ok]) => [k, async () => {
    calls.push(`current.${k}`);
    if (!ok) throw new Error(`${k} failed`);
  }]));
  win.desktopBridge = {
    core: noInvoke ? {} : { invoke },
    window: { getCurrent: () => cur },
  };
  return { win, calls };
}

test('zoom: each way is tried in order until one works', async () => {
  const cases = [
    ['the zoom command', { answers: { toggle_window_zoom: null } }, ['toggle_window_zoom'], true],
    ['the current window', { answers: {}, current: { toggleMaximize: true } }, ['toggle_window_zoom', 'current.toggleMaximize'], true],
    ['the shell command', { answers: { 'window.toggle_maximize': null }, current: { toggleMaximize: false } },
      ['toggle_window_zoom', 'current.toggleMaximize', 'window.toggle_maximize'], true],
    ['maximise as the last way', { answers: { 'window.maximize': null } },
      ['toggle_window_zoom', 'window.toggle_maximize', 'window.maximize'], true],
    ['nothing works', { answers: {} }, ['toggle_window_zoom', 'window.toggle_maximize', 'window.maximize'], false],
    ['no invoke, a current window', { noInvoke: true, current: { toggleMaximize: true } }, ['current.toggleMaximize'], true],
    ['no bridge at all', { noInvoke: true }, [], false],
  ];
  for (const [name, opts, want, ok] of cases) {
    const { win, calls } = fakeWin(opts);
    const warned = [];
    const got = await toggleWindowZoom({ win, log: { ...quiet, warn: (m) => warned.push(m) } });
    assert.deepEqual(calls, want, name);
    assert.equal(got, ok, name);
    assert.equal(warned.length, name === 'no bridge at all' ? 1 : 0, name);
  }
});

test('maximise at start: not for detached, solo or window views', async () => {
  const table = [['', true], ['?norestore=1', true], ['?solo=abc', false], ['?detach=1', false], ['?window=x', false],
    ['?room=r1', true], ['?embed=1', true], ['?solo', false], ['?x=1&window=', false]];
  for (const [search, want] of table) assert.equal(wantsMaximiseAtStart(search), want, search);

  const viaWindow = fakeWin({ current: { maximize: true }, answers: { 'window.maximize': null } });
  assert.equal(await maximiseAtStart({ win: viaWindow.win, search: '' }), 'window');
  assert.deepEqual(viaWindow.calls, ['current.maximize']);
  const viaCommand = fakeWin({ current: { maximize: false }, answers: {} });
  assert.equal(await maximiseAtStart({ win: viaCommand.win, search: '' }), 'command');
  assert.deepEqual(viaCommand.calls, ['current.maximize', 'window.maximize']);
  const solo = fakeWin({ current: { maximize: true } });
  assert.equal(await maximiseAtStart({ win: solo.win, search: '?solo=a1' }), null);
  assert.deepEqual(solo.calls, []);
});

test('drag start: the current window, else the shell command', async () => {
  const a = fakeWin({ current: { startDragging: true } });
  assert.equal(await startWindowDrag({ win: a.win, log: quiet }), true);
  assert.deepEqual(a.calls, ['current.startDragging']);
  const b = fakeWin({ current: { startDragging: false }, answers: { 'window.start_dragging': null } });
  assert.equal(await startWindowDrag({ win: b.win, log: quiet }), true);
  assert.deepEqual(b.calls, ['current.startDragging', 'window.start_dragging']);
});

// Minimal elements: `sel` lists the selectors the node itself matches.
function node(sel, parent = null) {
  const n = { sel, parent };
  n.closest = (list) => {
    const wanted = list.split(',').map((s) => s.trim());
    for (let x = n; x; x = x.parent) if (x.sel.some((s) => wanted.includes(s))) return x;
    return null;
  };
  return n;
}

function fakeDoc() {
  const listeners = [];
  return {
    addEventListener: (type, fn, capture) => listeners.push({ type, fn, capture: !!capture }),
    removeEventListener() {},
    // Capture listeners first, as on the document; a stopped event goes no further.
    fire(type, init) {
      const ev = { button: 0, clientX: 0, clientY: 0, ...init, stopped: false, prevented: false };
      ev.stopPropagation = () => { ev.stopped = true; };
      ev.preventDefault = () => { ev.prevented = true; };
      for (const capture of [true, false]) {
        for (const l of listeners.filter((x) => x.type === type && x.capture === capture)) {
          if (ev.stopped && !capture) return ev;
          l.fn(ev);
        }
      }
      return ev;
    },
  };
}

function dragSetup() {
  const doc = fakeDoc();
  let t = 1000;
  const done = { drags: 0, zooms: 0 };
  installWindowDrag(doc, { startDrag: () => { done.drags += 1; }, toggleZoom: () => { done.zooms += 1; }, now: () => t });
  const toolbar = node(['.toolbar', '[data-desktop-drag-region]']);
  const spacer = node(['.toolbar-drag-spacer', '[data-desktop-drag-region]'], toolbar);
  const tabBar = node(['.tab-bar', '[data-desktop-drag-region]']);
  const strip = node(['[data-desktop-drag-region]'], tabBar);
  const button = node(['button'], toolbar);
  const icon = node([], button);
  const panel = node(['.settings-panel']);
  const inPanel = node(['input'], panel);
  return { doc, done, toolbar, spacer, tabBar, strip, button, icon, panel, inPanel, tick: (ms) => { t += ms; } };
}

test('drag: a move of 4 px starts a drag, 3 px does not, a button never', () => {
  const cases = [[3, 0, 0], [0, 3, 0], [4, 0, 1], [0, -4, 1], [-3, 3, 0], [10, 10, 1]];
  for (const [dx, dy, drags] of cases) {
    const s = dragSetup();
    s.doc.fire('mousedown', { target: s.toolbar, clientX: 100, clientY: 10 });
    s.doc.fire('mousemove', { clientX: 100 + dx, clientY: 10 + dy });
    s.doc.fire('mousemove', { clientX: 100 + dx, clientY: 10 + dy });
    assert.equal(s.done.drags, drags, `${dx},${dy}`);
  }
  const s = dragSetup();
  for (const target of [s.button, s.icon]) {
    s.doc.fire('mousedown', { target, clientX: 0, clientY: 0 });
    s.doc.fire('mousemove', { clientX: 50, clientY: 50 });
  }
  s.doc.fire('mousedown', { target: s.toolbar, clientX: 0, clientY: 0, button: 2 });
  s.doc.fire('mousemove', { clientX: 50, clientY: 50 });
  s.doc.fire('mousedown', { target: s.toolbar, clientX: 0, clientY: 0 });
  s.doc.fire('mouseup', {});
  s.doc.fire('mousemove', { clientX: 50, clientY: 50 });
  assert.deepEqual(s.done, { drags: 0, zooms: 0 });
});

test('drag: two presses on one region within 380 ms zoom once, with the double-click that follows', () => {
  const s = dragSetup();
  s.doc.fire('mousedown', { target: s.tabBar });
  s.tick(300);
  const second = s.doc.fire('mousedown', { target: s.tabBar });
  assert.equal(s.done.zooms, 1);
  assert.ok(second.prevented && second.stopped);
  s.doc.fire('mousemove', { clientX: 40, clientY: 40 });
  assert.equal(s.done.drags, 0, 'the zooming press watches no move');
  s.doc.fire('dblclick', { target: s.tabBar });
  assert.equal(s.done.zooms, 1, 'one double-click zooms once');

  const t = dragSetup();
  t.doc.fire('mousedown', { target: t.tabBar });
  t.tick(300);
  t.doc.fire('mousedown', { target: t.strip });
  assert.equal(t.done.zooms, 0, 'two different regions');
  t.tick(380);
  t.doc.fire('mousedown', { target: t.strip });
  assert.equal(t.done.zooms, 0, '380 ms is too late');
  t.tick(1000);
  t.doc.fire('dblclick', { target: t.spacer });
  assert.equal(t.done.zooms, 1, 'a double-click alone zooms');
  t.doc.fire('dblclick', { target: t.button });
  assert.equal(t.done.zooms, 1, 'not on a button');

  // A double-click on a tab (its label included) renames the tab.
  const u = dragSetup();
  const tab = node(['[role="tab"]'], u.strip);
  const label = node([], tab);
  for (const target of [tab, label]) {
    u.doc.fire('mousedown', { target });
    u.tick(100);
    u.doc.fire('mousedown', { target });
    u.doc.fire('dblclick', { target });
    u.tick(1000);
  }
  assert.deepEqual(u.done, { drags: 0, zooms: 0 });
});

test('drag: a press inside a panel is stopped at the document', () => {
  const s = dragSetup();
  let seen = 0;
  s.doc.addEventListener('mousedown', () => { seen += 1; });
  const ev = s.doc.fire('mousedown', { target: s.inPanel });
  assert.equal(ev.stopped, true);
  assert.equal(seen, 0);
  s.doc.fire('mousedown', { target: s.toolbar });
  assert.equal(seen, 1);
  assert.equal(dragRegionOf(s.inPanel), null);
});

function fakeButton() {
  const classes = new Set();
  const attrs = {};
  return {
    title: '',
    classes,
    attrs,
    classList: { toggle: (c, on) => (on ? classes.add(c) : classes.delete(c)) },
    setAttribute: (k, v) => { attrs[k] = v; },
  };
}

test('presenter lock: refused in the main window, auto with the live preview', async () => {
  const button = fakeButton();
  const toasts = [];
  const calls = [];
  const lock = createPresenterLock({
    button,
    invoke: async (cmd, args) => { calls.push([cmd, args]); throw { code: 'not-allowed', message: 'command set_main_window_always_on_top not allowed in window quenkdesk' }; },
    toast: (t) => toasts.push(t),
    log: quiet,
  });
  assert.match(button.title, /^Presenter Lock OFF — keep Quenkdesk above Simulator\/Android while recording$/);
  await lock.click();
  assert.deepEqual(calls, [['set_main_window_always_on_top', { on: true }]]);
  assert.deepEqual(toasts, ['Presenter Lock on', 'Presenter Lock unavailable in this window']);
  assert.equal(lock.state.supported, false);
  assert.equal(lock.state.effective, false);
  assert.deepEqual([...button.classes], ['active']);
  assert.equal(button.attrs['aria-pressed'], 'true');
  await lock.click();
  assert.equal(toasts.at(-1), 'Presenter Lock off');
  assert.equal(calls.length, 1, 'off is the state already in force');

  await lock.onPreviewState({ open: true, source: 'web' });
  assert.deepEqual([...button.classes].sort(), ['active', 'auto']);
  assert.match(button.title, /^Presenter Lock ON while Live Preview is open — /);
  await lock.click();
  toasts.length = 0;
  await lock.click();
  // Still wanted through the preview, and still refused.
  assert.deepEqual(toasts, ['Presenter Lock auto while preview is open', 'Presenter Lock unavailable in this window']);
});

test('presenter lock: applied where the command is allowed; released before unload', async () => {
  const calls = [];
  const logs = [];
  const lock = createPresenterLock({
    button: fakeButton(),
    invoke: async (cmd, args) => { calls.push(args.on); return null; },
    log: { ...quiet, info: (m) => logs.push(m) },
  });
  await lock.click();
  assert.deepEqual([lock.state.effective, lock.state.supported], [true, true]);
  await lock.onPreviewState({ open: false });
  await lock.click();
  assert.deepEqual(logs, ['[presenter-lock] on · manual', '[presenter-lock] off · manual']);
  lock.release();
  assert.deepEqual(calls, [true, false, false]);
  const without = createPresenterLock({ invoke: null });
  await without.click();
  assert.deepEqual([without.state.supported, without.state.effective], [false, true]);
});

test('error reports: texts and the start line', () => {
  const cases = [
    [{ error: new Error('boom'), filename: 'http://127.0.0.1:3030/bundle.js', lineno: 12 }, '[window.error] boom @ http://127.0.0.1:3030/bundle.js:12'],
    [{ error: 'plain', message: 'Uncaught plain' }, '[window.error] plain @ ?:0'],
    [{ error: null, message: 'Script error.' }, '[window.error] Script error. @ ?:0'],
  ];
  for (const [ev, text] of cases) assert.equal(errorEventText(ev), text);
  assert.equal(rejectionText({ reason: new Error('nope') }), '[unhandledrejection] nope');
  assert.equal(rejectionText({ reason: 42 }), '[unhandledrejection] 42');
  assert.equal(rejectionText({ reason: undefined }), '[unhandledrejection] undefined');

  const handlers = {};
  const posts = [];
  installPageErrorReporter({ addEventListener: (t, fn) => { handlers[t] = fn; }, location: { href: 'http://127.0.0.1:3030/?solo=1' } },
    (r) => posts.push(r));
  handlers.error({ error: new Error('x'), filename: 'f.js', lineno: 3 });
  handlers.unhandledrejection({ reason: 'late' });
  assert.deepEqual(posts, [
    { level: 'info', msg: '[client.js] top-level reached, location=http://127.0.0.1:3030/?solo=1' },
    { level: 'error', msg: '[window.error] x @ f.js:3' },
    { level: 'error', msg: '[unhandledrejection] late' },
  ]);
});

test('CLI status: the native report, else the sidecar, else the old map stays', async () => {
  const report = { claude: { status: 'ready' } };
  const run = async ({ invoke, fetchReply }) => {
    const stored = [];
    const dispatched = [];
    const fetched = [];
    const win = invoke ? { desktopBridge: { core: { invoke } } } : {};
    const s = createCliStatus({
      win,
      apiFetch: async (p) => { fetched.push(p); if (fetchReply instanceof Error) throw fetchReply; return fetchReply; },
      store: (m) => stored.push(m),
      dispatch: (m) => dispatched.push(m),
    });
    const got = await s.refresh();
    assert.deepEqual(stored, dispatched);
    return { got, stored, fetched };
  };
  const reply = (status, body) => ({ ok: status < 300, json: async () => body });
  let r = await run({ invoke: async () => report });
  assert.deepEqual([r.stored, r.fetched], [[report], []]);
  r = await run({ invoke: async () => null });
  assert.deepEqual(r.stored, [{}]);
  r = await run({ invoke: async () => { throw { code: 'not-allowed', message: 'command quenk_cli_status not allowed' }; }, fetchReply: reply(200, report) });
  assert.deepEqual([r.stored, r.fetched], [[report], ['/api/cli-status']]);
  r = await run({ fetchReply: null });
  assert.deepEqual(r.stored, [{}], 'no reply: an empty map');
  r = await run({ fetchReply: reply(500, { ok: false, error: 'x' }) });
  assert.deepEqual([r.stored, r.got], [[], null], 'a failed reply keeps the old map');
  r = await run({ fetchReply: new Error('offline') });
  assert.deepEqual(r.stored, []);
});
