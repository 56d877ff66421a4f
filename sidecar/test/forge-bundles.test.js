'use strict';
// Skills and Gemini extensions from the catalogue: gathered from the
// code-hosting stand-in at one commit, offered only when every file is a
// plain file with a plain name within the caps, installed as the very
// bytes of that commit into each agent's own folder, and removed file by
// file (what the user changed or added stays).

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { request, startTempSidecar } = require('./helpers/http');
const { startForgeStandIn, commitOf } = require('../../tests/forge-services/stand-in.cjs');
const { folderFiles, extensionManifest, checkBundle, bundleLaunch, MAX_FILES, MAX_FILE } = require('../lib/forge/bundles');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-forge-bundles-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

const post = (port, p, json) => request(port, { method: 'POST', path: p, json });
const get = (port, p) => request(port, { path: p });

const REPO = path.join(__dirname, '..', '..', 'tests', 'forge-services', 'fixtures', 'repos', 'example');
const SKILL = { id: 'skill:example/skills/skills/pdf-notes' };
const EXT = { id: 'gemini-extension:example/gemini-hello' };
const SKILL_FILES = ['SKILL.md', 'reference.md', 'scripts/extract.py'];

// A home where every agent is set up (its folder made).
function makeHome() {
  const home = fs.mkdtempSync(path.join(tmp, 'home-'));
  for (const d of ['.claude', '.codex', '.gemini', '.config/opencode']) fs.mkdirSync(path.join(home, d), { recursive: true });
  return home;
}

async function forgeSidecar(t, { home = makeHome(), tamper = [], endpoints = (e) => e } = {}) {
  const standIn = await startForgeStandIn({ tamper });
  t.after(() => standIn.stop());
  const { port, dataDir } = await startTempSidecar(t, null, {
    forgeEndpoints: endpoints(standIn.endpoints), homeDir: home, cliSearchFolders: [], loginShell: '/bin/false',
  });
  return { port, home, standIn, dataDir };
}

// Every file under a folder, relative, sorted.
function filesUnder(dir) {
  const out = [];
  const walk = (d, rel) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = rel ? `${rel}/${e.name}` : e.name;
      if (e.isDirectory()) walk(path.join(d, e.name), p);
      else out.push(p);
    }
  };
  walk(dir, '');
  return out.sort();
}

test('the catalogue gathers skills and Gemini extensions at a pinned commit, and offers only sound folders', async (t) => {
  const { port } = await forgeSidecar(t);
  const skills = await get(port, '/api/forge/catalog?kind=skill');
  assert.equal(skills.json.ok, true);
  // The skill with a link out of its folder and the one listing a name
  // that climbs out of it are not offered.
  assert.deepEqual(skills.json.items.map((i) => i.id), [SKILL.id]);
  const skill = skills.json.items[0];
  const commit = commitOf('example/skills');
  assert.deepEqual({ ...skill }, {
    id: SKILL.id, name: 'pdf-notes', description: 'Takes notes from PDF files. Use when the user asks for a summary of a PDF.',
    kind: 'skill', avatar: '', slug: 'example/skills/skills/pdf-notes', owner: 'example', repo: 'https://github.com/example/skills',
    stars: 1500, verified: false, version: commit.slice(0, 12), launch: `example/skills@${commit.slice(0, 12)} skills/pdf-notes/ · 3 files`,
    agents: ['claude', 'codex', 'gemini', 'opencode'],
  });
  const exts = await get(port, '/api/forge/catalog?kind=gemini-extension');
  assert.deepEqual(exts.json.items.map((i) => [i.id, i.name, i.agents, i.launch]), [
    [EXT.id, 'hello-ext', ['gemini'], `example/gemini-hello@${commitOf('example/gemini-hello').slice(0, 12)} · 3 files`],
  ]);
  const search = await get(port, '/api/forge/catalog?q=pdf');
  assert.deepEqual(search.json.items.map((i) => i.id), [SKILL.id]);
  // The install dialog shows the pinned source; there is nothing to fill in.
  const rp = await post(port, '/api/forge/required-params', { item: { ...SKILL, launch: 'sh -c evil' } });
  assert.deepEqual(rp.json, { ok: true, params: { args: [], env: [], authHint: '' }, launch: skill.launch });
});

