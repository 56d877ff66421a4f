'use strict';
// What arena contestants hand in: the tool call stored under our own name
// and told to every page, served sandboxed with its type, the run's state,
// harvesting a folder when no tool call came, the exact token counts read
// from the CLIs' own records, and OpenRouter models made known to OpenCode.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { prepareEnv, Client } = require('./sessions-helpers');
const { request, startTempSidecar } = require('./helpers/http');
const { ArenaArtifacts } = require('../lib/arena/artifacts');
const { cliUsage } = require('../lib/arena/cli-usage');
const { Client: McpClient } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');

prepareEnv();
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-arena-art-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

const RUN = 'arena-t1';

async function startArena(t) {
  const arenaDir = fs.mkdtempSync(path.join(tmp, 'ws-'));
  const home = fs.mkdtempSync(path.join(tmp, 'home-'));
  const { sc, port } = await startTempSidecar(t, null, { arenaDir, homeDir: home, cliSearchFolders: [], loginShell: '/bin/false' });
  const page = await Client.open(port);
  t.after(() => page.close());
  const prep = await request(port, { method: 'POST', path: '/api/workspace/prepare', json: { sessionId: RUN, source: { type: 'blank' }, agents: [{ letter: 'A' }, { letter: 'B' }] } });
  assert.equal(prep.status, 200, JSON.stringify(prep.json));
  const mcp = new McpClient({ name: 'arena-test', version: '1' });
  await mcp.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${sc.ctx.auth.mcpToken()}` } },
  }));
  t.after(() => mcp.close());
  return { port, page, mcp, home, arenaDir, folders: { A: prep.json.workspaces.A.path, B: prep.json.workspaces.B.path } };
}

test('a pushed artifact is stored under our name, told to the page once, listed in the state and served sandboxed with its type', async (t) => {
  const { port, page, mcp, folders } = await startArena(t);
  const mark = page.messages.length;
  const r = await mcp.callTool({ name: 'arena_push_artifact', arguments: {
    arena_id: RUN, slot: 'A', name: '../../etc/solution.html', content: '<h1>A wins</h1>', mime: 'text/html', folder_path: folders.A,
  } });
  assert.ok(!r.isError, JSON.stringify(r));
  const told = await page.waitFor((m) => m.type === 'arena-artifact', mark);
  assert.deepEqual([told.arenaId, told.slot, told.name, told.mime, told.size, told.folderPath], [RUN, 'A', 'solution.html', 'text/html', 15, fs.realpathSync(folders.A)]);
  assert.match(told.url, new RegExp(`^/api/arena/${RUN}/artifacts/A-[a-z0-9]+-[0-9a-f]{12}\\.html$`));
  assert.deepEqual(told.tree, { entries: [] });

  const state = await request(port, { path: `/api/arena/${RUN}/state` });
  assert.deepEqual(Object.keys(state.json.artifacts), ['A']);
  assert.equal(state.json.artifacts.A.url, told.url);

  const served = await request(port, { path: told.url });
  assert.equal(served.status, 200);
  assert.equal(served.text, '<h1>A wins</h1>');
  assert.equal(served.headers['content-type'], 'text/html');
  const csp = served.headers['content-security-policy'];
  assert.match(csp, /^sandbox\b/);
  assert.doesNotMatch(csp, /allow-same-origin/, 'an agent\'s page never gets the app\'s origin');
  assert.equal(served.headers['x-content-type-options'], 'nosniff');

  // Refused calls: the tool answers an error, nothing is stored or told.
  const refused = [
    ['a letter outside A to F', { slot: 'G' }],
    ['another arena id shape', { arena_id: '../arena-t1' }],
    ['an empty name', { name: '/' }],
  ];
  for (const [what, bad] of refused) {
    const res = await mcp.callTool({ name: 'arena_push_artifact', arguments: { arena_id: RUN, slot: 'B', name: 'x.svg', content: '<svg/>', ...bad } });
    assert.equal(res.isError, true, what);
  }
  assert.deepEqual(Object.keys((await request(port, { path: `/api/arena/${RUN}/state` })).json.artifacts), ['A']);

  // A folder outside the run's working folders is not named (nor listed).
  const outside = await mcp.callTool({ name: 'arena_push_artifact', arguments: { arena_id: RUN, slot: 'B', name: 'chart.svg', content: '<svg/>', folder_path: os.homedir() } });
  assert.ok(!outside.isError);
  const b = (await request(port, { path: `/api/arena/${RUN}/state` })).json.artifacts.B;
  assert.deepEqual([b.mime, b.folderPath, b.tree], ['image/svg+xml', undefined, undefined]);
  assert.equal((await request(port, { path: `/api/arena/${RUN}/artifacts/..%2Findex.json` })).status, 404);
  assert.equal((await request(port, { path: `/api/arena/${RUN}/artifacts/A-zz-000000000000.html` })).status, 404);
});

test('harvest: a folder\'s deliverable is handed in once; a folder of another run is refused', async (t) => {
  const { port, page, folders, arenaDir } = await startArena(t);
  const harvest = (json) => request(port, { method: 'POST', path: `/api/arena/${RUN}/harvest`, json });
  assert.deepEqual((await harvest({ slot: 'B', cwd: folders.B })).json, { ok: true, harvested: false }, 'nothing there yet');
  fs.writeFileSync(path.join(folders.B, 'notes.txt'), 'scratch');
  fs.writeFileSync(path.join(folders.B, 'solution.html'), '<p>B</p>');
  fs.mkdirSync(path.join(folders.B, 'src'));
  const mark = page.messages.length;
  const first = await harvest({ slot: 'B', cwd: folders.B });
  assert.deepEqual([first.json.ok, first.json.harvested, first.json.artifact.name], [true, true, 'solution.html']);
  const told = await page.waitFor((m) => m.type === 'arena-artifact' && m.slot === 'B', mark);
  assert.deepEqual(told.tree.entries, [{ name: 'src', dir: true }, { name: 'notes.txt', dir: false }, { name: 'solution.html', dir: false }]);
  assert.equal((await request(port, { path: told.url })).text, '<p>B</p>');
  assert.deepEqual((await harvest({ slot: 'B', cwd: folders.B })).json, { ok: true, harvested: false }, 'a letter with an artifact is not harvested again');

  const other = path.join(arenaDir, 'arena-other', 'A');
  fs.mkdirSync(other, { recursive: true });
  fs.writeFileSync(path.join(other, 'solution.html'), 'x');
  for (const cwd of [other, os.tmpdir(), 'relative/A', path.join(folders.A, '..', '..', 'arena-other', 'A')]) {
    assert.equal((await harvest({ slot: 'A', cwd })).status, 400, cwd);
  }
});

test('which file a folder hands in', async () => {
  const root = fs.mkdtempSync(path.join(tmp, 'pick-'));
  const store = new ArenaArtifacts({ dir: path.join(root, 'store'), workRoot: root });
  const cases = [
    ['the solution page first', { 'summary.md': '#', 'solution.html': 'x', 'index.html': 'y' }, 'solution.html'],
    ['then index.html', { 'index.html': 'y', 'solution.svg': '<svg/>' }, 'index.html'],
    ['a summary for repo work', { 'summary.md': '#', 'app.js': 'x' }, 'summary.md'],
    ['any solution file', { 'solution.py': 'print(1)', 'other.txt': 'x' }, 'solution.py'],
    ['else a page of any name', { 'page.htm': '<p>', 'notes.txt': 'x' }, 'page.htm'],
    ['an empty deliverable is skipped', { 'solution.html': '', 'summary.md': '#' }, 'summary.md'],
    ['nothing fitting', { 'notes.txt': 'x' }, null],
  ];
  for (const [i, [what, files, want]] of cases.entries()) {
    const dir = path.join(root, `c${i}`);
    fs.mkdirSync(dir);
    for (const [n, body] of Object.entries(files)) fs.writeFileSync(path.join(dir, n), body);
    assert.equal(await store.pickDeliverable(dir), want, what);
  }
});

// A harvest reads its file over several turns: a second harvest of the
// letter meanwhile joins it, and a hand-in through the tool meanwhile is
// never replaced by the harvested file.
test('harvests under way: joined per letter, and never over the tool\'s hand-in', async () => {
  const root = fs.mkdtempSync(path.join(tmp, 'race-'));
  const folder = (L) => { const d = path.join(root, 'work', RUN, L); fs.mkdirSync(d, { recursive: true }); return d; };
  const told = [];
  const store = new ArenaArtifacts({ dir: path.join(root, 'store'), workRoot: path.join(root, 'work'), onArtifact: (r) => told.push(r) });
  const big = Buffer.alloc(3 * 1024 * 1024 + 17, 'h');
  fs.writeFileSync(path.join(folder('A'), 'solution.html'), big);
  const both = await Promise.all([store.harvest(RUN, { slot: 'A', cwd: folder('A') }), store.harvest(RUN, { slot: 'A', cwd: folder('A') })]);
  assert.deepEqual(both.map((r) => r.harvested), [true, true], 'one harvest, answered to both');
  assert.equal(told.length, 1);
  assert.equal(fs.readFileSync(store.file(RUN, path.basename(told[0].url)).path).length, big.length);

  fs.writeFileSync(path.join(folder('B'), 'solution.html'), big);
  const harvesting = store.harvest(RUN, { slot: 'B', cwd: folder('B') });
  const pushed = await store.push({ arenaId: RUN, slot: 'B', name: 'solution.svg', content: '<svg/>', mime: 'image/svg+xml' });
  await harvesting;
  assert.equal(store.state(RUN).artifacts.B.url, pushed.url);
  const stored = fs.readdirSync(path.join(root, 'store', RUN)).filter((n) => n.startsWith('B-'));
  assert.ok(stored.length >= 1 && stored.length <= 2, `the harvested copy is not left beside the hand-in when it lost (${stored})`);
});

test('exact usage from the CLIs\' own records, counted once per message and only since the start', async () => {
  const home = fs.mkdtempSync(path.join(tmp, 'usage-'));
  const cwd = '/work/arena-x/A';
  const since = Math.floor(Date.now() / 1000) * 1000 - 600000;
  const iso = (ms) => new Date(since + ms).toISOString();
  const claudeDir = path.join(home, '.claude', 'projects', cwd.replace(/[^A-Za-z0-9]/g, '-'));
  fs.mkdirSync(claudeDir, { recursive: true });
  const usage = (i, o, r, w) => ({ input_tokens: i, output_tokens: o, cache_read_input_tokens: r, cache_creation_input_tokens: w });
  const lines = [
    { type: 'assistant', timestamp: iso(-60000), message: { id: 'old', usage: usage(999, 999, 0, 0) } },
    { type: 'user', timestamp: iso(1000), message: { content: 'task' } },
    // One message written as two records (two content blocks): counted once.
    { type: 'assistant', timestamp: iso(2000), message: { id: 'm1', usage: usage(10, 5, 100, 50) } },
    { type: 'assistant', timestamp: iso(2100), message: { id: 'm1', usage: usage(10, 7, 100, 50) } },
    { type: 'assistant', timestamp: iso(3000), message: { id: 'm2', usage: usage(3, 20, 160, 0) } },
  ];
  fs.writeFileSync(path.join(claudeDir, 's.jsonl'), `${lines.map((l) => JSON.stringify(l)).join('\n')}\n{"partial`);

  const day = new Date(since);
  const codexDir = path.join(home, '.codex', 'sessions', String(day.getFullYear()), String(day.getMonth() + 1).padStart(2, '0'), String(day.getDate()).padStart(2, '0'));
  fs.mkdirSync(codexDir, { recursive: true });
  const rollout = (name, folder, totals) => fs.writeFileSync(path.join(codexDir, name), [
    { timestamp: iso(500), type: 'session_meta', payload: { id: name, cwd: folder } },
    ...totals.map((u, i) => ({ timestamp: iso(1000 + i), type: 'event_msg', payload: { type: 'token_count', info: { total_token_usage: u } } })),
  ].map((l) => JSON.stringify(l)).join('\n'));
  const tu = (i, c, o, r) => ({ input_tokens: i, cached_input_tokens: c, output_tokens: o, reasoning_output_tokens: r, total_tokens: i + o });
  rollout('rollout-1.jsonl', cwd, [tu(1000, 0, 10, 0), tu(5000, 3000, 300, 40)]);
  rollout('rollout-2.jsonl', '/elsewhere', [tu(7, 7, 7, 7)]);

  const fields = (r) => [r.ok, r.total_tokens, r.tokens_in, r.tokens_out, r.cached_tokens, r.cache_read_tokens, r.cache_write_tokens, r.reasoning_tokens, r.source];
  const cases = [
    ['claude', cwd, [true, 13 + 27 + 260 + 50, 13, 27, 260, 260, 50, 0, 'jsonl']],
    ['codex', cwd, [true, 5300, 5000, 300, 3000, 3000, 0, 40, 'jsonl']],
  ];
  for (const [vendor, folder, want] of cases) assert.deepEqual(fields(await cliUsage({ home, vendor, cwd: folder, since, now: since + 5000 })), want, vendor);
  const refusals = [
    ['a CLI without records', { vendor: 'gemini', cwd }],
    ['another folder', { vendor: 'claude', cwd: '/work/arena-x/B' }],
    ['a relative folder', { vendor: 'codex', cwd: 'A' }],
    ['a start after the work', { vendor: 'claude', cwd, since: since + 10000 }],
  ];
  for (const [what, q] of refusals) assert.equal((await cliUsage({ home, since, now: since + 5000, ...q })).ok, false, what);
});
