'use strict';
// Local stand-ins for the model services the AI drawer reaches, on loopback
// ports (Node.js standard library only):
//   startFakeOllama: the local model server's HTTP API (/api/tags, /api/show,
//     /api/chat as newline-delimited JSON, /api/pull, /api/delete);
//   startFakeOpenAi: an OpenAI-style service (/models, /chat/completions as
//     server-sent events) that wants one API key;
//   startFakeClaude / startFakeChatGpt: the subscription services (Claude's
//     messages and the Codex responses service, both streaming server-sent
//     events) that want one sign-in token.
// Answers are written in small pieces cut at awkward byte positions (inside
// a line, inside a character) so readers must put them back together.
// `requests` records what came in; reply(body) scripts the chat answers.

const http = require('node:http');

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      let json = null;
      try { json = JSON.parse(text); } catch { /* not JSON */ }
      resolve(json);
    });
  });
}

// Writes `text` in pieces of `size` bytes, each flushed on its own.
async function writeCut(res, text, size = 7) {
  const buf = Buffer.from(text, 'utf8');
  for (let i = 0; i < buf.length; i += size) {
    if (res.destroyed) return;
    res.write(buf.subarray(i, i + size));
    await new Promise((r) => setImmediate(r));
  }
}

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

function lastUserText(body) {
  const msgs = (body && Array.isArray(body.messages)) ? body.messages : [];
  for (let i = msgs.length - 1; i >= 0; i--) {
    if (msgs[i].role !== 'user') continue;
    const c = msgs[i].content;
    if (Array.isArray(c)) return c.filter((p) => p.type === 'text').map((p) => p.text).join('');
    return String(c || '');
  }
  return '';
}

// The default chat script: a model that answers in three pieces.
const defaultOllamaReply = () => [
  { message: { role: 'assistant', content: 'Héllo ' } },
  { message: { role: 'assistant', content: 'from the 🙂 ' } },
  { message: { role: 'assistant', content: 'local model.' } },
  { done: true, message: { role: 'assistant', content: '' } },
];

// opts: models ([{ name, size, details }]), contextLength, reply(body) ->
// a list of answer lines (objects, or texts sent as they are), or
// { hold: true } to keep the answer open until the asker leaves.
async function startFakeOllama({ models = [{ name: 'gemma4:e2b', size: 1.5e9, details: { parameter_size: '5.1B' } }], contextLength = 32768, reply = defaultOllamaReply } = {}) {
  const state = { models: models.map((m) => ({ ...m })), requests: [], closedEarly: 0 };
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://x');
    const body = await readBody(req);
    state.requests.push({ method: req.method, path: url.pathname, body });
    const json = (status, v) => { res.writeHead(status, { 'content-type': 'application/json' }); res.end(JSON.stringify(v)); };
    if (req.method === 'GET' && url.pathname === '/api/tags') return json(200, { models: state.models });
    if (req.method === 'POST' && url.pathname === '/api/show') {
      const name = body && (body.model || body.name);
      if (!state.models.some((m) => m.name === name)) return json(404, { error: `model '${name}' not found` });
      return json(200, { model_info: { 'general.architecture': 'gemma', 'gemma.context_length': contextLength }, parameters: 'temperature 1' });
    }
    if (req.method === 'DELETE' && url.pathname === '/api/delete') {
      const name = body && (body.model || body.name);
      const before = state.models.length;
      state.models = state.models.filter((m) => m.name !== name);
      return json(state.models.length < before ? 200 : 404, {});
    }
    if (req.method === 'POST' && url.pathname === '/api/pull') {
      const name = body && (body.model || body.name);
      state.models.push({ name, size: 1e9, details: { parameter_size: '1B' } });
      return json(200, { status: 'success' });
    }
    if (req.method === 'POST' && url.pathname === '/api/chat') {
      const script = reply(body);
      res.writeHead(200, { 'content-type': 'application/x-ndjson' });
      if (script && script.hold) {
        res.write(`${JSON.stringify({ message: { role: 'assistant', content: 'Still ' } })}\n`);
        res.on('close', () => { state.closedEarly += 1; if (state.onClosedEarly) state.onClosedEarly(); });
        return undefined;
      }
      const text = script.map((l) => (typeof l === 'string' ? l : JSON.stringify(l))).join('\n') + '\n';
      await writeCut(res, text);
      return res.end();
    }
    return json(404, { error: 'not found' });
  });
  const port = await listen(server);
  return {
    url: `http://127.0.0.1:${port}`,
    state,
    get requests() { return state.requests; },
    close: () => new Promise((r) => { server.closeAllConnections(); server.close(() => r()); }),
  };
}

