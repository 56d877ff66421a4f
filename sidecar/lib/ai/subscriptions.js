'use strict';
// The subscription providers of the drawer: Claude through the sign-in
// Claude Code saved, and ChatGPT through the sign-in the Codex CLI saved.
// Each one is off until the user turns it on (one switch per provider, kept
// in the sidecar's own settings file, never in the page). While it is off
// its sign-in file is not read at all. When it is on, the token is read
// from the CLI's file at every request (the same readers and expiry rule
// as the usage snapshot), goes only into that request's Authorization
// header, and is never returned, logged, written or kept in memory after it.

const { writeFileAtomic } = require('../atomic-file');
const { readDocument } = require('../usage-settings');
const { claudeToken, codexAuth, UsageError, CLAUDE_OAUTH_BETA } = require('../usage/snapshot');
const { USAGE_USER_AGENT } = require('../usage/endpoints');
const { USAGE_ERROR_CODES: CODES } = require('../protocol');
const { eachSseJson } = require('./streams');
const { AiError } = require('./ollama');

const ANTHROPIC_VERSION = '2023-06-01';
const MAX_OUTPUT_TOKENS = 8192;
const THINKING_BUDGET = 4096;
const EXPIRY_MARGIN_MS = 60000;

const model = (id, name, contextWindow, reasoning = true) => Object.freeze({
  id, name, contextWindow, capabilities: Object.freeze({ vision: true, reasoning, tools: false }), cost: Object.freeze({ input: 0, output: 0 }),
});

const SUBSCRIPTIONS = Object.freeze([
  Object.freeze({
    id: 'claude-oauth',
    label: 'Claude (subscription)',
    cli: 'Claude Code',
    credentialsFile: '~/.claude/.credentials.json',
    kind: 'claude',
    models: Object.freeze([
      model('claude-sonnet-4-6', 'Claude Sonnet 4.6', 200000),
      model('claude-opus-4-7', 'Claude Opus 4.7', 200000),
      model('claude-haiku-4-5', 'Claude Haiku 4.5', 200000),
    ]),
  }),
  Object.freeze({
    id: 'codex-oauth',
    label: 'ChatGPT (Codex subscription)',
    cli: 'Codex CLI',
    credentialsFile: '~/.codex/auth.json',
    kind: 'codex',
    models: Object.freeze([
      model('gpt-5.5', 'GPT-5.5', 272000),
      model('gpt-5.4', 'GPT-5.4', 272000),
      model('gpt-5.3-codex', 'GPT-5.3 Codex', 272000),
    ]),
  }),
]);

const SUBSCRIPTION_IDS = SUBSCRIPTIONS.map((s) => s.id);

// The opt-in switches: { optIn: { <provider id>: true } }; anything but the
// value true is off. Other members of the file are kept.

function createOptIns(file) {
  return {
    enabled(id) {
      const doc = readDocument(file());
      return !!(doc.optIn && typeof doc.optIn === 'object' && doc.optIn[id] === true);
    },
    set(id, on) {
      const doc = readDocument(file());
      const optIn = doc.optIn && typeof doc.optIn === 'object' && !Array.isArray(doc.optIn) ? doc.optIn : {};
      if (on) optIn[id] = true; else delete optIn[id];
      doc.optIn = optIn;
      writeFileAtomic(file(), `${JSON.stringify(doc, null, 2)}\n`);
    },
  };
}

// The `exp` claim (ms) of a JSON web token, or null when it has none.
function jwtExpiry(token) {
  const part = String(token).split('.')[1];
  if (!part) return null;
  try {
    const claims = JSON.parse(Buffer.from(part, 'base64url').toString('utf8'));
    return claims && Number.isFinite(claims.exp) ? claims.exp * 1000 : null;
  } catch {
    return null;
  }
}

