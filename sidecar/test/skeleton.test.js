'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const WebSocket = require('ws');
const { createSidecar } = require('../lib/app');
const { request, SECRET } = require('./helpers/http');

test('sidecar contract: hello, page tree, guard', async (t) => {
  const pub = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-pub-'));
  fs.writeFileSync(path.join(pub, 'index.html'), '<!doctype html><title>Quenkdesk</title>');
  const sc = createSidecar({ port: 0, publicDir: pub, secret: SECRET });
  const { port } = await sc.listen();
  t.after(() => sc.close());

  await t.test('hello is compact JSON with ok, pid and version', async () => {
    const r = await request(port, { path: '/api/sidecar/hello' });
    assert.equal(r.status, 200);
    assert.match(r.text, /"ok":true/);
    assert.match(r.text, /"pid":\d+/);
    assert.equal(JSON.parse(r.text).version, '1.2.2');
  });
  await t.test('GET / serves index.html', async () => {
    const r = await request(port, { path: '/' });
    assert.equal(r.status, 200);
    assert.match(r.headers['content-type'], /text\/html/);
    assert.match(r.text, /Quenkdesk/);
  });
  await t.test('path traversal stays inside the tree', async () => {
    const r = await request(port, { path: '/../../etc/passwd' });
    assert.equal(r.status, 404);
  });
  const refusals = [
    ['foreign Host', { path: '/api/sidecar/hello', headers: { host: `evil.example:${port}` } }, 'forbidden-host'],
    ['Host with another port', { path: '/api/sidecar/hello', headers: { host: `127.0.0.1:1` } }, 'forbidden-host'],
    ['foreign Origin on POST', { method: 'POST', path: '/api/sidecar/hello', headers: { origin: 'http://evil.example' }, body: '{}' }, 'forbidden-origin'],
    ['cross-site fetch to the API', { path: '/api/sidecar/hello', headers: { 'sec-fetch-site': 'cross-site' } }, 'forbidden-site'],
  ];
  for (const [name, req, code] of refusals) {
    await t.test(`refuses ${name}`, async () => {
      const r = await request(port, req);
      assert.equal(r.status, 403);
      assert.deepEqual(Object.keys(JSON.parse(r.text)), ['ok', 'code', 'error']);
      assert.equal(JSON.parse(r.text).code, code);
    });
  }
  await t.test('failed requests answer { ok: false, code, error }', async () => {
    const cases = [
      [{ path: '/api/no-such-route' }, 404, 'not-found'],
      [{ method: 'DELETE', path: '/api/sidecar/hello' }, 405, 'method-not-allowed'],
      [{ method: 'POST', path: '/api/tabs/restore', headers: { 'content-type': 'application/json' }, body: '{oops' }, 400, 'bad-json'],
      // Well-formed JSON that is no object is refused on every route that
      // reads a body (JSON, but not a request: bad-request).
      ...['/api/tabs/restore', '/api/open-path', '/api/open', '/api/paths/resolve', '/api/usage/settings', '/api/skin/upload', '/api/open-in-editor']
        .flatMap((p) => ['null', '[]', '[{"path":"/"}]', '"text"', '5', 'true'].map((body) =>
          [{ method: 'POST', path: p, headers: { 'content-type': 'application/json' }, body }, 400, 'bad-request'])),
    ];
    for (const [req, status, code] of cases) {
      const r = await request(port, req);
      assert.equal(r.status, status, `${req.path} ${req.body || ''}`);
      const body = JSON.parse(r.text);
      assert.equal(body.ok, false, req.path);
      assert.equal(body.code, code, req.path);
      assert.equal(typeof body.error, 'string', req.path);
    }
  });
  await t.test('localhost Host is accepted', async () => {
    const r = await request(port, { path: '/api/sidecar/hello', headers: { host: `localhost:${port}` } });
    assert.equal(r.status, 200);
  });
  await t.test('WebSocket upgrade from a foreign origin is refused', async () => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/`, { origin: 'http://evil.example' });
    const err = await new Promise((resolve) => { ws.on('unexpected-response', (_q, res) => resolve(res.statusCode)); ws.on('error', () => resolve('error')); ws.on('open', () => resolve('open')); });
    assert.equal(err, 403);
  });
  await t.test('WebSocket from the own origin connects; bad frames get an error', async () => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/`, { origin: `http://127.0.0.1:${port}`, headers: { authorization: `Bearer ${SECRET}` } });
    await new Promise((resolve, reject) => { ws.on('open', resolve); ws.on('error', reject); });
    const next = () => new Promise((resolve) => ws.once('message', (d) => resolve(JSON.parse(d.toString()))));
    ws.send('not json');
    assert.deepEqual(await next(), { type: 'error', code: 'bad-json', message: 'invalid JSON message' });
    ws.send(JSON.stringify({ type: 'no-such-type' }));
    assert.deepEqual(await next(), { type: 'error', code: 'unknown-type', message: 'unknown message type: no-such-type' });
    ws.send(Buffer.from('x'), { binary: true });
    assert.equal((await next()).code, 'bad-frame');
    ws.close();
  });
});
