'use strict';
// Terminal link routes against a real sidecar on a free port: path
// resolution, opening through an injected launcher (never a real desktop
// application), and local file previews that stay with the sidecar's page.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { EventEmitter } = require('node:events');
const { createSidecar } = require('../lib/app');
const { launch } = require('../lib/links/opener');
const { normaliseLocalPath } = require('../lib/links/local-path');
const { request, SECRET } = require('./helpers/http');

// The open routes take JSON by POST; cases are written as query strings.
function openPath(port, q, headers) {
  const params = new URLSearchParams(q);
  const json = {};
  if (params.has('path')) json.path = params.get('path');
  if (params.get('reveal') === '1') json.reveal = true;
  return request(port, { method: 'POST', path: '/api/open-path', json, headers });
}

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64');

function makeTree() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-links-home-'));
  const proj = path.join(home, 'proj');
  fs.mkdirSync(path.join(proj, 'src', 'lib'), { recursive: true });
  fs.mkdirSync(path.join(home, 'other', 'docs'), { recursive: true });
  fs.writeFileSync(path.join(proj, 'src', 'app.ts'), 'export {};\n');
  fs.writeFileSync(path.join(proj, 'src', 'lib', 'util.ts'), '');
  fs.writeFileSync(path.join(proj, 'my notes.md'), '# notes\n');
  fs.writeFileSync(path.join(home, 'other', 'docs', 'guide.md'), '');
  fs.writeFileSync(path.join(home, 'other', 'only-here.txt'), '');
  fs.writeFileSync(path.join(proj, 'shot.png'), PNG);
  fs.writeFileSync(path.join(proj, 'page.html'), '<script>alert(1)</script>');
  fs.writeFileSync(path.join(proj, 'clip.mp4'), Buffer.alloc(1000, 7));
  fs.writeFileSync(path.join(proj, 'drawing.svg'), '<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>');
  return { home, proj };
}

// A launcher stand-in: records what it was asked to open and exits with the
// status the test chose.
function fakeSpawn(calls, { code = 0, fail = null } = {}) {
  return (program, args, opts) => {
    calls.push({ program, args, opts });
    const child = new EventEmitter();
    child.unref = () => {};
    setImmediate(() => {
      if (fail) child.emit('error', fail);
      else child.emit('exit', code, null);
    });
    return child;
  };
}

