'use strict';
// AI drawer routes:
//   GET    /api/info                         -> machine facts
//   GET    /api/ai/status                    -> { running, models } of the local model server
//   GET    /api/ai/local/show?model=<name>   -> { ok, contextWindow }
//   POST   /api/ai/local/pull { model }      -> { ok }
//   POST   /api/ai/local/chat { model, messages, think?, tools? } -> NDJSON lines of the local server
//   DELETE /api/ai/model/:name               -> { ok } (only a model the local server lists)
//   GET    /api/ai/providers                 -> { ok, providers }
//   POST   /api/ai/providers/opt-in { provider, enabled } -> { ok, provider } (a subscription's switch)
//   GET    /api/ai/models?provider=<id>      -> { ok, models, defaultModel }
//   POST   /api/ai/chat { provider, model, systemPrompt, messages, reasoning? } -> event stream
//   GET    /api/ai/codex/status              -> { available, installed, signedIn, installCmd, sdkInstallError }
//   POST   /api/ai/codex/install-tab         -> { ok, sessionId } (a visible tab runs the fixed command)
//   POST   /api/ai/codex/ask { message, context, permissionMode, workingDirectory } -> event stream
//   POST   /api/ai/codex/image { prompt, permissionMode, workingDirectory }        -> event stream
// Streams end when the asker goes away (the upstream request or the child
// process is stopped).

const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');
const { createAi } = require('../ai');
const { homeDir } = require('../paths');

const STATUS_OF = {
  'bad-request': [400, HTTP_ERROR_CODES.BAD_REQUEST],
  'not-found': [404, HTTP_ERROR_CODES.NOT_FOUND],
  'not-available': [503, HTTP_ERROR_CODES.NOT_AVAILABLE],
  'not-installed': [503, HTTP_ERROR_CODES.NOT_INSTALLED],
  'launch-failed': [500, HTTP_ERROR_CODES.LAUNCH_FAILED],
  'upstream-failed': [502, HTTP_ERROR_CODES.UPSTREAM_FAILED],
};

function asHttp(err) {
  const hit = err && STATUS_OF[err.code];
  if (hit && !(err instanceof HttpError)) return new HttpError(hit[0], err.message, hit[1]);
  return err;
}

async function answer(fn) {
  try {
    return await fn();
  } catch (err) {
    throw asHttp(err);
  }
}

// An abort signal that fires when the asker closes the connection.
function askerGone(req, res) {
  const ac = new AbortController();
  res.on('close', () => { if (!res.writableFinished) ac.abort(); });
  return ac.signal;
}

// Runs `fn(send, signal)` as a server-sent event stream. Failures before the
// first event answer JSON; later ones become an error event.
async function eventStream(req, res, fn, { named = true } = {}) {
  const signal = askerGone(req, res);
  const open = () => {
    if (res.headersSent) return;
    res.writeHead(200, { 'Content-Type': 'text/event-stream; charset=utf-8', 'Cache-Control': 'no-store', 'X-Accel-Buffering': 'no' });
  };
  const send = (type, fields) => {
    if (res.destroyed) return;
    open();
    const data = JSON.stringify({ type, ...fields });
    res.write(named ? `event: ${type}\ndata: ${data}\n\n` : `data: ${data}\n\n`);
  };
  try {
    await fn(send, signal);
  } catch (err) {
    if (signal.aborted || res.destroyed) { res.destroy(); return; }
    if (!res.headersSent && err && STATUS_OF[err.code]) throw asHttp(err);
    if (!res.headersSent && err && err.code === 'bad-request') throw asHttp(err);
    send('error', { errorMessage: err && err.message ? err.message : String(err), message: err && err.message ? err.message : String(err) });
  }
  open();
  res.end();
}

function register(router, ctx, services) {
  const ai = createAi(ctx, services);
  router.get('/api/info', () => ai.info());
  router.get('/api/ai/status', () => ai.ollama.tags());
  router.get('/api/ai/local/show', (req, res, { query }) => answer(async () => ({ ok: true, contextWindow: await ai.ollama.contextWindow(String(query.get('model') || '')) })));
  router.post('/api/ai/local/pull', (req, res, { body }) => answer(async () => {
    await ai.ollama.pull(String(body.model || ''), askerGone(req, res));
    return { ok: true };
  }), { jsonOnly: true });
  router.post('/api/ai/local/chat', async (req, res, { body }) => {
    const signal = askerGone(req, res);
    try {
      await ai.ollama.chat({ model: String(body.model || ''), messages: body.messages, think: body.think, tools: body.tools }, (line) => {
        if (!res.headersSent) res.writeHead(200, { 'Content-Type': 'application/x-ndjson; charset=utf-8', 'Cache-Control': 'no-store' });
        res.write(`${JSON.stringify(line)}\n`);
      }, signal);
    } catch (err) {
      if (signal.aborted) { res.destroy(); return; }
      if (!res.headersSent) throw asHttp(err);
      res.write(`${JSON.stringify({ error: err.message })}\n`);
    }
    if (!res.headersSent) res.writeHead(200, { 'Content-Type': 'application/x-ndjson; charset=utf-8' });
    res.end();
  }, { jsonOnly: true });
  router.delete('/api/ai/model/:name', (req, res, { params }) => answer(async () => {
    await ai.ollama.remove(params.name);
    return { ok: true };
  }));
  router.get('/api/ai/providers', () => answer(async () => ({ ok: true, providers: await ai.providers.list() })));
  router.post('/api/ai/providers/opt-in', (req, res, { body }) => answer(async () => ({
    ok: true, provider: ai.providers.setOptIn(String(body.provider || ''), body.enabled),
  })), { jsonOnly: true });
  router.get('/api/ai/models', (req, res, { query }) => answer(async () => ({ ok: true, ...(await ai.providers.models(String(query.get('provider') || ''))) })));
  router.post('/api/ai/chat', (req, res, { body }) => eventStream(req, res, (send, signal) => ai.providers.chat(body, send, signal)), { jsonOnly: true });
  router.get('/api/ai/codex/status', () => ai.codex.status());
  router.post('/api/ai/codex/install-tab', () => answer(async () => {
    const { sessions, hub } = services;
    const cmd = await ai.codex.tabCommand();
    let s;
    try {
      s = sessions.create({ title: 'Codex setup', cwd: homeDir(ctx) || '/' });
    } catch (err) {
      return { ok: false, error: `could not open a tab: ${err && err.message || err}` };
    }
    const created = { type: 'tab-created', sessionId: s.id, ...s.record(), external: true, focus: true };
    delete created.id;
    hub.broadcast(created);
    s.whenReady(() => { if (sessions.get(s.id) === s) s.write(`${cmd}\r`); });
    return { ok: true, sessionId: s.id };
  }), { jsonOnly: true });
  const codexStream = (kind) => (req, res, { body }) => eventStream(req, res, (send, signal) => ai.codex[kind](body, (ev) => {
    const { type, ...rest } = ev;
    send(type, rest);
  }, signal), { named: false });
  router.post('/api/ai/codex/ask', codexStream('ask'), { jsonOnly: true });
  router.post('/api/ai/codex/image', codexStream('image'), { jsonOnly: true });
}

module.exports = { register };
