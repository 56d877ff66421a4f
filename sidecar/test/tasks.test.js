'use strict';
// Tasks: the store's changes and timers, its schema on a reopened file, two
// writers on one file, and the routes across a sidecar restart.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { fork } = require('node:child_process');
const { request, startTempSidecar } = require('./helpers/http');
const { prepareEnv, Client } = require('./sessions-helpers');
const { TaskStore, DEFAULT_DURATION_MS } = require('../lib/tasks/store');

prepareEnv();
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-tasks-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

test('the store: timers, status, reminders and bounds', () => {
  let now = 1_000_000;
  const store = new TaskStore(path.join(tmp, 'timers'), { clock: () => now });
  const t = store.create({ title: '  Write the report ', notes: 'a\r\nb', durationMs: 45 * 60000 });
  assert.deepEqual([t.title, t.notes, t.status, t.deadlineAt, t.project], ['Write the report', 'a\nb', 'pending', now + 45 * 60000, null]);
  const plain = store.create({ title: 'No timer', durationMs: 0, project: ' quenk ' });
  assert.equal(plain.deadlineAt, undefined);
  assert.equal(plain.project, 'quenk');
  assert.deepEqual(store.list().map((x) => x.id), [plain.id, t.id], 'newest first');

  // [change, what the task holds after it] at the time given
  const cases = [
    [{ nudgedAt: 5 }, (x) => assert.equal(x.nudgedAt, 5)],
    [{ snoozeMs: 300000 }, (x) => { assert.equal(x.deadlineAt, 1_000_000 + 45 * 60000 + 300000); assert.equal(x.nudgedAt, undefined); }],
    [{ restart: true }, (x) => assert.equal(x.deadlineAt, now + 45 * 60000)],
    [{ status: 'done' }, (x) => { assert.equal(x.status, 'done'); assert.equal(x.doneAt, now); }],
    [{ status: 'pending' }, (x) => assert.equal(x.doneAt, undefined)],
    [{ title: 'Renamed', notes: '' }, (x) => assert.deepEqual([x.title, x.notes], ['Renamed', ''])],
  ];
  for (const [patch, check] of cases) {
    now += 1000;
    check(store.update(t.id, patch));
  }
  // A task without a timer started: the default timer.
  now += 1000;
  assert.equal(store.update(plain.id, { restart: true }).deadlineAt, now + DEFAULT_DURATION_MS);
  // An overdue task snoozed: five minutes from now, not from its old end.
  now += 2 * 3600000;
  assert.equal(store.update(plain.id, { snoozeMs: 300000 }).deadlineAt, now + 300000);

  for (const bad of [{ status: 'later' }, { title: '   ' }, { durationMs: -1 }, { snoozeMs: 'x' }, { nudgedAt: 'soon' }, { title: 5 }]) {
    assert.throws(() => store.update(t.id, bad), { code: 'bad-request' }, JSON.stringify(bad));
  }
  assert.throws(() => store.create({ title: '' }), { code: 'bad-request' });
  assert.equal(store.create({ title: 'x'.repeat(1000), notes: 'y'.repeat(9000) }).title.length, 400);
  assert.equal(store.update('missing', { status: 'done' }), null);
  store.update(t.id, { status: 'done' });
  assert.equal(store.clearDone(), 1);
  assert.equal(store.get(t.id), null);
  store.close();
});

test('two writers on one file lose no change', async () => {
  const dir = path.join(tmp, 'race');
  const store = new TaskStore(dir);
  const ids = Array.from({ length: 20 }, (_, i) => store.create({ title: `t${i}` }).id);
  store.close();
  // Each child sets a different field on every task, in the same order,
  // at the same time: status in one, notes in the other.
  const script = `
    const { TaskStore } = require(${JSON.stringify(path.join(__dirname, '../lib/tasks/store'))});
    const [dir, field, ...ids] = process.argv.slice(2);
    const s = new TaskStore(dir);
    process.send('ready');
    process.on('message', () => {
      for (let round = 0; round < 5; round++) for (const id of ids) s.update(id, field === 'status' ? { status: 'doing' } : { notes: 'noted' });
      s.close();
      process.exit(0);
    });`;
  const file = path.join(tmp, 'writer.js');
  fs.writeFileSync(file, script);
  const kids = ['status', 'notes'].map((field) => fork(file, [dir, field, ...ids], { stdio: 'inherit' }));
  await Promise.all(kids.map((k) => new Promise((r) => k.once('message', r))));
  const done = kids.map((k) => new Promise((resolve) => k.once('exit', resolve)));
  for (const k of kids) k.send('go');
  assert.deepEqual(await Promise.all(done), [0, 0]);
  const after = new TaskStore(dir);
  for (const t of after.list()) assert.deepEqual([t.status, t.notes], ['doing', 'noted'], t.title);
  after.close();
});