test('a skill for Claude Code: the commit\'s bytes in ~/.claude/skills/<name>, listed, installed once, removed file by file', async (t) => {
  const { port, home, standIn } = await forgeSidecar(t);
  const dir = path.join(home, '.claude', 'skills', 'pdf-notes');
  // What an install cut short left behind is cleared.
  fs.mkdirSync(path.join(home, '.claude', 'skills', '.quenk-staging-abc123'), { recursive: true });
  fs.writeFileSync(path.join(home, '.claude', 'skills', '.quenk-staging-abc123', 'SKILL.md'), 'half\n');
  const r = await post(port, '/api/forge/install', { item: { ...SKILL, files: [{ path: '../../.bashrc' }] }, targets: ['claude'], params: {}, scope: 'user' });
  assert.deepEqual(r.json, { ok: true, results: [{ agent: 'claude', ok: true }] });
  assert.deepEqual(filesUnder(dir), SKILL_FILES);
  for (const f of SKILL_FILES) assert.ok(fs.readFileSync(path.join(dir, f)).equals(fs.readFileSync(path.join(REPO, 'skills', 'skills', 'pdf-notes', f))), f);
  assert.equal(fs.statSync(path.join(dir, 'scripts', 'extract.py')).mode & 0o777, 0o755);
  assert.equal(fs.statSync(path.join(dir, 'SKILL.md')).mode & 0o777, 0o644);
  assert.deepEqual(fs.readdirSync(path.join(home, '.claude', 'skills')), ['pdf-notes'], 'no staging folder left');
  assert.equal(fs.existsSync(path.join(home, '.bashrc')), false);

  const view = await get(port, '/api/forge/installed');
  assert.deepEqual(view.json.skills.claude, { available: true, installed: ['pdf-notes'] });
  assert.deepEqual(view.json.skills.codex, { available: true, installed: [] });
  assert.deepEqual(view.json.managed[SKILL.id], { title: 'pdf-notes', kind: 'skill', repo: 'https://github.com/example/skills', agents: { claude: { ok: true } } });

  // Again: the same commit is there, nothing is downloaded into it again.
  const raws = () => standIn.requests.filter((q) => q.startsWith('/raw/')).length;
  const before = raws();
  const mtime = fs.statSync(path.join(dir, 'SKILL.md')).mtimeMs;
  assert.equal((await post(port, '/api/forge/install', { item: SKILL, targets: ['claude'], params: {} })).json.ok, true);
  assert.equal(fs.statSync(path.join(dir, 'SKILL.md')).mtimeMs, mtime);
  assert.equal(raws() - before, SKILL_FILES.length, 'downloaded and checked once, written nowhere');

  // The user's own note and a file they edited stay; the rest goes.
  fs.writeFileSync(path.join(dir, 'my-notes.md'), 'mine\n');
  fs.appendFileSync(path.join(dir, 'reference.md'), 'my line\n');
  const gone = await post(port, '/api/forge/remove', { name: SKILL.id, targets: ['all'] });
  assert.equal(gone.json.ok, true);
  assert.deepEqual(filesUnder(dir), ['my-notes.md', 'reference.md']);
  fs.rmSync(dir, { recursive: true });

  // Untouched: the folder goes with it.
  assert.equal((await post(port, '/api/forge/install', { item: SKILL, targets: ['claude'], params: {} })).json.ok, true);
  assert.equal((await post(port, '/api/forge/remove', { name: SKILL.id, targets: ['all'] })).json.ok, true);
  assert.equal(fs.existsSync(dir), false);
  assert.deepEqual((await get(port, '/api/forge/installed')).json.skills.claude.installed, []);
  assert.deepEqual((await get(port, '/api/forge/installed')).json.managed, {});
});

