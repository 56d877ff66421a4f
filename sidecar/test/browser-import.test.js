'use strict';
// The web pane's import route on a real sidecar: outside pages reach it only
// with the import token, only pictures and videos that cannot run script
// are taken (as data URLs, or as http(s) addresses the sidecar fetches
// itself, public hosts only), and what is stored is served back as inline
// media.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const { fakeLookup } = require('./helpers/lookup');
const http = require('node:http');
const path = require('node:path');
const { request, startTempSidecar, SECRET } = require('./helpers/http');

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64');
const TOKEN = crypto.createHmac('sha256', SECRET).update('quenk-browser-import').digest('hex');
const ORIGIN = 'https://images.example';

// The stand-in outside site runs on 127.0.0.2, the one local address this
// sidecar is told to treat as public, under the name images.test; the
// names below resolve as a rebinding or local name would.
const SITE_ADDRESS = '127.0.0.2';
const NAMES = {
  'images.test': [SITE_ADDRESS],
  'rebind.test': ['93.184.216.34', '127.0.0.1'],
  'intranet.test': ['10.1.2.3'],
  'mapped.test': ['::ffff:192.168.1.1'],
};
const testLookup = fakeLookup(NAMES);

async function serve(t, host, handler) {
  const server = http.createServer(handler);
  await new Promise((r) => server.listen(0, host, r));
  t.after(() => new Promise((r) => server.close(r)));
  return server.address().port;
}

// A stand-in outside site serving media for the sidecar to fetch, and a
// local service on the loopback that must never be reached through it.
async function outsideSite(t) {
  const local = { hits: 0 };
  local.port = await serve(t, '127.0.0.1', (req, res) => {
    local.hits += 1;
    res.writeHead(200, { 'content-type': 'image/png' }); res.end(PNG);
  });
  const port = await serve(t, SITE_ADDRESS, (req, res) => {
    if (req.url === '/cat.png') { res.writeHead(200, { 'content-type': 'image/png' }); res.end(PNG); return; }
    if (req.url === '/page.html') { res.writeHead(200, { 'content-type': 'text/html' }); res.end('<p>hi</p>'); return; }
    if (req.url === '/moved.png') { res.writeHead(302, { location: '/cat.png' }); res.end(); return; }
    if (req.url === '/to-local.png') { res.writeHead(302, { location: `http://127.0.0.1:${local.port}/secret.png` }); res.end(); return; }
    if (req.url === '/to-localhost.png') { res.writeHead(307, { location: `http://localhost:${local.port}/secret.png` }); res.end(); return; }
    if (req.url === '/to-file.png') { res.writeHead(302, { location: 'file:///etc/passwd' }); res.end(); return; }
    if (req.url.startsWith('/loop')) { res.writeHead(302, { location: `/loop${req.url.length}` }); res.end(); return; }
    res.writeHead(404); res.end();
  });
  return { site: `http://images.test:${port}`, local };
}

function post(port, body, headers = { 'x-quenk-import-token': TOKEN, origin: ORIGIN }) {
  return request(port, { method: 'POST', path: '/api/browser/import', json: body, headers, auth: false });
}

