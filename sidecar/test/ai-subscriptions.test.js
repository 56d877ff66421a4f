'use strict';
// The subscription providers against local stand-ins of Claude's messages
// service and the Codex responses service: their states from the CLIs'
// sign-in files and the user's opt-in, the opt-in kept by the sidecar, and
// the shape of the chat requests (the token from the file, read anew for
// every request, only ever in the Authorization header).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { createSidecar } = require('../lib/app');
const { request, SECRET } = require('./helpers/http');
const { startFakeClaude, startFakeChatGpt, closedUrl } = require('../../tests/lib/ai-standins.cjs');
const { claudeMessages, jwtExpiry } = require('../lib/ai/subscriptions');

const NO_KEYRING = { available: async () => false };
const CLAUDE_TOKEN = 'sk-ant-oat01-standin-claude-token-0123456789';
const CLAUDE_TOKEN_2 = 'sk-ant-oat01-standin-claude-token-renewed-99';
const ACCOUNT = 'acct-standin-42';

// A JSON web token whose only claim that matters is `exp` (seconds).
function jwt(expSeconds, tag = 'x') {
  const enc = (v) => Buffer.from(JSON.stringify(v)).toString('base64url');
  return `${enc({ alg: 'none' })}.${enc({ exp: expSeconds, sub: tag })}.sig-${tag}`;
}
const inSeconds = (s) => Math.floor(Date.now() / 1000) + s;
const CODEX_TOKEN = jwt(inSeconds(3600), 'codex');

function writeClaude(home, oauth) {
  fs.mkdirSync(path.join(home, '.claude'), { recursive: true });
  fs.writeFileSync(path.join(home, '.claude', '.credentials.json'), typeof oauth === 'string' ? oauth : JSON.stringify({ claudeAiOauth: oauth }));
}
function writeCodex(home, doc) {
  fs.mkdirSync(path.join(home, '.codex'), { recursive: true });
  fs.writeFileSync(path.join(home, '.codex', 'auth.json'), typeof doc === 'string' ? doc : JSON.stringify(doc));
}

async function sidecarWith(t, { home, claudeUrl, codexUrl } = {}) {
  const h = home || fs.mkdtempSync(path.join(os.tmpdir(), 'qd-ai-sub-'));
  if (!home) t.after(() => fs.rmSync(h, { recursive: true, force: true }));
  const sc = createSidecar({
    port: 0, publicDir: h, homeDir: h, dataDir: path.join(h, '.quenkdesk'), secret: SECRET, keyring: NO_KEYRING,
    aiEndpoints: {
      ollamaUrl: await closedUrl(), providers: [],
      claudeMessagesUrl: claudeUrl || `${await closedUrl()}/v1/messages`,
      codexResponsesUrl: codexUrl || `${await closedUrl()}/backend-api/codex/responses`,
    },
    gpuInfo: async () => null,
    codexCommand: null,
  });
  const { port } = await sc.listen();
  t.after(() => sc.close());
  const own = `http://127.0.0.1:${port}`;
  const post = (p, json) => request(port, { method: 'POST', path: p, json, headers: { origin: own } });
  const get = (p) => request(port, { path: p });
  const providers = async () => Object.fromEntries((await get('/api/ai/providers')).json.providers.map((p) => [p.id, p]));
  return { home: h, post, get, providers, optIn: (provider, enabled) => post('/api/ai/providers/opt-in', { provider, enabled }) };
}

function events(text) {
  return text.split('\n\n').filter((b) => b.trim()).map((block) => {
    const ev = /^event: (.*)$/m.exec(block);
    const data = block.split('\n').filter((l) => l.startsWith('data: ')).map((l) => l.slice(6)).join('\n');
    return { event: ev ? ev[1] : '', data: JSON.parse(data) };
  });
}

// Everything the sidecar prints while `fn` runs.
async function printed(fn) {
  const out = [];
  const names = ['log', 'info', 'warn', 'error'];
  const saved = names.map((n) => console[n]);
  names.forEach((n) => { console[n] = (...a) => { out.push(a.map(String).join(' ')); }; });
  try { await fn(); } finally { names.forEach((n, i) => { console[n] = saved[i]; }); }
  return out.join('\n');
}

// The files read while `fn` runs.
async function filesRead(fn) {
  const seen = [];
  const { readFileSync, promises } = fs;
  const readFile = promises.readFile;
  fs.readFileSync = (f, ...rest) => { seen.push(String(f)); return readFileSync(f, ...rest); };
  promises.readFile = (f, ...rest) => { seen.push(String(f)); return readFile.call(promises, f, ...rest); };
  try { await fn(); } finally { fs.readFileSync = readFileSync; promises.readFile = readFile; }
  return seen;
}

