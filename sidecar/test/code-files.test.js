'use strict';
// The code editor's routes over a real folder: what may be listed, read and
// saved (inside the opened folder only, links resolved), what is refused
// (binary, too large, changed on disk) and how a save replaces the file.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { request, startTempSidecar } = require('./helpers/http');
const { prepareEnv } = require('./sessions-helpers');
const { versionOf, MAX_FILE_BYTES } = require('../lib/code/files');

prepareEnv();

// project/ (the opened folder) with a few files, and a secret beside it.
function makeTree() {
  const base = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'qd-code-')));
  const root = path.join(base, 'project');
  fs.mkdirSync(path.join(root, 'src'), { recursive: true });
  fs.writeFileSync(path.join(root, 'README.md'), '# hello\n');
  fs.writeFileSync(path.join(root, 'src', 'main.js'), 'console.log(1);\n');
  fs.writeFileSync(path.join(root, 'run.sh'), '#!/bin/sh\necho hi\n', { mode: 0o755 });
  fs.chmodSync(path.join(root, 'run.sh'), 0o755);
  fs.writeFileSync(path.join(root, 'image.bin'), Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 1, 2, 3]));
  fs.writeFileSync(path.join(root, 'latin1.txt'), Buffer.from([0x63, 0x61, 0x66, 0xe9]));
  fs.writeFileSync(path.join(root, 'big.txt'), 'x'.repeat(MAX_FILE_BYTES + 1));
  fs.writeFileSync(path.join(base, 'secret.txt'), 'outside\n');
  fs.mkdirSync(path.join(base, 'elsewhere'));
  fs.symlinkSync(path.join(base, 'secret.txt'), path.join(root, 'link-out.txt'));
  fs.symlinkSync(path.join(base, 'elsewhere'), path.join(root, 'dir-out'));
  fs.symlinkSync(path.join(root, 'src', 'main.js'), path.join(root, 'link-in.js'));
  return { base, root };
}

const q = (p, root) => `?path=${encodeURIComponent(p)}${root ? `&root=${encodeURIComponent(root)}` : ''}`;

test('code routes: list, read and write inside the opened folder only', async (t) => {
  const { base, root } = makeTree();
  t.after(() => fs.rmSync(base, { recursive: true, force: true }));
  const { port } = await startTempSidecar(t);
  const list = (p, r) => request(port, { path: `/api/code/list${q(p, r)}` });
  const read = (p, r = root) => request(port, { path: `/api/code/read${q(p, r)}` });
  const write = (json) => request(port, { method: 'POST', path: '/api/code/write', json: { root, ...json } });

  // Opening the folder: resolved path, folders first, links followed for isDir.
  const opened = await list(`${root}/src/..`);
  assert.equal(opened.status, 200, opened.text);
  assert.equal(opened.json.path, root);
  assert.deepEqual(opened.json.entries.slice(0, 2), [{ name: 'dir-out', isDir: true }, { name: 'src', isDir: true }]);
  assert.ok(opened.json.entries.some((e) => e.name === 'README.md' && !e.isDir));

  // [what, request, status, code or check of the reply]
  const cases = [
    ['a sub-folder', () => list(`${root}/src`, root), 200, (j) => assert.deepEqual(j.entries, [{ name: 'main.js', isDir: false }])],
    ['a folder out through ..', () => list(`${root}/..`, root), 403, 'bad-path'],
    ['a folder out through a link', () => list(`${root}/dir-out`, root), 403, 'bad-path'],
    ['a folder that is gone', () => list(`${root}/nope`), 404, 'no-such-path'],
    ['a relative path', () => list('project', root), 400, 'bad-path'],
    ['a file inside', () => read(`${root}/src/main.js`), 200, (j) => {
      assert.equal(j.content, 'console.log(1);\n');
      assert.equal(j.version, versionOf(Buffer.from('console.log(1);\n')));
    }],
    ['a link that stays inside', () => read(`${root}/link-in.js`), 200, (j) => assert.equal(j.path, path.join(root, 'src', 'main.js'))],
    ['a file out through ..', () => read(`${root}/src/../../secret.txt`), 403, 'bad-path'],
    ['a file out through a link', () => read(`${root}/link-out.txt`), 403, 'bad-path'],
    ['a file whose root is missing', () => read(`${root}/README.md`, ''), 400, 'bad-path'],
    ['a binary file', () => read(`${root}/image.bin`), 415, 'unsupported-type'],
    ['a file that is not UTF-8', () => read(`${root}/latin1.txt`), 415, 'unsupported-type'],
    ['a file over the cap', () => read(`${root}/big.txt`), 413, 'too-large'],
    ['a folder read as a file', () => read(`${root}/src`), 400, 'bad-path'],
    ['a save out through ..', () => write({ path: `${root}/../secret.txt`, content: 'x', base: versionOf(Buffer.from('outside\n')) }), 403, 'bad-path'],
    ['a save out through a link', () => write({ path: `${root}/link-out.txt`, content: 'x', base: versionOf(Buffer.from('outside\n')) }), 403, 'bad-path'],
    ['a save into a folder out through a link', () => write({ path: `${root}/dir-out/new.txt`, content: 'x' }), 403, 'bad-path'],
    ['a save over a file changed on disk', () => write({ path: `${root}/README.md`, content: 'mine', base: versionOf(Buffer.from('# old\n')) }), 409, 'conflict'],
    ['a save over a file without the version read', () => write({ path: `${root}/README.md`, content: 'mine' }), 409, 'conflict'],
    ['a save that is too large', () => write({ path: `${root}/README.md`, content: 'y'.repeat(MAX_FILE_BYTES + 1), base: versionOf(Buffer.from('# hello\n')) }), 413, 'too-large'],
    ['a save without text', () => write({ path: `${root}/README.md`, content: 5 }), 400, 'bad-request'],
  ];
  for (const [what, send, status, check] of cases) {
    const r = await send();
    assert.equal(r.status, status, `${what}: ${r.text}`);
    if (typeof check === 'function') check(r.json);
    else assert.deepEqual([r.json.ok, r.json.code], [false, check], what);
  }
  assert.equal(fs.readFileSync(path.join(base, 'secret.txt'), 'utf8'), 'outside\n', 'nothing written outside');
  assert.deepEqual(fs.readdirSync(path.join(base, 'elsewhere')), []);
  assert.equal(fs.readFileSync(path.join(root, 'README.md'), 'utf8'), '# hello\n', 'a conflict leaves the file alone');
});

