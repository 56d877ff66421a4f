'use strict';
// Swarm rooms and the agents' tool server: the store (ids, bounds, room ids,
// artifacts, a restart), the page's messages and routes, the tool server's
// token and argument checks, the shells' variables, and the registration
// with Claude Code's settings file.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { prepareEnv, Client } = require('./sessions-helpers');
const { request, startTempSidecar, SECRET } = require('./helpers/http');
const { RoomStore, MAX_MESSAGES } = require('../lib/rooms/store');
const {
  registerClaude, registerCodex, registerOpenCode, refreshCodexUrl, CLAUDE_ENTRY, OPENCODE_ENTRY,
} = require('../lib/mcp/register');
const TOML = require('smol-toml');
const { execFileSync } = require('node:child_process');
const { cliPath } = require('../../tests/agent-clis/setup');
const { Client: McpClient } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');

prepareEnv();
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-rooms-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

test('the store: ids and times, history after a restart, bounds, room ids, artifacts under names of our own', () => {
  const dir = path.join(tmp, 'store');
  let store = new RoomStore(dir);
  const a = store.post('main', { text: 'hello', author: 'You', kind: 'say' });
  const b = store.post('main', { text: 'plan it', author: 'Claude', vendor: 'Claude', kind: 'plan', to: 'codex' });
  store.post('other', { text: 'elsewhere' });
  assert.notEqual(a.id, b.id);
  assert.deepEqual([b.vendor, b.kind, b.to, b.roomId], ['claude', 'plan', 'codex', 'main']);
  store.close();
  store = new RoomStore(dir);
  assert.deepEqual(store.history('main').messages.map((m) => m.id), [a.id, b.id], 'history survives a restart, oldest first');
  assert.deepEqual(store.since('main', a.id).map((m) => m.text), ['plan it']);
  assert.deepEqual(store.rooms().map((r) => [r.id, r.count]).sort(), [['main', 2], ['other', 1]]);

  for (const bad of ['', '.', '..', '../x', 'a/b', 'x'.repeat(65), 'a b', null]) {
    assert.throws(() => store.post(bad, { text: 'x' }), { code: 'bad-room' }, String(bad));
  }
  assert.throws(() => store.post('main', { text: '   ' }), { code: 'bad-request' }, 'an empty post');
  const long = store.post('main', { text: 'y'.repeat(200 * 1024), author: 'z'.repeat(500), media: [{ url: 'javascript:alert(1)' }, { url: 'https://e.com/a.png', title: 't' }] });
  assert.equal(long.text.length, 64 * 1024);
  assert.equal(long.author.length, 120);
  assert.deepEqual(long.media, [{ url: 'https://e.com/a.png', title: 't' }], 'only http(s) and our own paths are kept as media');

  const art = store.saveArtifact('main', { name: '../../<script>alert(1)</script>.html', content: '<p>x</p>', mime: 'text/html' });
  assert.equal(art.name, '../../<script>alert(1)</script>.html', 'the shown name is kept as text');
  assert.match(art.url, /^\/api\/rooms\/main\/artifacts\/[a-z0-9]+-[0-9a-f]{12}\.html$/);
  const stored = store.artifact('main', art.url.split('/').pop());
  assert.equal(path.dirname(stored.path), path.join(dir, 'main', 'artifacts'), 'the file lives in the room\'s folder');
  assert.equal(store.artifact('main', '../rooms.db'), null);
  assert.equal(store.deleteRoom('main'), true);
  assert.equal(fs.existsSync(path.join(dir, 'main')), false, 'a deleted room takes its files along');
  assert.deepEqual(store.history('main').messages, []);
  store.close();
});

test('a room keeps its newest messages only', () => {
  const store = new RoomStore(path.join(tmp, 'cap'));
  const tx = store.db.transaction(() => { for (let i = 0; i < MAX_MESSAGES + 5; i++) store.post('busy', { text: `m${i}` }); });
  tx();
  const { messages } = store.history('busy', MAX_MESSAGES + 100);
  assert.equal(messages.length, MAX_MESSAGES);
  assert.deepEqual([messages[0].text, messages.at(-1).text], ['m5', `m${MAX_MESSAGES + 4}`]);
  store.close();
});

