import test from 'node:test';
import assert from 'node:assert/strict';
import {
  normalizePreviewUrl, normalizePreviewLocalPath, splitLocalWebPathSuffix, localPathExists,
} from '../src/scripting/paths.js';

test('preview addresses', () => {
  const cases = [
    ['', 'http://localhost:3000'],
    ['   ', 'http://localhost:3000'],
    [null, 'http://localhost:3000'],
    ['localhost:5173', 'http://localhost:5173'],
    ['  localhost  ', 'http://localhost'],
    ['127.0.0.1:8080/app', 'http://127.0.0.1:8080/app'],
    ['[::1]:8080/x', 'http://[::1]:8080/x'],
    ['localhost/x', 'http://localhost/x'],
    ['localhostile.com', 'localhostile.com'],
    ['localhost:abc', 'localhost:abc'],
    ['https://example.com', 'https://example.com'],
    ['http://localhost:1', 'http://localhost:1'],
    ['//cdn.example/x', '//cdn.example/x'],
    ['example.com', 'example.com'],
  ];
  for (const [input, want] of cases) assert.equal(normalizePreviewUrl(input), want, String(input));
});

test('preview local paths', () => {
  const cases = [
    ['', '/r', ''],
    ['  ', '/r', ''],
    ['file:///etc/hosts', '/r', '/etc/hosts'],
    ['~/x/y', '/r', '~/x/y'],
    ['/abs/./p', '/r', '/abs/./p'],
    ['C:\\a\\b', '/r', 'C:/a/b'],
    ['d:/a', '/r', 'd:/a'],
    ['./a/b', '', 'a/b'],
    ['a/b', null, 'a/b'],
    ['../b', '/x/y/', '/x/b'],
    ['a/./b/../c', '/r', '/r/a/c'],
    ['../../../..', '/r/s', '/'],
    ['a\\b', '/r', '/r/a/b'],
    ['a//b/', '/r//', '/r/a/b'],
    ['  index.html  ', '/site', '/site/index.html'],
    ['file://page.html', '/site', '/site/page.html'],
  ];
  for (const [p, folder, want] of cases) assert.equal(normalizePreviewLocalPath(p, folder), want, `${p} in ${folder}`);
});

test('local web path suffix', () => {
  const cases = [
    ['page.html', { path: 'page.html', suffix: '' }],
    ['page.html?x=1#top', { path: 'page.html', suffix: '?x=1#top' }],
    ['a#b?c', { path: 'a', suffix: '#b?c' }],
    ['p?q=a b\r\n', { path: 'p', suffix: '?q=a%20b' }],
    ['?only', { path: '', suffix: '?only' }],
    ['p?é', { path: 'p', suffix: '?%C3%A9' }],
  ];
  for (const [input, want] of cases) assert.deepEqual(splitLocalWebPathSuffix(input), want, input);
});

test('localPathExists asks for the path part only and needs a non-empty file', async () => {
  const asked = [];
  const answers = {
    '/site/page.html': { ok: true, size: 10 },
    '/site/empty.html': { ok: true, size: 0 },
    '/etc/hostname': { ok: true, size: 5 },
  };
  const apiFetch = async (url) => {
    asked.push(url);
    const p = decodeURIComponent(url.split('path=')[1]);
    if (p === '/boom') throw new Error('offline');
    if (p === '/null') return null;
    return { ok: true, json: async () => answers[p] || { ok: false } };
  };
  const cases = [
    ['page.html?x=1#y', true],
    ['empty.html', false],
    ['missing.html', false],
    ['/etc/hostname', true],
    ['', false],
    ['/boom', false],
    ['/null', false],
  ];
  for (const [p, want] of cases) assert.equal(await localPathExists(p, { folder: '/site', apiFetch }), want, p);
  assert.equal(asked[0], `/api/file-info?path=${encodeURIComponent('/site/page.html')}`);
  assert.equal(asked.length, 6, 'an empty path asks nothing');
});
