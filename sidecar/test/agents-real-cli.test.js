'use strict';
// The real Claude Code, Codex, Gemini and OpenCode CLIs (installed from npm by the test
// set-up into tests/agent-clis), run offline in sidecar sessions against a
// local fake model server: their first screens, ready, busy and approval
// states, the actions, and their own transcripts in the digest.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startAgentSidecar, waitUntil, newTab, api, sleep } = require('./agents-helpers');
const { cliPath, makeHome, seedClaude, claudeEnv, seedCodex, codexEnv, seedGemini, geminiEnv, seedOpenCode, openCodeEnv, exportLine } = require('../../tests/agent-clis/setup');
const {
  startFakeModelServer, STREAM_REPLY, ROOM_POST_TEXT, CODEX_ROOM_POST_TEXT, OPENCODE_ROOM_POST_TEXT,
} = require('../../tests/agent-clis/fake-model-server');
const { removeHome } = require('../../tests/lib/temp-dirs.cjs');

const CLAUDE = cliPath('claude');
const CODEX = cliPath('codex');
const GEMINI = cliPath('gemini');
const OPENCODE = cliPath('opencode');
const { home, project } = makeHome('qd-real-cli-');
process.env.HOME = home;
process.env.SHELL = '/bin/bash';
process.env.QUENK_NO_LOGIN_SHELL = '1';
process.env.PS1 = '$ ';
// The CLIs' terminal UIs turn themselves off when they think they run under CI
// (Gemini's exits at once); a person's terminal never has these set.
for (const k of ['CI', 'CONTINUOUS_INTEGRATION', 'BUILD_NUMBER', 'RUN_ID']) delete process.env[k];
test.after(() => removeHome(home));

function start(c, env, cwd, command) {
  return newTab(c, { cwd }).then((id) => {
    c.send({ type: 'input-when-ready', sessionId: id, data: `${exportLine(env)}; cd '${cwd}'; clear; ${command}\r` });
    return id;
  });
}

// The Claude Code processes running now (its program file in their command line).
function runningClaudes() {
  if (!CLAUDE) return [];
  const real = fs.realpathSync(CLAUDE);
  const out = [];
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    let exe = '';
    let argv0 = '';
    try { exe = fs.readlinkSync(`/proc/${pid}/exe`); } catch { /* not ours to read, or gone */ }
    try { argv0 = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0]; } catch { continue; }
    if (exe === real || argv0 === CLAUDE || argv0 === real) out.push(Number(pid));
  }
  return out;
}

const lastTab = (c, id) => {
  const l = c.messages.filter((m) => m.type === 'tab-list').pop();
  return l ? l.tabs.find((x) => x.id === id) : null;
};