// opts: key (the one key it takes), models (ids), reply(body) -> a list of
// SSE event texts (without the blank line), default three deltas.
async function startFakeOpenAi({ key = 'sk-test-standin-000000000000', models = ['fake-gpt-1', 'fake-gpt-2'], reply } = {}) {
  const requests = [];
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://x');
    const body = await readBody(req);
    requests.push({ method: req.method, path: url.pathname, body, authorization: req.headers.authorization || '' });
    const json = (status, v) => { res.writeHead(status, { 'content-type': 'application/json' }); res.end(JSON.stringify(v)); };
    if (req.headers.authorization !== `Bearer ${key}`) return json(401, { error: { message: 'Incorrect API key provided' } });
    if (req.method === 'GET' && url.pathname.endsWith('/models')) return json(200, { data: models.map((id) => ({ id, context_length: 128000 })) });
    if (req.method === 'POST' && url.pathname.endsWith('/chat/completions')) {
      const events = reply ? reply(body) : [
        `data: ${JSON.stringify({ choices: [{ delta: { reasoning_content: 'weighing it' } }] })}`,
        `data: ${JSON.stringify({ choices: [{ delta: { content: 'Echo: ' } }] })}`,
        `data: ${JSON.stringify({ choices: [{ delta: { content: lastUserText(body) } }] })}`,
        'data: [DONE]',
      ];
      res.writeHead(200, { 'content-type': 'text/event-stream' });
      await writeCut(res, events.map((e) => `${e}\n\n`).join(''), 5);
      return res.end();
    }
    return json(404, { error: { message: 'not found' } });
  });
  const port = await listen(server);
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((r) => { server.closeAllConnections(); server.close(() => r()); }),
  };
}

// A subscription service stand-in: `token` is the one sign-in it takes;
// `events(body)` the answer's events as [name, data] pairs. Every request
// is recorded with its headers and URL.
async function startFakeSubscription({ token, events, path: wanted }) {
  const requests = [];
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://x');
    const body = await readBody(req);
    requests.push({ method: req.method, url: req.url, path: url.pathname, headers: { ...req.headers }, body });
    const json = (status, v) => { res.writeHead(status, { 'content-type': 'application/json' }); res.end(JSON.stringify(v)); };
    if (req.method !== 'POST' || url.pathname !== wanted) return json(404, { error: { message: 'not found' } });
    if (req.headers.authorization !== `Bearer ${token}`) return json(401, { error: { type: 'authentication_error', message: 'invalid bearer token' } });
    const list = events(body);
    if (list && list.status) return json(list.status, list.body);
    res.writeHead(200, { 'content-type': 'text/event-stream' });
    await writeCut(res, list.map(([name, data]) => `${name ? `event: ${name}\n` : ''}data: ${JSON.stringify(data)}\n\n`).join(''), 5);
    return res.end();
  });
  const port = await listen(server);
  return {
    url: `http://127.0.0.1:${port}${wanted}`,
    requests,
    close: () => new Promise((r) => { server.closeAllConnections(); server.close(() => r()); }),
  };
}

// Claude's messages service: thinking, then "Claude: <last user text>".
function claudeAnswer(body) {
  const last = body.messages[body.messages.length - 1];
  const text = last.content.filter((b) => b.type === 'text').map((b) => b.text).join('\n').split('\n').pop();
  const delta = (d) => ['content_block_delta', { type: 'content_block_delta', index: 0, delta: d }];
  return [
    ['message_start', { type: 'message_start', message: { id: 'msg_1', role: 'assistant', content: [] } }],
    ['content_block_start', { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } }],
    ...(body.thinking ? [delta({ type: 'thinking_delta', thinking: 'pondering' })] : []),
    delta({ type: 'text_delta', text: 'Claudé: ' }),
    delta({ type: 'text_delta', text }),
    ['content_block_stop', { type: 'content_block_stop', index: 0 }],
    ['message_stop', { type: 'message_stop' }],
  ];
}

// The Codex responses service: "ChatGPT: <last user text>".
function chatGptAnswer(body) {
  const last = body.input[body.input.length - 1];
  const text = last.content.filter((b) => b.type === 'input_text').map((b) => b.text).join('\n').split('\n').pop();
  const ev = (type, extra) => [type, { type, ...extra }];
  return [
    ev('response.created', { response: { id: 'resp_1' } }),
    ...(body.reasoning ? [ev('response.reasoning_summary_text.delta', { delta: 'thinking it over' })] : []),
    ev('response.output_text.delta', { delta: 'ChatGPT: ' }),
    ev('response.output_text.delta', { delta: text }),
    ev('response.completed', { response: { id: 'resp_1', status: 'completed' } }),
  ];
}

const startFakeClaude = ({ token, events = claudeAnswer } = {}) => startFakeSubscription({ token, events, path: '/v1/messages' });
const startFakeChatGpt = ({ token, events = chatGptAnswer } = {}) => startFakeSubscription({ token, events, path: '/backend-api/codex/responses' });

// A loopback address where nothing listens.
async function closedUrl() {
  const server = http.createServer();
  const port = await listen(server);
  await new Promise((r) => server.close(() => r()));
  return `http://127.0.0.1:${port}`;
}

module.exports = { startFakeOllama, startFakeOpenAi, startFakeClaude, startFakeChatGpt, closedUrl, lastUserText };
