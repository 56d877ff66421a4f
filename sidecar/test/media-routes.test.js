'use strict';
// Media panel routes against a real sidecar: the media proxy (address
// rules, redirects, types and safety headers, ranges, size cap), file
// details, picture deletion confined to the pictures folder, and reading
// spreadsheets.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { fakeLookup } = require('./helpers/lookup');
const http = require('node:http');
const ExcelJS = require('exceljs');
const { request, startTempSidecar } = require('./helpers/http');
const { proxyMedia } = require('../lib/media/proxy');

// The stand-in outside site runs on 127.0.0.2, the one local address the
// sidecar is told to treat as public, under the name media.test; the other
// names resolve as a rebinding or intranet name would.
const SITE = '127.0.0.2';
const NAMES = {
  'media.test': [SITE],
  'rebind.test': ['93.184.216.34', '127.0.0.1'],
  'intranet.test': ['10.1.2.3'],
  'metadata.test': ['169.254.169.254'],
};
const testLookup = fakeLookup(NAMES);

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64');
const CLIP = Buffer.from(Array.from({ length: 100 }, (_, i) => i));

async function serve(t, host, handler) {
  const server = http.createServer(handler);
  await new Promise((r) => server.listen(0, host, r));
  t.after(() => new Promise((r) => server.close(r)));
  return server.address().port;
}