async function conversationFlow(t, http, c, id, vendor) {
  // A wait that shows the agent's screen when it runs out.
  const waitFor = (fn, ms, what) => waitUntil(fn, ms, what).catch(async (err) => {
    console.log(`${what}: the screen was\n${(await http.get(`/api/sessions/${id}/screen`)).text}`);
    throw err;
  });
  const ready = await http.get(`/api/sessions/${id}/ready?vendor=${vendor}&wait=40000`);
  assert.deepEqual([ready.ready, ready.state], [true, 'ready'], JSON.stringify(ready));
  assert.equal(lastTab(c, id).liveAgent, vendor);
  const sent = await http.post(`/api/skin/${id}/send`, { text: 'please answer SLOW' });
  assert.equal(sent.status, 200);
  const busy = await waitFor(async () => {
    const d = await http.get(`/api/skin/${id}?lite=1`);
    return d.live.state === 'busy' ? d : null;
  }, 15000, `${vendor} busy`);
  assert.equal(busy.bridge.busy, true);
  const replied = await waitFor(async () => {
    const d = await http.get(`/api/skin/${id}`);
    const said = (d.messages || []).filter((m) => m.role === 'assistant').flatMap((m) => m.blocks).some((b) => b.type === 'text' && b.text === 'Hello from the fake model.');
    return said && d.live.state === 'ready' ? d : null;
  }, 30000, `${vendor} reply in its transcript`);
  assert.equal(replied.transcript, true);
  assert.ok(replied.conversation);
  const user = replied.messages.find((m) => m.role === 'user');
  assert.equal(user.blocks.map((b) => b.text).join(''), 'please answer SLOW');

  await http.post(`/api/skin/${id}/send`, { text: 'please RUN_TOOL now' });
  const menu = await waitFor(async () => {
    const d = await http.get(`/api/skin/${id}`);
    return d.live.state === 'choice' ? d : null;
  }, 30000, `${vendor} approval`);
  assert.ok(menu.live.menu.options.length >= 3);
  assert.equal(menu.live.menu.options[0].selected, true);
  assert.equal((await http.post(`/api/skin/${id}/send`, { text: 'not now' })).status, 409);
  assert.equal((await http.post(`/api/skin/${id}/choose`, { n: 1 })).status, 200);
  const tool = await waitFor(async () => {
    const d = await http.get(`/api/skin/${id}?tail=50`);
    const b = (d.messages || []).flatMap((m) => m.blocks).find((x) => x.type === 'tool' && x.done);
    return b && d.live.state === 'ready' ? b : null;
  }, 30000, `${vendor} tool result`);
  assert.match(tool.result, /made-by-fake\.txt/);
  assert.ok(fs.existsSync(path.join(project, 'made-by-fake.txt')));
  const full = await http.get(`/api/skin/${id}/tool/${encodeURIComponent(tool.id)}`);
  assert.equal(full.ok, true);
  assert.equal(full.block.id, tool.id);
}

// Stop pressed as soon as the agent works: the turn ends, and the prompt
// the interrupt puts back into the agent's input line stays there unsent.
async function stopFlow(http, id, vendor, server) {
  const ready = await http.get(`/api/sessions/${id}/ready?vendor=${vendor}&wait=40000`);
  assert.deepEqual([ready.ready, ready.state], [true, 'ready'], JSON.stringify(ready));
  const prompt = 'please answer SLOW and stop';
  // Turns only, which carry the CLI's full tool set: the title side request
  // has no tools, and Codex's side request for a turn has one.
  const carrying = () => server.requests.filter((q) => ((q.body && q.body.tools) || []).length > 1 && JSON.stringify(q.body).includes(prompt)).length;
  assert.equal((await http.post(`/api/skin/${id}/send`, { text: prompt })).status, 200);
  await waitUntil(async () => (await http.get(`/api/skin/${id}?lite=1`)).live.state === 'busy', 15000, `${vendor} busy`);
  assert.equal((await http.post(`/api/skin/${id}/key`, { key: 'interrupt' })).status, 200);
  await waitUntil(async () => (await http.get(`/api/skin/${id}?lite=1`)).live.state === 'ready', 10000, `${vendor} ready after Stop`);
  // Longer than the prompt's submit checks last.
  const states = new Set();
  for (let i = 0; i < 30; i++) {
    await sleep(200);
    states.add((await http.get(`/api/skin/${id}?lite=1`)).live.state);
  }
  assert.deepEqual([...states], ['ready'], 'the agent stays stopped');
  assert.ok(carrying() <= 1, `the prompt reached the model at most once (${carrying()})`);
  const d = await http.get(`/api/skin/${id}?tail=50`);
  const replied = (d.messages || []).filter((m) => m.role === 'assistant').flatMap((m) => m.blocks).some((b) => b.type === 'text' && /Hello from the fake model/.test(b.text));
  assert.equal(replied, false, 'the stopped turn has no reply');
  // The next prompt goes alone, not after the stopped one.
  const next = 'the next prompt';
  assert.equal((await http.post(`/api/skin/${id}/send`, { text: next })).status, 200);
  const asked = await waitUntil(() => server.requests.find((q) => ((q.body && q.body.tools) || []).length > 1 && JSON.stringify(q.body).includes(next)), 20000, 'the next prompt at the model');
  const texts = userTexts(asked.body);
  assert.equal(texts[texts.length - 1], next);
}