test('terminal link routes', async (t) => {
  const { home, proj } = makeTree();
  const sc = createSidecar({ port: 0, publicDir: home, secret: SECRET });
  const calls = [];
  sc.ctx.homeDir = home;
  sc.ctx.openCommand = ['fake-open', '--'];
  sc.ctx.launchOptions = { spawnImpl: fakeSpawn(calls) };
  const { port } = await sc.listen();
  t.after(async () => { await sc.close(); fs.rmSync(home, { recursive: true, force: true }); });

  await t.test('resolve finds existing keys in the folder, other tabs and hints', async () => {
    const r = await request(port, {
      method: 'POST',
      path: '/api/paths/resolve',
      headers: { 'content-type': 'application/json' },
      body: {
        cwd: proj,
        hints: ['../other/docs/'],
        roots: [path.join(home, 'other'), 'relative/root'],
        candidates: ['src/app.ts', 'util.ts', 'app.ts', 'guide.md', 'only-here.txt', 'src', '~/proj/my notes.md',
          path.join(proj, 'shot.png'), 'missing.ts', '../../../../etc/definitely-not-here', 'a\u0000b', 42, 'file:///nope'],
      },
    });
    assert.equal(r.status, 200);
    assert.equal(r.json.ok, true);
    assert.deepEqual(r.json.found, {
      'src/app.ts': { path: path.join(proj, 'src', 'app.ts'), dir: false },
      'guide.md': { path: path.join(home, 'other', 'docs', 'guide.md'), dir: false },
      'only-here.txt': { path: path.join(home, 'other', 'only-here.txt'), dir: false },
      src: { path: path.join(proj, 'src'), dir: true },
      '~/proj/my notes.md': { path: path.join(proj, 'my notes.md'), dir: false },
      [path.join(proj, 'shot.png')]: { path: path.join(proj, 'shot.png'), dir: false },
    });
  });

  await t.test('resolve with "~" as the folder and a malformed body', async () => {
    const r = await request(port, { method: 'POST', path: '/api/paths/resolve', body: { cwd: '~', candidates: ['proj/src/app.ts'] } });
    assert.deepEqual(r.json.found, { 'proj/src/app.ts': { path: path.join(proj, 'src', 'app.ts'), dir: false } });
    const bad = await request(port, { method: 'POST', path: '/api/paths/resolve', body: '{nope' });
    assert.equal(bad.status, 400);
    const odd = await request(port, { method: 'POST', path: '/api/paths/resolve', body: { cwd: 7, hints: 'x', candidates: null } });
    assert.deepEqual(odd.json, { ok: true, found: {} });
  });

  await t.test('open-path hands existing files and folders to the launcher as one argument', async () => {
    const cases = [
      ['a file', `path=${encodeURIComponent(path.join(proj, 'my notes.md'))}`, path.join(proj, 'my notes.md')],
      ['a folder', `path=${encodeURIComponent(proj)}`, proj],
      ['a home path, normalised', `path=${encodeURIComponent('~/proj/src/../src/app.ts')}`, path.join(proj, 'src', 'app.ts')],
      ['reveal shows the parent folder', `reveal=1&path=${encodeURIComponent(path.join(proj, 'src', 'app.ts'))}`, path.join(proj, 'src')],
    ];
    for (const [name, q, target] of cases) {
      calls.length = 0;
      const r = await openPath(port, q);
      assert.equal(r.status, 200, name);
      assert.deepEqual(r.json, { ok: true }, name);
      assert.equal(calls.length, 1, name);
      assert.equal(calls[0].program, 'fake-open', name);
      assert.deepEqual(calls[0].args, ['--', target], name);
      assert.equal(calls[0].opts.shell, false, name);
    }
    calls.length = 0;
    const root = await openPath(port, 'reveal=1&path=%2F');
    assert.deepEqual(root.json, { ok: true });
    assert.equal(calls.length, 0, 'revealing / starts nothing');
  });

  await t.test('open-path refuses what is not an existing local path, and starts nothing', async () => {
    const refusals = [
      ['no path', '', 400],
      ['a relative path', 'path=src/app.ts', 400],
      ['an option-like path', 'path=--help', 400],
      ['a web address', `path=${encodeURIComponent('https://example.com/')}`, 400],
      ['another scheme', `path=${encodeURIComponent('smb://host/share')}`, 400],
      ['a NUL byte', `path=${encodeURIComponent('/tmp/a\u0000b')}`, 400],
      ['a line feed', `path=${encodeURIComponent('/tmp/a\nb')}`, 400],
      ['a missing file', `path=${encodeURIComponent(path.join(proj, 'gone.txt'))}`, 404],
      ['a device', `path=${encodeURIComponent('/dev/null')}`, 400],
    ];
    for (const [name, q, status] of refusals) {
      calls.length = 0;
      const r = await openPath(port, q);
      assert.equal(r.status, status, name);
      assert.equal(r.json.ok, false, name);
      assert.equal(calls.length, 0, name);
    }
    const missing = await openPath(port, `path=${encodeURIComponent(path.join(proj, 'gone.txt'))}`);
    assert.match(missing.json.error, /not exist/i);
  });

  await t.test('open takes http(s) addresses and existing file:// paths only', async () => {
    const cases = [
      ['https', 'https://example.com/a b?q=1', 200, 'https://example.com/a%20b?q=1'],
      ['http', 'http://localhost:3000/', 200, 'http://localhost:3000/'],
      ['file', `file://${path.join(proj, 'src', 'app.ts')}`, 200, path.join(proj, 'src', 'app.ts')],
      ['missing file', `file://${path.join(proj, 'nope')}`, 404, null],
      ['remote file host', 'file://evil.example/etc/passwd', 400, null],
      ['javascript', 'javascript:alert(1)', 400, null],
      ['a program', 'ssh://host', 400, null],
      ['garbage', 'not a url', 400, null],
    ];
    for (const [name, url, status, target] of cases) {
      calls.length = 0;
      const r = await request(port, { method: 'POST', path: '/api/open', json: { url } });
      assert.equal(r.status, status, name);
      if (target) assert.deepEqual(calls.map((c) => c.args.at(-1)), [target], name);
      else assert.equal(calls.length, 0, name);
    }
  });

  await t.test('a launcher that fails is reported as a failure', async () => {
    const outcomes = [
      [{ code: 3 }, /fake-open failed \(exit 3\)/],
      [{ fail: Object.assign(new Error('spawn fake-open ENOENT'), { code: 'ENOENT' }) }, /fake-open is not installed/],
    ];
    for (const [how, msg] of outcomes) {
      sc.ctx.launchOptions = { spawnImpl: fakeSpawn([], how) };
      const r = await openPath(port, `path=${encodeURIComponent(proj)}`);
      assert.equal(r.status, 502);
      assert.equal(r.json.ok, false);
      assert.match(r.json.error, msg);
    }
    sc.ctx.launchOptions = { spawnImpl: fakeSpawn(calls) };
  });

  await t.test('previews serve local files with same-origin headers and no script', async () => {
    const img = await request(port, { path: `/api/image-preview?path=${encodeURIComponent(path.join(proj, 'shot.png'))}` });
    assert.equal(img.status, 200);
    assert.equal(img.headers['content-type'], 'image/png');
    assert.equal(img.headers['cross-origin-resource-policy'], 'same-origin');
    assert.equal(img.headers['x-content-type-options'], 'nosniff');
    assert.ok(img.buf.equals(PNG));

    const svg = await request(port, { path: `/api/image-preview?path=${encodeURIComponent(path.join(proj, 'drawing.svg'))}` });
    assert.equal(svg.headers['content-type'], 'image/svg+xml');
    assert.match(svg.headers['content-security-policy'], /sandbox/);

    const html = await request(port, { path: `/api/localfile?path=${encodeURIComponent(path.join(proj, 'page.html'))}` });
    assert.equal(html.status, 200);
    assert.match(html.headers['content-type'], /^text\/plain/);
    assert.match(html.headers['content-security-policy'], /sandbox/);

    const part = await request(port, { path: `/api/localfile?path=${encodeURIComponent(path.join(proj, 'clip.mp4'))}`, headers: { range: 'bytes=10-19' } });
    assert.equal(part.status, 206);
    assert.equal(part.headers['content-type'], 'video/mp4');
    assert.equal(part.headers['content-range'], 'bytes 10-19/1000');
    assert.equal(part.buf.length, 10);
  });

  await t.test('previews refuse foreign pages, non-pictures and bad paths', async () => {
    const png = encodeURIComponent(path.join(proj, 'shot.png'));
    const refusals = [
      ['cross-site image', `/api/image-preview?path=${png}`, { 'sec-fetch-site': 'cross-site' }, 403],
      ['cross-site file', `/api/localfile?path=${png}`, { 'sec-fetch-site': 'cross-site' }, 403],
      ['same-site file', `/api/localfile?path=${png}`, { 'sec-fetch-site': 'same-site' }, 403],
      ['foreign host', `/api/localfile?path=${png}`, { host: 'evil.example' }, 403],
      ['foreign origin on a cross-site fetch', `/api/localfile?path=${png}`, { 'sec-fetch-site': 'cross-site', origin: 'http://evil.example' }, 403],
      ['not a picture', `/api/image-preview?path=${encodeURIComponent(path.join(proj, 'page.html'))}`, {}, 415],
      ['a folder', `/api/localfile?path=${encodeURIComponent(proj)}`, {}, 400],
      ['a missing file', `/api/localfile?path=${encodeURIComponent(path.join(proj, 'none.mp4'))}`, {}, 404],
      ['a relative path', '/api/localfile?path=shot.png', {}, 400],
      ['an open by GET, as a tag would send it', `/api/open-path?path=${encodeURIComponent(proj)}`, {}, 405],
      ['an address open by GET', `/api/open?url=${encodeURIComponent('https://example.com/')}`, {}, 405],
    ];
    for (const [name, p, headers, status] of refusals) {
      calls.length = 0;
      const r = await request(port, { path: p, headers });
      assert.equal(r.status, status, name);
      assert.equal(calls.length, 0, name);
    }
    const posts = [
      ['cross-site open', { 'sec-fetch-site': 'cross-site' }],
      ['open from a foreign Origin', { origin: 'http://evil.example' }],
      ['open from another local port', { origin: `http://127.0.0.1:${port + 1}` }],
    ];
    for (const [name, headers] of posts) {
      calls.length = 0;
      const r = await openPath(port, `path=${encodeURIComponent(proj)}`, headers);
      assert.equal(r.status, 403, name);
      assert.equal(calls.length, 0, name);
    }
    const own = await request(port, { path: `/api/image-preview?path=${png}`, headers: { 'sec-fetch-site': 'same-origin' } });
    assert.equal(own.status, 200);
  });
});

test('local paths are normalised before use', () => {
  const home = '/home/u';
  const cases = [
    ['/a/b/../c', undefined, '/a/c'],
    ['~/x/./y', undefined, '/home/u/x/y'],
    ['~', undefined, '/home/u'],
    ['file:///tmp/a%20b', undefined, '/tmp/a b'],
    ['file://localhost/tmp/x', undefined, '/tmp/x'],
    ['file://host/tmp/x', undefined, null],
    ['rel/x', undefined, null],
    ['rel/../../x', '/base/dir', '/base/x'],
    ['/../../etc', undefined, '/etc'],
    ['http://x/y', undefined, null],
    ['/a\u0000', undefined, null],
    ['', undefined, null],
    [17, undefined, null],
  ];
  for (const [raw, base, want] of cases) assert.equal(normaliseLocalPath(raw, { home, base }), want, String(raw));
});

test('a launcher still running counts as started', async () => {
  const child = new EventEmitter();
  child.unref = () => {};
  const r = await launch('/tmp', { openCommand: ['x'] }, { spawnImpl: () => child, settleMs: 0 });
  assert.deepEqual(r, { ok: true });
});
