// The media display policy: start mode, the ask question, tray keys,
// versions, cache-busting, the tray itself and the hidden map.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  initialMediaDisplayMode, createMediaDetectionPolicy, createMediaTray, mediaTrayKey, mediaVersion, withCacheBust,
  mediaKindOfName, isLocalPicturePath, formatSize, createHiddenMap,
} from '../src/media/policy.js';

test('initialMediaDisplayMode', () => {
  const cases = [
    ['inline', 'no', 'inline'], ['off', 'yes', 'off'], ['ask', null, 'ask'],
    ['bogus', 'no', 'off'], [null, 'yes', 'inline'], [null, null, 'ask'], [undefined, 'maybe', 'ask'], ['', '', 'ask'],
  ];
  for (const [stored, legacy, want] of cases) assert.equal(initialMediaDisplayMode(stored, legacy), want, `${stored}/${legacy}`);
});

test('mediaTrayKey', () => {
  const cases = [
    [{ filePath: ' /tmp/a.png ', src: 'x' }, '/tmp/a.png'],
    [{ src: 'file:///tmp/my%20pic.png' }, '/tmp/my pic.png'],
    [{ filePath: '/private/tmp/a.png' }, '/tmp/a.png'],
    [{ filePath: '/private/var/f/a.png' }, '/var/f/a.png'],
    [{ filePath: '//a///b//c.png/' }, '/a/b/c.png'],
    [{ src: 'https://x.org//a//b.png' }, 'https://x.org//a//b.png'],
    [{ src: 'https://x.org/a/' }, 'https://x.org/a'],
    [{ filePath: '/' }, '/'],
    [{ filePath: '', src: '  ' }, ''],
    [{ filePath: '   ', src: '/s.png' }, '/s.png'],
    [{}, ''],
    [null, ''],
  ];
  for (const [item, want] of cases) assert.equal(mediaTrayKey(item), want, JSON.stringify(item));
});

test('mediaVersion', () => {
  const cases = [
    [{}, ''], [{ mtimeMs: NaN, size: Infinity }, ''], [{ mtimeMs: 1000.6, size: 5 }, '1001-5'],
    [{ size: 7 }, '0-7'], [{ mtimeMs: 12 }, '12-0'], [{ mtimeMs: 0, size: 0 }, '0-0'],
  ];
  for (const [arg, want] of cases) assert.equal(mediaVersion(arg), want, JSON.stringify(arg));
});

test('withCacheBust', () => {
  const cases = [
    ['/a.png', '', '/a.png'],
    ['', '1-2', ''],
    ['/a.png', '1-2', '/a.png?v=1-2'],
    ['/api/image-preview?path=%2Fx.png', '1-2', '/api/image-preview?path=%2Fx.png&v=1-2'],
    ['/a.png?v=old&x=1', '3-4', '/a.png?x=1&v=3-4'],
    ['/a.png?vv=1&v=old', '3-4', '/a.png?vv=1&v=3-4'],
    ['/a.png#frag', '5 6', '/a.png?v=5%206#frag'],
    ['/a.png?v=1#f', '2-2', '/a.png?v=2-2#f'],
  ];
  for (const [url, v, want] of cases) assert.equal(withCacheBust(url, v), want, `${url} ${v}`);
});

test('detection policy: modes, one question at a time, dismissals', () => {
  const p = createMediaDetectionPolicy('ask');
  assert.equal(p.detect(null, 'a'), 'none');
  assert.equal(p.detect('b', 'a'), 'none', 'not the active tab');
  assert.equal(p.detect('a', 'a'), 'ask');
  assert.equal(p.detect('a', 'a'), 'none', 'question pending');
  p.dismiss('a');
  assert.equal(p.detect('a', 'a'), 'none', 'dismissed tab');
  assert.equal(p.detect('c', 'c'), 'ask');
  p.cancel();
  assert.equal(p.detect('c', 'c'), 'ask');
  p.setMode('inline');
  assert.equal(p.detect('a', 'a'), 'inline');
  p.setMode('nonsense');
  assert.equal(p.mode, 'off');
  assert.equal(p.detect('a', 'a'), 'none');
  assert.equal(createMediaDetectionPolicy('weird').mode, 'off');
});

test('tray: upsert answers, ordering, caps', () => {
  const tray = createMediaTray();
  assert.equal(tray.upsert({ src: '' }).result, 'unchanged');
  assert.equal(tray.upsert({ filePath: '/a.png', version: '1-1' }).result, 'added');
  assert.equal(tray.upsert({ filePath: '/b.png' }).result, 'added');
  assert.equal(tray.upsert({ filePath: '/a.png' }).result, 'unchanged', 'no new version');
  assert.equal(tray.upsert({ filePath: '/a.png', version: '1-1' }).result, 'unchanged', 'same version');
  const r = tray.upsert({ filePath: '/a.png', version: '2-2', fileName: 'a.png' });
  assert.equal(r.result, 'refreshed');
  assert.deepEqual(tray.all().map((x) => x.key), ['/a.png', '/b.png']);
  assert.equal(tray.get('/a.png').version, '2-2');
  assert.equal(tray.upsert({ key: 'custom', src: '/zzz' }).item.key, 'custom');
  for (let i = 0; i < 50; i += 1) tray.upsert({ filePath: `/f${i}.png` });
  assert.equal(tray.size, 40);
  assert.equal(tray.all()[0].key, '/f49.png');
  assert.deepEqual(tray.visible().map((x) => x.key), ['/f49.png', '/f48.png', '/f47.png']);
  assert.equal(tray.hiddenCount(), 37);
  assert.equal(tray.remove('/f49.png'), true);
  assert.equal(tray.remove('/f49.png'), false);
  assert.equal(tray.update('/f48.png', { thumbnail: 't' }).thumbnail, 't');
  assert.equal(tray.update('/nope', {}), null);
  tray.clear();
  assert.equal(tray.size, 0);
  assert.equal(tray.hiddenCount(), 0);
  const small = createMediaTray({ maxVisible: 1, maxItems: 2 });
  for (const f of ['/1', '/2', '/3']) small.upsert({ filePath: f });
  assert.deepEqual(small.all().map((x) => x.key), ['/3', '/2']);
  assert.equal(small.hiddenCount(), 1);
});

