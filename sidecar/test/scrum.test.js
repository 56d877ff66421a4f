'use strict';
// Scrum ceremonies: the run route's checks, a run whose stand-in agent
// reads its prompt and reports through the tool server from inside the
// tab, the reports' history and its bound, the store's new table on a file
// of the older schema, and the launcher's quoting.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { request, startTempSidecar } = require('./helpers/http');
const { prepareEnv, Client } = require('./sessions-helpers');
const { TaskStore, MAX_REPORTS, MIGRATIONS } = require('../lib/tasks/store');
const { launcherScript, buildPrompt, shellWord } = require('../lib/tasks/scrum');
const { sqliteDriver } = require('../lib/sqlite-driver');

const home = prepareEnv();
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-scrum-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

const CLIENT = require.resolve('@modelcontextprotocol/sdk/client/index.js');
const HTTP_CLIENT = require.resolve('@modelcontextprotocol/sdk/client/streamableHttp.js');

// A stand-in `claude`: keeps its arguments, then, as the prompt asks,
// moves a ticket and posts the report through the tool server named by
// the tab's environment.
function fakeClaude(bin) {
  fs.mkdirSync(bin, { recursive: true });
  const script = `#!${process.execPath}
const fs = require('node:fs');
const path = require('node:path');
const { Client } = require(${JSON.stringify(CLIENT)});
const { StreamableHTTPClientTransport } = require(${JSON.stringify(HTTP_CLIENT)});
(async () => {
  fs.writeFileSync(path.join(process.env.HOME, 'fake-claude-args.json'), JSON.stringify(process.argv.slice(2)));
  const prompt = process.argv[process.argv.length - 1];
  const mode = /mode "([a-z]+)"/.exec(prompt)[1];
  const c = new Client({ name: 'fake-claude', version: '1' });
  await c.connect(new StreamableHTTPClientTransport(new URL(process.env.QUENK_MCP_URL), { requestInit: { headers: { Authorization: 'Bearer ' + process.env.QUENK_MCP_TOKEN } } }));
  const list = JSON.parse((await c.callTool({ name: 'task_list', arguments: { project: 'alpha' } })).content[0].text);
  await c.callTool({ name: 'task_update', arguments: { id: list.tasks[0].id, status: 'done' } });
  await c.callTool({ name: 'scrum_report', arguments: { mode, report: '## Standup\\n- alpha: shipped' } });
  await c.close();
  console.log('FAKE-CLAUDE-DONE');
})().catch((e) => { console.log('FAKE-CLAUDE-FAILED ' + e.message); });
`;
  fs.writeFileSync(path.join(bin, 'claude'), script, { mode: 0o755 });
}