// The texts of the user's turns in a request (Anthropic messages, OpenAI
// chat or responses), without the CLIs' own context texts.
function userTexts(body) {
  const out = [];
  const own = (t) => typeof t === 'string' && !/^\s*</.test(t);
  for (const m of Array.isArray(body.messages) ? body.messages : []) {
    if (m.role !== 'user') continue;
    const parts = typeof m.content === 'string' ? [{ type: 'text', text: m.content }] : (m.content || []);
    out.push(...parts.filter((p) => p.type === 'text' && own(p.text)).map((p) => p.text));
  }
  for (const it of Array.isArray(body.input) ? body.input : []) {
    if (it.type === 'message' && it.role === 'user') out.push(...(it.content || []).filter((c) => c.type === 'input_text' && own(c.text)).map((c) => c.text));
  }
  return out;
}

// A tool call the user refuses: while its menu is up the call is in the
// conversation unanswered and is the one asked about; once refused it is
// marked refused, and the file it would have made is not there.
async function refuseFlow(http, id, vendor, { prompt, file, no }) {
  const ready = await http.get(`/api/sessions/${id}/ready?vendor=${vendor}&wait=40000`);
  assert.deepEqual([ready.ready, ready.state], [true, 'ready'], JSON.stringify(ready));
  if (fs.existsSync(file)) fs.rmSync(file);
  assert.equal((await http.post(`/api/skin/${id}/send`, { text: prompt })).status, 200);
  const asked = await waitUntil(async () => {
    const d = await http.get(`/api/skin/${id}?tail=50`);
    const call = (d.messages || []).flatMap((m) => m.blocks).filter((b) => b.type === 'tool').pop();
    return d.live.state === 'choice' && call && d.bridge.ask ? { d, call } : null;
  }, 30000, `${vendor} approval with its call in the conversation`);
  assert.equal(asked.call.done, false);
  assert.equal(asked.d.bridge.ask.id, asked.call.id, 'the call on screen is the one asked about');
  const n = asked.d.live.menu.options.find((o) => no.test(o.label)).n;
  assert.equal((await http.post(`/api/skin/${id}/choose`, { n })).status, 200);
  const refused = await waitUntil(async () => {
    const d = await http.get(`/api/skin/${id}?tail=50`);
    const call = (d.messages || []).flatMap((m) => m.blocks).find((b) => b.type === 'tool' && b.id === asked.call.id);
    return call && call.done ? call : null;
  }, 30000, `${vendor} the refused call answered`);
  assert.equal(refused.refused, true, JSON.stringify(refused));
  assert.equal(fs.existsSync(file), false, 'nothing was written');
}

// A reply the model streams word by word: the digest carries its text as
// it grows, before the CLI has written any of it to its session file.
async function streamFlow(http, id, vendor) {
  const ready = await http.get(`/api/sessions/${id}/ready?vendor=${vendor}&wait=40000`);
  assert.deepEqual([ready.ready, ready.state], [true, 'ready'], JSON.stringify(ready));
  assert.equal((await http.post(`/api/skin/${id}/send`, { text: 'please STREAM a reply' })).status, 200);
  const said = (d) => (d.messages || []).filter((m) => m.role === 'assistant').flatMap((m) => m.blocks).some((b) => b.type === 'text' && b.text === STREAM_REPLY);
  // The texts seen while the session file did not hold the reply yet.
  const seen = [];
  await waitUntil(async () => {
    const d = await http.get(`/api/skin/${id}?tail=50`);
    if (said(d)) return d.live.state === 'ready';
    const text = d.live.streaming;
    if (text && !seen.includes(text)) seen.push(text);
    return false;
  }, 30000, `${vendor} the streamed reply in its transcript`);
  assert.ok(seen.length >= 3, `the text grew while it streamed, before its record: ${JSON.stringify(seen)}`);
  const flat = (t) => t.replace(/\s+/g, ' ');
  for (const t of seen) assert.ok(STREAM_REPLY.startsWith(flat(t)), `a part of the reply: ${JSON.stringify(t)}`);
}

