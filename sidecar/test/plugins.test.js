'use strict';
// Plug-ins: installing from a local registry (with the integrity check),
// their records, commands, settings, assets and namespace, their web files'
// sandbox, and uninstalling; a refused package leaves nothing behind.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { request, startTempSidecar } = require('./helpers/http');
const { Client } = require('./sessions-helpers');
const { buildRegistry, FIXTURES } = require('./helpers/plugin-registry');
const { webPath, framePolicy } = require('../lib/plugins/web');
const { readPackage, buildPackage, integrityOf, integrityMatches, downloadUrl } = require('../lib/plugins/package');
const { compareVersions, problemsOf } = require('../lib/plugins/manifest');
const { PluginHost } = require('../lib/plugins/host');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-plugins-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

const post = (port, p, json = {}) => request(port, { method: 'POST', path: p, json });
const H = '/api/plugin-host';

// Every file and folder under `dir`, relative.
function tree(dir) {
  if (!fs.existsSync(dir)) return [];
  const out = [];
  for (const d of fs.readdirSync(dir, { withFileTypes: true })) {
    out.push(d.name);
    if (d.isDirectory()) out.push(...tree(path.join(dir, d.name)).map((x) => `${d.name}/${x}`));
  }
  return out;
}

test('install from the registry, use, and uninstall', async (t) => {
  const reg = buildRegistry(path.join(tmp, 'reg-ok'));
  const { port, dataDir } = await startTempSidecar(t);
  assert.equal((await post(port, `${H}/registry`, { url: reg.url })).status, 200);

  const store = (await request(port, { path: `${H}/store` })).json;
  assert.equal(store.registryUrl, reg.url);
  assert.deepEqual(store.plugins.map((p) => [p.id, p.valid, p.verified, p.installedVersion]).sort(),
    [['hello-frame', true, true, null], ['hello-module', true, true, null]]);

  for (const id of ['hello-frame', 'hello-module']) {
    const r = await post(port, `${H}/install`, { id });
    assert.equal(r.status, 200, r.text);
    assert.equal(r.json.plugin.id, id);
  }
  const list = (await request(port, { path: `${H}/plugins` })).json.plugins;
  const frame = list.find((p) => p.id === 'hello-frame');
  const mod = list.find((p) => p.id === 'hello-module');
  assert.equal(frame.state, 'inactive');
  assert.deepEqual(frame.ui, { kind: 'iframe', url: '/plugins/hello-frame/web/index.html' });
  assert.equal(frame.contributes.toolbar[0].id, 'btn-hello-frame');
  assert.equal(frame.contributes.commands[0].result, undefined, 'declared results stay in the sidecar');
  assert.deepEqual(frame.settings, { greeting: 'Hello', loud: false });
  assert.deepEqual(frame.assets.map((a) => [a.id, a.installed]), [['words', false]]);
  assert.deepEqual([mod.ui.kind, mod.verified, mod.state], ['module', true, 'inactive']);

  // The frame's document: sandboxed, nothing to connect to, its inline script allowed by hash.
  const page = await request(port, { path: '/plugins/hello-frame/web/index.html' });
  assert.equal(page.status, 200);
  const csp = page.headers['content-security-policy'];
  assert.match(csp, /^sandbox allow-scripts;/);
  assert.match(csp, /connect-src 'none'/);
  assert.match(csp, /script-src 'self' 'sha256-/);
  assert.equal(page.headers['x-content-type-options'], 'nosniff');
  // The module's entry marks it running.
  assert.equal((await request(port, { path: '/plugins/hello-module/web/main.mjs' })).status, 200);
  assert.equal((await request(port, { path: `${H}/plugins` })).json.plugins.find((p) => p.id === 'hello-module').state, 'active');

  // Commands answer what they declare; another plug-in's or an unknown one is refused.
  assert.deepEqual((await post(port, `${H}/plugins/hello-frame/commands/hello-frame.greet`, { args: 1 })).json.result, { toast: 'Hello from the frame plug-in' });
  assert.equal((await post(port, `${H}/plugins/hello-frame/commands/hello-module.say`)).status, 404);

  // Settings: typed, unknown keys refused; detect finds a program on PATH.
  assert.deepEqual((await post(port, `${H}/plugins/hello-frame/settings`, { key: 'loud', value: 'true' })).json.settings.loud, true);
  assert.equal((await post(port, `${H}/plugins/hello-module/settings`, { key: 'mode', value: 'wild' })).status, 400);
  assert.equal((await post(port, `${H}/plugins/hello-frame/settings`, { key: 'nope', value: 1 })).status, 404);
  assert.equal((await request(port, { path: `${H}/plugins/hello-frame/settings` })).json.settings.loud, true);
  assert.match((await post(port, `${H}/plugins/hello-frame/settings/shell/detect`)).json.value, /\/sh$/);

  // The namespace.
  assert.deepEqual((await request(port, { path: '/api/plugins/hello-frame/status' })).json, { ok: true, id: 'hello-frame', version: '1.0.0', state: 'inactive' });
  const echo = (await request(port, { method: 'PUT', path: '/api/plugins/hello-frame/echo/a?x=1', json: { b: 2 } })).json;
  assert.deepEqual(echo, { ok: true, method: 'PUT', path: '/echo/a', query: { x: '1' }, body: { b: 2 } });
  assert.equal((await request(port, { method: 'PUT', path: '/api/plugins/hello-frame/data/k1', json: { value: [1, 2] } })).status, 200);
  assert.deepEqual((await request(port, { path: '/api/plugins/hello-frame/data/k1' })).json.value, [1, 2]);
  // [path, status]: encoded separators and dots never reach another name.
  const nsCases = [
    ['/api/plugins/hello-frame/data/a%2fb', 400], ['/api/plugins/hello-frame/data/a%5cb', 400], ['/api/plugins/hello-frame/data/%2e', 400],
    ['/api/plugins/hello-frame/data/a/b', 404], ['/api/plugins/hello-frame/nothing', 404], ['/api/plugins/hello-frame/status/x', 404],
    ['/api/plugins/hello-frame/data/bad%20key', 400], ['/api/plugins/no-such/status', 404], ['/api/plugins/hello-frame/%2e%2e/hello-module/status', 400], ['/api/plugins/hello-frame/.%2E/hello-module/status', 400],
    ['/plugins/hello-frame/web/%2e%2e/hello-module/web/main.mjs', 404],
  ];
  for (const [p, status] of nsCases) assert.equal((await request(port, { path: p })).status, status, p);

  // Assets: downloaded against their hash, then removed.
  assert.equal((await post(port, `${H}/plugins/hello-frame/assets/words/download`)).status, 200);
  const assetFile = path.join(dataDir, 'plugins', 'data', 'hello-frame', 'assets', 'words');
  assert.equal(fs.readFileSync(assetFile, 'utf8'), 'alpha\nbeta\ngamma\n');
  assert.equal((await request(port, { method: 'DELETE', path: `${H}/plugins/hello-frame/assets/words` })).status, 200);
  assert.equal(fs.existsSync(assetFile), false);

  // Disabled: no longer usable, its files no longer run.
  await post(port, `${H}/plugins/hello-frame/disable`);
  assert.equal((await request(port, { path: `${H}/plugins` })).json.plugins.find((p) => p.id === 'hello-frame').state, 'disabled');
  assert.equal((await post(port, `${H}/plugins/hello-frame/commands/hello-frame.greet`)).status, 409);
  await post(port, `${H}/plugins/hello-frame/enable`);

  // Uninstall: the package goes, its data stays.
  assert.equal((await post(port, `${H}/plugins/hello-frame/uninstall`)).status, 200);
  assert.deepEqual((await request(port, { path: `${H}/plugins` })).json.plugins.map((p) => p.id), ['hello-module']);
  assert.equal((await request(port, { path: '/plugins/hello-frame/web/index.html' })).status, 404);
  assert.equal(fs.existsSync(path.join(dataDir, 'plugins', 'packages', 'hello-frame')), false);
  assert.equal(fs.existsSync(path.join(dataDir, 'plugins', 'data', 'hello-frame')), true);
});

test('a package that does not match its hash is refused and leaves nothing', async (t) => {
  const reg = buildRegistry(path.join(tmp, 'reg-bad'), { tamper: ['hello-frame'], noIntegrity: ['hello-module'] });
  const { port, dataDir } = await startTempSidecar(t);
  await post(port, `${H}/registry`, { url: reg.url });
  const r = await post(port, `${H}/install`, { id: 'hello-frame' });
  assert.equal(r.status, 422);
  assert.equal(r.json.error, "Hello Frame was refused: the package does not match the registry's integrity hash");
  // A page module without a hash is not installable at all.
  const store = (await request(port, { path: `${H}/store` })).json.plugins.find((p) => p.id === 'hello-module');
  assert.deepEqual([store.valid, store.reason], [false, 'a page module needs an integrity hash']);
  assert.equal((await post(port, `${H}/install`, { id: 'hello-module' })).status, 400);
  assert.deepEqual((await request(port, { path: `${H}/plugins` })).json.plugins, []);
  assert.deepEqual(tree(path.join(dataDir, 'plugins', 'packages')), []);
});

test('an iframe plug-in without a hash installs unverified; an update replaces it', async (t) => {
  const dir = path.join(tmp, 'reg-update');
  let reg = buildRegistry(dir, { noIntegrity: ['hello-frame'] });
  const { port, dataDir } = await startTempSidecar(t);
  const page = await Client.open(port);
  t.after(() => page.close());
  await post(port, `${H}/registry`, { url: reg.url });
  assert.equal((await post(port, `${H}/install`, { id: 'hello-frame' })).json.plugin.verified, false);
  await page.waitFor((m) => m.type === 'plugins-changed');
  reg = buildRegistry(dir, { version: { 'hello-frame': '1.1.0' } });
  const entry = (await request(port, { path: `${H}/store` })).json.plugins.find((p) => p.id === 'hello-frame');
  assert.deepEqual([entry.installedVersion, entry.updateAvailable], ['1.0.0', true]);
  const r = await post(port, `${H}/plugins/hello-frame/update`);
  assert.deepEqual([r.json.plugin.version, r.json.plugin.verified], ['1.1.0', true]);
  assert.deepEqual(tree(path.join(dataDir, 'plugins', 'packages')).filter((n) => !n.includes('/')), ['hello-frame']);
});

test('web paths: encoded dots, slashes and backslashes are refused', () => {
  const cases = [
    ['index.html', 'index.html'], ['css/a.css', 'css/a.css'], ['a%20b.js', null], ['a_b-1.js', 'a_b-1.js'],
    ['../plugin.json', null], ['%2e%2e/plugin.json', null], ['.%2E/x', null], ['a%2fb', null], ['a%2Fb', null],
    ['a%5cb', null], ['a\\b', null], ['a//b', null], ['/etc/passwd', null], ['', null], ['./x', null], ['%zz', null],
  ];
  for (const [raw, want] of cases) assert.equal(webPath(raw), want, raw);
  assert.match(framePolicy(["'sha256-x'"]), /script-src 'self' 'sha256-x'/);
});

test('packages: hashes, unsafe entries and download addresses', () => {
  const bytes = buildPackage({ 'plugin.json': '{}', 'web/a.js': 'x' });
  assert.equal(integrityMatches(bytes, integrityOf(bytes)), true);
  assert.equal(integrityMatches(bytes, `sha512-${'A'.repeat(88)}`), false);
  assert.equal(integrityMatches(Buffer.concat([bytes, Buffer.from(' ')]), integrityOf(bytes)), false);
  assert.deepEqual([...readPackage(bytes).keys()], ['plugin.json', 'web/a.js']);
  for (const bad of ['../x', 'web/../../x', '/abs', 'web\\x', 'web//x']) {
    assert.throws(() => readPackage(buildPackage({ 'plugin.json': '{}', [bad]: 'x' })), /unsafe path/, bad);
  }
  assert.throws(() => readPackage(Buffer.from('not json')), /not a plug-in package/);
  // [reference, base, allowed]
  const addresses = [
    ['https://example.test/p.json', undefined, true], ['http://example.test/p.json', undefined, false],
    ['file:///tmp/r/p.json', undefined, true], ['p.json', 'https://example.test/r/registry.json', true],
    ['file:///etc/passwd', 'https://example.test/r/registry.json', false], ['javascript:alert(1)', undefined, false],
  ];
  for (const [ref, base, ok] of addresses) {
    if (ok) assert.doesNotThrow(() => downloadUrl(ref, base), ref);
    else assert.throws(() => downloadUrl(ref, base), ref);
  }
});

test('manifests: problems and versions', () => {
  const good = JSON.parse(fs.readFileSync(path.join(FIXTURES, 'hello-frame', 'plugin.json'), 'utf8'));
  assert.deepEqual(problemsOf(good), []);
  const cases = [
    [{ id: 'Bad Id' }, /id/], [{ version: '1' }, /version/], [{ ui: { kind: 'iframe', entry: 'https://evil.test/x.js' } }, /ui.entry/],
    [{ ui: { kind: 'iframe', entry: '../x.html' } }, /ui.entry/], [{ ui: { kind: 'native', entry: 'a' } }, /ui.kind/],
    [{ contributes: { commands: 'x' } }, /contributes.commands/],
  ];
  for (const [patch, re] of cases) assert.match(problemsOf({ ...good, ...patch }).join(';'), re, JSON.stringify(patch));
  assert.deepEqual([compareVersions('1.2.0', '1.10.0'), compareVersions('1.0.0', '1.0.0-beta'), compareVersions('2.0.0', '2.0.0')], [-1, 1, 0]);
});

test('built-in plug-ins: listed, never uninstalled, a broken one is invalid', () => {
  const builtin = path.join(tmp, 'builtin');
  fs.cpSync(path.join(FIXTURES, 'hello-module'), path.join(builtin, 'hello-module'), { recursive: true });
  fs.mkdirSync(path.join(builtin, 'broken'), { recursive: true });
  fs.writeFileSync(path.join(builtin, 'broken', 'plugin.json'), '{"id":"broken","name":"Broken","version":"x"}');
  let changes = 0;
  const host = new PluginHost({ root: path.join(tmp, 'host-root'), builtinDirs: [builtin], onChange: () => { changes += 1; } });
  try {
    const byId = Object.fromEntries(host.list().map((p) => [p.id, p]));
    assert.deepEqual([byId['hello-module'].builtin, byId['hello-module'].state], [true, 'inactive']);
    assert.equal(byId.broken.state, 'invalid');
    assert.match(byId.broken.reason, /version/);
    return assert.rejects(host.uninstall('hello-module'), /included with Quenkdesk/).then(() => {
      host.setEnabled('hello-module', false);
      assert.equal(host.plugin('hello-module').state, 'disabled');
      assert.equal(changes, 1);
    });
  } finally {
    setImmediate(() => host.close());
  }
});
