'use strict';
// The Codex bridge: the real Codex CLI (tests/agent-clis) run headless and
// offline against the fake model server through the sidecar's event
// stream; its argument lists per permission mode; its status from a
// temporary home.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createSidecar } = require('../lib/app');
const { codexArgs, codexSignedIn, INSTALL_CMD } = require('../lib/ai/codex');
const { request, SECRET } = require('./helpers/http');
const { cliPath, makeHome, seedCodex, codexEnv } = require('../../tests/agent-clis/setup');
const { startFakeModelServer } = require('../../tests/agent-clis/fake-model-server');
const { removeHome } = require('../../tests/lib/temp-dirs.cjs');
const { fakeCodexCli: fakeCli } = require('../../tests/lib/fake-codex.cjs');

const CODEX = cliPath('codex');
const NOT_CI = { CI: null, CONTINUOUS_INTEGRATION: null, BUILD_NUMBER: null, RUN_ID: null };

async function sidecarWith(t, { home, codexCommand, env = {} }) {
  const sc = createSidecar({
    port: 0, publicDir: home, homeDir: home, secret: SECRET, keyring: { available: async () => false },
    codexCommand, codexEnv: { ...NOT_CI, ...env }, gpuInfo: async () => null,
  });
  const { port } = await sc.listen();
  t.after(() => sc.close());
  const post = (p, json) => request(port, { method: 'POST', path: p, json });
  return { port, post, get: (p) => request(port, { path: p }) };
}

const dataEvents = (text) => text.split('\n\n').filter((b) => b.trim()).map((b) => JSON.parse(b.replace(/^data: /, '')));

test('argument lists: one fixed set of switches per mode, the question never among them', () => {
  const cases = [
    [undefined, ['--sandbox', 'workspace-write']],
    ['default', ['--sandbox', 'workspace-write']],
    ['auto-review', ['--approve-for-me']],
    ['full-access', ['--sandbox', 'danger-full-access']],
  ];
  for (const [mode, want] of cases) {
    const args = codexArgs({ mode, cwd: '/w' });
    assert.deepEqual(args, ['exec', '--json', '--skip-git-repo-check', '--color', 'never', ...want, '--cd', '/w', '-'], String(mode));
  }
  for (const bad of ['yolo', '--dangerously-bypass-approvals-and-sandbox', 'Full-Access']) {
    assert.throws(() => codexArgs({ mode: bad, cwd: '/w' }), /permissionMode/);
  }
});

test('signed in: a saved login or a provider of the user\'s own', (t) => {
  const { home } = makeHome('qd-codex-status-');
  t.after(() => removeHome(home));
  const dir = path.join(home, '.codex');
  fs.mkdirSync(dir);
  const cases = [
    [{}, false],
    [{ 'config.toml': 'model = "gpt-5"\n' }, false],
    [{ 'config.toml': 'model_provider = "openai"\n' }, false],
    [{ 'config.toml': 'model_provider = "fake"\n' }, true],
    [{ 'auth.json': '{}' }, true],
  ];
  for (const [files, want] of cases) {
    for (const f of fs.readdirSync(dir)) fs.rmSync(path.join(dir, f));
    for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), text);
    assert.equal(codexSignedIn(dir), want, JSON.stringify(files));
  }
});

test('status: not installed, installed without a sign-in', async (t) => {
  const { home } = makeHome('qd-codex-st-');
  t.after(() => removeHome(home));
  const none = await sidecarWith(t, { home, codexCommand: null });
  assert.deepEqual((await none.get('/api/ai/codex/status')).json, { available: false, installed: false, signedIn: false, installCmd: INSTALL_CMD, sdkInstallError: null });
  const bare = await sidecarWith(t, { home, codexCommand: '/bin/true', env: { CODEX_HOME: path.join(home, '.codex') } });
  const st = (await bare.get('/api/ai/codex/status')).json;
  assert.equal(st.installed, true);
  assert.equal(st.available, false);
  const asked = await bare.post('/api/ai/codex/ask', { message: 'hi', permissionMode: 'root' });
  assert.equal(asked.status, 400);
});

test('ask through the real Codex CLI: its events come back, the question stays data', { skip: !CODEX && 'codex is not installed (tests/agent-clis)' }, async (t) => {
  const { home, project } = makeHome('qd-codex-bridge-');
  t.after(() => removeHome(home));
  const server = await startFakeModelServer({ cwd: project });
  t.after(() => server.close());
  seedCodex(home, project, server.url);
  const { get, post } = await sidecarWith(t, { home, codexCommand: CODEX, env: codexEnv(home) });
  const st = (await get('/api/ai/codex/status')).json;
  assert.equal(st.available, true);
  const message = 'What is here? $(touch PWNED) `touch PWNED2`; touch PWNED3';
  const r = await post('/api/ai/codex/ask', { message, context: 'user@host:~$ ls\nREADME.md', permissionMode: 'default', workingDirectory: project });
  assert.match(r.headers['content-type'], /^text\/event-stream/);
  const evs = dataEvents(r.text);
  const agent = evs.find((e) => e.type === 'event' && e.event.type === 'item.completed' && e.event.item && e.event.item.type === 'agent_message');
  assert.ok(agent, r.text.slice(0, 2000));
  assert.equal(agent.event.item.text, 'Hello from the fake model.');
  assert.deepEqual(evs[evs.length - 1], { type: 'done', result: {} });
  for (const f of ['PWNED', 'PWNED2', 'PWNED3']) assert.ok(!fs.existsSync(path.join(project, f)) && !fs.existsSync(path.join(home, f)), f);
  const asked = JSON.stringify(server.requests.filter((q) => q.path === '/v1/responses').map((q) => q.body));
  assert.ok(asked.includes('[Terminal context]\\nuser@host:~$ ls\\nREADME.md'), 'the screen went with the question');
  assert.ok(asked.includes('$(touch PWNED)'), 'the question reached the model as written');
});