test('a file from a newer version is refused, not changed', () => {
  const dir = path.join(tmp, 'newer');
  const s = new TaskStore(dir);
  s.db.pragma('user_version = 99');
  s.close();
  assert.throws(() => new TaskStore(dir), { code: 'too-new' });
});

test('the routes: add, change, clear and delete, and the list after a restart', async (t) => {
  const tasksDir = path.join(tmp, 'routes');
  let { sc, port } = await startTempSidecar(t, null, { tasksDir });
  const call = (method, p, json) => request(port, { method, path: p, json });
  let r = await call('POST', '/api/tasks', { title: 'ship X', durationMs: 1800000 });
  assert.equal(r.status, 200);
  const id = r.json.task.id;
  assert.ok(r.json.task.deadlineAt > Date.now() + 1700000);
  r = await call('PATCH', `/api/tasks/${encodeURIComponent(id)}`, { status: 'doing' });
  assert.equal(r.json.task.status, 'doing');
  r = await call('POST', '/api/tasks', { title: 'ticket', project: 'quenk' });
  const ticket = r.json.task.id;
  await call('PATCH', `/api/tasks/${ticket}`, { status: 'done' });
  // Errors: bad change, unknown task, clearing everything, a form post.
  assert.equal((await call('PATCH', `/api/tasks/${id}`, { status: 'nope' })).status, 400);
  assert.equal((await call('PATCH', '/api/tasks/none', { status: 'done' })).status, 404);
  assert.equal((await call('DELETE', '/api/tasks/none')).status, 404);
  assert.equal((await request(port, { method: 'DELETE', path: '/api/tasks' })).status, 400);
  assert.equal((await request(port, { method: 'POST', path: '/api/tasks', body: 'title=x', headers: { 'content-type': 'application/x-www-form-urlencoded' } })).status, 415);
  assert.equal((await request(port, { method: 'GET', path: '/api/tasks', auth: false })).status, 401);

  await sc.close();
  ({ sc, port } = await startTempSidecar(t, null, { tasksDir }));
  r = await request(port, { path: '/api/tasks' });
  assert.deepEqual(r.json.tasks.map((x) => [x.title, x.status]), [['ticket', 'done'], ['ship X', 'doing']]);
  r = await request(port, { method: 'DELETE', path: '/api/tasks?keep=pending' });
  assert.deepEqual(r.json, { ok: true, deleted: 1 });
  assert.equal((await request(port, { method: 'DELETE', path: `/api/tasks/${id}` })).status, 200);
  assert.deepEqual((await request(port, { path: '/api/tasks' })).json.tasks, []);
});