test('run: checked vendor and mode; a stand-in agent in the new tab moves a ticket and its report lands in the history', async (t) => {
  const bin = path.join(tmp, 'bin');
  fakeClaude(bin);
  const oldPath = process.env.PATH;
  process.env.PATH = `${bin}${path.delimiter}${oldPath}`;
  t.after(() => { process.env.PATH = oldPath; });
  const { sc, port } = await startTempSidecar(t, null, { tasksDir: path.join(tmp, 'run-tasks') });
  const client = await Client.open(port);
  t.after(() => client.ws.close());
  const post = (json) => request(port, { method: 'POST', path: '/api/scrum/run', json });

  // [body, status, code]
  const bad = [
    [{ mode: 'retro' }, 400, 'bad-request'],
    [{ vendor: 'gemini', mode: 'standup' }, 400, 'bad-request'],
    [{ vendor: 'toString', mode: 'standup' }, 400, 'bad-request'],
    [{ vendor: 'claude', mode: 'constructor' }, 400, 'bad-request'],
    [{ vendor: 'claude; rm -rf ~', mode: 'standup' }, 400, 'bad-request'],
    [{ vendor: 5, mode: 'standup' }, 400, 'bad-request'],
    [{ vendor: 'claude' }, 400, 'bad-request'],
  ];
  // A CLI that is nowhere to be found: said so, no tab opened.
  const { whichInAugmentedPath } = require('../lib/cli-status');
  if (!whichInAugmentedPath('opencode', { pathVar: process.env.PATH, loginPath: null, home })) bad.push([{ vendor: 'opencode', mode: 'dev' }, 503, 'not-installed']);
  for (const [body, status, code] of bad) {
    const r = await post(body);
    assert.deepEqual([r.status, r.json.code], [status, code], JSON.stringify(body));
  }
  assert.equal((await request(port, { method: 'POST', path: '/api/scrum/run', json: { mode: 'standup' }, auth: false })).status, 401);
  assert.deepEqual((await request(port, { path: '/api/scrum/history' })).json, { ok: true, reports: [] });

  const ticket = (await request(port, { method: 'POST', path: '/api/tasks', json: { title: 'Ship the $(whoami) parser', project: 'alpha' } })).json.task;
  assert.equal(sc.services.sessions.sessions.size, 0, 'no tab for a refused run');
  const r = await post({ mode: 'standup' });
  assert.equal(r.status, 200);
  assert.equal(r.json.ok, true);
  const created = await client.waitFor((m) => m.type === 'tab-created' && m.sessionId === r.json.sessionId);
  assert.equal(created.external, true);
  assert.equal(created.cwd, path.join(home, '.quenk', 'scrum'));
  client.send({ type: 'attach', sessionId: r.json.sessionId, cols: 120, rows: 30 });
  await client.waitForOutput(r.json.sessionId, 'FAKE-CLAUDE-DONE');

  const args = JSON.parse(fs.readFileSync(path.join(home, 'fake-claude-args.json'), 'utf8'));
  assert.equal(args.length, 1, 'the prompt is one argument');
  assert.match(args[0], /^# Daily Standup/);
  assert.ok(args[0].includes('Ship the $(whoami) parser'), 'ticket text reaches the agent unchanged');
  const st = fs.statSync(path.join(home, '.quenk', 'scrum'));
  assert.equal(st.mode & 0o777, 0o700);
  for (const n of fs.readdirSync(path.join(home, '.quenk', 'scrum'))) assert.equal(fs.statSync(path.join(home, '.quenk', 'scrum', n)).mode & 0o077, 0, n);

  const h = (await request(port, { path: '/api/scrum/history' })).json;
  assert.deepEqual(h.reports.map((x) => [x.mode, x.report]), [['standup', '## Standup\n- alpha: shipped']]);
  assert.ok(Math.abs(h.reports[0].at - Date.now()) < 60000);
  const tasks = (await request(port, { path: '/api/tasks' })).json.tasks;
  assert.equal(tasks.find((x) => x.id === ticket.id).status, 'done');
  // The ceremony's own folder is not one of the user's projects.
  const act = (await request(port, { path: '/api/projects/activity?days=7' })).json;
  assert.equal(act.projects.some((p) => p.dir.startsWith(path.join(home, '.quenk'))), false);

  // The tools refuse what they cannot take, as tool errors.
  const { Client: McpClient } = require(CLIENT);
  const { StreamableHTTPClientTransport } = require(HTTP_CLIENT);
  const c = new McpClient({ name: 'scrum-test', version: '1' });
  await c.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), { requestInit: { headers: { Authorization: `Bearer ${sc.ctx.auth.mcpToken()}` } } }));
  t.after(() => c.close());
  const refused = [
    ['scrum_report', { mode: 'retro', report: 'x' }],
    ['scrum_report', { mode: 'dev', report: '' }],
    ['scrum_report', { mode: 'dev', report: 'x'.repeat(64 * 1024 + 1) }],
    ['task_update', { id: 'no-such-ticket', status: 'done' }],
    ['task_update', { id: ticket.id, status: 'finished' }],
    ['task_update', { id: '../x', status: 'done' }],
    ['task_create', { title: '' }],
  ];
  for (const [name, args] of refused) assert.equal((await c.callTool({ name, arguments: args })).isError, true, `${name} ${JSON.stringify(args).slice(0, 60)}`);
  assert.equal((await request(port, { path: '/api/scrum/history' })).json.reports.length, 1);
});

