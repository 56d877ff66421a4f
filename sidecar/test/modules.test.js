'use strict';
// Feature and CLI modules: switching on and off (kept across restarts,
// required ones stay on) and registering a command-line agent.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { request, SECRET } = require('./helpers/http');
const { vendorSlug } = require('../lib/modules');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-modules-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

const post = (port, p, json = {}) => request(port, { method: 'POST', path: p, json });
const byId = (mods) => Object.fromEntries(mods.map((m) => [m.id, m]));

async function modulesSidecar(t, dataDir) {
  const bin = fs.mkdtempSync(path.join(tmp, 'bin-'));
  fs.writeFileSync(path.join(bin, 'mytool'), '#!/bin/sh\n', { mode: 0o755 });
  const { createSidecar } = require('../lib/app');
  const sc = createSidecar({ port: 0, dataDir, publicDir: tmp, secret: SECRET, homeDir: tmp, cliSearchFolders: [bin], loginShell: '/bin/false' });
  const { port } = await sc.listen();
  t.after(() => sc.close());
  return { port, sc };
}

test('a switched-off module stays off after a restart; a required one cannot be switched off', async (t) => {
  const dataDir = fs.mkdtempSync(path.join(tmp, 'data-'));
  const first = await modulesSidecar(t, dataDir);
  const r = await request(first.port, { path: '/api/modules' });
  const mods = byId(r.json.modules);
  assert.equal(mods['core-terminal'].locked, true);
  assert.equal(mods.arena.enabled, true);
  assert.equal(r.json.modules.length, 11);
  const off = await post(first.port, '/api/modules/arena/disable');
  assert.equal(off.json.ok, true);
  assert.equal(byId(off.json.modules).arena.enabled, false);
  const locked = await post(first.port, '/api/modules/core-terminal/disable');
  assert.equal(locked.json.ok, false);
  assert.match(locked.json.error, /required/);
  const unknown = await post(first.port, '/api/modules/nope/enable');
  assert.equal(unknown.json.ok, false);
  await first.sc.close();
  const second = await modulesSidecar(t, dataDir);
  const again = byId((await request(second.port, { path: '/api/modules' })).json.modules);
  assert.equal(again.arena.enabled, false);
  assert.equal(again['core-terminal'].enabled, true);
});

test('registering a CLI module: vendor from the program, detected on the search path, bad fields refused', async (t) => {
  const { port } = await modulesSidecar(t, fs.mkdtempSync(path.join(tmp, 'data-')));
  const body = {
    title: 'My Tool!', binary: 'mytool', installCommand: 'pipx install mytool', agent: true, vendor: 'ignored',
    usage: { mode: 'tui-scrape', vendor: 'x', supported: false }, swarm: { enabled: true, aliases: ['mytool', 'my tool; rm'] }, arena: { enabled: true, modelArgument: '--model' },
  };
  const r = await post(port, '/api/modules/cli/register', body);
  assert.equal(r.json.ok, true);
  const m = r.json.module;
  assert.deepEqual(
    { id: m.id, title: m.title, kind: m.kind, vendor: m.vendor, installed: m.installed, aliases: m.swarm.aliases, arg: m.arena.modelArgument, usage: m.usage.mode },
    { id: 'cli-mytool', title: 'My Tool!', kind: 'agent-cli', vendor: 'mytool', installed: true, aliases: ['mytool'], arg: '--model', usage: 'tui-scrape' },
  );
  assert.ok(r.json.state.modules.some((x) => x.id === 'cli-mytool'));
  const absent = await post(port, '/api/modules/cli/register', { title: 'Other', binary: 'othertool', installCommand: 'npm i -g othertool' });
  assert.equal(absent.json.module.installed, false);
  const refused = [
    { title: 'X', binary: 'sh -c evil' },
    { title: 'X', binary: '../bin/x' },
    { title: 'X', binary: 'x', installCommand: 'a\nb' },
    { title: '' },
    { title: '!!!', installCommand: 'x' },
  ];
  for (const b of refused) assert.equal((await post(port, '/api/modules/cli/register', b)).status, 400, JSON.stringify(b));
});

test('vendor names', () => {
  const cases = [['My Tool!', 'my-tool'], ['  Cursor  Agent ', 'cursor-agent'], ['xai', 'xai'], ['--a__b--', 'a-b'], ['!!!', '']];
  for (const [text, want] of cases) assert.equal(vendorSlug(text), want, text);
});
