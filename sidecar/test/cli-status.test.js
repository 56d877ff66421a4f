'use strict';
// AI CLI status against the fixture table the desktop program's tests use
// too, and GET /api/cli-status.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { cliStatusReport, augmentedSearchPath, parseModelList } = require('../lib/cli-status');
const { readLoginShellPath, pathFromMarkedEnv } = require('../lib/cli-status/login-path');
const { request, SECRET } = require('./helpers/http');

const TABLE = JSON.parse(fs.readFileSync(path.join(__dirname, '..', '..', 'tests', 'fixtures', 'cli-status', 'cases.json'), 'utf8'));

function tempRoot(t) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-cli-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  return root;
}

function write(file, text, mode) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
  if (mode) fs.chmodSync(file, mode);
}

// Builds a case's tree; returns the options cliStatusReport takes.
function buildCase(c, root) {
  for (const [rel, text] of Object.entries(c.files || {})) write(path.join(root, rel), text, 0o644);
  for (const [rel, text] of Object.entries(c.executables || {})) write(path.join(root, rel), text, 0o755);
  for (const rel of c.dirs || []) fs.mkdirSync(path.join(root, rel), { recursive: true });
  for (const [rel, target] of Object.entries(c.links || {})) {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.symlinkSync(target, path.join(root, rel));
  }
  const home = c.home === false ? null : path.join(root, 'home');
  if (home) fs.mkdirSync(home, { recursive: true });
  return {
    pathVar: Array.isArray(c.path) ? c.path.map((rel) => (rel === '' ? '' : path.join(root, rel))).join(':') : undefined,
    home,
    fixedFolders: TABLE.fixedFolders.map((rel) => path.join(root, rel)),
    modelListLimitMs: c.modelListLimitMs ?? 5000,
  };
}

function expectedReport(c, root) {
  const report = { ...TABLE.notInstalled };
  for (const [key, status] of Object.entries(c.expect)) report[key] = status;
  return JSON.stringify(report, null, 2).split('$ROOT').join(root);
}

test('CLI status follows the shared fixture table', async (t) => {
  for (const c of TABLE.cases) {
    await t.test(c.name, async (tt) => {
      const root = tempRoot(tt);
      const report = await cliStatusReport(buildCase(c, root));
      assert.equal(JSON.stringify(report, null, 2), expectedReport(c, root));
    });
  }
});

test('extended search path text', () => {
  const cases = [
    [undefined, null, ':/opt/homebrew/bin:/usr/local/bin:/opt/homebrew/opt/node/bin'],
    ['', null, ':/opt/homebrew/bin:/usr/local/bin:/opt/homebrew/opt/node/bin'],
    ['/usr/bin:/usr/local/bin', null, '/usr/bin:/usr/local/bin:/opt/homebrew/bin:/opt/homebrew/opt/node/bin'],
    ['/h/.cargo/bin', '/h', '/h/.cargo/bin:/opt/homebrew/bin:/usr/local/bin:/opt/homebrew/opt/node/bin:/h/.local/bin:/h/.opencode/bin:/h/.npm-global/bin'],
  ];
  for (const [pathVar, home, expected] of cases) assert.equal(augmentedSearchPath({ pathVar, home }), expected);
  // The login shell's folders come right after PATH, each once.
  assert.equal(augmentedSearchPath({ pathVar: '/bin', loginPath: '/bin:/n/bin::/n/bin:/opt/x', home: '/h', fixedFolders: [] }),
    '/bin:/n/bin:/opt/x:/h/.local/bin:/h/.opencode/bin:/h/.cargo/bin:/h/.npm-global/bin');
});

test('the marked environment gives PATH only between two markers', () => {
  const cases = [
    ['MA=1\0PATH=/a:/b\0B=2\0M', '/a:/b'],
    ['motd noise\nMPATH=/x\0Mtrailing', '/x'],
    ['MXPATH=/no\0PATH=/yes\0M', '/yes'],
    ['MA=1\0M', null],
    ['MPATH=/one-marker\0', null],
    ['PATH=/no-marker\0', null],
  ];
  for (const [out, expected] of cases) assert.equal(pathFromMarkedEnv(Buffer.from(out), 'M'), expected, out);
  assert.equal(pathFromMarkedEnv(Buffer.concat([Buffer.from('MPATH=/bad'), Buffer.from([0xff, 0]), Buffer.from('M')]), 'M'), null);
});

