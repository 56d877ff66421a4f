// Link finding in terminal text: path resolution, file-link candidates,
// web addresses, hints, keys and the resolution cache.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  resolveTerminalPath, findTerminalFileLinks, findWebLinks, isLocalhostWebUrl, folderHints, resolverKey, isBareCandidate,
  createResolveCache, shortTitle, mediaKindOf, splitLocation,
} from '../src/links/find.js';

test('resolveTerminalPath', () => {
  const cases = [
    ['src/app.ts', '/p', '/p/src/app.ts'],
    ['./a/./b', '/p/', '/p/a/b'],
    ['a/../../b', '/p', '/b'],
    ['../../../../x', '/p/q', '/x'],
    ['~/a/./b', '/p', '~/a/b'],
    ['~/..', '/p', '~'],
    ['/abs//x/', '/p', '/abs/x'],
    ['  /trim  ', '', '/trim'],
    ['rel', '', ''],
    ['rel', '~', '~/rel'],
    ['x', '/', '/x'],
    ['my\\ notes.md', '/p', '/p/my notes.md'],
    ['dir\\sub\\f.c', 'C:\\w\\', 'C:/w/dir/sub/f.c'],
    ['C:\\x\\y', '/p', 'C:/x/y'],
    ['file:///tmp/a%20b.txt', '/p', '/tmp/a b.txt'],
    ['file://localhost/etc/hosts', '', '/etc/hosts'],
    ['file:///C:/dev/x.ts', '', 'C:/dev/x.ts'],
    ['file://server/share/x', '/p', ''],
    ['file:///bad%zz', '/p', ''],
    ['https://example.com/a', '/p', ''],
    ['ssh://host/x', '/p', ''],
    ['a\u0000b', '/p', ''],
    ['a\nb', '/p', ''],
    ['file:///tmp/a%0Ab', '/p', ''],
    ['', '/p', ''],
  ];
  for (const [text, folder, want] of cases) assert.equal(resolveTerminalPath(text, folder), want, `${JSON.stringify(text)} in ${folder}`);
});

const pick = (c) => {
  const o = { path: c.path, text: c.text, start: c.start, end: c.end };
  if (c.line !== undefined) o.line = c.line;
  if (c.column !== undefined) o.column = c.column;
  return o;
};

test('findTerminalFileLinks finds paths with their ranges and locations', () => {
  const cases = [
    ['error in src/app.ts:42:7 here', [{ path: '/w/src/app.ts', text: 'src/app.ts:42:7', start: 9, end: 24, line: 42, column: 7 }]],
    ['see README#L10C3', [{ path: '/w/README', text: 'README#L10C3', start: 4, end: 16, line: 10, column: 3 }]],
    ['at lib/x.js#L9.', [{ path: '/w/lib/x.js', text: 'lib/x.js#L9', start: 3, end: 14, line: 9 }]],
    ['(see ./a.md).', [{ path: '/w/a.md', text: './a.md', start: 5, end: 11 }]],
    ['[Design notes](docs/design.md) done', [{ path: '/w/docs/design.md', text: 'Design notes', start: 0, end: 30 }]],
    ['[x](<docs/a b.md>)', [{ path: '/w/docs/a b.md', text: 'x', start: 0, end: 18 }]],
    ['[v](docs/f(1).md)', [{ path: '/w/docs/f(1).md', text: 'v', start: 0, end: 17 }]],
    ['open "my file.txt" now', [{ path: '/w/my file.txt', text: 'my file.txt', start: 6, end: 17 }]],
    ['`~/.bashrc`', [{ path: '~/.bashrc', text: '~/.bashrc', start: 1, end: 10 }]],
    ['Makefile and .env', [{ path: '/w/Makefile', text: 'Makefile', start: 0, end: 8 }, { path: '/w/.env', text: '.env', start: 13, end: 17 }]],
    ['file:///tmp/x.log', [{ path: '/tmp/x.log', text: 'file:///tmp/x.log', start: 0, end: 17 }]],
    ['{lib/a.js}', [{ path: '/w/lib/a.js', text: 'lib/a.js', start: 1, end: 9 }]],
    ['fn(src/a.c)', [{ path: '/w/fn(src/a.c)', text: 'fn(src/a.c)', start: 0, end: 11 }]],
    ['│ src/box.ts │', [{ path: '/w/src/box.ts', text: 'src/box.ts', start: 2, end: 12 }]],
    // Compiler and grep locations end with a colon, or run into the text.
    ['main.c:7:12: error: expected', [{ path: '/w/main.c', text: 'main.c:7:12', start: 0, end: 11, line: 7, column: 12 }]],
    ['src/app.js:150: const x', [{ path: '/w/src/app.js', text: 'src/app.js:150', start: 0, end: 14, line: 150 }]],
    ['src/app.js:150:const x', [{ path: '/w/src/app.js', text: 'src/app.js:150', start: 0, end: 14, line: 150 }]],
    ['lib/a.rs:3:9:fn main', [{ path: '/w/lib/a.rs', text: 'lib/a.rs:3:9', start: 0, end: 12, line: 3, column: 9 }]],
  ];
  for (const [text, want] of cases) assert.deepEqual(findTerminalFileLinks(text, '/w').map(pick), want, text);
});

