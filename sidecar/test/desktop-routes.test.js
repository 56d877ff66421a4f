'use strict';
// The remote desktop routes in front of a stand-in box service: status,
// boxes, state, live sessions, power-on, embedded page addresses, pictures
// only from the service's own origin, box ids checked, and the down answers
// when the service is away.

const test = require('node:test');
const assert = require('node:assert');
const { request, startTempSidecar } = require('./helpers/http');
const { prepareEnv } = require('./sessions-helpers');
const { startBoxService } = require('../../tests/fakes/box-service.cjs');
const { frameOrigin } = require('../lib/desktop/endpoints');

prepareEnv();

test('desktop routes: a table of calls against the stand-in service', async (t) => {
  const svc = await startBoxService();
  t.after(() => svc.stop());
  const { port } = await startTempSidecar(t, null, { desktopEndpoints: { base: svc.base, appCommand: 'no-such-quenkbox-program' } });
  const get = (p) => request(port, { path: p });
  const post = (p) => request(port, { method: 'POST', path: p, json: {} });

  // [request, status, check of the reply]
  const cases = [
    [() => get('/api/desktop/status'), 200, (j) => assert.deepEqual(j, { portalUp: true, connected: true })],
    [() => get('/api/desktop/boxes'), 200, (j) => assert.deepEqual(j.boxes.map((b) => b.id), ['win-1', 'ubu-1', 'mac-1', 'off-1'])],
    [() => get('/api/desktop/boxes/win-1/state'), 200, (j) => assert.equal(j.phase, 'ready')],
    [() => get('/api/desktop/boxes/win-1/live'), 200, (j) => assert.equal(j.sessions[0].agent, 'Claude')],
    [() => get('/api/desktop/boxes/nope/state'), 200, (j) => assert.deepEqual(j, { ok: false, error: 'no such box' })],
    [() => get('/api/desktop/boxes/..%2Fapi%2Fhealth/state'), 400, (j) => assert.equal(j.error, 'bad box id')],
    [() => post('/api/desktop/boxes/off-1/start'), 200, (j) => assert.deepEqual(j, { ok: true })],
    [() => get('/api/desktop/boxes/off-1/state'), 200, (j) => assert.equal(j.phase, 'starting')],
    [() => get('/api/desktop/embed?page=home'), 200, (j) => assert.deepEqual(j, { ok: true, base: svc.base, url: `${svc.base}/embed/home` })],
    [() => get('/api/desktop/embed?box=win-1'), 200, (j) => assert.equal(j.url, `${svc.base}/embed/box/win-1`)],
    [() => get('/api/desktop/embed?box=a%20b'), 400, null],
    [() => get('/api/desktop/embed?page=admin'), 400, null],
    [() => get(`/api/desktop/picture?url=${encodeURIComponent(`${svc.base}/screens/win-1.png?w=640&_=1`)}`), 200, null],
    [() => get(`/api/desktop/picture?url=${encodeURIComponent('/api/console.png?os=mac')}`), 200, null],
    [() => get(`/api/desktop/picture?url=${encodeURIComponent(`http://127.0.0.1:${svc.port}/screens/win-1.png`)}`), 502, (j) => assert.match(j.error, /not on the service/)],
    [() => get(`/api/desktop/picture?url=${encodeURIComponent('http://example.com/x.png')}`), 502, (j) => assert.match(j.error, /not on the service/)],
    [() => get(`/api/desktop/picture?url=${encodeURIComponent(`${svc.base}/page.html`)}`), 502, (j) => assert.equal(j.error, 'not a picture')],
    [() => post('/api/desktop/start-app'), 200, (j) => assert.deepEqual(j, { ok: false, error: 'QuenkBox is not installed' })],
    [() => request(port, { method: 'POST', path: '/api/desktop/boxes/win-1/start', headers: { 'content-type': 'text/plain' }, body: '{}' }), 415, null],
  ];
  for (const [send, status, check] of cases) {
    const r = await send();
    assert.equal(r.status, status, r.text);
    if (check) check(r.json);
  }
  const pic = await get(`/api/desktop/picture?url=${encodeURIComponent(`${svc.base}/screens/win-1.png`)}`);
  assert.deepEqual([pic.headers['content-type'], pic.headers['x-content-type-options'], pic.buf.subarray(1, 4).toString()], ['image/png', 'nosniff', 'PNG']);
  assert.ok(!svc.requests.some((r) => r.includes('..')), 'no path out of the box routes reached the service');

  // Signed out, then away.
  svc.state.signedIn = false;
  assert.deepEqual((await get('/api/desktop/status')).json, { portalUp: true, connected: false });
  svc.state.up = false;
  assert.deepEqual((await get('/api/desktop/status')).json, { portalUp: false, connected: false });
  const boxes = await get('/api/desktop/boxes');
  assert.equal(boxes.json.ok, false);
  assert.match(boxes.json.error, /^QuenkBox is not running/);
});

test('the page may frame the service, never on the sidecar cookie host', async (t) => {
  assert.equal(frameOrigin({ base: 'http://localhost:4780' }), 'http://localhost:4780');
  assert.equal(frameOrigin({ base: 'https://box.example.com/app' }), 'https://box.example.com');
  assert.equal(frameOrigin({ base: 'http://127.0.0.1:4780' }), null);
  assert.equal(frameOrigin({ base: 'javascript:alert(1)' }), null);
  const { port } = await startTempSidecar(t, ({ publicDir }) => {
    require('node:fs').writeFileSync(require('node:path').join(publicDir, 'index.html'), '<!doctype html><title>x</title>');
  }, { desktopEndpoints: { base: 'http://localhost:4999' } });
  const page = await request(port, { path: '/' });
  assert.match(page.headers['content-security-policy'], /frame-src 'self' blob: quenkfile: http:\/\/localhost:4999;/);
  assert.doesNotMatch(page.headers['content-security-policy'], /img-src[^;]*localhost/);
});

test('an agent on a box: the prompt reaches the agent as one argument, whatever the box is called', async (t) => {
  const { execFileSync } = require('node:child_process');
  const { agentTab } = require('../lib/desktop/agent');
  const names = ["Bob's box", 'line\nrm -rf ~', '$(touch /tmp/x) `id` "q"', 'ünï ✓'];
  for (const name of names) {
    const tab = agentTab('codex', { id: 'b-1', name, os: 'mac' });
    assert.ok(!/[\r\n]/.test(tab.cmd), 'no line break is typed');
    // The shell hands the agent exactly one argument: the prompt.
    const argv = JSON.parse(execFileSync('/bin/sh', ['-c', `node -e 'console.log(JSON.stringify(process.argv.slice(1)))' ${tab.cmd.slice('codex '.length)}`]).toString());
    assert.equal(argv.length, 1, name);
    assert.ok(argv[0].startsWith(`You are working on my QuenkBox box "${name.replace(/\n/g, ' ')}" (resource b-1, macOS).`), argv[0]);
    assert.equal(tab.agentTitle, `codex · ${name.replace(/\n/g, ' ')}`);
  }
  assert.equal(agentTab('bash', { id: 'b', name: 'x' }), null);

  const svc = await startBoxService();
  t.after(() => svc.stop());
  const { port } = await startTempSidecar(t, null, { desktopEndpoints: { base: svc.base } });
  const agent = (id, vendor) => request(port, { method: 'POST', path: `/api/desktop/boxes/${id}/agent`, json: { vendor } });
  const made = await agent('ubu-1', 'claude');
  assert.equal(made.status, 200, made.text);
  assert.deepEqual([made.json.ok, typeof made.json.sessionId, made.json.agentTitle], [true, 'string', 'claude · <b>Build</b> box']);
  for (const [id, vendor, status] of [['ubu-1', 'bash', 400], ['nope', 'claude', 404], ['a%20b', 'claude', 400]]) {
    assert.equal((await agent(id, vendor)).status, status, `${id} ${vendor}`);
  }
});
