'use strict';
// GET /api/inline-media/:id serves the terminal's inline pictures and videos
// from the sidecar's own media folder only.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { parseRange } = require('../lib/routes/inline-media');
const { get, startTempSidecar } = require('./helpers/http');

const PNG = Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex');

test('inline media route', async (t) => {
  const { port } = await startTempSidecar(t, ({ dataDir: data }) => {
    const media = path.join(data, 'media');
    fs.mkdirSync(media);
    fs.writeFileSync(path.join(media, '0123456789abcdef0123.png'), PNG);
    fs.writeFileSync(path.join(media, 'aaaaaaaaaaaaaaaaaaaa.mp4'), Buffer.alloc(1000, 7));
    fs.writeFileSync(path.join(media, 'bbbbbbbbbbbbbbbbbbbb.svg'), '<svg xmlns="http://www.w3.org/2000/svg"><script>1</script></svg>');
    fs.writeFileSync(path.join(data, 'secret.png'), 'outside');
    fs.symlinkSync(path.join(data, 'secret.png'), path.join(media, 'cccccccccccccccccccc.png'));
    fs.mkdirSync(path.join(media, 'dddddddddddddddddddd.png'));
  });

  const cases = [
    { name: 'a picture by id', path: '/api/inline-media/0123456789abcdef0123', status: 200, type: 'image/png', body: PNG },
    { name: 'a video by id', path: '/api/inline-media/aaaaaaaaaaaaaaaaaaaa', status: 200, type: 'video/mp4', length: 1000 },
    { name: 'a byte range of a video', path: '/api/inline-media/aaaaaaaaaaaaaaaaaaaa', headers: { range: 'bytes=10-19' }, status: 206, length: 10, contentRange: 'bytes 10-19/1000' },
    { name: 'an unsatisfiable range', path: '/api/inline-media/aaaaaaaaaaaaaaaaaaaa', headers: { range: 'bytes=5000-' }, status: 416 },
    { name: 'an unknown id', path: '/api/inline-media/ffffffffffffffffffff', status: 404 },
    { name: '19 hex digits', path: '/api/inline-media/0123456789abcdef012', status: 400 },
    { name: 'uppercase hex', path: '/api/inline-media/0123456789ABCDEF0123', status: 400 },
    { name: 'a traversal attempt', path: '/api/inline-media/..%2Fsecret.png', status: 400 },
    { name: 'an id with an extension', path: '/api/inline-media/0123456789abcdef0123.png', status: 400 },
    { name: 'an SVG is never served', path: '/api/inline-media/bbbbbbbbbbbbbbbbbbbb', status: 404 },
    { name: 'a symlink out of the folder', path: '/api/inline-media/cccccccccccccccccccc', status: 404 },
    { name: 'a folder with a media name', path: '/api/inline-media/dddddddddddddddddddd', status: 404 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const r = await get(port, c.path, c.headers);
      assert.equal(r.status, c.status);
      if (c.type) assert.equal(r.headers['content-type'], c.type);
      if (c.body) assert.deepEqual(r.buf, c.body);
      if (c.length !== undefined) assert.equal(r.buf.length, c.length);
      if (c.contentRange) assert.equal(r.headers['content-range'], c.contentRange);
      if (r.status === 200) assert.equal(r.headers['x-content-type-options'], 'nosniff');
    });
  }

  await t.test('a request from another site is refused', async () => {
    const r = await get(port, '/api/inline-media/0123456789abcdef0123', { 'sec-fetch-site': 'cross-site' });
    assert.equal(r.status, 403);
  });
});

test('byte range parsing', () => {
  const rows = [
    [undefined, 100, null],
    ['bytes=0-9', 100, { start: 0, end: 9 }],
    ['bytes=90-', 100, { start: 90, end: 99 }],
    ['bytes=-10', 100, { start: 90, end: 99 }],
    ['bytes=50-500', 100, { start: 50, end: 99 }],
    ['bytes=100-', 100, false],
    ['bytes=-0', 100, false],
    ['bytes=9-3', 100, false],
    ['items=0-1', 100, null],
    ['bytes=0-1,5-6', 100, null],
  ];
  for (const [h, size, want] of rows) assert.deepEqual(parseRange(h, size), want, String(h));
});
