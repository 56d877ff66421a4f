'use strict';
// The AI drawer's sidecar half against local stand-ins: machine facts, the
// local model server's status, model deletion, the unified providers and
// their one event shape, and the stream readers under cut-up input.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { createSidecar } = require('../lib/app');
const { lineReader, sseReader } = require('../lib/ai/streams');
const { isModelName, contextFromShow } = require('../lib/ai/ollama');
const { request, SECRET } = require('./helpers/http');
const { startFakeOllama, startFakeOpenAi, closedUrl } = require('../../tests/lib/ai-standins.cjs');

const OPENAI_KEY = 'sk-test-standin-000000000000';
const NO_KEYRING = { available: async () => false };

function tempHome(t) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-ai-home-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  return home;
}

async function sidecarWith(t, { ollamaUrl, openaiUrl, gpu = null } = {}) {
  const home = tempHome(t);
  const providers = [{ id: 'openai', label: 'OpenAI', baseUrl: openaiUrl || await closedUrl() }];
  const sc = createSidecar({
    port: 0, publicDir: home, homeDir: home, secret: SECRET, keyring: NO_KEYRING,
    aiEndpoints: { ollamaUrl: ollamaUrl || await closedUrl(), providers },
    gpuInfo: async () => gpu,
    codexCommand: null,
  });
  const { port } = await sc.listen();
  t.after(() => sc.close());
  const own = `http://127.0.0.1:${port}`;
  const post = (p, json) => request(port, { method: 'POST', path: p, json, headers: { origin: own } });
  return { home, port, post, get: (p) => request(port, { path: p }) };
}

// Server-sent events of a reply body: [{ event, data (parsed) }].
function events(text) {
  return text.split('\n\n').filter((b) => b.trim()).map((block) => {
    const ev = /^event: (.*)$/m.exec(block);
    const data = block.split('\n').filter((l) => l.startsWith('data: ')).map((l) => l.slice(6)).join('\n');
    return { event: ev ? ev[1] : '', data: JSON.parse(data) };
  });
}

// --- stream readers ---

test('line reader: lines and characters cut across chunks come out whole', () => {
  const text = '{"a":"é"}\n{"b":"🙂 x"}\r\n\n{"c":3}';
  const bytes = Buffer.from(text, 'utf8');
  for (const size of [1, 2, 3, 5, 64]) {
    const got = [];
    const r = lineReader((l) => got.push(l));
    for (let i = 0; i < bytes.length; i += size) r.push(bytes.subarray(i, i + size));
    r.flush();
    assert.deepEqual(got, ['{"a":"é"}', '{"b":"🙂 x"}', '{"c":3}'], `chunks of ${size}`);
  }
});

test('event reader: names, joined data lines, comments and cut-up input', () => {
  const cases = [
    ['event: text_delta\ndata: {"d":"ü"}\n\n', [{ event: 'text_delta', data: '{"d":"ü"}' }]],
    ['data: one\ndata: two\n\n: keep-alive\n\ndata: [DONE]\n\n', [{ event: '', data: 'one\ntwo' }, { event: '', data: '[DONE]' }]],
    ['event: error\r\ndata: {"m":"x"}\r\n\r\n', [{ event: 'error', data: '{"m":"x"}' }]],
    ['data: last without blank line', [{ event: '', data: 'last without blank line' }]],
  ];
  for (const [text, want] of cases) {
    const bytes = Buffer.from(text, 'utf8');
    for (const size of [1, 3, 1000]) {
      const got = [];
      const r = sseReader((e) => got.push(e));
      for (let i = 0; i < bytes.length; i += size) r.push(bytes.subarray(i, i + size));
      r.flush();
      assert.deepEqual(got, want, `${JSON.stringify(text)} in chunks of ${size}`);
    }
  }
});

test('model names: what may reach a request', () => {
  for (const ok of ['gemma4:e2b', 'library/qwen3:8b', 'hf.co/user/repo:Q4_K_M', 'llama3']) assert.ok(isModelName(ok), ok);
  for (const bad of ['', '../x', 'a/../b', 'a b', 'x?y=1', 'x#y', '-rf', 'a;rm', '/abs', 'a//b', 'x'.repeat(201), 42, null]) assert.ok(!isModelName(bad), String(bad));
});

