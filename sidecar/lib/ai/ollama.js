'use strict';
// The local model server (Ollama's HTTP API) as the drawer uses it: the
// installed models, a model's facts, streamed chats, pulls and deletions.
// Every model name is checked before it reaches a request.

const { lineReader } = require('./streams');

// Model names as the local server writes them: "gemma4:e2b",
// "library/qwen3:8b", "hf.co/user/repo:Q4_K_M". No "..", no spaces, no
// query or fragment characters.
const MODEL_NAME_RE = /^[A-Za-z0-9][A-Za-z0-9._\-/:]{0,199}$/;

const LOCAL_ROLES = new Set(['system', 'user', 'assistant', 'tool']);
const MAX_LOCAL_MESSAGES = 64;
const MAX_TEXT = 200000;
const B64_RE = /^[A-Za-z0-9+/]+={0,2}$/;

// A chat's messages as the local server gets them: known roles, texts
// capped, images as base64 only.
function cleanLocalMessages(messages) {
  if (!Array.isArray(messages) || !messages.length) throw new AiError('messages must be a non-empty list', 'bad-request');
  return messages.slice(-MAX_LOCAL_MESSAGES).map((m) => {
    if (!m || !LOCAL_ROLES.has(m.role)) throw new AiError('a message role must be system, user, assistant or tool', 'bad-request');
    const out = { role: m.role, content: String(m.content ?? '').slice(0, MAX_TEXT) };
    if (Array.isArray(m.images) && m.images.length) out.images = m.images.filter((b) => typeof b === 'string' && B64_RE.test(b)).slice(0, 8);
    return out;
  });
}

function isModelName(name) {
  return typeof name === 'string' && MODEL_NAME_RE.test(name) && !name.includes('..') && !name.includes('//');
}

class AiError extends Error {
  constructor(message, code) {
    super(message);
    this.code = code;
  }
}

// A fetch that gives up after `ms` (or when `signal` aborts).
async function fetchWithin(url, init, ms, signal) {
  const timer = AbortSignal.timeout(ms);
  const both = signal ? AbortSignal.any([timer, signal]) : timer;
  return fetch(url, { ...init, signal: both });
}

function createOllama(endpoints) {
  const base = () => endpoints().ollamaUrl.replace(/\/+$/, '');

  // { running, models: [{ name, size, details }] }; running false when the
  // server does not answer in time.
  async function tags() {
    const { listTimeoutMs } = endpoints();
    try {
      const r = await fetchWithin(`${base()}/api/tags`, {}, listTimeoutMs);
      if (!r.ok) return { running: false, models: [] };
      const j = await r.json();
      const models = (Array.isArray(j && j.models) ? j.models : [])
        .filter((m) => m && isModelName(m.name))
        .map((m) => ({ name: m.name, size: Number(m.size) || 0, details: m.details && typeof m.details === 'object' ? { parameter_size: String(m.details.parameter_size || '') } : {} }));
      return { running: true, models };
    } catch {
      return { running: false, models: [] };
    }
  }

  async function postJson(path, body, ms, signal) {
    const r = await fetchWithin(`${base()}${path}`, {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
    }, ms, signal);
    const text = await r.text();
    let j = null;
    try { j = JSON.parse(text); } catch { /* not JSON */ }
    if (!r.ok) throw new AiError((j && j.error) || `local model server answered ${r.status}`, 'upstream-failed');
    return j || {};
  }

  // The model's context window: a model_info key ending ".context_length",
  // else "num_ctx <n>" in its parameters, else null.
  async function contextWindow(name) {
    if (!isModelName(name)) throw new AiError('bad model name', 'bad-request');
    const j = await postJson('/api/show', { model: name }, endpoints().listTimeoutMs);
    return contextFromShow(j);
  }

  // Only a model the server lists can be deleted.
  async function remove(name) {
    if (!isModelName(name)) throw new AiError('bad model name', 'bad-request');
    const { running, models } = await tags();
    if (!running) throw new AiError('the local model server is not running', 'not-available');
    if (!models.some((m) => m.name === name)) throw new AiError('no such model', 'not-found');
    const r = await fetchWithin(`${base()}/api/delete`, {
      method: 'DELETE', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ model: name }),
    }, endpoints().listTimeoutMs * 5);
    if (!r.ok) throw new AiError(`local model server answered ${r.status}`, 'upstream-failed');
  }

  // Downloads a model; the caller's signal stops it (pulls can take long).
  async function pull(name, signal) {
    if (!isModelName(name)) throw new AiError('bad model name', 'bad-request');
    return postJson('/api/pull', { model: name, stream: false }, 24 * 3600 * 1000, signal);
  }

  // Streams one chat; onLine(json) for every answer line. Resolves when
  // the answer ends; a line that is not JSON rejects.
  async function chat({ model, messages, think, tools }, onLine, signal) {
    if (!isModelName(model)) throw new AiError('bad model name', 'bad-request');
    const body = { model, messages: cleanLocalMessages(messages), stream: true };
    if (think !== undefined) body.think = !!think;
    if (Array.isArray(tools) && tools.length) body.tools = tools;
    const r = await fetch(`${base()}/api/chat`, {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body), signal,
    });
    if (!r.ok || !r.body) {
      let msg = `local model server answered ${r.status}`;
      try { const j = JSON.parse(await r.text()); if (j && j.error) msg = String(j.error); } catch { /* keep */ }
      throw new AiError(msg, 'upstream-failed');
    }
    let bad = null;
    const reader = lineReader((line) => {
      if (bad) return;
      let j;
      try { j = JSON.parse(line); } catch (err) { bad = err; return; }
      onLine(j);
    });
    for await (const chunk of r.body) {
      reader.push(Buffer.from(chunk));
      if (bad) break;
    }
    if (!bad) reader.flush();
    if (bad) throw new AiError(`bad answer line: ${bad.message}`, 'upstream-failed');
  }

  return { tags, contextWindow, remove, pull, chat };
}

function contextFromShow(j) {
  const info = j && typeof j.model_info === 'object' && j.model_info ? j.model_info : {};
  const key = Object.keys(info).find((k) => k.endsWith('.context_length'));
  if (key && Number(info[key]) > 0) return Number(info[key]);
  const m = /num_ctx\s+(\d+)/.exec(String((j && j.parameters) || ''));
  return m ? Number(m[1]) : null;
}

module.exports = { createOllama, isModelName, contextFromShow, cleanLocalMessages, AiError, fetchWithin };
