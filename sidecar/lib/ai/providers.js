'use strict';
// The unified providers: one list of model services (the local model
// server, the services reached with a key from the key store, and the
// subscriptions reached with a CLI's own sign-in), each
// with its models and a streamed chat that comes out in one event shape
// whichever service answered:
//   text_delta { delta } · thinking_delta { delta } · text_end { text } ·
//   error { errorMessage }.

const { eachSseJson } = require('./streams');
const { AiError, isModelName, fetchWithin } = require('./ollama');

const MAX_MESSAGES = 20;
const MAX_TEXT = 200000;
const MAX_IMAGES = 8;
const MAX_IMAGE_B64 = 8 * 1024 * 1024;
const B64_RE = /^[A-Za-z0-9+/]+={0,2}$/;
// Model ids of the key services: "gpt-4o", "openai/gpt-4o:free", ...
const REMOTE_MODEL_RE = /^[A-Za-z0-9][A-Za-z0-9._\-/:@]{0,199}$/;

// The chat's messages as the services take them: the last twenty, roles
// user and assistant only, texts capped, images as base64 only.
function cleanMessages(messages) {
  if (!Array.isArray(messages)) throw new AiError('messages must be a list', 'bad-request');
  return messages.slice(-MAX_MESSAGES).map((m) => {
    if (!m || (m.role !== 'user' && m.role !== 'assistant')) throw new AiError('a message role must be user or assistant', 'bad-request');
    const out = { role: m.role, content: String(m.content ?? '').slice(0, MAX_TEXT) };
    if (Array.isArray(m.images) && m.images.length) {
      out.images = m.images.slice(0, MAX_IMAGES).filter((b) => typeof b === 'string' && b.length <= MAX_IMAGE_B64 && B64_RE.test(b));
    }
    return out;
  });
}

function openAiMessages(systemPrompt, messages) {
  const out = systemPrompt ? [{ role: 'system', content: systemPrompt }] : [];
  for (const m of messages) {
    if (!m.images || !m.images.length) { out.push({ role: m.role, content: m.content }); continue; }
    out.push({
      role: m.role,
      content: [{ type: 'text', text: m.content }, ...m.images.map((b) => ({ type: 'image_url', image_url: { url: `data:image/png;base64,${b}` } }))],
    });
  }
  return out;
}

// The error text of a service's error body.
function upstreamMessage(j, status) {
  const e = j && j.error;
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return `the service answered ${status}`;
}