test('context window: a .context_length key, else num_ctx, else none', () => {
  assert.equal(contextFromShow({ model_info: { 'llama.context_length': 131072 } }), 131072);
  assert.equal(contextFromShow({ model_info: {}, parameters: 'stop x\nnum_ctx 4096' }), 4096);
  assert.equal(contextFromShow({}), null);
});

// --- machine facts and local status ---

test('GET /api/info: the machine facts the prompt is built from', async (t) => {
  const { get } = await sidecarWith(t, { gpu: { name: 'Fake GPU', vramTotal: 8192 } });
  const r = await get('/api/info');
  assert.equal(r.status, 200);
  assert.equal(r.json.cpus, os.cpus().length);
  assert.equal(r.json.ram.total, os.totalmem());
  assert.ok(r.json.ram.free > 0);
  assert.deepEqual(r.json.gpu, { name: 'Fake GPU', vramTotal: 8192 });
  assert.equal(r.json.kernel, os.release());
  assert.equal(r.json.hostname, os.hostname());
  assert.equal(r.json.platform, 'linux');
  assert.equal(typeof r.json.isWSL, 'boolean');
  assert.ok(r.json.osVersion);
});

test('GET /api/ai/status: running with models, running without, not running', async (t) => {
  const withModels = await startFakeOllama();
  const empty = await startFakeOllama({ models: [] });
  t.after(() => withModels.close());
  t.after(() => empty.close());
  const cases = [
    [withModels.url, { running: true, names: ['gemma4:e2b'] }],
    [empty.url, { running: true, names: [] }],
    [await closedUrl(), { running: false, names: [] }],
  ];
  for (const [url, want] of cases) {
    const { get } = await sidecarWith(t, { ollamaUrl: url });
    const r = await get('/api/ai/status');
    assert.equal(r.json.running, want.running, url);
    assert.deepEqual(r.json.models.map((m) => m.name), want.names);
  }
});

test('local show and pull go through the sidecar to the local server', async (t) => {
  const ollama = await startFakeOllama({ contextLength: 8192 });
  t.after(() => ollama.close());
  const { get, post } = await sidecarWith(t, { ollamaUrl: ollama.url });
  assert.equal((await get('/api/ai/local/show?model=gemma4%3Ae2b')).json.contextWindow, 8192);
  assert.equal((await get('/api/ai/local/show?model=..%2Fx')).status, 400);
  assert.equal((await post('/api/ai/local/pull', { model: 'qwen3:8b' })).json.ok, true);
  assert.deepEqual((await get('/api/ai/status')).json.models.map((m) => m.name), ['gemma4:e2b', 'qwen3:8b']);
  assert.equal((await post('/api/ai/local/pull', { model: 'x y' })).status, 400);
});

test('DELETE /api/ai/model: only a listed, well-formed model is deleted', async (t) => {
  const ollama = await startFakeOllama({ models: [{ name: 'gemma4:e2b', size: 1 }, { name: 'qwen3:8b', size: 2 }] });
  t.after(() => ollama.close());
  const { port } = await sidecarWith(t, { ollamaUrl: ollama.url });
  const del = (name) => request(port, { method: 'DELETE', path: `/api/ai/model/${encodeURIComponent(name)}` });
  const cases = [
    ['..%2F..%2Fetc', 400], ['a b', 400], ['x?y', 400], ['llama3:8b', 404], ['qwen3:8b', 200],
  ];
  for (const [name, status] of cases) {
    const r = await del(name);
    assert.equal(r.status, status, name);
  }
  const deletes = ollama.requests.filter((q) => q.path === '/api/delete');
  assert.deepEqual(deletes.map((q) => q.body.model), ['qwen3:8b'], 'one delete request, for the listed model');
  assert.deepEqual(ollama.state.models.map((m) => m.name), ['gemma4:e2b']);
});

// --- unified providers ---