test('the web pane import route', async (t) => {
  const { port, dataDir } = await startTempSidecar(t, null, { mediaFetch: { lookup: testLookup, allowAddresses: [SITE_ADDRESS] } });
  const { site, local } = await outsideSite(t);
  const pngUrl = `data:image/png;base64,${PNG.toString('base64')}`;

  await t.test('answers the preflight of any web page', async () => {
    const r = await request(port, { method: 'OPTIONS', path: '/api/browser/import', auth: false,
      headers: { origin: ORIGIN, 'access-control-request-method': 'POST', 'access-control-request-headers': 'content-type,x-quenk-import-token' } });
    assert.equal(r.status, 204);
    assert.equal(r.headers['access-control-allow-origin'], ORIGIN);
    assert.match(r.headers['access-control-allow-headers'], /X-Quenk-Import-Token/);
    assert.equal(r.headers['access-control-allow-methods'], 'POST');
  });

  await t.test('refuses callers without the import token, and the token opens nothing else', async () => {
    for (const headers of [{ origin: ORIGIN }, { origin: ORIGIN, 'x-quenk-import-token': 'f'.repeat(64) }]) {
      const r = await post(port, { dataUrl: pngUrl, name: 'cat', kind: 'image', source: 'images.example' }, headers);
      assert.equal(r.status, 401);
    }
    const other = await request(port, { path: '/api/images', auth: false, headers: { 'x-quenk-import-token': TOKEN } });
    assert.equal(other.status, 401);
  });

  await t.test('stores a picture sent as a data URL and serves it back as inline media', async () => {
    const r = await post(port, { dataUrl: pngUrl, name: '../../etc/cat', kind: 'image', source: 'images.example' });
    assert.equal(r.status, 200, r.text);
    assert.equal(r.headers['access-control-allow-origin'], ORIGIN);
    assert.equal(r.json.ok, true);
    const { slot, name, url, size } = r.json.asset;
    assert.match(slot, /^[0-9a-f]{20}$/);
    assert.equal(name, 'etc-cat');
    assert.equal(size, PNG.length);
    assert.deepEqual(fs.readFileSync(path.join(dataDir, 'media', `${slot}.png`)), PNG);
    const back = await request(port, { path: url });
    assert.equal(back.status, 200);
    assert.deepEqual(back.buf, PNG);
  });

  await t.test('fetches an http(s) address the page would not hand over, following redirects', async () => {
    for (const file of ['/cat.png', '/moved.png']) {
      const r = await post(port, { dataUrl: site + file, name: 'cat', kind: 'image', source: 'images.example' });
      assert.equal(r.status, 200, r.text);
      assert.deepEqual(fs.readFileSync(path.join(dataDir, 'media', `${r.json.asset.slot}.png`)), PNG);
    }
  });

  await t.test('refuses local and private hosts, by address, by name and by redirect', async () => {
    const lp = local.port;
    const cases = [
      [`http://127.0.0.1:${lp}/secret.png`, 403],
      [`http://localhost:${lp}/secret.png`, 403],
      [`http://[::1]:${lp}/secret.png`, 403],
      [`http://[::ffff:127.0.0.1]:${lp}/secret.png`, 403],
      [`http://2130706433:${lp}/secret.png`, 403],
      [`http://0.0.0.0:${lp}/secret.png`, 403],
      ['http://10.0.0.1/x.png', 403],
      ['http://172.16.0.1/x.png', 403],
      ['http://192.168.1.1/x.png', 403],
      ['http://100.64.0.1/x.png', 403],
      ['http://169.254.169.254/latest/meta-data', 403],
      ['http://224.0.0.1/x.png', 403],
      ['http://[fd00::1]/x.png', 403],
      ['http://[fe80::1]/x.png', 403],
      ['http://[ff02::1]/x.png', 403],
      ['http://[::]/x.png', 403],
      ['http://[64:ff9b::a00:1]/x.png', 403],
      [`http://rebind.test:${lp}/secret.png`, 403],
      ['http://intranet.test/x.png', 403],
      ['http://mapped.test/x.png', 403],
      [`${site}/to-local.png`, 403],
      [`${site}/to-localhost.png`, 403],
      [`${site}/to-file.png`, 400],
      [`${site}/loop`, 502],
    ];
    for (const [address, status] of cases) {
      const r = await post(port, { dataUrl: address, name: 'x', kind: 'image', source: 's' });
      assert.equal(r.status, status, `${address}: ${r.text}`);
      assert.equal(r.json.ok, false);
    }
    assert.equal(local.hits, 0, 'the local service was never reached');
  });

  await t.test('refuses what is not a picture or video it may store', async () => {
    const cases = [
      [{ dataUrl: pngUrl, kind: 'audio' }, 400, /kind must be/],
      [{ dataUrl: 'data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=', kind: 'image' }, 415, /unsupported media type image\/svg\+xml/],
      [{ dataUrl: pngUrl, kind: 'video' }, 400, /image\/png is not a video/],
      [{ dataUrl: 'data:image/png;base64,iVBOR w0K', kind: 'image' }, 400, /invalid base64/],
      [{ dataUrl: 'data:image/png,rawtext', kind: 'image' }, 400, /not a base64 data URL/],
      [{ dataUrl: 'file:///etc/passwd', kind: 'image' }, 400, /data URL or an http\(s\) address/],
      [{ dataUrl: `${site}/page.html`, kind: 'image' }, 415, /unsupported media type text\/html/],
      [{ dataUrl: `${site}/missing.png`, kind: 'image' }, 502, /answered 404/],
    ];
    const before = fs.existsSync(path.join(dataDir, 'media')) ? fs.readdirSync(path.join(dataDir, 'media')).length : 0;
    for (const [body, status, text] of cases) {
      const r = await post(port, { name: 'x', source: 's', ...body });
      assert.equal(r.status, status, `${JSON.stringify(body).slice(0, 80)}: ${r.text}`);
      assert.equal(r.json.ok, false);
      assert.match(r.json.error, text);
      assert.equal(r.headers['access-control-allow-origin'], ORIGIN, 'the pane can read why');
    }
    assert.equal(fs.readdirSync(path.join(dataDir, 'media')).length, before, 'nothing stored');
  });
});