test('subscription providers: listed under oauth, off until opted in, their files unread', async (t) => {
  const { home, providers, optIn } = await sidecarWith(t);
  writeClaude(home, { accessToken: CLAUDE_TOKEN, expiresAt: Date.now() + 3600000 });
  writeCodex(home, { tokens: { access_token: CODEX_TOKEN, account_id: ACCOUNT } });
  let p;
  const read = await filesRead(async () => { p = await providers(); });
  assert.deepEqual(read.filter((f) => /credentials\.json|auth\.json/.test(f)), [], 'no sign-in file read while off');
  for (const [id, label] of [['claude-oauth', 'Claude (subscription)'], ['codex-oauth', 'ChatGPT (Codex subscription)']]) {
    assert.equal(p[id].label, label);
    assert.equal(p[id].group, 'oauth');
    assert.equal(p[id].authState, 'needs-opt-in', id);
    assert.equal(p[id].requiresKey, false);
    assert.match(p[id].reason, /own sign-in/);
  }
  assert.equal(p.ollama.group, 'local', 'the local server stays in the list');
  // Once enabled, its file is read for the state (and only its file).
  await optIn('claude-oauth', true);
  const after = await filesRead(async () => { p = await providers(); });
  assert.deepEqual(after.filter((f) => /credentials\.json|auth\.json/.test(f)), [path.join(home, '.claude', '.credentials.json')]);
  assert.equal(p['claude-oauth'].authState, 'ready');
});