// The sign-in of one subscription read now: { token, accountId } or
// { reason } saying why there is none.
function readSignIn(sub, home) {
  const again = sub.kind === 'claude' ? 'run `claude` and sign in' : 'run `codex login`';
  if (!home) return { reason: 'No home folder to find the sign-in in' };
  try {
    if (sub.kind === 'claude') return { token: claudeToken(home), accountId: null };
    const auth = codexAuth(home);
    const exp = jwtExpiry(auth.token);
    if (exp !== null && Date.now() + EXPIRY_MARGIN_MS >= exp) return { reason: `The ${sub.cli} sign-in has expired: run \`codex\` once to renew it`, expired: true };
    return auth;
  } catch (err) {
    if (!(err instanceof UsageError)) throw err;
    if (err.code === CODES.AUTH_EXPIRED) {
      return { reason: `The ${sub.cli} sign-in has expired: run \`claude\` once to renew it`, expired: true };
    }
    if (err.code === CODES.INVALID_DATA) return { reason: `${sub.credentialsFile} cannot be read: ${again}` };
    return { reason: `${sub.cli} is not signed in (${sub.credentialsFile}): ${again}` };
  }
}

// base64 image data's media type, from its first bytes.
function mediaType(b64) {
  if (b64.startsWith('/9j/')) return 'image/jpeg';
  if (b64.startsWith('R0lGOD')) return 'image/gif';
  if (b64.startsWith('UklGR')) return 'image/webp';
  return 'image/png';
}

// The conversation as Claude's messages service takes it: starting with
// the user, one message per turn (turns of the same role joined), no empty
// text blocks.
function claudeMessages(messages) {
  const out = [];
  for (const m of messages) {
    const blocks = (m.images || []).map((data) => ({ type: 'image', source: { type: 'base64', media_type: mediaType(data), data } }));
    if (m.content) blocks.push({ type: 'text', text: m.content });
    if (!blocks.length) continue;
    const last = out[out.length - 1];
    if (last && last.role === m.role) last.content.push(...blocks);
    else if (out.length || m.role === 'user') out.push({ role: m.role, content: blocks });
  }
  return out;
}

// The conversation as the Codex responses service takes it.
function codexInput(messages) {
  return messages.map((m) => ({
    type: 'message',
    role: m.role,
    content: m.role === 'user'
      ? [{ type: 'input_text', text: m.content }, ...(m.images || []).map((b) => ({ type: 'input_image', image_url: `data:${mediaType(b)};base64,${b}` }))]
      : [{ type: 'output_text', text: m.content }],
  }));
}

// The error text of a service's error body, without the token in it.
function failureText(sub, status, text, token) {
  let j = null;
  try { j = JSON.parse(text); } catch { /* not JSON */ }
  const e = j && (j.error || j.detail);
  let msg = typeof e === 'string' ? e : (e && typeof e.message === 'string' ? e.message : `the service answered ${status}`);
  if (status === 401 || status === 403) msg += ` (sign in to ${sub.cli} again)`;
  return scrub(msg.slice(0, 500), token);
}

function scrub(text, token) {
  return token ? String(text).split(token).join('[token]') : String(text);
}

function claudeRequest(url, token, { model: id, systemPrompt, messages, reasoning }) {
  const body = { model: id, max_tokens: MAX_OUTPUT_TOKENS, messages: claudeMessages(messages), stream: true };
  if (systemPrompt) body.system = systemPrompt;
  if (reasoning) body.thinking = { type: 'enabled', budget_tokens: THINKING_BUDGET };
  return {
    url,
    headers: {
      'content-type': 'application/json', accept: 'text/event-stream', authorization: `Bearer ${token}`,
      'anthropic-version': ANTHROPIC_VERSION, 'anthropic-beta': CLAUDE_OAUTH_BETA, 'user-agent': USAGE_USER_AGENT,
    },
    body,
  };
}

function codexRequest(url, { token, accountId }, { model: id, systemPrompt, messages, reasoning }) {
  const body = { model: id, instructions: systemPrompt || '', input: codexInput(messages), stream: true, store: false };
  if (reasoning) body.reasoning = { effort: reasoning, summary: 'auto' };
  const headers = {
    'content-type': 'application/json', accept: 'text/event-stream', authorization: `Bearer ${token}`,
    'openai-beta': 'responses=experimental', 'user-agent': USAGE_USER_AGENT,
  };
  if (accountId) headers['chatgpt-account-id'] = accountId;
  return { url, headers, body };
}