test('Claude Code offline', { skip: !CLAUDE && 'the real CLIs are not installed (scripts/setup.sh installs them)' }, async (t) => {
  const server = await startFakeModelServer({ slowMs: 3000 });
  t.after(() => server.close());
  seedClaude(home, project);
  const { sc, port, c } = await startAgentSidecar(t);
  const http = api(port);
  // Requests to our tool server (a Claude connecting lists the tools).
  let toolServerPosts = 0;
  sc.server.on('request', (req) => { if (req.method === 'POST' && req.url === '/mcp') toolServerPosts += 1; });

  await t.test('its first run is recognised as a blocking screen with a reason', async () => {
    const fresh = makeHome('qd-real-cli-fresh-');
    t.after(() => removeHome(fresh.home));
    seedClaude(fresh.home, fresh.project, { onboarded: false });
    const id = await start(c, claudeEnv(fresh.home, server.url), fresh.project, CLAUDE);
    const r = await http.get(`/api/sessions/${id}/ready?vendor=claude&wait=40000`);
    assert.deepEqual([r.ready, r.state], [false, 'blocked'], JSON.stringify(r));
    assert.ok(r.reason);
    const d = await http.get(`/api/skin/${id}`);
    assert.equal(d.live.state, 'blocked');
    assert.ok(d.live.menu && d.live.menu.options.length > 2);
    c.send({ type: 'close-tab', sessionId: id });
  });

  await t.test('Stop right after a prompt interrupts the turn and the prompt is not sent again', async () => {
    const id = await start(c, claudeEnv(home, server.url), project, CLAUDE);
    await stopFlow(http, id, 'claude', server);
    c.send({ type: 'close-tab', sessionId: id });
  });

  await t.test('a write the user refuses is marked refused and nothing is written', async () => {
    const id = await start(c, claudeEnv(home, server.url), project, CLAUDE);
    await refuseFlow(http, id, 'claude', { prompt: 'please WRITE_FILE now', file: path.join(project, 'notes.md'), no: /^No\b/ });
    c.send({ type: 'close-tab', sessionId: id });
  });

  await t.test('registered with our tool server, it posts into a room itself, under its own name', async () => {
    // A Claude writes its settings file back as it read it when it exits:
    // the earlier cases' Claudes must be gone before ours is registered.
    await waitUntil(() => runningClaudes().length === 0, 30000, 'the earlier Claudes to exit');
    const reg = await http.post('/api/mcp-install', {});
    assert.equal(reg.json.ok, true, JSON.stringify(reg.json));
    // The user let the room tool run without asking ("don't ask again").
    const settingsFile = path.join(home, '.claude', 'settings.json');
    const before = fs.readFileSync(settingsFile, 'utf8');
    const settings = JSON.parse(before);
    fs.writeFileSync(settingsFile, JSON.stringify({ ...settings, permissions: { ...settings.permissions, allow: ['mcp__quenkdesk__swarm_room_post'] } }));
    t.after(() => fs.writeFileSync(settingsFile, before));
    const registered = JSON.parse(fs.readFileSync(path.join(home, '.claude.json'), 'utf8'));
    assert.ok(registered.mcpServers && registered.mcpServers.quenkdesk, 'our entry is in ~/.claude.json');
    const postsBefore = toolServerPosts;
    const id = await start(c, claudeEnv(home, server.url), project, CLAUDE);
    const ready = await http.get(`/api/sessions/${id}/ready?vendor=claude&wait=40000`);
    assert.deepEqual([ready.ready, ready.state], [true, 'ready'], JSON.stringify(ready));
    // Claude connects to its tool servers beside its prompt: a prompt typed
    // before the tools are listed goes out without them.
    await waitUntil(() => toolServerPosts >= postsBefore + 3, 30000, 'Claude listing our tools');
    await sleep(500);
    const mark = c.messages.length;
    const sentAt = server.requests.length;
    assert.equal((await http.post(`/api/skin/${id}/send`, { text: 'please ROOM_POST now' })).status, 200);
    const posted = await waitUntil(() => c.messages.slice(mark).find((m) => m.type === 'room-message' && m.roomId === 'main'), 40000, 'the room message from Claude').catch((err) => {
      const asked = server.requests.slice(sentAt).filter((r) => r.path === '/v1/messages')
        .map((r) => ({ tools: (r.body.tools || []).map((x) => x.name).filter((n) => n.startsWith('mcp__')), last: JSON.stringify((r.body.messages || []).slice(-1)).slice(0, 400) }));
      throw new Error(`${err.message}; tool server posts ${toolServerPosts - postsBefore}; model asked ${JSON.stringify(asked)}`);
    });
    assert.deepEqual([posted.message.author, posted.message.vendor, posted.message.text], ['Claude', 'claude', ROOM_POST_TEXT]);
    const history = await http.get('/api/rooms');
    assert.ok(history.rooms.some((r) => r.id === 'main' && r.count >= 1));
    c.send({ type: 'close-tab', sessionId: id });
  });

  await t.test('ready, busy, reply, approval and choice against the fake model', async () => {
    const id = await start(c, claudeEnv(home, server.url), project, CLAUDE);
    await conversationFlow(t, http, c, id, 'claude');
    await waitUntil(() => (lastTab(c, id) || {}).agentTitle === 'Fake session', 10000, 'the conversation title in the tab list');
    c.send({ type: 'close-tab', sessionId: id });
  });
});

