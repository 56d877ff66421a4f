'use strict';
// The presenter's channel: one page acts, results are taken once for a
// waiting id, no page or no answer is an error; the run route takes only
// its own token (or the launch secret).

const test = require('node:test');
const assert = require('node:assert');
const { createPresenter, timeLimit } = require('../lib/present');
const { request, startTempSidecar } = require('./helpers/http');
const { Client } = require('./sessions-helpers');

// A hub with pages that record what they are sent.
function fakeHub() {
  const connect = [];
  const close = [];
  const hub = {
    conns: new Set(),
    onConnect: (fn) => connect.push(fn),
    onClose: (fn) => close.push(fn),
    send: (conn, msg) => conn.sent.push(msg),
    add(visible) {
      const conn = { ws: { readyState: 1 }, state: { sessions: { visible } }, sent: [] };
      hub.conns.add(conn);
      connect.forEach((fn) => fn(conn));
      return conn;
    },
    drop(conn) { hub.conns.delete(conn); close.forEach((fn) => fn(conn)); },
  };
  return hub;
}

test('one page acts; its result is taken once', async () => {
  const hub = fakeHub();
  const p = createPresenter(hub);
  const older = hub.add(true);
  const hidden = hub.add(false);
  const run = p.run('list', {});
  assert.equal(older.sent.length, 1, 'the visible page is asked');
  assert.equal(hidden.sent.length, 0);
  const { id, action } = older.sent[0];
  assert.equal(action, 'list');
  assert.equal(p.settle('present-unknown', { ok: true }), false);
  assert.equal(p.settle(id, { ok: true, panels: [] }), true);
  assert.equal(p.settle(id, { ok: false }), false, 'a second result is not taken');
  assert.deepEqual(await run, { ok: true, panels: [] });
  assert.deepEqual(await p.run('dance'), { ok: false, error: 'unknown action' });
  // The newest visible page wins.
  const newer = hub.add(true);
  const second = p.run('state');
  assert.equal(newer.sent.length, 1);
  hub.drop(newer);
  assert.deepEqual(await second, { ok: false, error: 'the page went away' });
  assert.equal(p.pendingCount(), 0);
});

test('no page, or no answer in time, is an error', async () => {
  const hub = fakeHub();
  const p = createPresenter(hub, { limitFor: () => 20 });
  await assert.rejects(p.run('list'), /no page is connected/);
  hub.add(true);
  await assert.rejects(p.run('list'), /did not answer in time/);
  assert.equal(p.pendingCount(), 0);
  // The limit grows with the pointer's travel and the typing.
  assert.ok(timeLimit('type', { text: 'x'.repeat(100), cps: 5 }) > timeLimit('type', { text: 'x', cps: 200 }) + 19000);
  assert.ok(timeLimit('pointer', { durationMs: 5000 }) > timeLimit('list') + 5000);
});

test('routes: the run route takes its own token, results need a waiting id', async (t) => {
  const { sc, port } = await startTempSidecar(t);
  const token = sc.ctx.auth.presentToken();
  assert.notEqual(token, sc.ctx.auth.mcpToken());
  const runWith = (headers) => request(port, { method: 'POST', path: '/api/present/run', auth: false, headers: { 'content-type': 'application/json', ...headers }, body: JSON.stringify({ action: 'list' }) });
  assert.equal((await runWith({})).status, 401);
  assert.equal((await runWith({ authorization: `Bearer ${sc.ctx.auth.mcpToken()}` })).status, 401);
  assert.equal((await runWith({ authorization: `Bearer ${token}`, origin: 'null' })).status, 403);
  const noPage = await runWith({ authorization: `Bearer ${token}` });
  assert.deepEqual([noPage.status, noPage.json.error], [503, 'no page is connected']);
  // The present token opens nothing else.
  assert.equal((await request(port, { path: '/api/plugin-host/plugins', auth: false, headers: { authorization: `Bearer ${token}` } })).status, 401);
  const stray = await request(port, { method: 'POST', path: '/api/present/result', json: { id: 'present-x', result: { ok: true } } });
  assert.equal(stray.status, 404);
});

test('a round trip through the real hub: one of two pages acts, its result answers the run', async (t) => {
  const { sc, port } = await startTempSidecar(t);
  const pages = [await Client.open(port), await Client.open(port)];
  t.after(() => pages.forEach((c) => c.close()));
  const token = sc.ctx.auth.presentToken();
  const running = request(port, { method: 'POST', path: '/api/present/run', auth: false, headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' }, body: JSON.stringify({ action: 'open', args: { name: 'tasks' } }) });
  // The newer page is asked; the other never hears of it.
  const msg = await pages[1].waitFor((m) => m.type === 'present');
  assert.deepEqual([msg.action, msg.args], ['open', { name: 'tasks' }]);
  const posted = await request(port, { method: 'POST', path: '/api/present/result', json: { id: msg.id, result: { ok: true, clicked: { id: 'btn-toggle-tasks', label: 'Toggle tasks' } } } });
  assert.equal(posted.status, 200);
  const done = await running;
  assert.deepEqual(done.json, { ok: true, clicked: { id: 'btn-toggle-tasks', label: 'Toggle tasks' } });
  assert.equal(pages[0].messages.some((m) => m.type === 'present'), false);
  // The same id is not taken twice.
  assert.equal((await request(port, { method: 'POST', path: '/api/present/result', json: { id: msg.id, result: { ok: true } } })).status, 404);
});