test('code routes: a save replaces the file whole, keeps its mode and hands out the new version', async (t) => {
  const { base, root } = makeTree();
  t.after(() => fs.rmSync(base, { recursive: true, force: true }));
  const { port } = await startTempSidecar(t);
  const script = path.join(root, 'run.sh');
  const before = fs.statSync(script);
  const first = await request(port, { path: `/api/code/read${q(script, root)}` });
  const saved = await request(port, { method: 'POST', path: '/api/code/write', json: { path: script, root, content: '#!/bin/sh\necho bye\n', base: first.json.version } });
  assert.equal(saved.status, 200, saved.text);
  const after = fs.statSync(script);
  assert.equal(fs.readFileSync(script, 'utf8'), '#!/bin/sh\necho bye\n');
  assert.equal(after.mode & 0o7777, 0o755, 'mode kept');
  assert.notEqual(after.ino, before.ino, 'a new file renamed over the old one');
  assert.deepEqual(fs.readdirSync(root).filter((n) => n.endsWith('.tmp')), [], 'no temporary file left');

  // The version handed back is what the next save must name.
  const again = await request(port, { method: 'POST', path: '/api/code/write', json: { path: script, root, content: 'two', base: saved.json.version } });
  assert.equal(again.status, 200, again.text);
  const stale = await request(port, { method: 'POST', path: '/api/code/write', json: { path: script, root, content: 'three', base: saved.json.version } });
  assert.equal(stale.status, 409);
  assert.equal(fs.readFileSync(script, 'utf8'), 'two');

  // Saving through a link inside the folder writes the file it points to
  // and leaves the link a link.
  const linkRead = await request(port, { path: `/api/code/read${q(`${root}/link-in.js`, root)}` });
  const viaLink = await request(port, { method: 'POST', path: '/api/code/write', json: { path: `${root}/link-in.js`, root, content: 'linked', base: linkRead.json.version } });
  assert.equal(viaLink.status, 200, viaLink.text);
  assert.ok(fs.lstatSync(path.join(root, 'link-in.js')).isSymbolicLink());
  assert.equal(fs.readFileSync(path.join(root, 'src', 'main.js'), 'utf8'), 'linked');

  // A new file: no version, made with the usual mode.
  const created = await request(port, { method: 'POST', path: '/api/code/write', json: { path: `${root}/src/new.ts`, root, content: 'export {};\n' } });
  assert.equal(created.status, 200, created.text);
  assert.equal(fs.readFileSync(path.join(root, 'src', 'new.ts'), 'utf8'), 'export {};\n');

  // A save is a JSON request only (a cross-site form cannot send one).
  const form = await request(port, { method: 'POST', path: '/api/code/write', headers: { 'content-type': 'text/plain' }, body: JSON.stringify({ path: script, root, content: 'x' }) });
  assert.equal(form.status, 415);
});