test('Codex offline', { skip: !CODEX && 'the real CLIs are not installed (scripts/setup.sh installs them)' }, async (t) => {
  const server = await startFakeModelServer({ slowMs: 3000 });
  t.after(() => server.close());
  const { port, c } = await startAgentSidecar(t);
  const http = api(port);

  await t.test('without a sign-in it is blocked with a reason', async () => {
    const fresh = makeHome('qd-real-cli-fresh-');
    t.after(() => removeHome(fresh.home));
    seedCodex(fresh.home, fresh.project, server.url, { signedIn: false });
    const id = await start(c, { HOME: fresh.home }, fresh.project, CODEX);
    const r = await http.get(`/api/sessions/${id}/ready?vendor=codex&wait=40000`);
    assert.deepEqual([r.ready, r.state, r.reason], [false, 'blocked', 'Codex needs a sign-in']);
    c.send({ type: 'close-tab', sessionId: id });
  });

  await t.test('Stop right after a prompt interrupts the turn and the prompt is not sent again', async () => {
    seedCodex(home, project, server.url);
    const id = await start(c, codexEnv(home), project, CODEX);
    await stopFlow(http, id, 'codex', server);
    c.send({ type: 'close-tab', sessionId: id });
  });

  await t.test('a streamed reply shows as it comes', async () => {
    seedCodex(home, project, server.url);
    const id = await start(c, codexEnv(home), project, CODEX);
    await streamFlow(http, id, 'codex');
    c.send({ type: 'close-tab', sessionId: id });
  });

  await t.test('a command the user refuses is marked refused and does not run', async () => {
    seedCodex(home, project, server.url);
    const id = await start(c, codexEnv(home), project, CODEX);
    await refuseFlow(http, id, 'codex', { prompt: 'please RUN_TOOL now', file: path.join(project, 'made-by-fake.txt'), no: /^No\b/ });
    c.send({ type: 'close-tab', sessionId: id });
  });

  await t.test('registered with our tool server, it posts into a room itself, under its own name', async () => {
    seedCodex(home, project, server.url);
    const reg = await http.post('/api/mcp-install', {});
    assert.equal(reg.json.ok, true, JSON.stringify(reg.json));
    // The way our launches start it (no approvals); a model Codex has no
    // metadata for offers the server's tools directly, not through search.
    const id = await start(c, codexEnv(home), project, `${CODEX} --yolo -m gpt-fake`);
    const ready = await http.get(`/api/sessions/${id}/ready?vendor=codex&wait=40000`);
    assert.deepEqual([ready.ready, ready.state], [true, 'ready'], JSON.stringify(ready));
    const mark = c.messages.length;
    assert.equal((await http.post(`/api/skin/${id}/send`, { text: 'please ROOM_POST now' })).status, 200);
    const posted = await waitUntil(() => c.messages.slice(mark).find((m) => m.type === 'room-message' && m.roomId === 'main'), 40000, 'the room message from Codex');
    assert.deepEqual([posted.message.author, posted.message.vendor, posted.message.text], ['Codex', 'codex', CODEX_ROOM_POST_TEXT]);
    const offered = server.requests.filter((r) => r.path === '/v1/responses').flatMap((r) => r.body.tools || []);
    assert.ok(offered.some((x) => x.name === 'mcp__quenkdesk' && x.tools.some((f) => f.name === 'swarm_room_post')), 'Codex listed the tools over HTTP with its token');
    c.send({ type: 'close-tab', sessionId: id });
  });

  await t.test('ready, busy, reply, approval and choice against the fake model', async () => {
    seedCodex(home, project, server.url);
    const id = await start(c, codexEnv(home), project, CODEX);
    await conversationFlow(t, http, c, id, 'codex');
    const titled = await waitUntil(async () => {
      const d = await http.get(`/api/skin/${id}?lite=0`);
      return d.meta && d.meta.title ? d : null;
    }, 10000, 'the thread name as the conversation title');
    assert.equal(typeof titled.meta.title, 'string');
    c.send({ type: 'close-tab', sessionId: id });
  });
});