async function startRooms(t) {
  const swarmDir = fs.mkdtempSync(path.join(tmp, 'sw-'));
  const { sc, port } = await startTempSidecar(t, null, { swarmDir });
  const clients = [await Client.open(port), await Client.open(port)];
  t.after(() => Promise.all(clients.map((c) => c.close())));
  return { sc, port, clients, swarmDir };
}

const mcpClient = async (port, token) => {
  const c = new McpClient({ name: 'room-test', version: '1' });
  await c.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
  return c;
};
const toolJson = (r) => JSON.parse(r.content[0].text);

test('the page\'s posts reach every connection once with their room; history answers the asker; routes and deletion', async (t) => {
  const { port, clients: [a, b] } = await startRooms(t);
  a.send({ type: 'room-post', roomId: 't1', author: 'You', vendor: null, to: 'codex', text: 'hello <b>team</b>', kind: 'say' });
  const got = await Promise.all([a, b].map((c) => c.waitFor((m) => m.type === 'room-message')));
  for (const m of got) {
    assert.equal(m.roomId, 't1');
    assert.deepEqual([m.message.text, m.message.to, m.message.author], ['hello <b>team</b>', 'codex', 'You']);
    assert.ok(m.message.id && m.message.ts);
  }
  const mark = b.messages.length;
  a.send({ type: 'room-history', roomId: 't1', limit: 500 });
  const h = await a.waitFor((m) => m.type === 'room-history');
  assert.deepEqual([h.roomId, h.messages.map((m) => m.id)], ['t1', [got[0].message.id]]);
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(b.messages.slice(mark).some((m) => m.type === 'room-history'), false, 'history goes to the asker only');

  a.send({ type: 'room-post', roomId: '../etc', text: 'x', requestId: 'r1' });
  const err = await a.waitFor((m) => m.type === 'error' && m.requestId === 'r1');
  assert.equal(err.code, 'room-refused');

  const rooms = await request(port, { path: '/api/rooms' });
  assert.deepEqual(rooms.json.rooms.map((r) => [r.id, r.count]), [['t1', 1]]);
  const named = await request(port, { method: 'POST', path: '/api/swarm/memory', json: { preferredName: 'Ada' }, headers: { origin: `http://127.0.0.1:${port}` } });
  assert.deepEqual([named.json.ok, named.json.preferredName], [true, 'Ada']);
  assert.match(named.json.text, /- Preferred name: Ada/);
  assert.equal((await request(port, { method: 'DELETE', path: '/api/rooms/..%2Fx' })).status, 400);
  const del = await request(port, { method: 'DELETE', path: '/api/rooms/t1' });
  assert.equal(del.json.ok, true);
  await Promise.all([a, b].map((c) => c.waitFor((m) => m.type === 'room-cleared' && m.roomId === 't1')));
});

test('a room\'s first message over HTTP: stored, broadcast, its topic kept; bad bodies and room ids refused', async (t) => {
  const { port, clients: [a] } = await startRooms(t);
  const origin = { origin: `http://127.0.0.1:${port}` };
  const post = (room, json) => request(port, { method: 'POST', path: `/api/rooms/${room}/post`, json, headers: origin });
  const ok = await post('team-abc', { author: 'system', vendor: null, text: '**Team launched.**  Goal: demo', kind: 'system', topic: 'demo' });
  assert.equal(ok.status, 200);
  assert.equal(ok.json.ok, true);
  const got = await a.waitFor((m) => m.type === 'room-message' && m.roomId === 'team-abc');
  assert.deepEqual([got.message.author, got.message.vendor, got.message.kind, got.message.id], ['system', null, 'system', ok.json.id]);
  const rooms = (await request(port, { path: '/api/rooms' })).json.rooms;
  assert.deepEqual(rooms.map((r) => [r.id, r.topic, r.count]), [['team-abc', 'demo', 1]]);
  const cases = [
    ['..%2Fx', { text: 'x' }, 400],
    ['team-abc', { text: '   ' }, 400],
    ['team-abc', { text: 5 }, 400],
    ['team-abc', { text: 'x', topic: { a: 1 } }, 400],
    ['team-abc', ['x'], 400],
  ];
  for (const [room, body, status] of cases) assert.equal((await post(room, body)).status, status, JSON.stringify([room, body]));
  const other = await request(port, { method: 'POST', path: '/api/rooms/team-abc/post', json: { text: 'x' }, headers: { origin: 'http://evil.example' } });
  assert.notEqual(other.status, 200, 'another origin is refused');
  assert.equal((await request(port, { path: '/api/rooms' })).json.rooms[0].count, 1, 'nothing refused was stored');
});

