'use strict';
// The team tools of the agents' tool server: the vendor report, routing,
// the agent tabs' states as tables; then through the real tool server:
// only agent tabs are listed, written to or closed, and a spawn goes to the
// one window that claimed the job (the sidecar starts it when none did).

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { prepareEnv, Client } = require('./sessions-helpers');
const { startTempSidecar } = require('./helpers/http');
const { vendorsReport, routeTask, tabState, tailText } = require('../lib/swarm-tools/logic');
const { Client: McpClient } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');

prepareEnv();
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-swarm-tools-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

test('the vendor report: available when ready or not covered by the status', () => {
  const cases = [
    [null, { claude: true, codex: true }],
    [{ claude: { status: 'ready' }, codex: { status: 'not_installed' } }, { claude: true, codex: false }],
    [{ claude: { status: 'needs_auth' }, codex: { status: 'ready' } }, { claude: false, codex: true }],
  ];
  for (const [status, want] of cases) {
    const r = vendorsReport(status);
    assert.deepEqual(r.map((v) => v.vendor), ['claude', 'codex', 'gemini', 'grok', 'opencode', 'cursor', 'copilot']);
    for (const [k, v] of Object.entries(want)) assert.equal(r.find((x) => x.vendor === k).available, v, `${JSON.stringify(status)} ${k}`);
    assert.ok(r.every((v) => v.label && Array.isArray(v.models)));
  }
});

test('routing a task among the available vendors', () => {
  const all = ['claude', 'codex', 'gemini', 'grok', 'opencode', 'cursor', 'copilot'];
  const cases = [
    ['research the market and search the web for sources', all, 'gemini'],
    ['review the diff and fix the failing test', all, 'codex'],
    ['review the diff and fix the failing test', ['claude', 'gemini'], 'claude'],
    ['write a summary report', all, 'claude'],
    ['something else entirely', ['codex', 'gemini'], 'codex'],
    ['something else entirely', all, 'claude'],
    ['trend on twitter today', all, 'grok'],
    ['', [], 'claude'],
  ];
  for (const [task, available, want] of cases) assert.equal(routeTask(task, available).vendor, want, `${task} / ${available}`);
});

test('an agent tab\'s state from its output and times', () => {
  const base = { alive: true, agent: { id: 'claude' }, ageMs: 60000, idleMs: 1000, tail: 'working on it' };
  const cases = [
    [{ ...base, alive: false }, 'dead'],
    [{ ...base, agent: null }, 'dead'],
    [{ ...base, agent: null, ageMs: 5000 }, 'working'],
    [{ ...base, tail: 'old line\n\x1b[31mError: rate limit exceeded\x1b[0m' }, 'limited'],
    [{ ...base, tail: 'You have hit your usage limit' }, 'limited'],
    [{ ...base, tail: 'Do you want to run this command? (y/n)' }, 'waiting'],
    [{ ...base, idleMs: 95000 }, 'stuck'],
    [{ ...base, idleMs: 50000 }, 'slow'],
    [base, 'working'],
  ];
  for (const [tab, want] of cases) assert.equal(tabState(tab, 90000), want, JSON.stringify(tab));
  assert.equal(tailText(Buffer.from('skip\x1b[31mred\x1b[0m ok'), 15), 'red ok', 'the last bytes without escapes');
  assert.equal(tailText(Buffer.from('xé'), 1), '', 'half a character is dropped');
});

const mcpClient = async (port, token) => {
  const c = new McpClient({ name: 'swarm-test', version: '1' });
  await c.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
  return c;
};
const toolJson = (r) => JSON.parse(r.content[0].text);