test('Gemini CLI offline', { skip: !GEMINI && 'the real CLIs are not installed (scripts/setup.sh installs them)' }, async (t) => {
  const server = await startFakeModelServer({ slowMs: 3000 });
  t.after(() => server.close());
  const { port, c } = await startAgentSidecar(t);
  const http = api(port);

  await t.test('without a sign-in method it is blocked with a reason', async () => {
    const fresh = makeHome('qd-real-cli-fresh-');
    t.after(() => removeHome(fresh.home));
    seedGemini(fresh.home, { signedIn: false });
    const id = await start(c, geminiEnv(fresh.home, server.url), fresh.project, GEMINI);
    const r = await http.get(`/api/sessions/${id}/ready?vendor=gemini&wait=40000`);
    assert.deepEqual([r.ready, r.state, r.reason], [false, 'blocked', 'the CLI needs a sign-in']);
    c.send({ type: 'close-tab', sessionId: id });
  });

  await t.test('ready, busy, reply, approval and choice against the fake model', async () => {
    seedGemini(home);
    const id = await start(c, geminiEnv(home, server.url), project, GEMINI);
    await conversationFlow(t, http, c, id, 'gemini');
    c.send({ type: 'close-tab', sessionId: id });
  });
});

test('OpenCode offline', { skip: !OPENCODE && 'the real CLIs are not installed (scripts/setup.sh installs them)' }, async (t) => {
  const server = await startFakeModelServer({ slowMs: 3000 });
  t.after(() => server.close());
  const { sc, port, c } = await startAgentSidecar(t);
  const http = api(port);
  let toolServerPosts = 0;
  sc.server.on('request', (req) => { if (req.method === 'POST' && req.url === '/mcp') toolServerPosts += 1; });

  await t.test('Stop interrupts the turn (on a second Escape) and the prompt is not sent again', async () => {
    seedOpenCode(home, server.url);
    const id = await start(c, openCodeEnv(home), project, OPENCODE);
    await stopFlow(http, id, 'opencode', server);
    c.send({ type: 'close-tab', sessionId: id });
  });

  await t.test('a command the user rejects is marked refused and does not run', async () => {
    seedOpenCode(home, server.url);
    const id = await start(c, openCodeEnv(home), project, OPENCODE);
    await refuseFlow(http, id, 'opencode', { prompt: 'please RUN_TOOL now', file: path.join(project, 'made-by-fake.txt'), no: /^Reject\b/ });
    c.send({ type: 'close-tab', sessionId: id });
  });

  await t.test('registered with our tool server, it posts into a room itself, under its own name', async () => {
    seedOpenCode(home, server.url);
    const reg = await http.post('/api/mcp-install', {});
    assert.equal(reg.json.ok, true, JSON.stringify(reg.json));
    assert.match(reg.json.stdout, /^opencode: registered/m);
    const postsBefore = toolServerPosts;
    const id = await start(c, openCodeEnv(home), project, OPENCODE);
    const ready = await http.get(`/api/sessions/${id}/ready?vendor=opencode&wait=40000`);
    assert.deepEqual([ready.ready, ready.state], [true, 'ready'], JSON.stringify(ready));
    // It fills in the address and the token from our shell's environment.
    await waitUntil(() => toolServerPosts >= postsBefore + 3, 30000, 'OpenCode listing our tools');
    await sleep(500);
    const mark = c.messages.length;
    assert.equal((await http.post(`/api/skin/${id}/send`, { text: 'please ROOM_POST now' })).status, 200);
    const posted = await waitUntil(() => c.messages.slice(mark).find((m) => m.type === 'room-message' && m.roomId === 'main' && m.message.vendor === 'opencode'), 40000, 'the room message from OpenCode');
    assert.deepEqual([posted.message.author, posted.message.text], ['OpenCode', OPENCODE_ROOM_POST_TEXT]);
    c.send({ type: 'close-tab', sessionId: id });
  });

  await t.test('ready, busy, reply, approval and choice, read from its own database', async () => {
    seedOpenCode(home, server.url);
    const id = await start(c, openCodeEnv(home), project, OPENCODE);
    await conversationFlow(t, http, c, id, 'opencode');
    const d = await http.get(`/api/skin/${id}?tail=50`);
    assert.match(d.conversation, /^ses_/);
    assert.equal(d.meta.cwd, project);
    assert.equal(d.meta.model, 'fake-model');
    assert.equal(d.transcriptError, undefined);
    assert.ok(fs.existsSync(path.join(home, '.local', 'share', 'opencode', 'opencode.db')));
    c.send({ type: 'close-tab', sessionId: id });
  });
});