test('hidden map: a hidden key comes back only with a different, non-empty version', () => {
  const h = createHiddenMap(2);
  h.hide('/a', '1-1');
  assert.equal(h.blocks('/a', '1-1'), true);
  assert.equal(h.blocks('/a', ''), true);
  assert.equal(h.blocks('/a', '2-2'), false);
  assert.equal(h.blocks('/a', '1-1'), false, 'unhidden once it came back');
  h.hide('/x', '1'); h.hide('/y', '1'); h.hide('/z', '1');
  assert.equal(h.size, 2);
  assert.equal(h.blocks('/x', '1'), false, 'oldest dropped');
});

test('media kinds, local picture paths, sizes', () => {
  const kinds = [
    ['/a/B.PNG', {}, 'image'], ['x.heic', {}, 'image'], ['https://h/x.heic', { web: true }, null],
    ['https://h/x.svg?y=1', { web: true }, 'image'], ['c.m4v', {}, 'video'], ['c.m4v', { web: true }, null],
    ['s.opus', {}, 'audio'], ['d.pdf', {}, 'pdf'], ['p.htm', {}, 'html'], ['noext', {}, null], ['.png', {}, null],
  ];
  for (const [p, o, want] of kinds) assert.equal(mediaKindOfName(p, o), want, p);
  const pics = [['/a.png', true], ['~/a.jpg', true], ['file:///a.gif', true], ['C:/a.webp', true],
    ['a.png', false], ['/a.png?x=1', true], ['/a.mp4', false], ['./a.png', false]];
  for (const [p, want] of pics) assert.equal(isLocalPicturePath(p), want, p);
  assert.deepEqual([0, 1023, 1024, 1536, 1048576 * 2.25].map(formatSize), ['0 B', '1023 B', '1.0 KB', '1.5 KB', '2.3 MB']);
});

test('local picture paths behind page addresses', async () => {
  const { pathOfUrl, localPictureOf } = await import('../src/media/paths.js');
  const cases = [
    ['file:///tmp/a%20b.png', '/tmp/a b.png'],
    ['/api/image-preview?path=%2Fh%2Fx.png&v=1-2', '/h/x.png'],
    ['http://127.0.0.1:9/api/localfile?path=%2Fh%2Fy.jpg', '/h/y.jpg'],
    ['/api/images/z.png', ''],
    ['https://x.org/a.png', ''],
    ['', ''],
  ];
  for (const [url, want] of cases) assert.equal(pathOfUrl(url), want, url);
  assert.equal(localPictureOf('/given.png', '/api/image-preview?path=%2Fother.png'), '/given.png');
  assert.equal(localPictureOf('', '/api/image-preview?path=%2Fother.png'), '/other.png');
  assert.equal(localPictureOf('file:///f.gif', ''), '/f.gif');
  assert.equal(localPictureOf('', '/api/localfile?path=%2Fclip.mp4'), '');
  assert.equal(localPictureOf('relative.png', 'https://x.org/a.png'), '');
});

test('other sites\' media goes through the sidecar proxy', async () => {
  const { proxiedSource } = await import('../src/media/paths.js');
  const win = { location: { origin: 'http://127.0.0.1:4000', href: 'http://127.0.0.1:4000/' } };
  const page = (p) => p;
  const desktop = (p) => `http://127.0.0.1:5000${p}`;
  const cases = [
    [page, 'https://x.org/a.png', '/api/proxy?url=https%3A%2F%2Fx.org%2Fa.png'],
    [page, 'http://evil.example/api/localfile?path=/etc/passwd', '/api/proxy?url=http%3A%2F%2Fevil.example%2Fapi%2Flocalfile%3Fpath%3D%2Fetc%2Fpasswd'],
    [page, 'http://127.0.0.1:4000/api/image-preview?path=%2Fa.png', 'http://127.0.0.1:4000/api/image-preview?path=%2Fa.png'],
    [desktop, 'http://127.0.0.1:5000/api/localfile?path=%2Fv.mp4', 'http://127.0.0.1:5000/api/localfile?path=%2Fv.mp4'],
    [desktop, 'https://x.org/v.mp4', 'http://127.0.0.1:5000/api/proxy?url=https%3A%2F%2Fx.org%2Fv.mp4'],
    [page, '/api/localfile?path=%2Fv.mp4', '/api/localfile?path=%2Fv.mp4'],
    [page, '', ''],
  ];
  for (const [resourceUrl, src, want] of cases) assert.equal(proxiedSource(win, resourceUrl, src), want, src);
});