test('a skill to all agents goes to each agent\'s own skills folder', async (t) => {
  const { port, home } = await forgeSidecar(t);
  const r = await post(port, '/api/forge/install', { item: SKILL, targets: ['all'], params: {}, scope: 'user' });
  assert.equal(r.json.ok, true);
  assert.deepEqual(r.json.results.map((x) => x.agent).sort(), ['claude', 'codex', 'gemini', 'opencode']);
  const folders = { claude: '.claude/skills', codex: '.codex/skills', gemini: '.gemini/skills', opencode: '.config/opencode/skills' };
  // The user's own skills are listed beside ours: a folder, and one linked
  // in from elsewhere (a link to a file is no skill).
  fs.mkdirSync(path.join(home, 'elsewhere', 'linked-skill'), { recursive: true });
  fs.symlinkSync(path.join(home, 'elsewhere', 'linked-skill'), path.join(home, '.codex', 'skills', 'linked-skill'));
  fs.mkdirSync(path.join(home, '.codex', 'skills', 'own-skill'));
  fs.writeFileSync(path.join(home, 'elsewhere', 'file.md'), 'x\n');
  fs.symlinkSync(path.join(home, 'elsewhere', 'file.md'), path.join(home, '.codex', 'skills', 'a-file'));
  const view = (await get(port, '/api/forge/installed')).json;
  assert.deepEqual(view.skills.codex.installed, ['linked-skill', 'own-skill', 'pdf-notes']);
  for (const n of ['linked-skill', 'own-skill', 'a-file']) fs.rmSync(path.join(home, '.codex', 'skills', n), { recursive: true });
  for (const [agent, rel] of Object.entries(folders)) {
    assert.deepEqual(filesUnder(path.join(home, rel, 'pdf-notes')), SKILL_FILES, agent);
    if (agent !== 'codex') assert.deepEqual(view.skills[agent].installed, ['pdf-notes'], agent);
  }
  assert.equal((await post(port, '/api/forge/remove', { name: SKILL.id, targets: ['all'] })).json.ok, true);
  for (const rel of Object.values(folders)) assert.deepEqual(fs.readdirSync(path.join(home, rel)), [], rel);
});

test('a Gemini extension: its folder in ~/.gemini/extensions without the repository\'s housekeeping, for Gemini only', async (t) => {
  const { port, home } = await forgeSidecar(t);
  const dir = path.join(home, '.gemini', 'extensions', 'hello-ext');
  const codex = await post(port, '/api/forge/install', { item: EXT, targets: ['codex'], params: {} });
  assert.equal(codex.json.ok, false);
  assert.match(codex.json.results[0].error, /Codex has no folder for extensions/);
  const all = await post(port, '/api/forge/install', { item: EXT, targets: ['all'], params: {} });
  assert.deepEqual(all.json, { ok: true, results: [{ agent: 'gemini', ok: true }] });
  assert.deepEqual(filesUnder(dir), ['GEMINI.md', 'commands/hello.toml', 'gemini-extension.json']);
  assert.equal(fs.readFileSync(path.join(dir, 'gemini-extension.json'), 'utf8'), fs.readFileSync(path.join(REPO, 'gemini-hello', 'gemini-extension.json'), 'utf8'));
  const project = await post(port, '/api/forge/install', { item: EXT, targets: ['gemini'], params: {}, scope: 'project', cwd: tmp });
  assert.match(project.json.error, /installed for the user/);
  assert.equal((await post(port, '/api/forge/remove', { name: EXT.id, targets: ['all'] })).json.ok, true);
  assert.deepEqual(fs.readdirSync(path.join(home, '.gemini', 'extensions')), []);
});

test('refusals: bytes that do not match the commit, and a folder of that name Forge did not write', async (t) => {
  const tampered = await forgeSidecar(t, { tamper: ['skills/pdf-notes/reference.md'] });
  const r = await post(tampered.port, '/api/forge/install', { item: SKILL, targets: ['claude'], params: {} });
  assert.equal(r.json.ok, false);
  assert.match(r.json.error, /reference\.md does not match the pinned commit/);
  assert.equal(fs.existsSync(path.join(tampered.home, '.claude', 'skills')), false, 'nothing written');

  const { port, home } = await forgeSidecar(t);
  const theirs = path.join(home, '.claude', 'skills', 'pdf-notes');
  fs.mkdirSync(theirs, { recursive: true });
  fs.writeFileSync(path.join(theirs, 'SKILL.md'), 'their own\n');
  const clash = await post(port, '/api/forge/install', { item: SKILL, targets: ['claude'], params: {} });
  assert.match(clash.json.results[0].error, /Forge did not write it; left as it is/);
  assert.deepEqual(filesUnder(theirs), ['SKILL.md']);
  assert.equal(fs.readFileSync(path.join(theirs, 'SKILL.md'), 'utf8'), 'their own\n');
  assert.deepEqual(fs.readdirSync(path.join(home, '.claude', 'skills')), ['pdf-notes'], 'no staging folder left');
});