test('providers: the local server and the key services with their states', async (t) => {
  const ollama = await startFakeOllama();
  const openai = await startFakeOpenAi({ key: OPENAI_KEY });
  t.after(() => ollama.close());
  t.after(() => openai.close());
  const { get, post } = await sidecarWith(t, { ollamaUrl: ollama.url, openaiUrl: openai.url });
  let r = await get('/api/ai/providers');
  assert.equal(r.json.ok, true);
  const byId = Object.fromEntries(r.json.providers.map((p) => [p.id, p]));
  assert.equal(byId.ollama.group, 'local');
  assert.equal(byId.ollama.authState, 'ready');
  assert.equal(byId.openai.group, 'api-key');
  assert.equal(byId.openai.authState, 'needs-key');
  assert.equal(byId.openai.requiresKey, true);
  assert.equal((await get('/api/ai/models?provider=openai')).status, 503);
  assert.equal((await post('/api/secrets/set', { service: 'openai', api_key: OPENAI_KEY })).json.ok, true);
  r = await get('/api/ai/providers');
  assert.equal(r.json.providers.find((p) => p.id === 'openai').authState, 'ready');
  const models = await get('/api/ai/models?provider=openai');
  assert.deepEqual(models.json.models.map((m) => [m.id, m.contextWindow]), [['fake-gpt-1', 128000], ['fake-gpt-2', 128000]]);
  const local = await get('/api/ai/models?provider=ollama');
  assert.equal(local.json.defaultModel, 'gemma4:e2b');
  assert.equal(local.json.models[0].capabilities.tools, true);
  assert.ok(!JSON.stringify(r.json).includes(OPENAI_KEY));
});

test('chat with a key service: one event shape, the key sent only upstream', async (t) => {
  const openai = await startFakeOpenAi({ key: OPENAI_KEY });
  t.after(() => openai.close());
  const { post } = await sidecarWith(t, { openaiUrl: openai.url });
  await post('/api/secrets/set', { service: 'openai', api_key: OPENAI_KEY });
  const r = await post('/api/ai/chat', {
    provider: 'openai', model: 'fake-gpt-1', systemPrompt: 'Be brief.', reasoning: 'medium',
    messages: [{ role: 'user', content: 'naïve 🙂 question', images: ['aGVsbG8=', 'not base64!'] }],
  });
  assert.match(r.headers['content-type'], /^text\/event-stream/);
  const evs = events(r.text);
  assert.deepEqual(evs.map((e) => e.event), ['thinking_delta', 'text_delta', 'text_delta', 'text_end']);
  for (const e of evs) assert.equal(e.data.type, e.event);
  assert.equal(evs.filter((e) => e.event === 'text_delta').map((e) => e.data.delta).join(''), 'Echo: naïve 🙂 question');
  assert.equal(evs[3].data.text, 'Echo: naïve 🙂 question');
  const sent = openai.requests.find((q) => q.path.endsWith('/chat/completions'));
  assert.equal(sent.authorization, `Bearer ${OPENAI_KEY}`);
  assert.equal(sent.body.messages[0].role, 'system');
  assert.equal(sent.body.reasoning_effort, 'medium');
  const parts = sent.body.messages[1].content;
  assert.equal(parts.length, 2, 'the text and the one valid image');
  assert.equal(parts[1].image_url.url, 'data:image/png;base64,aGVsbG8=');
  assert.ok(!r.text.includes(OPENAI_KEY));
});

test('chat failures end in an error event or a refusal', async (t) => {
  const openai = await startFakeOpenAi({
    key: OPENAI_KEY,
    reply: () => [`data: ${JSON.stringify({ choices: [{ delta: { content: 'par' } }] })}`, `data: ${JSON.stringify({ error: { message: 'quota exceeded' } })}`],
  });
  const ollama = await startFakeOllama({ reply: () => [{ message: { content: 'a' } }, { error: 'model crashed' }] });
  const broken = await startFakeOllama({ reply: () => [{ message: { content: 'a' } }, 'not json'] });
  t.after(() => openai.close());
  t.after(() => ollama.close());
  t.after(() => broken.close());
  const a = await sidecarWith(t, { openaiUrl: openai.url, ollamaUrl: ollama.url });
  await a.post('/api/secrets/set', { service: 'openai', api_key: OPENAI_KEY });
  const b = await sidecarWith(t, { ollamaUrl: broken.url });
  const msg = [{ role: 'user', content: 'hi' }];
  const cases = [
    [a, { provider: 'openai', model: 'fake-gpt-1', messages: msg }, /quota exceeded/],
    [a, { provider: 'ollama', model: 'gemma4:e2b', messages: msg }, /model crashed/],
    [b, { provider: 'ollama', model: 'gemma4:e2b', messages: msg }, /bad answer line/],
  ];
  for (const [sc, body, re] of cases) {
    const evs = events((await sc.post('/api/ai/chat', body)).text);
    const last = evs[evs.length - 1];
    assert.equal(last.event, 'error', JSON.stringify(body));
    assert.match(last.data.errorMessage, re);
  }
  const refusals = [
    [{ provider: 'nope', model: 'm', messages: msg }, 404],
    [{ provider: 'ollama', model: '', messages: msg }, 400],
    [{ provider: 'ollama', model: '../x', messages: msg }, 400],
    [{ provider: 'ollama', model: 'gemma4:e2b', messages: [{ role: 'system', content: 'x' }] }, 400],
  ];
  for (const [body, status] of refusals) assert.equal((await a.post('/api/ai/chat', body)).status, status, JSON.stringify(body));
});

