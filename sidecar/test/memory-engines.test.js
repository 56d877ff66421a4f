'use strict';
// Engines in the memory snapshot: a stand-in engine that is a real child
// process is measured as /proc shows it (and no longer counted with the
// sidecar), its viewers come from the pages' reports, the user stops it,
// and the idle policy stops it on the sampling timer's work, on a clock of
// our own; then the 3D engine through the routes.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const proc = require('../lib/memory/proc');
const { createMemoryService } = require('../lib/memory/service');
const { createEngineRegistry, IDLE_REASON } = require('../lib/memory/engines');
const { request, startTempSidecar } = require('./helpers/http');
const { prepareEnv } = require('./sessions-helpers');

prepareEnv();
const MIB = 1024 * 1024;
const MIN = 60000;

function pssNow(pid) {
  return Number(/^Pss:\s+(\d+)\s+kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1'))[1]) * 1024;
}

// A stand-in engine: a node child holding about 40 MiB, started on
// ensure(), stopped with SIGTERM (resolving once it is gone).
function standInEngine(t, clock, { key = 'holder', label = 'Holder engine', panel = 'holder-panel' } = {}) {
  let child = null;
  const state = { busy: false, lastUse: null, stops: 0 };
  const engine = {
    key, label, panel,
    running: () => Boolean(child),
    pids: () => (child ? [child.pid] : []),
    busy: () => state.busy,
    lastActivityAt: () => state.lastUse,
    async stop() {
      const c = child;
      child = null;
      state.stops += 1;
      if (!c || c.exitCode !== null) return;
      await new Promise((resolve) => { c.once('exit', resolve); c.kill('SIGTERM'); });
    },
  };
  async function ensure() {
    state.lastUse = clock();
    if (child) return child;
    child = spawn(process.execPath, ['-e', 'const b = Buffer.alloc(40 * 1024 * 1024, 7); process.stdout.write("up\\n"); setInterval(() => b[0]++, 1000);'], { stdio: ['ignore', 'pipe', 'ignore'] });
    const c = child;
    t.after(() => { try { c.kill('SIGKILL'); } catch { /* gone */ } });
    await new Promise((resolve) => c.stdout.once('data', resolve));
    return c;
  }
  return { engine, state, ensure };
}

function setup(t, settings = {}) {
  const clock = { now: 5_000_000 };
  const registry = createEngineRegistry();
  const svc = createMemoryService({ sessions: null, engines: registry, clock: () => clock.now });
  svc.setSettings(settings);
  t.after(() => svc.close());
  return { clock, registry, svc };
}

const engineCat = (snap) => snap.categories.find((c) => c.key === 'engines');

test('the registry takes well-formed engines once each and lets them go', () => {
  const registry = createEngineRegistry();
  const fns = { running: () => false, pids: () => [], busy: () => false, lastActivityAt: () => null, stop: async () => {} };
  const cases = [
    [{ ...fns, key: '' }, /bad engine key/],
    [{ ...fns, key: 'Has Space' }, /bad engine key/],
    [{ ...fns, key: '__proto__' }, /bad engine key/],
    [{ ...fns, key: 'a', stop: undefined }, /has no stop\(\)/],
    [{ ...fns, key: 'a', pids: [] }, /has no pids\(\)/],
  ];
  for (const [engine, err] of cases) assert.throws(() => registry.add(engine), err, engine.key);
  const drop = registry.add({ ...fns, key: '3d' });
  assert.throws(() => registry.add({ ...fns, key: '3d' }), /there already/);
  assert.equal(registry.all().length, 1);
  drop();
  assert.equal(registry.get('3d'), null);
  registry.add({ ...fns, key: '3d' });
});

test('a running engine is measured from /proc, apart from the sidecar, with its viewers and last use', async (t) => {
  const { clock, registry, svc } = setup(t);
  const holder = standInEngine(t, () => clock.now);
  registry.add(holder.engine);
  let snap = await svc.snapshot(true);
  assert.equal(engineCat(snap), undefined, 'no category while no engine runs');
  assert.deepEqual(snap.engines, []);

  const child = await holder.ensure();
  clock.now += 2000;
  const before = pssNow(child.pid);
  snap = await svc.snapshot(true);
  const after = pssNow(child.pid);
  const cat = engineCat(snap);
  assert.equal(cat.label, 'Engines');
  assert.equal(cat.items.length, 1);
  const item = cat.items[0];
  assert.deepEqual(
    [item.key, item.kind, item.id, item.label, item.procs, item.estimated, item.busy, item.viewers, item.lastUsedAt],
    ['engine:holder', 'engine', 'holder', 'Holder engine', 1, false, false, 0, 5_000_000],
  );
  assert.ok(before > 40 * MIB);
  assert.ok(item.bytes >= Math.min(before, after) * 0.97 && item.bytes <= Math.max(before, after) * 1.03, `${item.bytes} vs ${before}..${after}`);
  assert.equal(cat.bytes, item.bytes);
  assert.match(item.cmds[0], /Buffer\.alloc/);
  assert.deepEqual(snap.engines, [{ key: 'engine:holder', busy: false, viewers: 0, lastActivityAt: 5_000_000 }]);
  // The engine is not counted again with the sidecar, whose child it is.
  const table = await proc.readProcTable();
  const mine = proc.descendants(proc.childrenIndex(table), process.pid);
  const server = snap.categories.find((c) => c.key === 'server').items[0];
  assert.equal(server.procs, mine.length - 1);
  assert.equal(snap.total, snap.categories.reduce((a, c) => a + c.bytes, 0));
  assert.ok(snap.top.some((x) => x.label === 'Holder engine'));

  // Viewers and busy are read when asked, not at the sample.
  svc.noteClient({ clientId: 'c1', panels: ['holder-panel', 'code'] });
  svc.noteClient({ clientId: 'c2', panels: ['holder-panel'] });
  svc.noteClient({ clientId: 'c3', panels: ['code'] });
  holder.state.busy = true;
  snap = await svc.snapshot(false);
  assert.deepEqual([engineCat(snap).items[0].viewers, engineCat(snap).items[0].busy], [2, true]);
  assert.deepEqual(snap.engines, [{ key: 'engine:holder', busy: true, viewers: 2, lastActivityAt: 5_000_000 }]);
  // A page that stopped reporting stops watching.
  clock.now += 11 * MIN;
  svc.noteClient({ clientId: 'c3', panels: [] });
  assert.equal((await svc.snapshot(false)).engines[0].viewers, 0);
});

test('the user stops an engine: only a running, not working engine of the registry', async (t) => {
  const { clock, registry, svc } = setup(t);
  const holder = standInEngine(t, () => clock.now);
  registry.add(holder.engine);
  const cases = [
    ['engine', 'holder', { ok: false, status: 404, error: 'no such item' }], // not running
    ['engine', 'nope', { ok: false, status: 404, error: 'no such item' }],
    ['browser', 'holder', { ok: false, status: 404, error: 'no such item' }],
  ];
  for (const [kind, id, want] of cases) assert.deepEqual(await svc.stop(kind, id), want, `${kind} ${id}`);
  const child = await holder.ensure();
  holder.state.busy = true;
  assert.equal((await svc.stop('engine', 'holder')).status, 409);
  assert.equal(holder.engine.running(), true);
  holder.state.busy = false;
  await svc.snapshot(true);
  clock.now += 7000;
  assert.deepEqual(await svc.stop('engine', 'holder'), { ok: true });
  assert.equal(child.exitCode !== null || child.signalCode !== null, true, 'its process is gone');
  const snap = await svc.snapshot(false);
  assert.deepEqual(snap.stops[0], { label: 'Holder engine', t: clock.now, reason: 'stopped by user' });
  assert.equal(engineCat(snap), undefined);
  assert.deepEqual(snap.engines, []);
});

test('the idle policy: not busy, no viewer, neither used nor watched for the set minutes', async (t) => {
  // [case, settings, busy, pages' panels (reported `seenAgo` minutes ago), minutes since use, stopped]
  const cases = [
    ['switched off', { idleEngines: false }, false, null, 600, false],
    ['used lately', { idleEngineMin: 30 }, false, null, 29, false],
    ['unused for the minutes', { idleEngineMin: 30 }, false, null, 30, true],
    ['working', { idleEngineMin: 5 }, true, null, 120, false],
    ['watched now', { idleEngineMin: 5 }, false, { seenAgo: 1, panels: ['holder-panel'] }, 120, false],
    ['another panel watched', { idleEngineMin: 5 }, false, { seenAgo: 1, panels: ['code'] }, 120, true],
    ['watched until 4 minutes ago', { idleEngineMin: 5 }, false, { seenAgo: 4, panels: ['holder-panel'], closed: true }, 120, false],
    ['watched until 6 minutes ago', { idleEngineMin: 5 }, false, { seenAgo: 6, panels: ['holder-panel'], closed: true }, 120, true],
    ['a page gone quiet while watching', { idleEngineMin: 15 }, false, { seenAgo: 16, panels: ['holder-panel'] }, 120, true],
  ];
  for (const [name, settings, busy, pages, unusedMin, stopped] of cases) {
    const clock = { now: 10_000_000 };
    const registry = createEngineRegistry();
    const svc = createMemoryService({ sessions: null, engines: registry, clock: () => clock.now });
    svc.setSettings({ idleEngines: true, ...settings });
    let running = true;
    const engine = {
      key: 'e', label: 'Test engine', panel: 'holder-panel', running: () => running, pids: () => [], busy: () => busy,
      lastActivityAt: () => clock.now - unusedMin * MIN, stop: async () => { running = false; },
    };
    registry.add(engine);
    await svc.snapshot(true);
    if (pages) {
      clock.now -= pages.seenAgo * MIN;
      svc.noteClient({ clientId: 'c1', panels: pages.panels });
      clock.now += pages.seenAgo * MIN;
      if (pages.closed) svc.noteClient({ clientId: 'c1', panels: [] });
    }
    await svc.tick();
    assert.equal(!running, stopped, name);
    const { stops } = await svc.snapshot(false);
    assert.deepEqual(stops, stopped ? [{ label: 'Test engine', t: clock.now, reason: IDLE_REASON }] : [], name);
    svc.close();
  }
});

test('the idle policy ends a real engine process on the timer\'s work and lets the engine look once more', async (t) => {
  const { clock, registry, svc } = setup(t, { idleEngines: true, idleEngineMin: 10 });
  const holder = standInEngine(t, () => clock.now);
  // The engine's own last word: it declines while it knows of work.
  let declines = 1;
  const asked = [];
  holder.engine.stopIfIdle = async (ms) => {
    asked.push(ms);
    if (declines-- > 0) return false;
    await holder.engine.stop();
    return true;
  };
  registry.add(holder.engine);
  const child = await holder.ensure();
  await svc.tick();
  assert.equal(holder.engine.running(), true);
  clock.now += 10 * MIN;
  assert.deepEqual(await svc.tick(), [], 'the engine declined');
  assert.deepEqual((await svc.snapshot(false)).stops, []);
  assert.deepEqual(await svc.tick(), ['holder']);
  assert.deepEqual(asked, [10 * MIN, 10 * MIN]);
  assert.ok(child.exitCode !== null || child.signalCode !== null, 'its process is gone');
  const snap = await svc.snapshot(true);
  assert.deepEqual(snap.stops, [{ label: 'Holder engine', t: clock.now, reason: 'idle · no viewer' }]);
  assert.equal(engineCat(snap), undefined);
  assert.deepEqual(await svc.tick(), [], 'nothing to do while no engine runs');
});

test('the 3D engine through the routes: listed with its viewers, kept while watched, stopped when idle or by the user', async (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-eng-home-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  const clock = { now: Date.now() };
  const { sc, port } = await startTempSidecar(t, null, { homeDir: home, blenderCommand: false, idleClock: () => clock.now });
  const post = (p, json = {}) => request(port, { method: 'POST', path: p, json });
  const memory = sc.services.memory;
  const blender = sc.services.blender;
  const snap = async () => (await request(port, { path: '/api/memory?fresh=1' })).json;

  assert.deepEqual((await snap()).engines, []);
  assert.equal((await post('/api/memory/stop', { kind: 'engine', id: '3d' })).status, 404, 'not running');
  assert.equal((await post('/api/blender/ensure')).json.ok, true);
  clock.now += 1500;
  let s = await snap();
  const item = s.categories.find((c) => c.key === 'engines').items[0];
  assert.deepEqual([item.key, item.kind, item.id, item.label, item.busy, item.viewers], ['engine:3d', 'engine', '3d', '3D engine', false, 0]);
  assert.deepEqual(s.engines.map((e) => [e.key, e.viewers]), [['engine:3d', 0]]);

  // Watched by a page: kept however long it is unused; the default policy
  // is 30 minutes, and the 3D engine's own idle rule follows it.
  assert.equal((await post('/api/memory/client', { clientId: 'cpage0001', panels: ['blender'] })).json.ok, true);
  assert.equal((await snap()).engines[0].viewers, 1);
  clock.now += 31 * MIN;
  await post('/api/memory/client', { clientId: 'cpage0001', panels: ['blender'] });
  assert.deepEqual(await memory.tick(), []);
  assert.equal(blender.running(), true);
  // Its panel closes: 30 minutes later it is stopped.
  await post('/api/memory/client', { clientId: 'cpage0001', panels: [] });
  clock.now += 29 * MIN;
  assert.deepEqual(await memory.tick(), []);
  clock.now += MIN;
  assert.deepEqual(await memory.tick(), ['3d']);
  assert.equal((await request(port, { path: '/api/blender/status' })).json.running, false);
  s = await snap();
  assert.deepEqual(s.stops[0], { label: '3D engine', t: clock.now, reason: 'idle · no viewer' });
  assert.deepEqual(s.engines, []);

  // Idle engines kept: the 3D engine's own rule keeps it too.
  await post('/api/memory/settings', { ...memory.getSettings(), idleEngines: false });
  await post('/api/blender/ensure');
  clock.now += 600 * MIN;
  assert.deepEqual(await memory.tick(), []);
  assert.equal(await blender.checkIdle(), false);
  await post('/api/memory/settings', { ...memory.getSettings(), idleEngines: true, idleEngineMin: 5 });
  clock.now -= 596 * MIN;
  assert.equal(await blender.checkIdle(), false, '4 minutes unused');
  clock.now += MIN;
  assert.equal(await blender.checkIdle(), true, '5 minutes unused');
  await blender.ensure();
  assert.equal(blender.running(), true);

  // The user stops it; a second stop finds nothing.
  const stopped = await post('/api/memory/stop', { kind: 'engine', id: '3d' });
  assert.equal(stopped.status, 200, stopped.text);
  assert.equal(blender.running(), false);
  s = await snap();
  assert.deepEqual([s.stops[0].label, s.stops[0].reason], ['3D engine', 'stopped by user']);
  assert.equal(s.stops.length, 2);
  assert.equal((await post('/api/memory/stop', { kind: 'engine', id: '3d' })).status, 404);
  assert.equal((await post('/api/memory/stop', { kind: 'browser', id: '3d' })).status, 404);
});