test('the tool server: only its own token, checked arguments, posts and boards broadcast, artifacts served sandboxed', async (t) => {
  const { sc, port, clients: [a] } = await startRooms(t);
  const token = sc.ctx.auth.mcpToken();
  assert.notEqual(token, SECRET);
  const init = { jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-03-26', capabilities: {}, clientInfo: { name: 'x', version: '1' } } };
  const post = (headers) => request(port, { method: 'POST', path: '/mcp', auth: false, json: init, headers: { accept: 'application/json, text/event-stream', ...headers } });
  const refusals = [
    ['no token', {}, 401],
    ['a wrong token', { authorization: `Bearer ${token.slice(0, -1)}${token.endsWith('0') ? '1' : '0'}` }, 401],
    ['the launch secret', { authorization: `Bearer ${SECRET}` }, 401],
    ['a foreign page', { authorization: `Bearer ${token}`, origin: 'https://evil.example' }, 403],
  ];
  for (const [what, headers, status] of refusals) assert.equal((await post(headers)).status, status, what);
  assert.equal((await post({ authorization: `Bearer ${token}` })).status, 200);
  const elsewhere = await request(port, { path: '/api/rooms', auth: false, headers: { authorization: `Bearer ${token}` } });
  assert.equal(elsewhere.status, 401, 'the tool token opens nothing else');

  const c = await mcpClient(port, token);
  t.after(() => c.close());
  const names = (await c.listTools()).tools.map((x) => x.name).sort();
  assert.deepEqual(names, ['arena_push_artifact', 'blender_add_object', 'blender_delete_object', 'blender_move_object', 'blender_render', 'blender_scene', 'blender_snapshot', 'present', 'analyze_video_or_youtube', 'scrum_report', 'swarm_artifact_save', 'swarm_check_stuck', 'swarm_memory_read', 'swarm_memory_update', 'swarm_room_listen', 'swarm_room_post', 'swarm_route', 'swarm_spawn', 'swarm_state_read', 'swarm_state_update', 'swarm_vendors', 'task_create', 'task_list', 'task_update', 'terminal_close', 'terminal_write'].sort());
  for (const args of [{ room: '../x', text: 'hi' }, { room: 'main' }, { room: 'main', text: 'x'.repeat(64 * 1024 + 1) }, { room: 'main', text: 'hi', kind: 'shout' }]) {
    const r = await c.callTool({ name: 'swarm_room_post', arguments: args });
    assert.equal(r.isError, true, JSON.stringify(args).slice(0, 80));
  }
  const posted = toolJson(await c.callTool({ name: 'swarm_room_post', arguments: { room: 'main', text: 'found it', vendor: 'claude', author: 'Claude', kind: 'evidence' } }));
  const seen = await a.waitFor((m) => m.type === 'room-message' && m.message.id === posted.id);
  assert.deepEqual([seen.roomId, seen.message.author, seen.message.kind], ['main', 'Claude', 'evidence']);

  await c.callTool({ name: 'swarm_state_update', arguments: { room: 'main', goal: 'Find a GPU', sources: Object.fromEntries(['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'].map((k, i) => [k, { site: k, status: i < 3 ? 'done' : i === 3 ? 'blocked' : 'pending' }])) } });
  const state = await a.waitFor((m) => m.type === 'swarm-state');
  assert.deepEqual([state.room, state.board.progress], ['main', { done: 3, total: 8, blocked: 1 }]);
  assert.deepEqual((await request(port, { path: '/api/swarm/state?room=main' })).json.board.progress, { done: 3, total: 8, blocked: 1 });

  const saved = toolJson(await c.callTool({ name: 'swarm_artifact_save', arguments: { room: 'main', name: '<script>x</script>.html', content: '<h1>hi</h1>' } }));
  assert.equal(saved.mime, 'text/html');
  const served = await request(port, { path: saved.url });
  assert.equal(served.text, '<h1>hi</h1>');
  assert.match(served.headers['content-security-policy'], /^sandbox allow-scripts allow-forms allow-popups$/);
  assert.equal(served.headers['content-type'], 'text/html');
  const list = (await request(port, { path: '/api/rooms/main/artifacts' })).json.artifacts;
  assert.deepEqual(list.map((x) => [x.name, x.url]), [['<script>x</script>.html', saved.url]]);
  const mem = toolJson(await c.callTool({ name: 'swarm_memory_read', arguments: {} }));
  assert.match(mem.text, /Preferred name: unknown/);
});

test('shells carry the tool server\'s address and token, never the launch secret', async (t) => {
  const { sc, port, clients: [a] } = await startRooms(t);
  const mark = a.messages.length;
  a.send({ type: 'create-tab', cols: 100, rows: 30, title: 'Shell' });
  const id = (await a.waitFor((m) => m.type === 'tab-created', mark)).sessionId;
  a.send({ type: 'input-when-ready', sessionId: id, data: 'echo "U=$QUENK_MCP_URL T=$QUENK_MCP_TOKEN"\r' });
  await a.waitForOutput(id, `T=${sc.ctx.auth.mcpToken()}`, mark);
  assert.ok(a.outputOf(id, mark).includes(`U=http://127.0.0.1:${port}/mcp`));
  assert.equal(a.outputOf(id, mark).includes(SECRET), false);
});

test('registering with Claude Code: created, kept, backed up, left alone when invalid, written once', () => {
  const home = fs.mkdtempSync(path.join(tmp, 'home-'));
  const file = path.join(home, '.claude.json');
  const cases = [
    ['no file yet', null, (cfg, r) => { assert.equal(r.changed, true); assert.deepEqual(cfg.mcpServers.quenkdesk, CLAUDE_ENTRY); }],
    ['settings and other servers are kept', JSON.stringify({ theme: 'dark', mcpServers: { other: { command: 'x' } } }), (cfg, r) => {
      assert.equal(r.changed, true);
      assert.deepEqual([cfg.theme, Object.keys(cfg.mcpServers)], ['dark', ['other', 'quenkdesk']]);
      assert.equal(JSON.parse(fs.readFileSync(`${file}.quenk-backup`, 'utf8')).theme, 'dark', 'the old file is kept beside it');
    }],
    ['an invalid file is left alone', '{ "theme": "dark", ', (cfg, r) => {
      assert.match(r.error, /not valid JSON/);
      assert.equal(fs.readFileSync(file, 'utf8'), '{ "theme": "dark", ');
    }],
  ];
  for (const [what, before, check] of cases) {
    fs.rmSync(file, { force: true });
    if (before !== null) fs.writeFileSync(file, before, { mode: 0o640 });
    const r = registerClaude(home);
    let cfg = null;
    try { cfg = JSON.parse(fs.readFileSync(file, 'utf8')); } catch { /* left invalid */ }
    check(cfg, r, what);
  }
  fs.writeFileSync(file, JSON.stringify({ mcpServers: {} }), { mode: 0o640 });
  assert.equal(registerClaude(home).changed, true);
  assert.equal(fs.statSync(file).mode & 0o777, 0o640, 'the file keeps its mode');
  const text = fs.readFileSync(file, 'utf8');
  assert.equal(registerClaude(home).changed, false, 'a second run writes nothing');
  assert.equal(fs.readFileSync(file, 'utf8'), text);
  assert.equal(text.includes(SECRET), false);
  // Claude Code writing its file now (its lock held): left for later.
  fs.writeFileSync(file, '{}');
  fs.mkdirSync(`${file}.lock`);
  assert.match(registerClaude(home).error, /locked by Claude Code/);
  assert.equal(fs.readFileSync(file, 'utf8'), '{}');
  assert.ok(fs.existsSync(`${file}.lock`));
  fs.rmdirSync(`${file}.lock`);
  assert.equal(registerClaude(home).changed, true);
  assert.equal(fs.existsSync(`${file}.lock`), false, 'our lock is released');
});

test('registering with Codex: one table added or replaced, the rest of the file as it was, invalid or foreign forms left alone', () => {
  const home = fs.mkdtempSync(path.join(tmp, 'codex-'));
  const file = path.join(home, '.codex', 'config.toml');
  const URL1 = 'http://127.0.0.1:3030/mcp';
  const ours = `[mcp_servers.quenkdesk]\nurl = "${URL1}"\nbearer_token_env_var = "QUENK_MCP_TOKEN"\n`;
  const user = '# my settings\nmodel = "gpt-5.5" # chosen\n\n[mcp_servers.other]\ncommand = "x"\n';
  const cases = [
    // [what, file before (null: none), the file after (null: as before), error]
    ['a Codex folder without a file yet', null, ours, null],
    ['comments, layout and other servers are kept; ours goes at the end', user, `${user}\n${ours}`, null],
    ['an old entry of ours is replaced in its place, sub-tables too',
      '[mcp_servers."quenkdesk"]\nurl = "http://127.0.0.1:3031/mcp"\n\n[mcp_servers.quenkdesk.env]\nA = "1"\n\n[tui]\nx = true\n',
      `${ours}\n[tui]\nx = true\n`, null],
    ['the same entry writes nothing', `${user}\n${ours}`, null, null],
    ['a file that is not TOML', 'model = "gpt\n[[', null, /not valid TOML/],
    ['our server as an inline table', 'mcp_servers = { quenkdesk = { url = "x" } }\n', null, /form this installer does not edit/],
    ['our server as dotted keys', '[mcp_servers]\nquenkdesk.url = "x"\n', null, /form this installer does not edit/],
    ['mcp_servers that is no table', 'mcp_servers = 3\n', null, /not a table/],
  ];
  // Without Codex's folder (no Codex set up here) nothing is made.
  assert.deepEqual(registerCodex(home, { url: URL1 }), { cli: 'codex', file, changed: false, skipped: true });
  assert.equal(fs.existsSync(path.join(home, '.codex')), false);
  for (const [what, before, after, error] of cases) {
    fs.rmSync(path.join(home, '.codex'), { recursive: true, force: true });
    fs.mkdirSync(path.dirname(file), { recursive: true });
    if (before !== null) fs.writeFileSync(file, before, { mode: 0o640 });
    const r = registerCodex(home, { url: URL1 });
    if (error) assert.match(r.error || '', error, what);
    else assert.equal(r.error, undefined, `${what}: ${r.error}`);
    assert.equal(r.changed, !error && after !== null, what);
    assert.equal(fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null, after === null ? before : after, what);
    if (before !== null && r.changed) {
      assert.equal(fs.readFileSync(`${file}.quenk-backup`, 'utf8'), before, `${what}: the old file is kept beside it`);
      assert.equal(fs.statSync(file).mode & 0o777, 0o640, `${what}: the file keeps its mode`);
    }
  }
  // A sidecar on another port points our entry at itself; without an entry
  // of ours nothing is written.
  fs.writeFileSync(file, `${user}\n${ours}`);
  assert.equal(refreshCodexUrl(home, 'http://127.0.0.1:3040/mcp').changed, true);
  assert.equal(TOML.parse(fs.readFileSync(file, 'utf8')).mcp_servers.quenkdesk.url, 'http://127.0.0.1:3040/mcp');
  assert.equal(refreshCodexUrl(home, 'http://127.0.0.1:3040/mcp').changed, false);
  fs.writeFileSync(file, user);
  assert.equal(refreshCodexUrl(home, 'http://127.0.0.1:3040/mcp').changed, false);
  assert.equal(fs.readFileSync(file, 'utf8'), user);
});

test('registering with OpenCode: only where it is set up, settings kept and backed up, files with comments left alone', () => {
  const home = fs.mkdtempSync(path.join(tmp, 'opencode-'));
  const file = path.join(home, '.config', 'opencode', 'opencode.json');
  const user = JSON.stringify({ model: 'fake/fake-model', mcp: { other: { type: 'local', command: ['x'] } } }, null, 2);
  const cases = [
    // [what, file before (null: none), servers after (null: file as before), error]
    ['an OpenCode folder without a file yet', null, ['quenkdesk'], null],
    ['settings and other servers are kept', user, ['other', 'quenkdesk'], null],
    ['a file with comments (JSONC) is left alone', '{\n  // mine\n  "model": "x"\n}\n', null, /not plain JSON/],
    ['an mcp that is no object', '{ "mcp": [1] }', null, /not an object/],
  ];
  assert.deepEqual(registerOpenCode(home), { cli: 'opencode', file, changed: false, skipped: true });
  assert.equal(fs.existsSync(path.dirname(file)), false, 'nothing is made without OpenCode\'s folder');
  for (const [what, before, servers, error] of cases) {
    fs.rmSync(path.join(home, '.config'), { recursive: true, force: true });
    fs.mkdirSync(path.dirname(file), { recursive: true });
    if (before !== null) fs.writeFileSync(file, before, { mode: 0o640 });
    const r = registerOpenCode(home);
    if (error) {
      assert.match(r.error || '', error, what);
      assert.equal(fs.readFileSync(file, 'utf8'), before, what);
      continue;
    }
    assert.equal(r.changed, true, what);
    const cfg = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.deepEqual(Object.keys(cfg.mcp), servers, what);
    assert.deepEqual(cfg.mcp.quenkdesk, OPENCODE_ENTRY, what);
    if (before !== null) {
      assert.equal(cfg.model, 'fake/fake-model', what);
      assert.equal(fs.readFileSync(`${file}.quenk-backup`, 'utf8'), before, `${what}: the old file is kept beside it`);
      assert.equal(fs.statSync(file).mode & 0o777, 0o640, `${what}: the file keeps its mode`);
    } else assert.equal(fs.statSync(file).mode & 0o777, 0o600, `${what}: a new file is the user's only`);
    const text = fs.readFileSync(file, 'utf8');
    assert.equal(registerOpenCode(home).changed, false, `${what}: a second run writes nothing`);
    assert.equal(fs.readFileSync(file, 'utf8'), text);
    assert.equal(text.includes(SECRET), false);
  }
});

test('the real Codex CLI reads our entry as a Streamable HTTP server with its token from QUENK_MCP_TOKEN', { skip: !cliPath('codex') && 'the real CLIs are not installed (scripts/setup.sh installs them)' }, () => {
  const home = fs.mkdtempSync(path.join(fs.existsSync('/var/tmp') ? '/var/tmp' : tmp, 'qd-codex-reg-'));
  try {
    fs.mkdirSync(path.join(home, '.codex'));
    fs.writeFileSync(path.join(home, '.codex', 'config.toml'), '[mcp_servers.other]\ncommand = "x"\n');
    assert.equal(registerCodex(home, { url: 'http://127.0.0.1:3030/mcp' }).changed, true);
    const env = { ...process.env, HOME: home, CODEX_HOME: path.join(home, '.codex') };
    const got = JSON.parse(execFileSync(cliPath('codex'), ['mcp', 'get', 'quenkdesk', '--json'], { env, encoding: 'utf8' }));
    assert.deepEqual([got.enabled, got.transport.type, got.transport.url, got.transport.bearer_token_env_var],
      [true, 'streamable_http', 'http://127.0.0.1:3030/mcp', 'QUENK_MCP_TOKEN']);
    const list = JSON.parse(execFileSync(cliPath('codex'), ['mcp', 'list', '--json'], { env, encoding: 'utf8' }));
    assert.deepEqual(list.map((s) => s.name).sort(), ['other', 'quenkdesk']);
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});
