'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { get, startTempSidecar } = require('./helpers/http');

test('stored images: list and serve, confined to the images folder', async (t) => {
  const { port, dataDir: data } = await startTempSidecar(t);
  const dir = path.join(data, 'images');

  await t.test('no folder yet gives an empty list', async () => {
    const r = await get(port, '/api/images');
    assert.equal(r.status, 200);
    assert.deepEqual(JSON.parse(r.text), []);
  });

  fs.mkdirSync(dir, { recursive: true });
  const png = Buffer.from('89504e470d0a1a0a', 'hex');
  fs.writeFileSync(path.join(dir, 'paste-1.png'), png);
  fs.utimesSync(path.join(dir, 'paste-1.png'), 1000, 1000);
  fs.writeFileSync(path.join(dir, 'paste-2.webp'), 'RIFF');
  fs.utimesSync(path.join(dir, 'paste-2.webp'), 2000, 2000);
  fs.writeFileSync(path.join(dir, 'notes.txt'), 'not a picture');
  fs.writeFileSync(path.join(dir, 'evil.svg'), '<svg onload="alert(1)"/>');
  fs.mkdirSync(path.join(dir, 'sub.png'));
  fs.writeFileSync(path.join(data, 'secret.png'), 'outside');
  fs.symlinkSync(path.join(data, 'secret.png'), path.join(dir, 'link.png'));

  await t.test('lists pictures only, oldest first, with their paths and sizes', async () => {
    const list = JSON.parse((await get(port, '/api/images')).text);
    assert.deepEqual(list.map((i) => [i.filename, i.filepath, i.url, i.size]), [
      ['paste-1.png', path.join(dir, 'paste-1.png'), '/api/images/paste-1.png', png.length],
      ['paste-2.webp', path.join(dir, 'paste-2.webp'), '/api/images/paste-2.webp', 4],
    ]);
  });

  await t.test('serves a picture with its type', async () => {
    const r = await get(port, '/api/images/paste-1.png');
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-type'], 'image/png');
    assert.equal(r.headers['cross-origin-resource-policy'], 'same-origin');
    assert.deepEqual(r.buf, png);
  });

  await t.test('refuses names outside the folder, links, folders and other types', async () => {
    const cases = [
      ['/api/images/..%2Fsecret.png', 400],
      ['/api/images/a%00.png', 400],
      ['/api/images/a%20b.png', 400],
      ['/api/images/.hidden.png', 400],
      ['/api/images/notes.txt', 400],
      ['/api/images/evil.svg', 400],
      ['/api/images/link.png', 404],
      ['/api/images/sub.png', 404],
      ['/api/images/missing.png', 404],
    ];
    for (const [p, status] of cases) {
      const r = await get(port, p);
      assert.equal(r.status, status, p);
      assert.equal(typeof JSON.parse(r.text).error, 'string', p);
    }
  });

  await t.test('a foreign origin is refused', async () => {
    const r = await get(port, '/api/images', { 'sec-fetch-site': 'cross-site', origin: 'http://evil.example' });
    assert.equal(r.status, 403);
  });
});
