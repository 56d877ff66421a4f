'use strict';
// The real Blender engine through the sidecar's routes: ensure starts
// Debian's `blender` headless with our engine script, a snapshot is a PNG
// of the default scene, the status lists its objects, an added object moves
// the revision; the memory snapshot measures it and the user stops it
// from there. Skipped (saying why) where Blender is not installed.

const test = require('node:test');
const assert = require('node:assert');
const { request, startTempSidecar } = require('./helpers/http');
const { prepareEnv } = require('./sessions-helpers');
const { findBlender } = require('../lib/blender/real-engine');

prepareEnv();
const blender = findBlender();

test('the real Blender: ensure, snapshot, status of the default scene', {
  skip: blender ? false : 'Blender is not installed (apt-get install blender; scripts/setup.sh lists it)',
}, async (t) => {
  const { port, sc } = await startTempSidecar(t, null, { blenderCommand: blender });
  const post = (p, json = {}) => request(port, { method: 'POST', path: p, json });
  const ensured = await post('/api/blender/ensure');
  assert.deepEqual(ensured.json, { ok: true, already: false, engine: 'blender' }, ensured.text);

  let s = (await request(port, { path: '/api/blender/status' })).json;
  assert.deepEqual([s.running, s.backend, s.blenderInstalled], [true, 'blender', true]);
  assert.deepEqual([...s.names].sort(), ['Camera', 'Cube', 'Light']);
  assert.equal(s.objects, 3);

  const snap = await post('/api/blender/api/tool/snapshot', { __agent: 'panel' });
  assert.equal(snap.status, 200, snap.text);
  const img = await request(port, { path: '/api/blender/image/snapshot' });
  assert.equal(img.status, 200);
  assert.deepEqual([...img.buf.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'a PNG');
  assert.deepEqual([img.buf.readUInt32BE(16), img.buf.readUInt32BE(20)], [640, 360]);
  assert.ok(img.buf.length > 2000, 'a picture with something in it');

  // Arguments are data: a name with quotes and code becomes an object name.
  const rev = s.modelRev;
  const added = await post('/api/blender/api/tool/add_object', { kind: 'monkey', name: "x'); import os #", location: [1, 0, 0] });
  assert.equal(added.status, 200, added.text);
  s = (await request(port, { path: '/api/blender/status' })).json;
  assert.ok(s.names.includes("x'); import os #"));
  assert.deepEqual([s.objects, s.modelRev > rev, s.lastActor], [4, true, 'agent']);

  // The memory snapshot measures Blender as an engine, apart from the
  // sidecar; the user stops it from there and its process ends.
  const engine = sc.services.blender.engine;
  const pid = engine.pid;
  assert.ok(Number.isInteger(pid) && pid > 0);
  const mem = (await request(port, { path: '/api/memory?fresh=1' })).json;
  const item = mem.categories.find((c) => c.key === 'engines').items[0];
  assert.deepEqual([item.key, item.label, item.busy], ['engine:3d', '3D engine', false]);
  assert.ok(item.bytes > 20 * 1024 * 1024 && !item.estimated, `Blender measured: ${item.bytes}`);
  assert.ok(item.cmds.some((c) => /blender/.test(c) && /engine\.py/.test(c)), item.cmds.join('\n'));
  const stopped = await post('/api/memory/stop', { kind: 'engine', id: '3d' });
  assert.equal(stopped.status, 200, stopped.text);
  assert.equal(engine.isRunning(), false);
  assert.throws(() => process.kill(pid, 0), /ESRCH/, 'the Blender process is gone');
  const after = (await request(port, { path: '/api/memory?fresh=1' })).json;
  assert.deepEqual([after.engines, after.stops[0].label, after.stops[0].reason], [[], '3D engine', 'stopped by user']);
});