test('subscription states: no file, expired, unreadable, opted out, ready', async (t) => {
  const soon = () => Date.now() + 30000;
  const later = () => Date.now() + 3600000;
  const cases = [
    // [name, provider, seed(home), opt in, state, reason]
    ['claude: no file', 'claude-oauth', () => {}, true, 'needs-key', /Claude Code is not signed in .*run `claude` and sign in/],
    ['claude: token not a text', 'claude-oauth', (h) => writeClaude(h, { accessToken: 42 }), true, 'needs-key', /not signed in/],
    ['claude: expires within the minute', 'claude-oauth', (h) => writeClaude(h, { accessToken: CLAUDE_TOKEN, expiresAt: soon() }), true, 'needs-key', /expired/],
    ['claude: opted out', 'claude-oauth', (h) => writeClaude(h, { accessToken: CLAUDE_TOKEN, expiresAt: later() }), false, 'needs-opt-in', /Off/],
    ['claude: ready', 'claude-oauth', (h) => writeClaude(h, { accessToken: CLAUDE_TOKEN, expiresAt: later() }), true, 'ready', /Claude Code's sign-in/],
    ['claude: ready without an expiry', 'claude-oauth', (h) => writeClaude(h, { accessToken: CLAUDE_TOKEN }), true, 'ready', /sign-in/],
    ['codex: no file', 'codex-oauth', () => {}, true, 'needs-key', /Codex CLI is not signed in .*codex login/],
    ['codex: not JSON', 'codex-oauth', (h) => writeCodex(h, '{"tokens":'), true, 'needs-key', /cannot be read/],
    ['codex: an API key only', 'codex-oauth', (h) => writeCodex(h, { OPENAI_API_KEY: 'sk-x' }), true, 'needs-key', /not signed in/],
    ['codex: expired', 'codex-oauth', (h) => writeCodex(h, { tokens: { access_token: jwt(inSeconds(-10)) } }), true, 'needs-key', /expired/],
    ['codex: opted out', 'codex-oauth', (h) => writeCodex(h, { tokens: { access_token: CODEX_TOKEN } }), false, 'needs-opt-in', /Off/],
    ['codex: ready', 'codex-oauth', (h) => writeCodex(h, { tokens: { access_token: CODEX_TOKEN, account_id: ACCOUNT } }), true, 'ready', /Codex CLI's sign-in/],
  ];
  const sc = await sidecarWith(t);
  for (const [name, id, seed, on, state, reason] of cases) {
    for (const dir of ['.claude', '.codex']) fs.rmSync(path.join(sc.home, dir), { recursive: true, force: true });
    seed(sc.home);
    assert.equal((await sc.optIn(id, on)).json.provider.enabled, on, name);
    const p = (await sc.providers())[id];
    assert.equal(p.authState, state, name);
    assert.match(p.reason, reason, name);
    const listed = JSON.stringify(await sc.providers());
    assert.ok(!listed.includes(CLAUDE_TOKEN) && !listed.includes(CODEX_TOKEN), `${name}: no token in the list`);
  }
});

test('the opt-in: kept in the sidecar\'s settings, per provider, checked', async (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-ai-sub-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  writeClaude(home, { accessToken: CLAUDE_TOKEN });
  const a = await sidecarWith(t, { home });
  const r = await a.optIn('claude-oauth', true);
  assert.equal(r.status, 200);
  assert.equal(r.json.provider.authState, 'ready');
  const file = path.join(home, '.quenkdesk', 'ai-providers.json');
  assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')), { optIn: { 'claude-oauth': true } });
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  assert.ok(!fs.readFileSync(file, 'utf8').includes(CLAUDE_TOKEN));
  // Another sidecar on the same folders sees it; the other provider stays off.
  const b = await sidecarWith(t, { home });
  const p = await b.providers();
  assert.equal(p['claude-oauth'].authState, 'ready');
  assert.equal(p['codex-oauth'].authState, 'needs-opt-in');
  assert.equal((await b.optIn('claude-oauth', false)).json.provider.authState, 'needs-opt-in');
  assert.equal((await b.providers())['claude-oauth'].authState, 'needs-opt-in');
  const refused = [
    [{ provider: 'openai', enabled: true }, 404],
    [{ provider: 'ollama', enabled: true }, 404],
    [{ provider: 'claude-oauth', enabled: 'yes' }, 400],
    [{ provider: 'claude-oauth' }, 400],
  ];
  for (const [body, status] of refused) assert.equal((await b.post('/api/ai/providers/opt-in', body)).status, status, JSON.stringify(body));
});

test('subscription models: a small fixed list with a default', async (t) => {
  const { get } = await sidecarWith(t);
  for (const id of ['claude-oauth', 'codex-oauth']) {
    const r = await get(`/api/ai/models?provider=${id}`);
    assert.equal(r.json.ok, true);
    assert.ok(r.json.models.length >= 2 && r.json.models.length <= 5, id);
    assert.equal(r.json.defaultModel, r.json.models[0].id);
    for (const m of r.json.models) assert.ok(m.id && m.name && m.contextWindow > 0 && m.capabilities, JSON.stringify(m));
  }
});

test('Claude chat: the request shape, the token read per request, one event shape out', async (t) => {
  let token = CLAUDE_TOKEN;
  const claude = await startFakeClaude({ token: CLAUDE_TOKEN });
  t.after(() => claude.close());
  const sc = await sidecarWith(t, { claudeUrl: claude.url });
  writeClaude(sc.home, { accessToken: token, expiresAt: Date.now() + 3600000 });
  const ask = (content) => sc.post('/api/ai/chat', {
    provider: 'claude-oauth', model: 'claude-sonnet-4-6', systemPrompt: 'Be brief.', reasoning: 'medium',
    messages: [{ role: 'assistant', content: 'welcome' }, { role: 'user', content, images: ['iVBORw0KGgo='] }],
  });
  assert.equal((await ask('too early')).status, 503, 'off until opted in');
  assert.equal(claude.requests.length, 0);
  await sc.optIn('claude-oauth', true);
  let r;
  const logs = await printed(async () => { r = await ask('naïve 🙂 question'); });
  assert.match(r.headers['content-type'], /^text\/event-stream/);
  const evs = events(r.text);
  assert.deepEqual(evs.map((e) => e.event), ['thinking_delta', 'text_delta', 'text_delta', 'text_end']);
  assert.equal(evs[3].data.text, 'Claudé: naïve 🙂 question');
  const q = claude.requests[0];
  assert.equal(q.url, '/v1/messages', 'nothing in the query');
  assert.equal(q.headers.authorization, `Bearer ${CLAUDE_TOKEN}`);
  assert.equal(q.headers['anthropic-beta'], 'oauth-2025-04-20');
  assert.equal(q.headers['anthropic-version'], '2023-06-01');
  assert.equal(q.headers['content-type'], 'application/json');
  assert.equal(q.body.model, 'claude-sonnet-4-6');
  assert.equal(q.body.system, 'Be brief.');
  assert.equal(q.body.stream, true);
  assert.ok(q.body.thinking.budget_tokens < q.body.max_tokens);
  assert.deepEqual(q.body.messages, [{ role: 'user', content: [{ type: 'image', source: { type: 'base64', media_type: 'image/png', data: 'iVBORw0KGgo=' } }, { type: 'text', text: 'naïve 🙂 question' }] }]);
  assert.ok(!r.text.includes(CLAUDE_TOKEN));
  assert.ok(!logs.includes(CLAUDE_TOKEN));

  // Claude Code renewed its sign-in: the next request carries the new token.
  token = CLAUDE_TOKEN_2;
  writeClaude(sc.home, { accessToken: token, expiresAt: Date.now() + 3600000 });
  r = await ask('again');
  assert.equal(r.status, 502, 'the stand-in refuses a token it does not know');
  assert.equal(claude.requests[1].headers.authorization, `Bearer ${CLAUDE_TOKEN_2}`);
  assert.match(r.json.error, /invalid bearer token \(sign in to Claude Code again\)/);
  assert.ok(!JSON.stringify(r.json).includes(CLAUDE_TOKEN_2));
  // Expired: refused in the sidecar, no request made.
  writeClaude(sc.home, { accessToken: CLAUDE_TOKEN, expiresAt: Date.now() + 1000 });
  r = await ask('expired');
  assert.equal(r.status, 503);
  assert.match(r.json.error, /expired/);
  assert.equal(claude.requests.length, 2);
  assert.equal((await sc.post('/api/ai/chat', { provider: 'claude-oauth', model: 'gpt-5.5', messages: [{ role: 'user', content: 'x' }] })).status, 400);
});

test('ChatGPT chat: the request shape, the account header, error events', async (t) => {
  let fail = false;
  const chatgpt = await startFakeChatGpt({
    token: CODEX_TOKEN,
    events: (body) => (fail
      ? [['response.output_text.delta', { type: 'response.output_text.delta', delta: 'par' }], ['response.failed', { type: 'response.failed', response: { error: { message: `usage limit reached for ${CODEX_TOKEN}` } } }]]
      : [['response.output_text.delta', { type: 'response.output_text.delta', delta: `ChatGPT: ${body.input.length}` }]]),
  });
  t.after(() => chatgpt.close());
  const sc = await sidecarWith(t, { codexUrl: chatgpt.url });
  writeCodex(sc.home, { tokens: { access_token: CODEX_TOKEN, account_id: ACCOUNT, refresh_token: 'rt-secret' } });
  await sc.optIn('codex-oauth', true);
  const ask = () => sc.post('/api/ai/chat', {
    provider: 'codex-oauth', model: 'gpt-5.5', systemPrompt: 'S', reasoning: 'high',
    messages: [{ role: 'user', content: 'q1' }, { role: 'assistant', content: 'a1' }, { role: 'user', content: 'q2', images: ['/9j/AAAA'] }],
  });
  let r;
  const logs = await printed(async () => { r = await ask(); });
  const evs = events(r.text);
  assert.deepEqual(evs.map((e) => [e.event, e.data.delta ?? e.data.text]), [['text_delta', 'ChatGPT: 3'], ['text_end', 'ChatGPT: 3']]);
  const q = chatgpt.requests[0];
  assert.equal(q.url, '/backend-api/codex/responses');
  assert.equal(q.headers.authorization, `Bearer ${CODEX_TOKEN}`);
  assert.equal(q.headers['chatgpt-account-id'], ACCOUNT);
  assert.equal(q.body.instructions, 'S');
  assert.equal(q.body.stream, true);
  assert.equal(q.body.store, false);
  assert.deepEqual(q.body.reasoning, { effort: 'high', summary: 'auto' });
  assert.deepEqual(q.body.input.map((m) => [m.role, m.content.map((c) => c.type)]), [['user', ['input_text']], ['assistant', ['output_text']], ['user', ['input_text', 'input_image']]]);
  assert.equal(q.body.input[2].content[1].image_url, 'data:image/jpeg;base64,/9j/AAAA');
  assert.ok(!JSON.stringify(q.body).includes('rt-secret'), 'the refresh token never leaves');
  assert.ok(!logs.includes(CODEX_TOKEN));
  // A failed answer ends in an error event, the token scrubbed from it.
  fail = true;
  r = await ask();
  const last = events(r.text).pop();
  assert.equal(last.event, 'error');
  assert.match(last.data.errorMessage, /usage limit reached for \[token\]/);
  assert.ok(!r.text.includes(CODEX_TOKEN));
});

test('Claude messages: start with the user, same-role turns joined, empty text dropped', () => {
  assert.deepEqual(claudeMessages([
    { role: 'assistant', content: 'hello' },
    { role: 'user', content: 'a' },
    { role: 'user', content: '' },
    { role: 'user', content: 'b' },
    { role: 'assistant', content: 'c' },
  ]), [
    { role: 'user', content: [{ type: 'text', text: 'a' }, { type: 'text', text: 'b' }] },
    { role: 'assistant', content: [{ type: 'text', text: 'c' }] },
  ]);
  assert.equal(jwtExpiry(jwt(100)), 100000);
  assert.equal(jwtExpiry('opaque-token'), null);
});