// Last: the conversations the CLIs above wrote, as the sessions browser
// lists them (their own files and database, read as the CLIs left them).
test('the sessions browser lists the real CLIs\' conversations with their resume commands', { skip: !(CLAUDE || CODEX || OPENCODE) && 'the real CLIs are not installed' }, async (t) => {
  const { port } = await startAgentSidecar(t);
  const http = api(port);
  const d = await http.get('/api/agent-sessions?fresh=1');
  assert.equal(d.ok, true);
  const want = [[CLAUDE, 'claude', /^claude --resume [0-9a-f-]{36}$/], [CODEX, 'codex', /^codex resume [0-9a-f-]{36}$/], [OPENCODE, 'opencode', /^opencode --session ses_\w+$/]];
  for (const [installed, agent, resume] of want) {
    if (!installed) continue;
    const mine = d.sessions.filter((s) => s.agent === agent && s.cwd === project);
    assert.ok(mine.length > 0, `${agent}: ${JSON.stringify(d.sessions.map((s) => [s.agent, s.cwd]))}`);
    for (const s of mine) assert.match(s.resume, resume);
    assert.ok(mine.some((s) => s.title.length > 0), `${agent} titles: ${JSON.stringify(mine.map((s) => s.title))}`);
    assert.equal(d.counts[agent] >= mine.length, true);
  }
  assert.ok(d.projects.some((p) => p.cwd === project && p.exists === true));
});