test('chat with the local server: deltas and thinking, cut-up lines', async (t) => {
  const ollama = await startFakeOllama({
    reply: () => [
      { message: { thinking: 'hmm ' } },
      { message: { content: 'Héllo ' } },
      { message: { content: 'from the 🙂 ' } },
      { message: { content: 'local model.' } },
      { done: true, message: { content: '' } },
    ],
  });
  t.after(() => ollama.close());
  const { post } = await sidecarWith(t, { ollamaUrl: ollama.url });
  const r = await post('/api/ai/chat', { provider: 'ollama', model: 'gemma4:e2b', systemPrompt: 'S', reasoning: 'medium', messages: [{ role: 'user', content: 'q' }] });
  const evs = events(r.text);
  assert.deepEqual(evs.map((e) => e.event), ['thinking_delta', 'text_delta', 'text_delta', 'text_delta', 'text_end']);
  assert.equal(evs[4].data.text, 'Héllo from the 🙂 local model.');
  const sent = ollama.requests.find((q) => q.path === '/api/chat').body;
  assert.deepEqual(sent.messages.map((m) => m.role), ['system', 'user']);
  assert.equal(sent.think, true);
  assert.equal(sent.stream, true);
});

test('the asker leaving stops the upstream answer', async (t) => {
  const ollama = await startFakeOllama({ reply: () => ({ hold: true }) });
  t.after(() => ollama.close());
  const { port } = await sidecarWith(t, { ollamaUrl: ollama.url });
  const closed = new Promise((resolve) => { ollama.state.onClosedEarly = resolve; });
  const http = require('node:http');
  await new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port, method: 'POST', path: '/api/ai/chat',
      headers: { host: `127.0.0.1:${port}`, authorization: `Bearer ${SECRET}`, 'content-type': 'application/json' },
    }, (res) => {
      res.once('data', () => { req.destroy(); resolve(); });
    });
    req.on('error', () => {});
    req.once('error', reject);
    req.end(JSON.stringify({ provider: 'ollama', model: 'gemma4:e2b', messages: [{ role: 'user', content: 'q' }] }));
  });
  await closed;
  assert.equal(ollama.state.closedEarly, 1);
});

test('local chat passthrough: the local server\'s lines, tools handed on', async (t) => {
  const ollama = await startFakeOllama({ reply: () => [{ message: { content: '', tool_calls: [{ function: { name: 'exec', arguments: { command: 'ls' } } }] } }, { done: true }] });
  t.after(() => ollama.close());
  const { post } = await sidecarWith(t, { ollamaUrl: ollama.url });
  const tools = [{ type: 'function', function: { name: 'exec', parameters: { type: 'object' } } }];
  const r = await post('/api/ai/local/chat', { model: 'gemma4:e2b', messages: [{ role: 'system', content: 's' }, { role: 'user', content: 'q' }], think: false, tools });
  const lines = r.text.trim().split('\n').map((l) => JSON.parse(l));
  assert.equal(lines[0].message.tool_calls[0].function.arguments.command, 'ls');
  assert.deepEqual(ollama.requests.find((q) => q.path === '/api/chat').body.tools, tools);
  const refused = [
    { model: 'gemma4:e2b', messages: [] },
    { model: 'gemma4:e2b', messages: [{ role: 'root', content: 'x' }] },
    { model: 'gemma4:e2b', messages: 'hi' },
    { model: 'a b', messages: [{ role: 'user', content: 'x' }] },
  ];
  for (const body of refused) assert.equal((await post('/api/ai/local/chat', body)).status, 400, JSON.stringify(body));
  await post('/api/ai/local/chat', { model: 'gemma4:e2b', messages: [{ role: 'user', content: 'q', images: ['QUJD', 'x y'], extra: 1 }] });
  assert.deepEqual(ollama.requests.filter((q) => q.path === '/api/chat').pop().body.messages, [{ role: 'user', content: 'q', images: ['QUJD'] }]);
});