test('install tab: a visible tab types the fixed install or sign-in command, never a text from the request', async (t) => {
  const { home } = makeHome('qd-codex-tab-');
  t.after(() => removeHome(home));
  const cases = [[null, INSTALL_CMD], ['/bin/true', 'codex login']];
  for (const [codexCommand, want] of cases) {
    const sc = createSidecar({ port: 0, publicDir: home, homeDir: home, secret: SECRET, keyring: { available: async () => false }, codexCommand, gpuInfo: async () => null });
    const { port } = await sc.listen();
    t.after(() => sc.close());
    const { sessions } = sc.services;
    const typed = [];
    const create = sessions.create.bind(sessions);
    // What the tab would type is kept here instead of reaching a shell.
    sessions.create = (o) => { const s = create(o); s.write = (d) => { typed.push(d); }; return s; };
    const broadcasts = [];
    const broadcast = sc.hub.broadcast.bind(sc.hub);
    sc.hub.broadcast = (m) => { broadcasts.push(m); return broadcast(m); };
    const r = await request(port, { method: 'POST', path: '/api/ai/codex/install-tab', json: { cmd: 'rm -rf ~' } });
    assert.equal(r.json.ok, true);
    assert.ok(broadcasts.some((m) => m.type === 'tab-created' && m.sessionId === r.json.sessionId && m.focus === true));
    for (let i = 0; i < 400 && !typed.length; i++) await new Promise((res) => setTimeout(res, 50));
    assert.deepEqual(typed, [`${want}\r`]);
  }
});

test('bridge with a stand-in CLI: a made picture, a failed run, a folder that does not exist', async (t) => {
  const { home, project } = makeHome('qd-codex-fake-');
  t.after(() => removeHome(home));
  const cli = fakeCli(home);
  fs.mkdirSync(path.join(home, '.codex'), { recursive: true });
  fs.writeFileSync(path.join(home, '.codex', 'auth.json'), '{}');
  const sidecarPort = sidecarWith(t, { home, codexCommand: cli.file, env: { CODEX_HOME: path.join(home, '.codex') } });
  const { post } = await sidecarPort;
  const img = dataEvents((await post('/api/ai/codex/image', { prompt: 'a red cat', permissionMode: 'auto-review', workingDirectory: project })).text);
  const done = img[img.length - 1];
  assert.equal(done.type, 'done');
  assert.ok(done.result.outPath && fs.existsSync(done.result.outPath), 'the picture is where the answer says');
  let call = cli.calls().pop();
  assert.deepEqual(call.argv.slice(-4), ['--approve-for-me', '--cd', project, '-']);
  assert.ok(!call.argv.some((a) => a.includes('red cat')), 'the prompt is not an argument');
  assert.match(call.input, /Description: a red cat/);
  const failed = dataEvents((await post('/api/ai/codex/ask', { message: 'CRASH', workingDirectory: '/no/such/folder' })).text);
  assert.deepEqual(failed[failed.length - 1], { type: 'error', message: 'boom: the model service refused' });
  call = cli.calls().pop();
  assert.equal(call.cwd, fs.realpathSync(home), 'a missing folder falls back to home');
  assert.deepEqual(call.argv.slice(call.argv.indexOf('--cd'), call.argv.indexOf('--cd') + 2), ['--cd', home]);

  // The asker going away ends the child.
  const http = require('node:http');
  const { port } = await sidecarPort;
  await new Promise((resolve) => {
    const req = http.request({
      host: '127.0.0.1', port, method: 'POST', path: '/api/ai/codex/ask',
      headers: { host: `127.0.0.1:${port}`, authorization: `Bearer ${SECRET}`, 'content-type': 'application/json' },
    }, (res) => { res.once('data', () => { req.destroy(); resolve(); }); });
    req.on('error', () => {});
    req.end(JSON.stringify({ message: 'HANG' }));
  });
  const { pid } = cli.calls().pop();
  const alive = () => { try { process.kill(pid, 0); return true; } catch { return false; } };
  for (let i = 0; i < 200 && alive(); i++) await new Promise((res) => setTimeout(res, 50));
  assert.equal(alive(), false, 'the child ended');
});
