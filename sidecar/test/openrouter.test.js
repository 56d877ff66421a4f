'use strict';
// The model catalogue client against a local HTTPS stand-in (cache, stale
// answers, tool support, the new-models notice) and OpenCode's settings
// file: looking a model up and adding one without harming the file.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { request, startTempSidecar } = require('./helpers/http');
const { startFakeHttps } = require('../../tests/fakes/fake-https.cjs');
const { createCatalogue, TTL_MS } = require('../lib/openrouter/catalogue');
const { registerModel } = require('../lib/openrouter/opencode-models');

const MODELS = {
  data: [
    { id: 'acme/old-1', name: 'Acme Old', created: 1700000000, context_length: 8000, pricing: { prompt: '0.000001', completion: '0.000002' }, top_provider: { context_length: 8000 } },
    { id: 'acme/new-2', name: 'Acme <b>New</b>', created: 1760000000, context_length: 1000000, pricing: { prompt: '0', completion: '0' } },
    { id: 'bad id with spaces', name: 'x' },
    { id: 'evil/$(touch x)', name: 'y' },
  ],
};

function tmpdir(t) {
  const d = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-or-'));
  t.after(() => fs.rmSync(d, { recursive: true, force: true }));
  return d;
}

async function fakeCatalogue(t) {
  const fake = await startFakeHttps();
  t.after(() => fake.stop());
  const endpoints = { modelsUrl: fake.url('/api/v1/models'), modelEndpointsUrl: fake.url('/api/v1/models/{id}/endpoints'), ca: fake.ca, timeoutMs: 3000 };
  return { fake, endpoints };
}

test('catalogue: live, then cached for an hour, stale when unreachable; new models announced after the first look', async (t) => {
  const { fake, endpoints } = await fakeCatalogue(t);
  const dir = tmpdir(t);
  let now = 5_000_000;
  const notices = [];
  const make = () => createCatalogue({
    endpoints, cacheFile: path.join(dir, 'cache.json'), seenFile: path.join(dir, 'seen.json'), now: () => now,
    onNew: (models, total) => notices.push([models.map((m) => m.id), total]),
  });
  fake.script({ 'GET /api/v1/models': [{ status: 200, body: MODELS }, { status: 200, body: { data: [...MODELS.data, { id: 'acme/newest-3', created: 1770000000 }] } }, { status: 503, body: 'down' }] });
  const cat = make();
  const first = await cat.models();
  assert.deepEqual([first.ok, first.source, first.fetchedAt], [true, 'live', now]);
  assert.deepEqual(first.data.map((m) => m.id), ['acme/old-1', 'acme/new-2'], 'ids that are not model ids are dropped');
  assert.deepEqual(first.data[0].pricing, { prompt: 0.000001, completion: 0.000002 });
  assert.deepEqual(notices, [], 'the first look only records');

  now += TTL_MS - 1;
  assert.equal((await make().models()).source, 'cache', 'a new client reads the cache file');
  assert.equal(fake.log().length, 1);

  now += 2;
  const second = await cat.models();
  assert.deepEqual([second.source, second.data.length], ['live', 3]);
  assert.deepEqual(notices, [[['acme/newest-3'], 1]]);

  now += TTL_MS;
  const stale = await cat.models();
  assert.deepEqual([stale.ok, stale.source, stale.data.length, stale.stale], [true, 'cache', 3, true]);
  assert.equal(notices.length, 1);

  const empty = createCatalogue({ endpoints, cacheFile: path.join(dir, 'none.json'), seenFile: path.join(dir, 'seen2.json'), now: () => now });
  const failed = await empty.models();
  assert.deepEqual([failed.ok, failed.error], [false, 'catalogue answered 503 Service Unavailable']);
});