test('the login shell PATH comes from the start-up files the shell reads', async (t) => {
  const base = { PATH: '/usr/bin:/bin', LANG: 'C.UTF-8' };
  const cases = [
    ['/bin/bash', '.bashrc', true],
    ['/bin/bash', '.profile', true],
    ['/bin/bash', '.bash_profile', true],
    ['/bin/sh', '.profile', true],
    ['/bin/sh', '.bashrc', false],
  ];
  for (const [shell, file, found] of cases) {
    const home = path.join(tempRoot(t), 'home');
    write(path.join(home, file), 'echo start-up noise\nexport PATH="$HOME/tools/bin:$PATH"\n');
    const got = await readLoginShellPath({ shell, home, env: base, limitMs: 10000 });
    assert.equal(typeof got, 'string', `${shell} ${file}`);
    assert.equal(got.split(':').includes(path.join(home, 'tools/bin')), found, `${shell} ${file}: ${got}`);
  }
  const hangs = path.join(tempRoot(t), 'home');
  write(path.join(hangs, '.bashrc'), 'sleep 30\n');
  assert.equal(await readLoginShellPath({ shell: '/bin/bash', home: hangs, env: base, limitMs: 300 }), null);
  assert.equal(await readLoginShellPath({ shell: '/usr/bin/python3', home: hangs, env: base }), null);
});

test('GET /api/cli-status finds a CLI that only .bashrc puts on PATH', async (t) => {
  const root = tempRoot(t);
  const home = path.join(root, 'home');
  write(path.join(home, '.bashrc'), 'export PATH="$HOME/.nvm/versions/node/v22/bin:$PATH"\n');
  write(path.join(home, '.nvm/versions/node/v22/bin/claude'), '#!/bin/sh\n', 0o755);
  const savedPath = process.env.PATH;
  process.env.PATH = '/usr/bin:/bin';
  t.after(() => { process.env.PATH = savedPath; });
  const { createSidecar } = require('../lib/app');
  const sc = createSidecar({ port: 0, publicDir: root, homeDir: home, cliSearchFolders: [], loginShell: '/bin/bash', secret: SECRET });
  const { port } = await sc.listen();
  t.after(() => sc.close());
  const r = await request(port, { path: '/api/cli-status' });
  assert.equal(r.status, 200);
  assert.equal(r.json.claude.status, 'needs_auth');
  assert.equal(r.json.claude.binary_path, path.join(home, '.nvm/versions/node/v22/bin/claude'));
});

test('model list parser', () => {
  const cases = [
    ['', []],
    ['NAME ID SIZE\n', []],
    ['NAME\r\na:1 x\r\n\r\n \t \r\n  c:3 z', ['a:1', 'c:3']],
    ['a:1 heading\nb:2\n', ['b:2']],
    [Buffer.from([0x4e, 0x0a, 0x6d, 0xff, 0x0a]), []],
    ['NAME\nmodèle:latest 1\n', ['modèle:latest']],
  ];
  for (const [out, names] of cases) assert.deepEqual(parseModelList(Buffer.from(out)), names);
});

test('GET /api/cli-status answers the report for the home folder and PATH', async (t) => {
  const root = tempRoot(t);
  const c = TABLE.cases.find((x) => x.name.startsWith('every tool signed in'));
  const opts = buildCase(c, root);
  const savedPath = process.env.PATH;
  process.env.PATH = opts.pathVar;
  t.after(() => { process.env.PATH = savedPath; });
  const { createSidecar } = require('../lib/app');
  const sc = createSidecar({ port: 0, publicDir: root, homeDir: opts.home, cliSearchFolders: opts.fixedFolders, secret: SECRET });
  const { port } = await sc.listen();
  t.after(() => sc.close());
  const r = await request(port, { path: '/api/cli-status' });
  assert.equal(r.status, 200);
  assert.equal(JSON.stringify(r.json, null, 2), expectedReport(c, root));
});
