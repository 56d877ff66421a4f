'use strict';
// The last session: recorded on tab changes, offered back after a restart
// (same HOME), restored once per run; and the open-in-editor route.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { prepareEnv, Client, until } = require('./sessions-helpers');
const { request, SECRET } = require('./helpers/http');

const home = prepareEnv();
const { createSidecar } = require('../lib/app');
const { createOpenInEditor, register } = require('../lib/routes/tabs');
const { readSaved, savedTab } = require('../lib/last-session');

const file = path.join(home, '.quenkdesk', 'last-session.json');

async function start() {
  const sc = createSidecar({ port: 0, publicDir: path.join(home, 'public'), secret: SECRET });
  const { port } = await sc.listen();
  return { sc, port };
}

async function createTab(c, fields) {
  const mark = c.messages.length;
  c.send({ type: 'create-tab', cols: 80, rows: 24, ...fields });
  return c.waitFor((m) => m.type === 'tab-created', mark);
}

test('tabs come back once after a restart with the same HOME', async () => {
  const proj = fs.mkdtempSync(path.join(home, 'proj-'));
  let { sc, port } = await start();
  let c = await Client.open(port);
  // A fresh run with no file offers nothing.
  assert.deepEqual((await request(port, { path: '/api/tabs/last-session' })).json, { ok: true, disabled: false, tabs: [] });
  const a = await createTab(c, { title: 'Shell', cwd: proj });
  await createTab(c, { title: 'api server', vendor: 'codex' });
  await createTab(c, { title: '__quenk_probe__usage' });
  c.send({ type: 'rename-tab', sessionId: a.sessionId, title: '<b>build</b>' });
  await until(() => readSaved(file).length === 2 && readSaved(file)[0].title === '<b>build</b>');
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  await c.close();
  await sc.close();

  ({ sc, port } = await start());
  c = await Client.open(port);
  // A new shell of this run does not replace the file before the restore.
  await createTab(c, { title: 'Shell' });
  const offer = (await request(port, { path: '/api/tabs/last-session' })).json;
  assert.equal(offer.ok, true);
  assert.deepEqual(offer.tabs.map((t) => [t.title, t.cwd, t.vendor]), [['<b>build</b>', proj, null], ['api server', path.resolve(home), 'codex']]);
  assert.equal(readSaved(file).length, 2);

  const mark = c.messages.length;
  const first = (await request(port, { method: 'POST', path: '/api/tabs/restore', json: { cols: 100, rows: 30 } })).json;
  assert.equal(first.ok, true);
  assert.equal(first.restored.length, 2);
  const list = await c.waitFor((m) => m.type === 'tab-list' && m.tabs.length === 3, mark);
  const restored = list.tabs.find((t) => t.id === first.restored[0].id);
  assert.equal(restored.title, '<b>build</b>');
  assert.equal(restored.titleSource, 'user');
  assert.equal(restored.cols, 100);
  assert.equal(list.tabs.find((t) => t.id === first.restored[1].id).vendor, 'codex');

  // Idempotent within one run: nothing offered, nothing opened.
  assert.deepEqual((await request(port, { method: 'POST', path: '/api/tabs/restore', json: {} })).json, { ok: true, restored: [] });
  assert.deepEqual((await request(port, { path: '/api/tabs/last-session' })).json.tabs, []);
  await c.sync();
  assert.equal(c.messages.filter((m) => m.type === 'tab-list').pop().tabs.length, 3);
  // After the restore the file follows this run's tabs again.
  await until(() => readSaved(file).length === 3);
  await c.close();
  await sc.close();
  assert.equal(readSaved(file).length, 3);
});

test('a broken or foreign file offers nothing and is never trusted', () => {
  const dir = fs.mkdtempSync(path.join(home, 'bad-'));
  const f = path.join(dir, 'x.json');
  const cases = [
    ['not json', []],
    ['{"tabs": 5}', []],
    [JSON.stringify({ tabs: [{ title: 'ok', cwd: 'relative/dir', vendor: 7 }, { cwd: '/x' }, null] }), [
      { title: 'ok', cwd: null, vendor: null, model: null, agentTitle: null, profileId: null, userTitle: false },
    ]],
  ];
  for (const [raw, want] of cases) {
    fs.writeFileSync(f, raw);
    assert.deepEqual(readSaved(f), want, raw);
  }
  assert.deepEqual(readSaved(path.join(dir, 'missing.json')), []);
  assert.equal(savedTab({ title: 't', profile: { id: 'p1' } }).profileId, 'p1');
});

test('open-in-editor starts an editor with an argument list, never a shell', async () => {
  const started = [];
  const dir = fs.mkdtempSync(path.join(home, 'ed-'));
  const src = path.join(dir, 'a b;$(touch x).js');
  fs.writeFileSync(src, '');
  const cases = [
    [{ code: '/usr/bin/code' }, { path: dir }, { ok: true, editor: 'code' }, ['/usr/bin/code', [dir]]],
    [{ cursor: '/opt/cursor' }, { path: dir }, { ok: true, editor: 'cursor' }, ['/opt/cursor', [dir]]],
    [{ code: '/c' }, { path: src, line: 3, column: 2 }, { ok: true, editor: 'code' }, ['/c', ['--goto', `${src}:3:2`]]],
    [{ 'xdg-open': '/x' }, { path: src }, { ok: true, editor: 'xdg-open' }, ['/x', [dir]]],
    [{ code: '/c' }, { path: dir, editor: 'cursor' }, { ok: false, code: 'not-installed', error: 'cursor is not installed' }, null],
    [{ code: '/c' }, { path: dir, editor: 'vim' }, { ok: false, code: 'bad-request', error: 'unknown editor' }, null],
    [{ code: '/c' }, { path: 'rel/dir' }, { ok: false, code: 'bad-path', error: 'an absolute path is needed' }, null],
    [{ code: '/c' }, { path: path.join(dir, 'nope') }, { ok: false, code: 'no-such-path', error: 'path does not exist' }, null],
    [{}, { path: dir }, { ok: false, code: 'not-installed', error: 'no editor found' }, null],
  ];
  for (const [found, body, want, call] of cases) {
    started.length = 0;
    const open = createOpenInEditor({ which: (n) => found[n] || null, start: async (f, a) => { started.push([f, a]); } });
    assert.deepEqual(await open(body), want, JSON.stringify(body));
    assert.deepEqual(started, call ? [call] : [], JSON.stringify(body));
  }
  // Through the route: a failing start is an answer, not a crash.
  const routes = {};
  register({ get() {}, post: (p, h) => { routes[p] = h; } }, {
    openInEditor: async () => { throw new Error('spawn EACCES'); },
  }, {});
  assert.deepEqual(await routes['/api/open-in-editor'](null, null, { body: { path: dir } }), { ok: false, code: 'launch-failed', error: 'open failed: spawn EACCES' });
});

test('restore is switched off by QUENK_TAB_RESTORE=off', async () => {
  process.env.QUENK_TAB_RESTORE = 'off';
  try {
    const { sc, port } = await start();
    assert.deepEqual((await request(port, { path: '/api/tabs/last-session' })).json, { ok: true, disabled: true, tabs: [] });
    assert.deepEqual((await request(port, { method: 'POST', path: '/api/tabs/restore', json: {} })).json, { ok: true, restored: [] });
    await sc.close();
  } finally {
    delete process.env.QUENK_TAB_RESTORE;
  }
});