test('catalogue: tool support from the model\'s providers', async (t) => {
  const { fake, endpoints } = await fakeCatalogue(t);
  const dir = tmpdir(t);
  const withTools = { data: { endpoints: [{ supported_parameters: ['temperature'] }, { supported_parameters: ['tools', 'tool_choice'] }] } };
  const without = { data: { endpoints: [{ supported_parameters: ['temperature'] }] } };
  fake.script({
    'GET /api/v1/models/acme/a/endpoints': [{ status: 200, body: withTools }],
    'GET /api/v1/models/acme/b:free/endpoints': [{ status: 200, body: without }],
    'GET /api/v1/models/acme/c/endpoints': [{ status: 404, body: 'no' }],
  });
  const cat = createCatalogue({ endpoints, cacheFile: path.join(dir, 'c.json'), seenFile: path.join(dir, 's.json') });
  const cases = [
    ['acme/a', { ok: true, supportsTools: true }],
    ['acme/b:free', { ok: true, supportsTools: false }],
    ['acme/c', { ok: false, error: 'catalogue answered 404 Not Found' }],
    ['~acme/alias', { ok: false, error: 'not a model id' }],
    ['../etc/passwd', { ok: false, error: 'not a model id' }],
    ['a b', { ok: false, error: 'not a model id' }],
  ];
  for (const [id, want] of cases) assert.deepEqual(await cat.toolSupport(id), want, id);
  await cat.toolSupport('acme/a');
  assert.equal(fake.lines().filter((l) => l.includes('/acme/a/')).length, 1, 'kept in memory');
});

test('OpenCode settings: adding a model keeps the file whole and a backup; odd files are left alone', (t) => {
  const cases = [
    // [existing opencode.json or null, .jsonc beside it, result, settings after]
    [null, false, { ok: true, action: 'added' }, { provider: { openrouter: { models: { 'acme/new-2': { name: 'acme/new-2' } } } } }],
    ['{"theme":"dark","provider":{"openrouter":{"options":{"x":1},"models":{"acme/old":{"name":"Old"}}}}}', false, { ok: true, action: 'added' },
      { theme: 'dark', provider: { openrouter: { options: { x: 1 }, models: { 'acme/old': { name: 'Old' }, 'acme/new-2': { name: 'acme/new-2' } } } } }],
    ['{"provider":{"openrouter":{"models":{"acme/new-2":{"name":"Mine"}}}}}', false, { ok: true, action: 'exists' }, null],
    ['{ // comment\n "theme": "dark" }', false, { ok: false }, null],
    ['{"provider":[]}', false, { ok: false }, null],
    ['[]', false, { ok: false }, null],
    // OpenCode writes an opencode.jsonc of its own at its first start and
    // merges both files: the plain one still takes the model, the .jsonc is
    // left as it is.
    ['{}', true, { ok: true, action: 'added' }, { provider: { openrouter: { models: { 'acme/new-2': { name: 'acme/new-2' } } } } }],
  ];
  for (const [before, jsonc, want, after] of cases) {
    const home = tmpdir(t);
    const dir = path.join(home, '.config', 'opencode');
    fs.mkdirSync(dir, { recursive: true });
    const file = path.join(dir, 'opencode.json');
    if (before !== null) fs.writeFileSync(file, before, { mode: 0o640 });
    const jsoncText = '{\n  // mine\n  "$schema": "https://opencode.ai/config.json"\n}\n';
    if (jsonc) fs.writeFileSync(path.join(dir, 'opencode.jsonc'), jsoncText);
    const r = registerModel(home, 'openrouter/acme/new-2', '');
    const label = JSON.stringify([before, jsonc]);
    assert.equal(r.ok, want.ok, label);
    if (want.action) assert.equal(r.action, want.action, label);
    if (after) {
      assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')), after, label);
      if (before !== null) {
        assert.equal(fs.readFileSync(`${file}.quenk-backup`, 'utf8'), before, label);
        assert.equal(fs.statSync(file).mode & 0o777, 0o640, label);
      }
    } else if (before !== null) assert.equal(fs.readFileSync(file, 'utf8'), before, `${label}: untouched`);
    if (jsonc) assert.equal(fs.readFileSync(path.join(dir, 'opencode.jsonc'), 'utf8'), jsoncText, `${label}: .jsonc untouched`);
  }
  for (const bad of ['openrouter/a b; rm', 'openrouter/../../x', 'openrouter/a//b']) {
    assert.deepEqual(registerModel(tmpdir(t), bad, ''), { ok: false, error: 'not a model id' }, bad);
  }
});