test('text that must not become a file link', () => {
  const cases = [
    'visit https://example.com/a/b.html today',
    'www.example.com/docs and foo.com/path',
    'hello world, all good!',
    'ratio 3 of 4 done',
    'http://localhost:3000/app.js',
    'ssh://host/x.y',
    '[site](https://example.com/a.md)',
    '',
  ];
  for (const text of cases) assert.deepEqual(findTerminalFileLinks(text, '/w'), [], text);
  assert.deepEqual(findTerminalFileLinks('src/app.ts', ''), [], 'a relative path without a folder');
  assert.equal(findTerminalFileLinks('/etc/hosts', '').length, 1, 'an absolute path without a folder');
});

test('a path printed with spaces gets longer alternatives, longest first', () => {
  const [c] = findTerminalFileLinks('docs/my notes.md extra, more', '/w');
  assert.equal(c.text, 'docs/my');
  assert.deepEqual(c.alts.map((a) => [a.text, a.path, a.start, a.end]), [
    ['docs/my notes.md extra', '/w/docs/my notes.md extra', 0, 22],
    ['docs/my notes.md', '/w/docs/my notes.md', 0, 16],
  ]);
  const [d] = findTerminalFileLinks('src/my file.ts:12 fails', '/w');
  assert.deepEqual(d.alts.map((a) => [a.text, a.line]), [['src/my file.ts:12 fails', undefined], ['src/my file.ts:12', 12]]);
  assert.deepEqual(findTerminalFileLinks('src/a.ts:3 b c', '/w')[0].alts, [], 'no alternatives after a line number');
  assert.deepEqual(findTerminalFileLinks('notes.md b c', '/w')[0].alts, [], 'no alternatives for a bare name');
  assert.deepEqual(findTerminalFileLinks('docs/x  two', '/w')[0].alts, [], 'only single spaces join');
  const many = findTerminalFileLinks('a/b 1 2 3 4 5 6', '/w')[0].alts;
  assert.equal(many.length, 4);
  assert.equal(many[0].text, 'a/b 1 2 3 4');
});

test('splitLocation and media kinds', () => {
  assert.deepEqual(splitLocation('a.ts:1:2'), { path: 'a.ts', line: 1, column: 2 });
  assert.deepEqual(splitLocation(':12'), { path: ':12', line: undefined, column: undefined });
  const kinds = [['a.PNG', 'image'], ['x/y.heic', 'image'], ['b.pdf', 'pdf'], ['c.mkv', 'video'], ['d.opus', 'audio'], ['e.ts', null], ['noext', null]];
  for (const [p, k] of kinds) assert.equal(mediaKindOf(p), k, p);
});

