'use strict';
// Files changed per agent turn and per tool call: snapshots of a git work
// tree that leave the repository untouched, the turn tracker driven step by
// step, and the digest of a sidecar whose fake agent writes files.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { WorkTree } = require('../lib/agents/worktree');
const { ChangeTracker, mentions, END_QUIET_MS, IDLE_REFRESH_MS } = require('../lib/agents/changes');
const { Conversation } = require('../lib/agents/transcripts/conversation');
const { prepareAgentEnv, startAgentSidecar, waitUntil, newTab, typeCommand, api } = require('./agents-helpers');

const { home } = prepareAgentEnv();
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-changes-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

const git = (cwd, ...args) => execFileSync('git', args, { cwd, encoding: 'utf8', env: { ...process.env, GIT_AUTHOR_NAME: 't', GIT_AUTHOR_EMAIL: 't@t', GIT_COMMITTER_NAME: 't', GIT_COMMITTER_EMAIL: 't@t' } });

let n = 0;
// A repository with a commit: keep.txt, gone.txt, edit.txt, an ignored file.
function makeRepo() {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(tmp, 'repo-')));
  git(dir, 'init', '-q');
  fs.writeFileSync(path.join(dir, 'keep.txt'), 'keep\n');
  fs.writeFileSync(path.join(dir, 'gone.txt'), 'gone\n');
  fs.writeFileSync(path.join(dir, 'edit.txt'), 'one\ntwo\nthree\n');
  fs.writeFileSync(path.join(dir, '.gitignore'), 'build/\n');
  git(dir, 'add', '-A');
  git(dir, 'commit', '-qm', 'start');
  return dir;
}

// What a repository holds that a snapshot must not change.
function repoState(dir) {
  const objects = execFileSync('find', ['.git/objects', '-type', 'f'], { cwd: dir, encoding: 'utf8' }).split('\n').sort().join('\n');
  // (--no-optional-locks: status itself must not refresh the index)
  return { objects, index: fs.readFileSync(path.join(dir, '.git', 'index')).toString('hex'), status: git(dir, '--no-optional-locks', 'status', '--porcelain') };
}

test('snapshots and their differences: added, updated, deleted, binary and odd names; ignored files out; the repository untouched', async () => {
  const dir = makeRepo();
  const wt = await WorkTree.find(path.join(dir), path.join(tmp, `store-${n++}`));
  assert.equal(wt.top, dir);
  const a = await wt.snapshot();
  fs.writeFileSync(path.join(dir, 'edit.txt'), 'one\nTWO\nthree\n');
  fs.rmSync(path.join(dir, 'gone.txt'));
  fs.writeFileSync(path.join(dir, 'new file "q" é.txt'), 'fresh\n');
  fs.writeFileSync(path.join(dir, 'pic.png'), Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 1, 2, 0, 255]));
  fs.mkdirSync(path.join(dir, 'build'));
  fs.writeFileSync(path.join(dir, 'build', 'out.o'), 'ignored\n');
  const before = repoState(dir);
  const b = await wt.snapshot();
  assert.deepEqual(repoState(dir), before, 'no object, index entry or status change in the repository');
  const files = await wt.diff(a, b);
  const byName = Object.fromEntries(files.map((f) => [path.relative(dir, f.file), f]));
  assert.deepEqual(Object.keys(byName).sort(), ['edit.txt', 'gone.txt', 'new file "q" é.txt', 'pic.png']);
  const cases = [
    ['edit.txt', 'update', false, /^-two\n\+TWO$/m],
    ['gone.txt', 'delete', false, /^-gone$/m],
    ['new file "q" é.txt', 'add', false, /^\+fresh$/m],
    ['pic.png', 'add', true, /^$/],
  ];
  for (const [name, kind, binary, diff] of cases) {
    assert.equal(byName[name].kind, kind, name);
    assert.equal(byName[name].binary, binary, name);
    assert.match(byName[name].diff, diff, name);
    assert.equal(byName[name].file, path.join(dir, name));
  }
  assert.deepEqual(await wt.diff(b, b), []);
  assert.equal(await WorkTree.find(fs.mkdtempSync(path.join(tmp, 'plain-')), path.join(tmp, 'x')), null, 'not a work tree');
  wt.dispose();
  assert.equal(fs.existsSync(wt.store), false);
});