test('OpenCode routes through the sidecar', async (t) => {
  const { fake, endpoints } = await fakeCatalogue(t);
  fake.script({ 'GET /api/v1/models': [{ status: 200, body: MODELS }] });
  const home = tmpdir(t);
  fs.mkdirSync(path.join(home, '.cache', 'opencode'), { recursive: true });
  fs.writeFileSync(path.join(home, '.cache', 'opencode', 'models.json'), JSON.stringify({ openrouter: { models: { 'acme/cached': {} } } }));
  const { port } = await startTempSidecar(t, null, { homeDir: home, openrouterEndpoints: endpoints });
  const get = async (p) => (await request(port, { path: p })).json;
  assert.deepEqual(await get('/api/opencode/has-model?id=openrouter/acme/cached'), { ok: true, present: true });
  assert.deepEqual(await get('/api/opencode/has-model?id=openrouter/acme/new-2'), { ok: true, present: false });
  const reg = (await request(port, { method: 'POST', path: '/api/opencode/register-model', json: { modelId: 'acme/new-2', displayName: 'acme/new-2' } })).json;
  assert.deepEqual([reg.ok, reg.action], [true, 'added']);
  assert.deepEqual(await get('/api/opencode/has-model?id=openrouter/acme/new-2'), { ok: true, present: true });
  assert.equal((await get('/api/opencode/has-model?id=x%20y')).ok, false);
});

// A stand-in `opencode` that prints a coloured listing; `--refresh` fails
// (as it does without a network), and each run is counted.
function standInOpenCode(dir) {
  const bin = path.join(dir, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  fs.writeFileSync(path.join(bin, 'opencode'), `#!/bin/sh
echo run >> "${dir}/runs"
[ "$2" = "--refresh" ] && exit 1
printf '\\033[1mopencode/big-free\\033[0m\\n'
echo 'openrouter/acme/new-2'
echo 'not a model line'
echo 'evil/$(touch x) y'
`, { mode: 0o755 });
  return bin;
}

test('the models OpenCode offers: its own listing, refreshed on demand, else its files', async (t) => {
  const home = tmpdir(t);
  fs.mkdirSync(path.join(home, '.config', 'opencode'), { recursive: true });
  fs.writeFileSync(path.join(home, '.config', 'opencode', 'opencode.json'), JSON.stringify({ provider: { local: { models: { 'q-7b': {} } } } }));
  const none = tmpdir(t);
  const bare = await startTempSidecar(t, null, { homeDir: home, cliSearchFolders: [none] });
  const fromFiles = (await request(bare.port, { path: '/api/models/opencode' })).json;
  assert.deepEqual(fromFiles, { ok: true, models: ['local/q-7b'], source: 'files' });

  const bin = standInOpenCode(home);
  const { port } = await startTempSidecar(t, null, { homeDir: home, cliSearchFolders: [bin] });
  const get = async (p) => (await request(port, { path: p })).json;
  const runs = () => fs.readFileSync(path.join(home, 'runs'), 'utf8').split('\n').filter(Boolean).length;
  const want = { ok: true, models: ['opencode/big-free', 'openrouter/acme/new-2'], source: 'cli' };
  // Two callers at once share one run; the next one is answered from it.
  assert.deepEqual(await Promise.all([get('/api/models/opencode'), get('/api/models/opencode')]), [want, want]);
  assert.deepEqual(await get('/api/models/opencode'), want);
  assert.equal(runs(), 1);
  // A refresh that fails falls back to the plain listing.
  assert.deepEqual(await get('/api/models/opencode?refresh=1'), want);
  assert.equal(runs(), 3);
  // OpenCode's listing counts as present.
  assert.deepEqual(await get('/api/opencode/has-model?id=openrouter/acme/new-2'), { ok: true, present: true });
  assert.deepEqual(await get('/api/opencode/has-model?id=openrouter/acme/other'), { ok: true, present: false });
});

test('the real OpenCode lists its built-in catalogue and a model added to its settings', async (t) => {
  const { cliPath } = require('../../tests/agent-clis/setup');
  const real = cliPath('opencode');
  if (!real) { t.skip('the OpenCode CLI is not installed for the tests'); return; }
  const home = tmpdir(t);
  const { port } = await startTempSidecar(t, null, { homeDir: home, cliSearchFolders: [path.dirname(real)] });
  const get = async (p) => (await request(port, { path: p })).json;
  const before = await get('/api/models/opencode');
  assert.equal(before.source, 'cli');
  assert.ok(before.models.some((m) => m.startsWith('opencode/')), JSON.stringify(before.models.slice(0, 5)));
  const reg = (await request(port, { method: 'POST', path: '/api/opencode/register-model', json: { modelId: 'acme/fresh-1', displayName: 'Acme Fresh' } })).json;
  assert.equal(reg.action, 'added', JSON.stringify(reg));
  const after = await get('/api/models/opencode');
  assert.ok(after.models.includes('openrouter/acme/fresh-1'), 'the added model is listed at once');
});