function createProviders({ endpoints, secrets, ollama, subscriptions }) {
  const keyed = () => endpoints().providers;
  const find = (id) => keyed().find((p) => p.id === id);

  async function list() {
    const local = await ollama.tags();
    const providers = [{
      id: 'ollama', label: 'Ollama', group: 'local', requiresKey: false,
      authState: local.running ? 'ready' : 'offline',
      reason: local.running ? `${local.models.length} local model(s)` : 'Ollama is not running',
    }];
    for (const p of keyed()) {
      let has = false;
      try { has = !!(await secrets.get(p.id)); } catch { has = false; }
      providers.push({
        id: p.id, label: p.label, group: 'api-key', requiresKey: true,
        authState: has ? 'ready' : 'needs-key',
        reason: has ? 'API key saved' : 'No API key saved',
      });
    }
    return [...providers, ...subscriptions.list()];
  }

  async function keyFor(p) {
    const key = await secrets.get(p.id);
    if (!key) throw new AiError(`no API key saved for ${p.label}`, 'not-available');
    return key;
  }

  async function models(id) {
    if (id === 'ollama') {
      const { models: local } = await ollama.tags();
      return {
        models: local.map((m) => ({
          id: m.name, name: m.name, contextWindow: null,
          capabilities: { vision: false, reasoning: false, tools: true }, cost: { input: 0, output: 0 },
        })),
        defaultModel: local.length ? local[0].name : null,
      };
    }
    if (subscriptions.has(id)) return subscriptions.models(id);
    const p = find(id);
    if (!p) throw new AiError('no such provider', 'not-found');
    const key = await keyFor(p);
    const r = await fetchWithin(`${p.baseUrl}/models`, { headers: { authorization: `Bearer ${key}` } }, endpoints().listTimeoutMs * 5);
    let j = null;
    try { j = await r.json(); } catch { /* not JSON */ }
    if (!r.ok) throw new AiError(upstreamMessage(j, r.status), 'upstream-failed');
    const rows = Array.isArray(j && j.data) ? j.data : [];
    return {
      models: rows.filter((m) => m && typeof m.id === 'string' && REMOTE_MODEL_RE.test(m.id)).map((m) => ({
        id: m.id,
        name: typeof m.name === 'string' ? m.name : m.id,
        contextWindow: Number(m.context_length || m.context_window) || null,
        capabilities: { vision: false, reasoning: false, tools: false },
        cost: { input: 0, output: 0 },
      })),
      defaultModel: null,
    };
  }

  async function chatLocal({ model, systemPrompt, messages, reasoning }, send, signal) {
    let text = '';
    const msgs = [...(systemPrompt ? [{ role: 'system', content: systemPrompt }] : []), ...messages];
    await ollama.chat({ model, messages: msgs, think: reasoning ? true : undefined }, (j) => {
      if (j.error) throw new AiError(String(j.error), 'upstream-failed');
      const m = j.message || {};
      if (typeof m.thinking === 'string' && m.thinking) send('thinking_delta', { delta: m.thinking });
      if (typeof m.content === 'string' && m.content) { text += m.content; send('text_delta', { delta: m.content }); }
    }, signal);
    return text;
  }

  async function chatKeyed(p, { model, systemPrompt, messages, reasoning }, send, signal) {
    if (!REMOTE_MODEL_RE.test(model)) throw new AiError('bad model name', 'bad-request');
    const key = await keyFor(p);
    const body = { model, messages: openAiMessages(systemPrompt, messages), stream: true };
    if (reasoning) body.reasoning_effort = reasoning;
    const r = await fetch(`${p.baseUrl}/chat/completions`, {
      method: 'POST', headers: { 'content-type': 'application/json', authorization: `Bearer ${key}` }, body: JSON.stringify(body), signal,
    });
    if (!r.ok || !r.body) {
      let j = null;
      try { j = JSON.parse(await r.text()); } catch { /* not JSON */ }
      throw new AiError(upstreamMessage(j, r.status), 'upstream-failed');
    }
    let text = '';
    await eachSseJson(r.body, (j) => {
      if (j.error) throw new AiError(upstreamMessage(j, 200), 'upstream-failed');
      const delta = (j.choices && j.choices[0] && j.choices[0].delta) || {};
      const thinking = delta.reasoning_content || delta.reasoning;
      if (typeof thinking === 'string' && thinking) send('thinking_delta', { delta: thinking });
      if (typeof delta.content === 'string' && delta.content) { text += delta.content; send('text_delta', { delta: delta.content }); }
    });
    return text;
  }

  // Streams one chat through send(type, fields); resolves with the text.
  async function chat(req, send, signal) {
    const provider = String(req.provider || '');
    const model = String(req.model || '');
    if (!model) throw new AiError('no model chosen', 'bad-request');
    const messages = cleanMessages(req.messages);
    const systemPrompt = typeof req.systemPrompt === 'string' ? req.systemPrompt.slice(0, MAX_TEXT) : '';
    const reasoning = req.reasoning === 'medium' || req.reasoning === 'low' || req.reasoning === 'high' ? req.reasoning : undefined;
    const args = { model, systemPrompt, messages, reasoning };
    let text;
    if (provider === 'ollama') {
      if (!isModelName(model)) throw new AiError('bad model name', 'bad-request');
      text = await chatLocal(args, send, signal);
    } else if (subscriptions.has(provider)) {
      text = await subscriptions.chat(provider, args, send, signal);
    } else {
      const p = find(provider);
      if (!p) throw new AiError('no such provider', 'not-found');
      text = await chatKeyed(p, args, send, signal);
    }
    send('text_end', { text });
    return text;
  }

  return { list, models, chat, setOptIn: (id, on) => subscriptions.setOptIn(id, on) };
}

module.exports = { createProviders, cleanMessages };
