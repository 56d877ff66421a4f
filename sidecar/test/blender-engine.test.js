'use strict';
// The 3D engine manager on the stand-in engine with a clock of our own:
// one start shared by callers, the tools' argument checks, the scene
// revision and who changed it, stopping when idle; then the routes, the
// 3D view page and its pictures.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { request, startTempSidecar } = require('./helpers/http');
const { prepareEnv } = require('./sessions-helpers');
const { createEngineManager } = require('../lib/blender/manager');
const { createStandInEngine } = require('../lib/blender/stand-in');

prepareEnv();
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-3d-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

function managerWithClock({ failFirst = false } = {}) {
  const clock = { now: 1_000_000 };
  let made = 0;
  const manager = createEngineManager({
    clock: () => clock.now,
    idleMs: 10_000,
    makeEngine: () => {
      made += 1;
      const engine = createStandInEngine({ outDir: path.join(tmp, `out-${made}`) });
      if (failFirst && made === 1) engine.start = async () => { throw new Error('no display'); };
      return engine;
    },
  });
  return { manager, clock, made: () => made };
}

test('engine manager: one start shared, tools checked, revision and actor followed', async () => {
  const { manager, made } = managerWithClock();
  assert.deepEqual(await manager.status(), { addonAvailable: false, busy: false, modelRev: 0, lastActor: null, lastError: null, image: null, running: false, starting: false });
  const [a, b] = await Promise.all([manager.ensure(), manager.ensure()]);
  assert.deepEqual([a, b], [{ ok: true, already: false, engine: 'stand-in' }, { ok: true, already: false, engine: 'stand-in' }]);
  assert.equal(made(), 1, 'callers share one start');
  assert.deepEqual(await manager.ensure(), { ok: true, already: true, engine: 'stand-in' });
  let s = await manager.status();
  assert.deepEqual([s.running, s.backend, s.mode, s.objects, s.names, s.lastActor], [true, 'stand-in', 'headless', 3, ['Cube', 'Light', 'Camera'], 'engine']);
  let prev = s.modelRev;

  // [tool, args, actor, ok or error text, revision moves, lastActor after]
  const cases = [
    ['get_scene', {}, 'agent', true, false, 'engine'],
    ['add_object', { kind: 'sphere', location: [1, 2, 3] }, 'agent', true, true, 'agent'],
    ['move_object', { name: 'Cube', location: [0, 0, 1] }, 'panel', true, true, 'panel'],
    ['snapshot', {}, 'agent', true, false, 'panel'],
    ['add_object', { kind: 'import os' }, 'agent', /kind must be/, false, 'panel'],
    ['add_object', { location: ['1', 2, 3] }, 'agent', /location must be/, false, 'panel'],
    ['move_object', { name: 'Nope', location: [0, 0, 0] }, 'agent', /no such object/, false, 'panel'],
    ['exec', { code: 'print(1)' }, 'agent', /unknown tool/, false, 'panel'],
    ['__proto__', {}, 'agent', /unknown tool/, false, 'panel'],
    ['render', { engine: 'opengl' }, 'agent', /engine must be/, false, 'panel'],
    ['delete_object', { name: 'Sphere' }, 'agent', true, true, 'agent'],
  ];
  for (const [name, args, actor, want, moves, after] of cases) {
    const out = await manager.tool(name, args, actor);
    if (want === true) assert.equal(out.ok, true, `${name}: ${out.error}`);
    else { assert.equal(out.ok, false, name); assert.match(out.error, want, name); }
    s = await manager.status();
    if (moves) assert.ok(s.modelRev > prev, `${name} moves the revision`);
    else assert.equal(s.modelRev, prev, `${name} leaves the revision`);
    prev = s.modelRev;
    assert.equal(s.lastActor, after, name);
  }
  const revs = [];
  for (const name of ['get_scene', 'snapshot']) { await manager.tool(name, {}, 'agent'); revs.push((await manager.status()).modelRev); }
  assert.equal(revs[0], revs[1], 'looking at the scene leaves the revision');
  assert.deepEqual((await manager.status()).names, ['Cube', 'Light', 'Camera']);
  assert.equal((await manager.status()).image.name, 'snapshot');
  await manager.stop();
});

test('engine manager: stops when idle; reads do not count as use; a failed start is retried', async () => {
  const { manager, clock, made } = managerWithClock({ failFirst: true });
  const failed = await manager.ensure();
  assert.deepEqual([failed.ok, failed.error], [false, 'no display']);
  assert.equal((await manager.status()).lastError, 'no display');
  assert.equal((await manager.ensure()).ok, true);
  assert.equal(made(), 2);

  clock.now += 9_000;
  assert.equal(await manager.checkIdle(), false);
  await manager.status(); // a status read is no use
  clock.now += 2_000;
  assert.equal(await manager.checkIdle(), true);
  assert.equal((await manager.status()).running, false);
  // A tool starts it again.
  assert.equal((await manager.tool('snapshot', {}, 'panel')).ok, true);
  assert.equal(made(), 3);
  clock.now += 5_000;
  await manager.tool('get_scene', {}, 'agent');
  clock.now += 6_000;
  assert.equal(await manager.checkIdle(), false, 'a tool call is use');
  clock.now += 5_000;
  assert.equal(await manager.checkIdle(), true);
});