test('a tool call gets the files it names, else the files of the only call that finished', () => {
  const abs = '/w/src/app.js';
  const cases = [
    [{ file_path: '/w/src/app.js' }, true],
    [{ command: 'sed -i s/a/b/ src/app.js' }, true],
    [{ command: 'sed -i s/a/b/ ./src/app.js && ls' }, true],
    [{ command: 'cat src/app.jsx' }, false],
    [{ command: 'cat lib/src/app.js' }, false],
    [{ edits: [{ path: 'src/app.js' }] }, true],
    [null, false],
  ];
  for (const [input, want] of cases) assert.equal(mentions(input, abs, 'src/app.js'), want, JSON.stringify(input));
});

test('turns: a turn opens when the agent works, grows while it works, and closes once it is ready again', async () => {
  const dir = makeRepo();
  let clock = 1000000;
  const tr = new ChangeTracker({ store: path.join(tmp, `store-${n++}`), now: () => clock });
  const conv = new Conversation();
  const msg = conv.add({ id: 'a1', role: 'assistant', blocks: [] });
  const step = async (state, ms = 100) => { clock += ms; await tr.observe(dir, state, conv); };

  await step('ready');
  fs.writeFileSync(path.join(dir, 'before.txt'), 'made before the turn\n'); // the user's, while idle
  await tr.beforePrompt(dir);
  await step('busy');
  assert.deepEqual(tr.view().turnChanges, [], 'nothing changed yet');

  // A shell call that names no file, then an edit of a file it names.
  conv.addTool(msg, { type: 'tool', id: 'sh', name: 'Bash', input: { command: 'make' }, done: false });
  fs.writeFileSync(path.join(dir, 'made.txt'), 'from make\n');
  conv.setResult('sh', { text: 'ok' });
  await step('busy');
  conv.addTool(msg, { type: 'tool', id: 'ed', name: 'Edit', input: { file_path: path.join(dir, 'edit.txt') }, done: false });
  conv.addTool(msg, { type: 'tool', id: 'ls', name: 'Bash', input: { command: 'ls' }, done: false });
  fs.writeFileSync(path.join(dir, 'edit.txt'), 'one\n2\nthree\n');
  conv.setResult('ed', { text: 'edited' });
  conv.setResult('ls', { text: 'files' });
  await step('choice');
  let v = tr.view();
  assert.equal(v.turnChanges.length, 1);
  assert.equal(v.turnChanges[0].live, true);
  assert.equal(v.turnChanges[0].endedAt, null);
  assert.deepEqual(v.turnChanges[0].files.map((f) => path.basename(f.file)).sort(), ['edit.txt', 'made.txt']);
  assert.deepEqual(Object.keys(v.changes).sort(), ['ed', 'sh']);
  assert.deepEqual(v.changes.sh.map((f) => [path.basename(f.file), f.kind]), [['made.txt', 'add']]);
  assert.deepEqual(v.changes.ed.map((f) => [path.basename(f.file), f.kind]), [['edit.txt', 'update']]);

  // Ready for a moment, then busy again: still one turn.
  await step('ready');
  await step('busy', END_QUIET_MS / 2);
  fs.rmSync(path.join(dir, 'gone.txt'));
  await step('busy', 4000);
  await step('ready');
  const readyAt = clock;
  await step('ready', END_QUIET_MS);
  v = tr.view();
  assert.equal(v.turnChanges.length, 1);
  const turn = v.turnChanges[0];
  assert.equal(turn.live, false);
  assert.equal(turn.endedAt, readyAt);
  assert.ok(turn.at < readyAt);
  assert.deepEqual(turn.files.map((f) => [path.basename(f.file), f.kind]).sort(), [['edit.txt', 'update'], ['gone.txt', 'delete'], ['made.txt', 'add']]);

  // A second turn starts from where the first ended.
  await step('busy');
  fs.appendFileSync(path.join(dir, 'made.txt'), 'again\n');
  await step('busy', 4000);
  await step('ready');
  await step('ready', END_QUIET_MS);
  v = tr.view();
  assert.equal(v.turnChanges.length, 2);
  assert.deepEqual(v.turnChanges[1].files.map((f) => [path.basename(f.file), f.kind]), [['made.txt', 'update']]);
  assert.match(v.turnChanges[1].files[0].diff, /^\+again$/m);
  tr.dispose();
});