test('findWebLinks', () => {
  const cases = [
    ['see https://example.com.', [['https://example.com', 4, 23]]],
    ['(https://x.io/a?b=1#c), ok', [['https://x.io/a?b=1#c', 1, 21]]],
    ['docs at www.example.com/docs and foo.com/path', [['https://www.example.com/docs', 8, 28], ['https://foo.com/path', 33, 45]]],
    ['go to example.fr!', [['https://example.fr', 6, 16]]],
    ['localhost:3000 https://example.com.', [['https://example.com', 15, 34]]],
    ['http://127.0.0.1:8080/x and http://localhost/', []],
    ['https://x.com/a.png https://x.com/v.mp4?x=1', []],
    ['https://www.youtube.com/watch?v=abcdefghijk https://youtu.be/abcdefghijk', []],
    ['mail me@example.com or src/foo.com', []],
    ['example.com.au is not', []],
    ['plain words.', []],
  ];
  for (const [text, want] of cases) assert.deepEqual(findWebLinks(text).map((l) => [l.url, l.start, l.end]), want, text);
});

test('isLocalhostWebUrl', () => {
  const cases = [['', true], ['localhost:3000', true], ['127.0.0.1/x', true], ['[::1]:8080', true], ['http://[::1]/', true],
    ['https://localhost', true], ['https://example.com', false], ['localhostx.com', false], ['file:///x', false]];
  for (const [u, want] of cases) assert.equal(isLocalhostWebUrl(u), want, u);
});

test('folder hints from the lines above', () => {
  const lines = [
    'Edited src/components/Button.tsx and lib/',
    'see https://example.com/a/b/ and ./assets/logo.png',
    '~/proj/docs/ /  //x/y a/ ../up/dir',
    'src/components/Button.tsx again',
  ];
  assert.deepEqual(folderHints(lines), ['src/components/', 'lib/', '~/proj/docs/', '../up/dir']);
  assert.equal(folderHints(Array.from({ length: 40 }, (_, i) => `d${i}/x`)).length, 12);
});

test('resolver keys: bare name, inside the folder, else the full path', () => {
  const cases = [
    [{ text: 'notes.md:3', path: '/w/sub/notes.md' }, 'notes.md'],
    [{ text: 'src/app.ts', path: '/w/src/app.ts' }, 'src/app.ts'],
    [{ text: '../other/a.ts', path: '/other/a.ts' }, '/other/a.ts'],
    [{ text: '/w/src/app.ts', path: '/w/src/app.ts' }, '/w/src/app.ts'],
    [{ text: '~/x/y', path: '~/x/y' }, '~/x/y'],
  ];
  for (const [c, want] of cases) assert.equal(resolverKey(c, '/w/'), want, c.text);
  // A markdown link is looked up by its target, not by its label.
  const md = [
    ['[Read me](src/app.ts)', 'src/app.ts', false],
    ['[notes](notes.md)', 'notes.md', true],
    ['[Guide](<docs/my guide.md>)', 'docs/my guide.md', false],
    ['[up](../other/a.ts)', '/other/a.ts', false],
  ];
  for (const [line, key, bare] of md) {
    const [c] = findTerminalFileLinks(line, '/w');
    assert.equal(resolverKey(c, '/w'), key, line);
    assert.equal(isBareCandidate(c), bare, line);
  }
});

test('the resolution cache expires after 20 s and empties beyond 300 entries', () => {
  let now = 0;
  const cache = createResolveCache({ now: () => now });
  const key = cache.key('/w', ['a/', 'b/'], ['x', 'y']);
  assert.equal(key, '/w\na/|b/\nx|y');
  cache.set(key, { x: 1 });
  now = 20000;
  assert.deepEqual(cache.get(key), { x: 1 });
  now = 20001;
  assert.equal(cache.get(key), null);
  for (let i = 0; i < 300; i += 1) cache.set(`k${i}`, {});
  assert.equal(cache.size, 300);
  cache.set('one-more', {});
  assert.equal(cache.size, 1);
});

test('shortTitle keeps 22 + … + 20 beyond 46 characters', () => {
  assert.equal(shortTitle('a'.repeat(46)), 'a'.repeat(46));
  const long = `${'b'.repeat(22)}${'-'.repeat(10)}${'c'.repeat(20)}`;
  assert.equal(shortTitle(long), `${'b'.repeat(22)}…${'c'.repeat(20)}`);
});