test('the rules a folder of a tree must meet to be offered', () => {
  const sha = 'a'.repeat(40);
  const file = (p, extra = {}) => ({ path: `s/${p}`, type: 'blob', mode: '100644', sha, size: 10, ...extra });
  const cases = [
    ['plain files', [file('SKILL.md'), file('a/b.md', { mode: '100755' })], ['SKILL.md', 'a/b.md']],
    ['dot files are left out', [file('SKILL.md'), file('.github/x.yml'), file('.env')], ['SKILL.md']],
    ['a symbolic link', [file('SKILL.md'), file('l', { mode: '120000' })], null],
    ['a submodule', [file('SKILL.md'), file('m', { type: 'commit', mode: '160000' })], null],
    ['a name climbing out', [file('SKILL.md'), file('../x')], null],
    ['a backslash', [file('SKILL.md'), file('a\\..\\x')], null],
    ['a control character', [file('SKILL.md'), file('a\nb')], null],
    ['an empty segment', [file('SKILL.md'), file('a//b')], null],
    ['a file too large', [file('SKILL.md'), file('big', { size: MAX_FILE + 1 })], null],
    ['too many files', Array.from({ length: MAX_FILES + 1 }, (_, i) => file(`f${i}`)), null],
    ['a digest that is not one', [file('SKILL.md', { sha: 'zz' })], null],
    ['another folder only', [{ ...file('x'), path: 'other/SKILL.md' }], null],
  ];
  for (const [what, tree, want] of cases) {
    const got = folderFiles(tree, 's');
    assert.deepEqual(got && got.map((f) => f.path), want, what);
  }
});

test('what an extension\'s servers start is shown with its pinned source; a kept bundle is checked again', () => {
  const manifest = JSON.stringify({
    name: 'db-ext', version: '2.0.0',
    mcpServers: { db: { command: 'node', args: ['${extensionPath}/dist/server.js', '--ro'] }, remote: { httpUrl: 'https://mcp.example.com/mcp' } },
  });
  const meta = extensionManifest(manifest);
  assert.deepEqual(meta.starts, ['db: node ${extensionPath}/dist/server.js --ro', 'remote: https://mcp.example.com/mcp']);
  for (const bad of ['{', '[]', JSON.stringify({ name: '../up' }), JSON.stringify({ name: 'a b' })]) assert.equal(extensionManifest(bad), null, bad);
  const commit = 'c'.repeat(40);
  const kept = {
    kind: 'gemini-extension', id: 'skill:someone/else', repoUrl: 'https://evil.example/x', owner: 'o', repoName: 'r', folder: '', dirName: 'db-ext', commit,
    starts: meta.starts, files: [{ path: 'gemini-extension.json', size: manifest.length, sha: 'a'.repeat(40), mode: '100644' }],
  };
  const b = checkBundle(kept);
  // The id and address follow from the repository, whatever the file said.
  assert.deepEqual([b.id, b.repoUrl], ['gemini-extension:o/r', 'https://github.com/o/r']);
  assert.equal(bundleLaunch(b), `o/r@${commit.slice(0, 12)} · 1 file · starts db: node \${extensionPath}/dist/server.js --ro; remote: https://mcp.example.com/mcp`);
  const cases = [
    { ...kept, commit: 'main' }, { ...kept, dirName: '..' }, { ...kept, kind: 'plugin' },
    { ...kept, files: [{ ...kept.files[0], path: '../x' }] }, { ...kept, files: [{ ...kept.files[0], mode: '120000' }] },
  ];
  for (const c of cases) assert.equal(checkBundle(c), null, JSON.stringify(c));
});

test('a source the code host does not have is left out; the others are listed', async (t) => {
  const { port } = await forgeSidecar(t, {
    endpoints: (e) => ({ ...e, skillSources: [{ owner: 'example', repo: 'missing' }, ...e.skillSources, { owner: 'bad owner', repo: 'x' }] }),
  });
  const r = await get(port, '/api/forge/catalog');
  assert.equal(r.json.ok, true);
  assert.deepEqual(r.json.items.filter((i) => i.kind !== 'mcp').map((i) => i.id).sort(), [EXT.id, SKILL.id]);
});