test('3D routes on the stand-in: ensure, tools, pictures and the view page', async (t) => {
  const { port } = await startTempSidecar(t, null, { blenderCommand: false });
  const post = (p, json = {}) => request(port, { method: 'POST', path: p, json });
  let s = (await request(port, { path: '/api/blender/status' })).json;
  assert.deepEqual([s.running, s.blenderInstalled], [false, false]);
  assert.deepEqual((await post('/api/blender/ensure')).json, { ok: true, already: false, engine: 'stand-in' });
  const snap = await post('/api/blender/api/tool/snapshot', { __agent: 'panel' });
  assert.equal(snap.status, 200, snap.text);
  const img = await request(port, { path: '/api/blender/image/snapshot' });
  assert.equal(img.status, 200);
  assert.equal(img.headers['content-type'], 'image/png');
  assert.deepEqual([...img.buf.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.equal(img.buf.readUInt32BE(16), 320);
  s = (await request(port, { path: '/api/blender/status' })).json;
  assert.deepEqual([s.running, s.objects, s.image.name], [true, 3, 'snapshot']);

  // An agent's change moves the revision and names the agent; the panel's own names the panel.
  const rev = s.modelRev;
  assert.equal((await post('/api/blender/api/tool/add_object', { kind: 'cube', name: 'Box' })).status, 200);
  s = (await request(port, { path: '/api/blender/status' })).json;
  assert.deepEqual([s.modelRev > rev, s.lastActor, s.objects], [true, 'agent', 4]);

  // [request, status]
  const cases = [
    [() => post('/api/blender/api/tool/run_python', { code: 'import os' }), 400],
    [() => post('/api/blender/api/tool/render', { engine: 'x' }), 400],
    [() => post('/api/blender/api/tool/open_in_blender', { __agent: 'panel' }), 500],
    [() => request(port, { path: '/api/blender/image/..%2Fsecret' }), 404],
    [() => request(port, { path: '/api/blender/image/render' }), 404],
    [() => request(port, { method: 'POST', path: '/api/blender/ensure', headers: { 'content-type': 'text/plain' }, body: '{}' }), 415],
  ];
  for (const [send, status] of cases) assert.equal((await send()).status, status);

  const view = await request(port, { path: '/api/blender/bl' });
  assert.equal(view.status, 200);
  assert.match(view.headers['content-type'], /^text\/html/);
  assert.match(view.headers['content-security-policy'], /default-src 'none'.*script-src 'self'.*frame-ancestors 'self'/);
  assert.match(view.text, /<script src="\/api\/blender\/bl\.js"><\/script>/);
  assert.equal((await request(port, { path: '/api/blender/bl.js' })).status, 200);
});

test('agents drive the 3D engine through the tool server; their changes count as an agent\'s', async (t) => {
  const { Client: McpClient } = require('@modelcontextprotocol/sdk/client/index.js');
  const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');
  const { sc, port } = await startTempSidecar(t, null, { blenderCommand: false });
  const c = new McpClient({ name: '3d-test', version: '1' });
  await c.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), { requestInit: { headers: { Authorization: `Bearer ${sc.ctx.auth.mcpToken()}` } } }));
  t.after(() => c.close());
  const names = (await c.listTools()).tools.map((x) => x.name).filter((n) => n.startsWith('blender_')).sort();
  assert.deepEqual(names, ['blender_add_object', 'blender_delete_object', 'blender_move_object', 'blender_render', 'blender_scene', 'blender_snapshot']);
  const scene = JSON.parse((await c.callTool({ name: 'blender_scene', arguments: {} })).content[0].text);
  assert.deepEqual(scene.objects.map((o) => o.name), ['Cube', 'Light', 'Camera']);
  const before = (await request(port, { path: '/api/blender/status' })).json.modelRev;
  const added = await c.callTool({ name: 'blender_add_object', arguments: { kind: 'torus', name: 'Ring', location: [0, 0, 2] } });
  assert.equal(added.isError, undefined, added.content[0].text);
  const s = (await request(port, { path: '/api/blender/status' })).json;
  assert.deepEqual([s.modelRev > before, s.lastActor, s.names.includes('Ring')], [true, 'agent', true]);
  // [tool, arguments] refused
  for (const [name, args] of [['blender_add_object', { kind: 'python' }], ['blender_move_object', { name: 'Ring', location: [1, 2] }], ['blender_delete_object', { name: 'Nope' }]]) {
    const r = await c.callTool({ name, arguments: args });
    assert.equal(r.isError, true, `${name} ${JSON.stringify(args)}`);
  }
});
