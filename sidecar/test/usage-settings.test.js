'use strict';
// GET/POST /api/usage/settings: JSON booleans in ~/.quenk/usage-settings.json,
// changed only by a JSON request from the page's own origin.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { createSidecar } = require('../lib/app');
const { request, SECRET } = require('./helpers/http');

async function sidecarWithHome(t, fileText) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-home-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  const file = path.join(home, '.quenk', 'usage-settings.json');
  if (fileText !== undefined) {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, fileText);
  }
  const sc = createSidecar({ port: 0, publicDir: home, homeDir: home, secret: SECRET });
  const { port } = await sc.listen();
  t.after(() => sc.close());
  const own = `http://127.0.0.1:${port}`;
  const post = (body, headers = {}) => request(port, {
    method: 'POST', path: '/api/usage/settings', body: typeof body === 'string' ? body : JSON.stringify(body),
    headers: { origin: own, 'content-type': 'application/json', ...headers },
  });
  const get = () => request(port, { path: '/api/usage/settings' });
  const raw = () => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null);
  return { port, own, post, get, raw, file };
}

test('GET reads the switches as JSON booleans only', async (t) => {
  const cases = [
    [undefined, false, false],
    ['{"liveQuota":true,"cliLogins":true}', true, true],
    ['{"liveQuota":"true","cliLogins":1}', false, false],
    ['[{"liveQuota":true}]', false, false],
    ['not json', false, false],
    ['{"liveQuota":true', false, false],
  ];
  for (const [text, liveQuota, cliLogins] of cases) {
    await t.test(String(text), async (tt) => {
      const s = await sidecarWithHome(tt, text);
      const r = await s.get();
      assert.equal(r.status, 200);
      assert.deepEqual(r.json, { ok: true, liveQuota, cliLogins });
    });
  }
});

test('POST writes the switch as a JSON boolean and keeps other members', async (t) => {
  const s = await sidecarWithHome(t, '{"liveQuota":"true","other":{"a":1}}');
  let r = await s.post({ liveQuota: true });
  assert.equal(r.status, 200);
  assert.deepEqual(r.json, { ok: true, error: null, liveQuota: true, cliLogins: false });
  assert.deepEqual(JSON.parse(s.raw()), { liveQuota: true, other: { a: 1 } });
  assert.equal(fs.statSync(s.file).mode & 0o777, 0o600);

  r = await s.post({ cliLogins: true }, { 'content-type': 'application/json; charset=utf-8' });
  assert.deepEqual(r.json, { ok: true, error: null, liveQuota: true, cliLogins: true });
  r = await s.post({ liveQuota: false });
  assert.deepEqual(r.json, { ok: true, error: null, liveQuota: false, cliLogins: true });
  assert.deepEqual((await s.get()).json, { ok: true, liveQuota: false, cliLogins: true });
  assert.deepEqual(fs.readdirSync(path.dirname(s.file)), ['usage-settings.json']);
});

test('a change that is not the page\'s own JSON request changes nothing', async (t) => {
  const s = await sidecarWithHome(t, '{"liveQuota":false}');
  const before = s.raw();
  const refusals = [
    ['text/plain body (a cross-site form)', '{"liveQuota":true}', { 'content-type': 'text/plain' }, 415, 'unsupported-type'],
    ['form encoding', 'liveQuota=true', { 'content-type': 'application/x-www-form-urlencoded' }, 415, 'unsupported-type'],
    ['no content type', '{"liveQuota":true}', { 'content-type': '' }, 415, 'unsupported-type'],
    ['foreign origin', '{"liveQuota":true}', { origin: 'http://evil.example' }, 403, 'forbidden-origin'],
    ['null origin', '{"liveQuota":true}', { origin: 'null' }, 403, 'forbidden-origin'],
    ['no origin', '{"liveQuota":true}', { origin: undefined }, 403, 'forbidden-origin'],
    ['another loopback port', '{"liveQuota":true}', { origin: 'http://127.0.0.1:1' }, 403, 'forbidden-origin'],
    ['cross-site fetch', '{"liveQuota":true}', { 'sec-fetch-site': 'cross-site', origin: 'http://evil.example' }, 403, null],
    ['text instead of a boolean', '{"liveQuota":"true"}', {}, 400, 'bad-request'],
    ['a number', '{"liveQuota":1}', {}, 400, 'bad-request'],
    ['an unknown key', '{"liveQuota":true,"x":1}', {}, 400, 'bad-request'],
    ['an empty object', '{}', {}, 400, 'bad-request'],
    ['an array', '[true]', {}, 400, 'bad-request'],
    ['malformed JSON', '{"liveQuota":tr', {}, 400, 'bad-json'],
  ];
  for (const [name, body, headers, status, code] of refusals) {
    const h = { ...headers };
    for (const k of Object.keys(h)) if (h[k] === undefined) delete h[k];
    const r = await request(s.port, {
      method: 'POST', path: '/api/usage/settings', body,
      headers: { 'content-type': 'application/json', ...(name === 'no origin' ? {} : { origin: s.own }), ...h },
    });
    assert.equal(r.status, status, name);
    assert.equal(r.json.ok, false, name);
    assert.equal(typeof r.json.error, 'string', name);
    if (code) assert.equal(r.json.code, code, name);
    assert.equal(s.raw(), before, name);
  }
});

test('the first change creates the file', async (t) => {
  const s = await sidecarWithHome(t);
  assert.equal(s.raw(), null);
  const r = await s.post({ liveQuota: true });
  assert.equal(r.json.ok, true);
  assert.equal(s.raw(), '{\n  "liveQuota": true\n}\n');
});