test('through the tool server: agent tabs only, and a spawn to the window that claimed it', async (t) => {
  const { sc, port } = await startTempSidecar(t, null, { swarmDir: path.join(tmp, 'sw') });
  const a = await Client.open(port);
  const b = await Client.open(port);
  t.after(() => Promise.all([a.close(), b.close()]));
  const c = await mcpClient(port, sc.ctx.auth.mcpToken());
  t.after(() => c.close());

  a.send({ type: 'create-tab', title: 'Codex · gpt-5.4', vendor: 'codex', model: 'gpt-5.4', cols: 80, rows: 24 });
  const agent = await a.waitFor((m) => m.type === 'tab-created' && m.title === 'Codex · gpt-5.4');
  a.send({ type: 'create-tab', title: 'My shell', cols: 80, rows: 24 });
  const shell = await a.waitFor((m) => m.type === 'tab-created' && m.title === 'My shell');

  const listed = toolJson(await c.callTool({ name: 'swarm_check_stuck', arguments: { stuckMs: 90000, tailBytes: 256 } }));
  assert.deepEqual(listed.tabs.map((x) => [x.sessionId, x.vendor, x.model]), [[agent.sessionId, 'codex', 'gpt-5.4']], 'the user\'s shell is not listed');

  const refusedWrite = await c.callTool({ name: 'terminal_write', arguments: { sessionId: shell.sessionId, text: 'echo owned' } });
  assert.equal(refusedWrite.isError, true, 'no typing into the user\'s shell');
  assert.equal((await c.callTool({ name: 'terminal_close', arguments: { sessionId: shell.sessionId } })).isError, true);
  assert.equal(toolJson(await c.callTool({ name: 'terminal_write', arguments: { sessionId: agent.sessionId, text: 'echo swarm\u0003-$((6*7))' } })).ok, true);
  // Typed without its Ctrl+C, then Enter: the shell ran it.
  for (let i = 0; i < 100; i += 1) {
    const tail = toolJson(await c.callTool({ name: 'swarm_check_stuck', arguments: { tailBytes: 4096 } })).tabs[0].tail;
    if (/^swarm-42$/m.test(tail)) break;
    if (i === 99) assert.fail(`no output of the typed command: ${JSON.stringify(tail)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(toolJson(await c.callTool({ name: 'terminal_close', arguments: { sessionId: agent.sessionId } })).ok, true);
  await a.waitFor((m) => m.type === 'tab-list' && !m.tabs.some((x) => x.id === agent.sessionId));

  const args = { vendor: 'codex', role: 'tests', task: 'write\u001b[2J the tests', room: 'team-x' };
  // No window claimed the job yet: the sidecar would start the worker
  // itself, but Codex is not installed here (swarm-workers.test.js starts one).
  const fromA = a.messages.length;
  const none = await c.callTool({ name: 'swarm_spawn', arguments: args });
  assert.equal(none.isError, true, 'no window claimed the job and no Codex here');
  assert.match(none.content[0].text, /codex is not installed here/);
  assert.equal(a.messages.slice(fromA).some((m) => m.type === 'swarm-spawn' || m.type === 'tab-created'), false, 'no window was asked, no tab opened');
  for (const bad of [{ ...args, vendor: 'nope' }, { ...args, room: '../x' }, { ...args, task: '' }]) {
    assert.equal((await c.callTool({ name: 'swarm_spawn', arguments: bad })).isError, true, JSON.stringify(bad));
  }
  a.send({ type: 'swarm-spawner' });
  b.send({ type: 'swarm-spawner' });
  await new Promise((r) => setTimeout(r, 100));
  const fromB = b.messages.length;
  assert.equal(toolJson(await c.callTool({ name: 'swarm_spawn', arguments: args })).requested, true);
  const got = await b.waitFor((m) => m.type === 'swarm-spawn', fromB);
  assert.deepEqual([got.vendor, got.role, got.task, got.room], ['codex', 'tests', 'write[2J the tests', 'team-x']);
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(a.messages.some((m) => m.type === 'swarm-spawn'), false, 'only the last window to claim it starts the worker');

  const vendors = toolJson(await c.callTool({ name: 'swarm_vendors', arguments: {} }));
  assert.ok(vendors.vendors.some((v) => v.vendor === 'claude'));
  assert.ok(toolJson(await c.callTool({ name: 'swarm_route', arguments: { task: 'review this refactor' } })).vendor);
  assert.equal((await c.callTool({ name: 'analyze_video_or_youtube', arguments: { url: 'https://youtu.be/x' } })).isError, true);
});