// The stand-in site: every answer claims HTML, so the tests see the proxy
// take its type from the address instead.
function site(req, res) {
  const u = new URL(req.url, 'http://x');
  const go = u.searchParams.get('to');
  if (u.pathname === '/redirect' && go) { res.writeHead(302, { location: go }); res.end(); return; }
  if (u.pathname === '/clip.mp4') {
    const m = /^bytes=(\d+)-(\d+)$/.exec(req.headers.range || '');
    if (m) {
      const part = CLIP.subarray(Number(m[1]), Number(m[2]) + 1);
      res.writeHead(206, { 'content-type': 'text/html', 'content-range': `bytes ${m[1]}-${m[2]}/${CLIP.length}`, 'accept-ranges': 'bytes', 'content-length': part.length });
      res.end(part);
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html', 'content-length': CLIP.length, 'accept-ranges': 'bytes' });
    res.end(CLIP);
    return;
  }
  if (u.pathname === '/missing.png') { res.writeHead(404); res.end(); return; }
  res.writeHead(200, { 'content-type': 'text/html' });
  res.end(u.pathname.endsWith('.svg') ? '<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>' : PNG);
}

const proxy = (port, url, headers) => request(port, { path: `/api/proxy?url=${encodeURIComponent(url)}`, headers });

test('media proxy', async (t) => {
  const sitePort = await serve(t, SITE, site);
  const { port } = await startTempSidecar(t, null, { mediaFetch: { lookup: testLookup, allowAddresses: [SITE] } });
  const here = `http://media.test:${sitePort}`;

  await t.test('refuses local, private and reserved addresses, directly or by redirect', async () => {
    const refused = [
      'http://127.0.0.1:22/',
      'http://169.254.169.254/latest/meta-data/',
      'http://10.0.0.1/a.png',
      'http://192.168.1.1/a.png',
      'http://172.16.0.1/a.png',
      'http://[::1]/a.png',
      'http://[::ffff:127.0.0.1]/a.png',
      'http://0.0.0.0/a.png',
      `http://127.0.0.1:${port}/api/images`,
      'http://rebind.test/a.png',
      'http://intranet.test/a.png',
      `${here}/redirect?to=${encodeURIComponent('http://169.254.169.254/')}`,
      `${here}/redirect?to=${encodeURIComponent('http://10.0.0.1/a.png')}`,
      `${here}/redirect?to=${encodeURIComponent('http://metadata.test/a.png')}`,
      `${here}/redirect?to=${encodeURIComponent(`http://127.0.0.1:${sitePort}/a.png`)}`,
    ];
    for (const url of refused) {
      const r = await proxy(port, url);
      assert.equal(r.status, 403, url);
      assert.equal(r.json && r.json.code, 'refused-address', url);
    }
  });

  await t.test('takes only http(s) addresses', async () => {
    for (const url of ['file:///etc/passwd', 'ftp://media.test/a.png', 'javascript:alert(1)', '/api/images', `http://user:pw@media.test:${sitePort}/a.png`]) {
      const r = await proxy(port, url);
      assert.equal(r.status, 400, url);
    }
    assert.equal((await request(port, { path: '/api/proxy' })).status, 400);
  });

  await t.test('serves public media with a type from the address and safe headers', async () => {
    const cases = [
      [`${here}/pics/a.png`, 'image/png', true],
      [`${here}/redirect?to=${encodeURIComponent('/pics/b.gif')}`, 'image/gif', true],
      [`${here}/draw.svg`, 'image/svg+xml', true],
      [`${here}/page.html`, 'application/octet-stream', true],
      [`${here}/doc.pdf`, 'application/pdf', false],
    ];
    for (const [url, type, sandboxed] of cases) {
      const r = await proxy(port, url);
      assert.equal(r.status, 200, url);
      assert.equal(r.headers['content-type'], type, url);
      assert.equal(r.headers['x-content-type-options'], 'nosniff', url);
      assert.equal(/sandbox/.test(r.headers['content-security-policy'] || ''), sandboxed, url);
      assert.equal(r.headers['access-control-allow-origin'], undefined, url);
      if (type === 'application/octet-stream') assert.equal(r.headers['content-disposition'], 'attachment');
    }
    const png = await proxy(port, `${here}/pics/a.png`);
    assert.deepEqual(png.buf, PNG);
  });

  await t.test('passes byte ranges on so players can seek', async () => {
    const r = await proxy(port, `${here}/clip.mp4`, { range: 'bytes=10-19' });
    assert.equal(r.status, 206);
    assert.equal(r.headers['content-range'], 'bytes 10-19/100');
    assert.equal(r.headers['content-type'], 'video/mp4');
    assert.deepEqual([...r.buf], Array.from({ length: 10 }, (_, i) => i + 10));
  });

  await t.test('an error answer of the site is not passed on as media', async () => {
    assert.equal((await proxy(port, `${here}/missing.png`)).status, 502);
  });

  await t.test('refuses cross-site fetches', async () => {
    const r = await proxy(port, `${here}/pics/a.png`, { 'sec-fetch-site': 'cross-site', origin: 'https://evil.example' });
    assert.ok(r.status === 403, String(r.status));
  });
});

test('media proxy caps the size it passes on', async (t) => {
  const sitePort = await serve(t, SITE, (req, res) => {
    if (req.url === '/told.mp4') { res.writeHead(200, { 'content-length': 5000 }); res.end(Buffer.alloc(5000)); return; }
    res.writeHead(200); // no length: streamed until the cap cuts it
    res.end(Buffer.alloc(5000));
  });
  const front = await serve(t, '127.0.0.1', (req, res) => {
    const url = `http://media.test:${sitePort}${req.url}`;
    proxyMedia(req, res, url, { fetchOptions: { lookup: testLookup, allowAddresses: [SITE] }, maxBytes: 1000 })
      .catch((err) => { res.writeHead(err.status || 500); res.end(err.code || ''); });
  });
  const told = await request(front, { path: '/told.mp4', auth: false });
  assert.equal(told.status, 413);
  assert.equal(told.text, 'too-large');
  const streamed = await request(front, { path: '/streamed.mp4', auth: false }).catch((e) => ({ error: e }));
  assert.ok(streamed.error || streamed.buf.length <= 1000 + 65536, 'cut near the cap');
  assert.ok(streamed.error || streamed.buf.length < 5000, 'never the whole body');
});

test('file details, picture deletion and spreadsheets', async (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-media-home-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  const { port, dataDir } = await startTempSidecar(t, null, { homeDir: home });
  const imgDir = path.join(dataDir, 'images');
  fs.mkdirSync(imgDir, { recursive: true });

  await t.test('file-info answers size and modification time', async () => {
    const f = path.join(home, 'shot.png');
    fs.writeFileSync(f, PNG);
    const when = new Date('2026-01-02T03:04:05.000Z');
    fs.utimesSync(f, when, when);
    const r = await request(port, { path: `/api/file-info?path=${encodeURIComponent(f)}` });
    assert.deepEqual(r.json, { ok: true, kind: 'file', size: PNG.length, mtimeMs: when.getTime() });
  });

  await t.test('deleting pictures stays inside the pictures folder', async () => {
    const outside = path.join(home, 'keep.png');
    fs.writeFileSync(outside, PNG);
    fs.writeFileSync(path.join(imgDir, 'a.png'), PNG);
    fs.writeFileSync(path.join(imgDir, 'b.png'), PNG);
    fs.writeFileSync(path.join(imgDir, 'notes.txt'), 'x');
    fs.symlinkSync(outside, path.join(imgDir, 'link.png'));
    const cases = [
      ['/api/images/..%2Fkeep.png', 400],
      ['/api/images/%2E%2E', 404], // not a picture name: no route takes it
      ['/api/images/notes.txt', 400],
      ['/api/images/link.png', 404],
      ['/api/images/none.png', 404],
      ['/api/images/a.png', 200],
    ];
    for (const [p, status] of cases) assert.equal((await request(port, { method: 'DELETE', path: p })).status, status, p);
    assert.equal(fs.existsSync(path.join(imgDir, 'a.png')), false);
    const all = await request(port, { method: 'DELETE', path: '/api/images' });
    assert.deepEqual(all.json, { ok: true, removed: 1 });
    assert.deepEqual(fs.readdirSync(imgDir).sort(), ['link.png', 'notes.txt']);
    assert.ok(fs.existsSync(outside), 'the file a link points to stays');
  });

  await t.test('spreadsheets are read as text cells', async () => {
    const wb = new ExcelJS.Workbook();
    const ws = wb.addWorksheet('Costs');
    ws.addRow(['Item', 'Price', 'Note']);
    ws.addRow(['Tea', 3.5, '<b>hot</b>']);
    ws.addRow(['Cake', 4]);
    wb.addWorksheet('Empty');
    const xlsx = path.join(home, 'costs.xlsx');
    await wb.xlsx.writeFile(xlsx);
    const csv = path.join(home, 'list.csv');
    fs.writeFileSync(csv, 'a,b\n"x, y","say ""hi"""\n');
    const r = await request(port, { path: `/api/sheet?path=${encodeURIComponent(xlsx)}` });
    assert.equal(r.status, 200);
    assert.equal(r.json.name, 'costs.xlsx');
    assert.deepEqual(r.json.sheets[0], {
      name: 'Costs', columns: 3, truncated: false, rows: [['Item', 'Price', 'Note'], ['Tea', '3.5', '<b>hot</b>'], ['Cake', '4', '']],
    });
    assert.equal(r.json.sheets[1].name, 'Empty');
    const c = await request(port, { path: `/api/sheet?path=${encodeURIComponent(csv)}` });
    assert.deepEqual(c.json.sheets[0].rows, [['a', 'b'], ['x, y', 'say "hi"']]);
    const bad = path.join(home, 'broken.xlsx');
    fs.writeFileSync(bad, 'not a zip');
    const cases = [
      [`/api/sheet?path=${encodeURIComponent(path.join(home, 'shot.png'))}`, 415],
      [`/api/sheet?path=${encodeURIComponent(path.join(home, 'nope.xlsx'))}`, 404],
      [`/api/sheet?path=${encodeURIComponent(bad)}`, 422],
      ['/api/sheet?path=relative.xlsx', 400],
    ];
    for (const [p, status] of cases) assert.equal((await request(port, { path: p })).status, status, p);
  });
});