test('projects overview: git facts, tickets and flags per folder', async () => {
  const { execFileSync } = require('node:child_process');
  const { projectActivity } = require('../lib/tasks/activity');
  const root = path.join(tmp, 'projects');
  const g = (dir, ...args) => execFileSync('git', ['-C', dir, '-c', 'user.name=T', '-c', 'user.email=t@example.com', ...args], { stdio: 'pipe' });
  const mk = (name) => { const d = path.join(root, name); fs.mkdirSync(d, { recursive: true }); return d; };
  // origin <- app (one commit pushed, one not, two dirty files, a status file)
  const origin = mk('origin.git');
  g(origin, 'init', '-q', '--bare');
  const app = mk('app');
  g(app, 'init', '-q');
  fs.writeFileSync(path.join(app, 'a.txt'), 'a');
  g(app, 'add', '.');
  g(app, 'commit', '-q', '-m', 'first');
  g(app, 'remote', 'add', 'origin', origin);
  g(app, 'push', '-q', '-u', 'origin', 'HEAD');
  fs.writeFileSync(path.join(app, 'b.txt'), 'b');
  g(app, 'add', '.');
  g(app, 'commit', '-q', '-m', 'second');
  fs.writeFileSync(path.join(app, 'PROJECT_STATUS.md'), '# status');
  fs.writeFileSync(path.join(app, 'a.txt'), 'changed');
  const empty = mk('empty');
  g(empty, 'init', '-q');
  const plain = mk('plain');
  // A repository whose own config names a program: it must not run.
  const hostile = mk('hostile');
  g(hostile, 'init', '-q');
  g(hostile, 'config', 'core.fsmonitor', `touch ${path.join(root, 'ran')}`);

  const store = new TaskStore(path.join(tmp, 'activity'));
  const now = Date.now();
  for (const d of [app, empty, plain, hostile]) store.touchPlace(d, now - 3600000);
  store.touchPlace(path.join(root, 'long-ago'), now - 90 * 86400000);
  store.create({ title: 'open one', project: 'app' });
  store.create({ title: 'open two', project: 'app' });
  // A live tab in a subfolder of the app counts for the app.
  fs.mkdirSync(path.join(app, 'src'));
  const sessions = { sessions: new Map([['s1', { probe: false, record: () => ({ cwd: path.join(app, 'src'), alive: true }) }]]) };
  const { projects, staleDays } = await projectActivity({ store, sessions, days: 30 });
  store.close();
  assert.equal(staleDays, 7);
  const by = Object.fromEntries(projects.map((p) => [p.project, p]));
  assert.deepEqual(Object.keys(by).sort(), ['app', 'empty', 'hostile', 'plain'], 'the 90-day-old folder is left out');
  assert.equal(by.app.liveTabs, 1);
  assert.equal(by.app.git.repo, true);
  assert.equal(by.app.git.ahead, 1);
  assert.equal(by.app.git.dirtyCount, 2, 'a changed file and an untracked one');
  assert.ok(Math.abs(by.app.git.lastCommitAt - now) < 120000);
  assert.deepEqual(by.app.tasks, { open: 2, total: 2, done: 0 });
  assert.deepEqual(by.app.flags, { noStatus: false, notGit: false, stale: false, unfinished: true });
  assert.deepEqual([by.empty.git.repo, by.empty.git.lastCommitAt, by.empty.flags.stale, by.empty.flags.unfinished], [true, null, true, false]);
  assert.deepEqual([by.plain.git.repo, by.plain.flags.notGit, by.plain.flags.noStatus], [false, true, true]);
  assert.equal(fs.existsSync(path.join(root, 'ran')), false, 'the repository\'s fsmonitor program did not run');
});

test('a tab opened in a folder for a page: checked folder, every page told', async (t) => {
  const { port } = await startTempSidecar(t, null, { tasksDir: path.join(tmp, 'tab-route') });
  const client = await Client.open(port);
  t.after(() => client.ws.close());
  const post = (json) => request(port, { method: 'POST', path: '/api/tab', json });
  const id = '0b7c2f8e-1111-4222-8333-944455556666';
  const bad = [
    [{ cwd: 'relative' }, 400], [{ cwd: path.join(tmp, 'nope') }, 404], [{ cwd: __filename }, 404], [{ cwd: tmp, title: 5 }, 400],
    [{ cwd: tmp, vendor: 'claude', cmd: 'rm -rf ~' }, 400],
    [{ cwd: tmp, vendor: 'claude', cmd: `claude --resume ${id}; touch ${path.join(tmp, 'ran')}` }, 400],
    [{ cwd: tmp, vendor: 'codex', cmd: `claude --resume ${id}` }, 400],
    [{ cwd: tmp, vendor: 'toString', cmd: `claude --resume ${id}` }, 400],
  ];
  for (const [body, status] of bad) assert.equal((await post(body)).status, status, JSON.stringify(body));
  const r = await post({ cwd: tmp, focus: true });
  assert.equal(r.status, 200);
  const created = await client.waitFor((m) => m.type === 'tab-created');
  assert.deepEqual([created.sessionId, created.external, created.focus, created.title], [r.json.sessionId, true, true, path.basename(tmp)]);
  assert.equal(created.cwd, tmp);
  // A resume command of the agent's own form is typed into the new tab.
  const r2 = await post({ cwd: tmp, vendor: 'claude', cmd: `claude --resume ${id}`, title: 'app' });
  assert.equal(r2.status, 200);
  client.send({ type: 'attach', sessionId: r2.json.sessionId, cols: 100, rows: 30 });
  await client.waitForOutput(r2.json.sessionId, `claude --resume ${id}`);
  assert.equal(fs.existsSync(path.join(tmp, 'ran')), false);
});

