'use strict';
// A worker the lead asks for through the tool server while no window is
// open: the sidecar opens its tab itself (title, vendor and model as a
// window would), starts the agent CLI there and hands it a worker's prompt
// exactly once, with the shared memory and the Live mode the last window
// had; the windows open are told of the tab; a CLI that is not installed
// is refused at once. Runs the fake agent CLIs.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { prepareAgentEnv } = require('./agents-helpers');
const { promptsByProcess } = require('../../tests/fake-agent/make-bin');
const { Client } = require('./sessions-helpers');
const { startTempSidecar, request } = require('./helpers/http');
const { Client: McpClient } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');

const { bin } = prepareAgentEnv();
// Copilot's CLI is not installed here.
fs.rmSync(path.join(bin, 'copilot'));
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-swarm-workers-'));
const LOG = path.join(tmp, 'fake.log');
process.env.FAKE_LOG = LOG;
process.env.FAKE_BUSY_MS = '400';
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

const toolJson = (r) => JSON.parse(r.content[0].text);

const processes = () => promptsByProcess(LOG);

test('with no window open, swarm_spawn starts the worker here with its prompt once', async (t) => {
  const { sc, port } = await startTempSidecar(t, null, { swarmDir: path.join(tmp, 'sw') });
  const mcp = new McpClient({ name: 'lead', version: '1' });
  await mcp.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${sc.ctx.auth.mcpToken()}` } },
  }));
  t.after(() => mcp.close());
  const named = await request(port, { method: 'POST', path: '/api/swarm/memory', json: { preferredName: 'Ada' }, headers: { origin: `http://127.0.0.1:${port}` } });
  assert.equal(named.status, 200);

  // A window that claimed the job with Live mode off, then closed: its
  // Live mode stays for the workers started here.
  const page = await Client.open(port);
  page.send({ type: 'swarm-spawner', liveMode: false, turnLimit: 5 });
  page.send({ type: 'list-tabs' });
  await page.waitFor((m) => m.type === 'tab-list');
  await page.close();
  // A window that never claimed the job (a detached room) hears of the tabs.
  const other = await Client.open(port);
  t.after(() => other.close());

  const cases = [
    { args: { vendor: 'codex', model: 'gpt-5.4', role: 'triage', task: 'list the open\u001b[2J bugs', room: 'team-a' }, title: 'Codex · gpt-5.4', label: 'Codex' },
    { args: { vendor: 'opencode', task: 'lint the repo', room: 'team-a' }, title: 'OpenCode · default', label: 'OpenCode' },
  ];
  const started = [];
  for (const c of cases) {
    const r = await mcp.callTool({ name: 'swarm_spawn', arguments: c.args });
    assert.equal(r.isError, undefined, JSON.stringify(r));
    const got = toolJson(r);
    assert.equal(got.started, true);
    assert.equal(got.title, c.title);
    started.push({ ...c, sessionId: got.sessionId });
    const told = await other.waitFor((m) => m.type === 'tab-created' && m.sessionId === got.sessionId);
    assert.deepEqual([told.title, told.vendor, told.external, told.focus], [c.title, c.args.vendor, true, false]);
  }

  const listed = sc.services.sessions.list();
  for (const c of started) {
    const rec = listed.find((x) => x.id === c.sessionId);
    assert.ok(rec, `${c.title} is a tab of the sidecar`);
    assert.deepEqual([rec.title, rec.vendor, rec.agentTitle], [c.title, c.args.vendor, c.title]);
    const outcome = await sc.services.swarmWorkers.delivery(c.sessionId);
    assert.equal(outcome.delivered, true, `${c.title}: ${JSON.stringify(outcome)}`);
    assert.equal(outcome.taken, true, `${c.title}: ${JSON.stringify(outcome)}`);
  }
  const vendorOf = { codex: 'codex', opencode: 'opencode' };
  for (const c of started) {
    const p = processes().find((x) => x.vendor === vendorOf[c.args.vendor]);
    assert.ok(p, `the ${c.args.vendor} CLI started`);
    assert.equal(p.submits.length, 1, `${c.title} got one prompt: ${JSON.stringify(p.submits.map((x) => x.slice(0, 60)))}`);
    const prompt = p.submits[0];
    assert.ok(prompt.startsWith(`You are ${c.label} in Quenkdesk SwarmRoom "team-a".`), prompt.slice(0, 80));
    assert.ok(prompt.includes('- Preferred name: Ada'), 'the shared memory is in the prompt');
    assert.ok(!prompt.includes('## SwarmRoom Live behavior'), 'Live mode off as the last window had it');
    assert.ok(!prompt.includes('\u001b'), 'no control characters from the task');
  }
  const codex = processes().find((x) => x.vendor === 'codex').submits[0];
  assert.ok(codex.startsWith('You are Codex in Quenkdesk SwarmRoom "team-a". Role: triage'));
  assert.ok(codex.endsWith('GOAL: list the open[2J bugs'));

  // Refused: no vendor of ours, a room that is no room, a CLI not installed.
  const tabs = sc.services.sessions.list().length;
  for (const bad of [{ vendor: 'nope', task: 'x', room: 'team-a' }, { vendor: 'codex', task: 'x', room: '../x' }, { vendor: 'copilot', task: 'x', room: 'team-a' }]) {
    assert.equal((await mcp.callTool({ name: 'swarm_spawn', arguments: bad })).isError, true, JSON.stringify(bad));
  }
  const missing = await mcp.callTool({ name: 'swarm_spawn', arguments: { vendor: 'copilot', task: 'x', room: 'team-a' } });
  assert.match(missing.content[0].text, /copilot is not installed here/);
  assert.equal(sc.services.sessions.list().length, tabs, 'no tab opened for them');
  assert.equal(processes().length, 2, 'no other agent started');
});

test('the Live mode a window claims with: defaults until one does, the turn budget kept within 1 to 8', async () => {
  const { createWorkerStarter } = require('../lib/swarm-tools/workers');
  const s = createWorkerStarter({ sessions: null, agents: null, hub: null, rooms: null });
  const cases = [
    [undefined, { liveMode: true, turnLimit: 3 }],
    [{ liveMode: false }, { liveMode: false, turnLimit: 3 }],
    [{ turnLimit: 12 }, { liveMode: false, turnLimit: 8 }],
    [{ liveMode: true, turnLimit: 0 }, { liveMode: true, turnLimit: 1 }],
    [{ liveMode: 'yes', turnLimit: 2.5 }, { liveMode: true, turnLimit: 1 }],
  ];
  for (const [claim, want] of cases) {
    s.setLive(claim);
    assert.deepEqual(s.live(), want, JSON.stringify(claim));
  }
});