test('reports: newest first, bounded, refused when empty or of an unknown mode', () => {
  let now = 1000;
  const store = new TaskStore(path.join(tmp, 'reports'), { clock: () => now });
  for (let i = 0; i < MAX_REPORTS + 5; i++) { now += 1; store.addReport('dev', `r${i}`); }
  const all = store.reports();
  assert.equal(all.length, MAX_REPORTS);
  assert.deepEqual([all[0].report, all[all.length - 1].report], [`r${MAX_REPORTS + 4}`, 'r5']);
  for (const [mode, report] of [['dev', '  '], ['dev', 5], ['Dev!', 'x'], ['dev', 'x'.repeat(70000)]]) {
    assert.throws(() => store.addReport(mode, report), { code: 'bad-request' }, `${mode} ${String(report).slice(0, 10)}`);
  }
  store.close();
});

test('a task file of the schema before the reports keeps its tasks and gains the reports', () => {
  const dir = path.join(tmp, 'old-schema');
  fs.mkdirSync(dir, { recursive: true });
  const { Database, nativeBinding } = sqliteDriver();
  const db = new Database(path.join(dir, 'tasks.db'), { nativeBinding });
  for (const m of MIGRATIONS.slice(0, 2)) db.exec(m);
  db.pragma('user_version = 2');
  db.prepare("INSERT INTO tasks (id, title, status, project, created_at, updated_at) VALUES ('t-old', 'Old ticket', 'doing', 'alpha', 1, 1)").run();
  db.close();
  const store = new TaskStore(dir);
  assert.deepEqual(store.list().map((x) => [x.id, x.title, x.status, x.project]), [['t-old', 'Old ticket', 'doing', 'alpha']]);
  store.addReport('po', 'fine');
  assert.equal(store.reports()[0].report, 'fine');
  store.close();
  const again = new TaskStore(dir);
  assert.equal(again.db.pragma('user_version', { simple: true }), MIGRATIONS.length);
  assert.equal(again.reports().length, 1);
  again.close();
});

test('the launcher passes the prompt file as one argument, whatever the paths hold', () => {
  const dir = path.join(tmp, "it's here $(touch pwned) `x`");
  fs.mkdirSync(dir, { recursive: true });
  const prompt = path.join(dir, 'p.md');
  const text = 'line "one"\n$(touch pwned2) \'two\' `three` \\ end';
  fs.writeFileSync(prompt, text);
  const echo = path.join(dir, 'echo-args');
  fs.writeFileSync(echo, `#!${process.execPath}\nprocess.stdout.write(JSON.stringify(process.argv.slice(2)));\n`, { mode: 0o755 });
  const script = path.join(dir, 'run.sh');
  fs.writeFileSync(script, launcherScript(echo, ['--prompt'], prompt));
  const out = JSON.parse(execFileSync('/bin/sh', [script], { cwd: dir, encoding: 'utf8' }));
  assert.deepEqual(out, ['--prompt', text]);
  assert.equal(fs.existsSync(path.join(dir, 'pwned')) || fs.existsSync(path.join(dir, 'pwned2')), false);
  for (const bad of ['a\\b', 'a\nb', 'a\u0007b']) assert.throws(() => shellWord(bad), { code: 'not-available' });
  const p = buildPrompt('grooming', { projects: [{ project: 'alpha', dir: '/w/alpha', tasks: { done: 1, total: 3 }, git: { repo: true, dirtyCount: 2, ahead: 1 } }], tasks: [{ id: 't1', title: 'Bug', status: 'pending', project: null }] });
  assert.ok(p.includes('- alpha: folder /w/alpha, 1/3 tickets done, 2 uncommitted, 1 unpushed'));
  assert.ok(p.includes('### General\n- [pending] Bug (id t1)'));
  assert.ok(p.includes('mode "grooming"'));
});