test('agent sessions: heads of the CLIs\' files, a broken file skipped, resume commands only for ids of the CLI\'s form', async () => {
  const { createSessionScanner, resumeCommand } = require('../lib/tasks/agent-sessions');
  const home = path.join(tmp, 'scan-home');
  const claudeDir = path.join(home, '.claude', 'projects', '-work-app');
  fs.mkdirSync(claudeDir, { recursive: true });
  const id = '0b7c2f8e-1111-4222-8333-944455556666';
  const rec = (o) => JSON.stringify(o);
  fs.writeFileSync(path.join(claudeDir, `${id}.jsonl`), [
    rec({ type: 'user', cwd: '/work/app', isMeta: true, message: { role: 'user', content: '<command-name>/init</command-name>' } }),
    rec({ type: 'user', cwd: '/work/app', message: { role: 'user', content: [{ type: 'text', text: 'Fix the\nlogin bug' }] } }),
  ].join('\n'));
  fs.writeFileSync(path.join(claudeDir, 'not-a-session.jsonl'), 'this is {not json');
  fs.writeFileSync(path.join(claudeDir, '0b7c2f8e-1111-4222-8333-944455550000.jsonl'), '\u0000\u0001garbage');
  const codexDir = path.join(home, '.codex', 'sessions', '2026', '12', '17');
  fs.mkdirSync(codexDir, { recursive: true });
  const cid = '019b2a1c-2222-7333-8444-955566667777';
  fs.writeFileSync(path.join(codexDir, `rollout-2026-12-17T10-00-00-${cid}.jsonl`), [
    rec({ type: 'session_meta', payload: { id: cid, cwd: '/work/api', originator: 'codex_exec' } }),
    rec({ type: 'response_item', payload: { type: 'message', role: 'user', content: [{ type: 'input_text', text: '<environment_context>x</environment_context>' }] } }),
    rec({ type: 'response_item', payload: { type: 'message', role: 'user', content: [{ type: 'input_text', text: 'add tests' }] } }),
  ].join('\n'));
  const scanner = createSessionScanner({ home });
  const d = await scanner.scan();
  assert.deepEqual(d.sessions.map((s) => [s.agent, s.id, s.cwd, s.title, s.headless, s.resume]).sort(), [
    ['claude', id, '/work/app', 'Fix the login bug', false, `claude --resume ${id}`],
    ['codex', cid, '/work/api', 'add tests', true, `codex resume ${cid}`],
  ]);
  assert.deepEqual(d.counts, { claude: 1, codex: 1 });
  assert.deepEqual(d.projects.map((p) => [p.cwd, p.exists]).sort(), [['/work/api', false], ['/work/app', false]]);
  const cases = [
    ['claude', id, true], ['claude', `${id}; rm -rf ~`, false], ['claude', '../x', false],
    ['codex', cid, true], ['codex', '$(touch x)', false],
    ['opencode', 'ses_3a9Fz0AbCdEf', true], ['opencode', 'ses_a b', false], ['gemini', id, false],
  ];
  for (const [agent, sid, ok] of cases) assert.equal(resumeCommand(agent, sid) !== null, ok, `${agent} ${sid}`);
});

test('the tabs\' folders are kept as they change, by git project, and stay after the tab closed', async () => {
  const { EventEmitter } = require('node:events');
  const { trackPlaces } = require('../lib/tasks/activity');
  const store = new TaskStore(path.join(tmp, 'places'));
  const repo = path.join(tmp, 'placerepo');
  fs.mkdirSync(path.join(repo, '.git'), { recursive: true });
  fs.mkdirSync(path.join(repo, 'deep', 'er'), { recursive: true });
  const sessions = new EventEmitter();
  sessions.sessions = new Map([
    ['a', { probe: false, record: () => ({ cwd: path.join(repo, 'deep', 'er'), alive: true }) }],
    ['p', { probe: true, record: () => ({ cwd: '/probe', alive: true }) }],
  ]);
  const stop = trackPlaces(sessions, () => store);
  for (let i = 0; i < 5; i++) sessions.emit('changed');
  for (let i = 0; i < 60 && !store.places().length; i++) await new Promise((r) => setTimeout(r, 100));
  stop();
  sessions.sessions.clear();
  assert.deepEqual(store.places().map((p) => p.dir), [repo], 'the repository\'s root, once; the probe left out');
  store.close();
});