// One event of either service: { text } / { thinking } / { error } / {}.
function claudeEvent(j) {
  if (j.type === 'error') return { error: (j.error && j.error.message) || 'the service reported an error' };
  const d = j.type === 'content_block_delta' && j.delta ? j.delta : null;
  if (d && d.type === 'text_delta' && typeof d.text === 'string') return { text: d.text };
  if (d && d.type === 'thinking_delta' && typeof d.thinking === 'string') return { thinking: d.thinking };
  return {};
}

function codexEvent(j) {
  const t = String(j.type || '');
  if (t === 'response.output_text.delta' && typeof j.delta === 'string') return { text: j.delta };
  if (/^response\.reasoning(_summary)?_text\.delta$/.test(t) && typeof j.delta === 'string') return { thinking: j.delta };
  if (t === 'response.failed') return { error: (j.response && j.response.error && j.response.error.message) || 'the answer failed' };
  if (t === 'error') return { error: j.message || (j.error && j.error.message) || 'the service reported an error' };
  return {};
}

// endpoints() -> the address table; home() -> the home folder;
// settingsFile() -> where the opt-ins are kept.
function createSubscriptions({ endpoints, home, settingsFile }) {
  const optIns = createOptIns(settingsFile);
  const find = (id) => SUBSCRIPTIONS.find((s) => s.id === id);

  function record(sub) {
    const base = { id: sub.id, label: sub.label, group: 'oauth', requiresKey: false, cli: sub.cli, credentialsFile: sub.credentialsFile, enabled: false };
    if (!optIns.enabled(sub.id)) {
      return { ...base, authState: 'needs-opt-in', reason: `Off: when enabled, the drawer uses ${sub.cli}'s own sign-in (${sub.credentialsFile})` };
    }
    const s = readSignIn(sub, home());
    if (!s.token) return { ...base, enabled: true, authState: 'needs-key', reason: s.reason };
    return { ...base, enabled: true, authState: 'ready', reason: `Uses ${sub.cli}'s sign-in` };
  }

  function list() {
    return SUBSCRIPTIONS.map(record);
  }

  function setOptIn(id, on) {
    if (!find(id)) throw new AiError('no such subscription provider', 'not-found');
    if (typeof on !== 'boolean') throw new AiError('enabled must be true or false', 'bad-request');
    optIns.set(id, on);
    return record(find(id));
  }

  function models(id) {
    const sub = find(id);
    return { models: sub.models.map((m) => ({ ...m })), defaultModel: sub.models[0].id };
  }

  async function chat(id, req, send, signal) {
    const sub = find(id);
    if (!optIns.enabled(id)) throw new AiError(`${sub.label} is off: enable it in the provider list first`, 'not-available');
    if (!sub.models.some((m) => m.id === req.model)) throw new AiError('no such model for this provider', 'bad-request');
    const signIn = readSignIn(sub, home());
    if (!signIn.token) throw new AiError(signIn.reason, 'not-available');
    const e = endpoints();
    const call = sub.kind === 'claude' ? claudeRequest(e.claudeMessagesUrl, signIn.token, req) : codexRequest(e.codexResponsesUrl, signIn, req);
    const parse = sub.kind === 'claude' ? claudeEvent : codexEvent;
    const r = await fetch(call.url, { method: 'POST', headers: call.headers, body: JSON.stringify(call.body), signal });
    if (!r.ok || !r.body) {
      let text = '';
      try { text = await r.text(); } catch { /* no body */ }
      throw new AiError(failureText(sub, r.status, text, signIn.token), 'upstream-failed');
    }
    let out = '';
    await eachSseJson(r.body, (j) => {
      const ev = j && typeof j === 'object' ? parse(j) : {};
      if (ev.error) throw new AiError(scrub(String(ev.error).slice(0, 500), signIn.token), 'upstream-failed');
      if (ev.thinking) send('thinking_delta', { delta: ev.thinking });
      else if (ev.text) { out += ev.text; send('text_delta', { delta: ev.text }); }
    });
    return out;
  }

  return { list, setOptIn, models, chat, has: (id) => !!find(id) };
}

module.exports = { createSubscriptions, SUBSCRIPTION_IDS, claudeMessages, codexInput, jwtExpiry };
