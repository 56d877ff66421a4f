import test from 'node:test';
import assert from 'node:assert';
import { createSidecarClient } from '../src/transport/sidecar-client.js';
import { fakeTimers, loc } from './helpers/transport-fakes.mjs';

test('sidecar client: urls, readiness and fetches', async () => {
  const timers = fakeTimers();
  const fetched = [];
  const fetchImpl = async (url) => { fetched.push(url); if (url.includes('fail')) throw new Error('down'); return { ok: true, url }; };
  let answer = 0;
  const desk = createSidecarClient({ desktop: true, invoke: async () => answer, location: loc('http://127.0.0.1:3030/'), fetchImpl, timers });

  // Before the port is known.
  assert.equal(desk.isSidecarReady(), false);
  assert.equal(await desk.apiFetch('/api/lite'), null);
  assert.deepEqual(fetched, []);
  assert.equal(desk.apiResourceUrl('api/x'), 'api/x');
  const waiting = desk.waitForSidecarPort(100);
  await timers.advance(100);
  assert.equal(await waiting, false);

  const order = [];
  desk.whenSidecarReady((p) => order.push(['a', p]));
  desk.whenSidecarReady(() => { throw new Error('a failing waiter'); });
  desk.whenSidecarReady((p) => order.push(['b', p]));
  const wait2 = desk.waitForSidecarPort(5000);
  assert.equal(await desk.refreshSidecarPort(), 0);
  answer = 3031;
  assert.equal(await desk.refreshSidecarPort(), 3031);
  assert.deepEqual(order, [['a', 3031], ['b', 3031]]);
  assert.equal(await wait2, true);
  assert.equal(await desk.waitForSidecarPort(1), true);

  const urls = [
    ['', ''],
    ['data:image/png;base64,AAA', 'data:image/png;base64,AAA'],
    ['https://example.test/x', 'https://example.test/x'],
    ['api/x', 'http://127.0.0.1:3031/api/x'],
    ['/api/x?y=1', 'http://127.0.0.1:3031/api/x?y=1'],
  ];
  for (const [p, want] of urls) assert.equal(desk.apiResourceUrl(p), want, p);
  assert.equal(desk.sidecarBaseUrl(), 'http://127.0.0.1:3031');
  assert.deepEqual(await desk.apiFetch('/api/lite'), { ok: true, url: 'http://127.0.0.1:3031/api/lite' });
  assert.equal(await desk.sidecarFetch('/api/fail'), null);

  // Outside desktop mode: relative requests, failures reject.
  const plain = createSidecarClient({ desktop: false, location: loc('http://127.0.0.1:3030/'), fetchImpl, timers });
  assert.equal(plain.isSidecarReady(), true);
  assert.equal(await plain.refreshSidecarPort(), 0);
  assert.equal(plain.apiResourceUrl('api/x'), 'api/x');
  assert.equal(plain.sidecarBaseUrl(), '');
  assert.deepEqual(await plain.apiFetch('/api/lite'), { ok: true, url: '/api/lite' });
  await assert.rejects(plain.apiFetch('/api/fail'));
});

test('sidecar client: a refused port call on a loopback page uses the page origin', async () => {
  const refused = async () => { throw { code: 'not-allowed', message: 'command quenk_sidecar_port not allowed' }; };
  const solo = createSidecarClient({ desktop: true, invoke: refused, location: loc('http://localhost:3033/?solo=a'), fetchImpl: async (u) => u });
  assert.equal(await solo.refreshSidecarPort(), 3033);
  assert.equal(await solo.apiFetch('/api/x'), 'http://localhost:3033/api/x');
  const asset = createSidecarClient({ desktop: true, invoke: refused, location: loc('quenkapp://localhost/'), fetchImpl: async (u) => u });
  assert.equal(await asset.refreshSidecarPort(), 0);
  assert.equal(await asset.apiFetch('/api/x'), null);
});

test('sidecar client: port discovery loop waits 500 ms until the port is known, then 10 s', async () => {
  const timers = fakeTimers();
  let calls = 0;
  let answer = 0;
  const c = createSidecarClient({ desktop: true, invoke: async () => { calls += 1; return answer; }, location: loc('http://127.0.0.1:1/'), timers });
  c.startPortDiscovery();
  await Promise.resolve(); await Promise.resolve();
  assert.deepEqual(timers.pending(), [500]);
  answer = 3030;
  await timers.advance(500);
  await Promise.resolve(); await Promise.resolve();
  assert.equal(c.port, 3030);
  assert.deepEqual(timers.pending(), [10000]);
  assert.equal(calls, 2);
});