test('a look of its own is due only when a turn is open, the agent printed, or the idle snapshot is old', async () => {
  const dir = makeRepo();
  const plain = fs.mkdtempSync(path.join(tmp, 'plain-'));
  let clock = 5000000;
  const tr = new ChangeTracker({ store: path.join(tmp, `store-${n++}`), now: () => clock });
  const plainTr = new ChangeTracker({ store: path.join(tmp, `store-${n++}`), now: () => clock });
  assert.equal(tr.due(dir, 0), true, 'never looked');
  await tr.observe(dir, 'ready', null);
  await plainTr.observe(plain, 'ready', null);
  const cases = [
    ['just looked', 100, () => tr.due(dir, 0), false],
    ['idle, nothing printed, fresh snapshot', 2000, () => tr.due(dir, 0), false],
    ['idle, printed since', 0, () => tr.due(dir, 1), true],
    ['another folder', 0, () => tr.due(plain, 0), true],
    ['not a work tree', 0, () => plainTr.due(plain, 99), false],
    ['idle snapshot getting old', IDLE_REFRESH_MS, () => tr.due(dir, 0), true],
  ];
  for (const [name, ms, fn, want] of cases) {
    clock += ms;
    assert.equal(fn(), want, name);
  }
  await tr.observe(dir, 'busy', null);
  clock += 2000;
  assert.equal(tr.due(dir, 0), true, 'a turn is open');
  tr.dispose();
  plainTr.dispose();
});

test('outside a git work tree there is nothing to follow and nothing breaks', async () => {
  const plain = fs.mkdtempSync(path.join(tmp, 'plain-'));
  const tr = new ChangeTracker({ store: path.join(tmp, `store-${n++}`) });
  for (const state of ['ready', 'busy', 'busy', 'ready', 'ready']) await tr.observe(plain, state, null);
  await tr.beforePrompt(plain);
  assert.deepEqual(tr.view(), { changes: {}, turnChanges: [] });
  assert.equal(tr.error, null);
  tr.dispose();
});

test('the digest of a fake agent that writes files: the turn\'s files and the approved call\'s file', async (t) => {
  const dir = makeRepo();
  const { port, c } = await startAgentSidecar(t);
  const http = api(port);
  const id = await newTab(c, { cwd: dir });
  typeCommand(c, id, `cd '${dir}' && FAKE_TRANSCRIPT=1 FAKE_WRITE_FILE=notes.txt FAKE_RUN_TOOLS=1 FAKE_MENU_ON=MAKEIT FAKE_BUSY_MS=2500 claude`);
  await waitUntil(async () => (await http.get(`/api/skin/${id}`)).live.state === 'ready', 10000, 'ready');

  assert.equal((await http.post(`/api/skin/${id}/send`, { text: 'write some notes' })).status, 200);
  const first = await waitUntil(async () => {
    const d = await http.get(`/api/skin/${id}`);
    const tc = d.turnChanges || [];
    return tc.length === 1 && tc[0].live === false ? d : null;
  }, 15000, 'the closed turn');
  const turn = first.turnChanges[0];
  assert.deepEqual(turn.files.map((f) => [f.file, f.kind, f.binary]), [[path.join(dir, 'notes.txt'), 'add', false]]);
  assert.match(turn.files[0].diff, /^\+write some notes$/m);
  const user = first.messages.find((m) => m.role === 'user');
  assert.ok(Date.parse(user.ts) >= turn.at - 20000 && Date.parse(user.ts) <= turn.endedAt, 'the turn belongs to its prompt');

  assert.equal((await http.post(`/api/skin/${id}/send`, { text: 'please MAKEIT' })).status, 200);
  const menu = await waitUntil(async () => {
    const d = await http.get(`/api/skin/${id}`);
    return d.live.state === 'choice' ? d : null;
  }, 8000, 'the approval');
  const toolId = menu.bridge.ask.id;
  assert.equal((await http.post(`/api/skin/${id}/choose`, { n: 1 })).status, 200);
  const second = await waitUntil(async () => {
    const d = await http.get(`/api/skin/${id}`);
    return d.turnChanges.length === 2 && !d.turnChanges[1].live && d.bridge.changes[toolId] ? d : null;
  }, 15000, 'the approved call\'s file');
  assert.deepEqual(second.bridge.changes[toolId].map((f) => [path.basename(f.file), f.kind]), [['MAKEIT.txt', 'add']]);
  assert.deepEqual(second.turnChanges[1].files.map((f) => path.basename(f.file)), ['MAKEIT.txt']);
  assert.equal(git(dir, 'status', '--porcelain').split('\n').filter(Boolean).sort().join('|'), '?? MAKEIT.txt|?? notes.txt', 'the repository is as the agent left it');
  const lite = await http.get(`/api/skin/${id}?lite=1`);
  assert.equal(lite.turnChanges, undefined);
  assert.equal(lite.bridge.changes, undefined);
  c.send({ type: 'close-tab', sessionId: id });
  void home;
});
