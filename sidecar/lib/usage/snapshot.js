'use strict';
// The usage snapshot the page falls back on: the Claude and Codex usage
// services asked directly with the CLIs' stored login tokens, only with the
// live-quota opt-in (the same one the desktop program reads). Tokens are
// only read here: the Codex refresh, the one write of a CLI's sign-in, is
// the desktop program's alone, so a 401 is reported, not refreshed.
// Error texts and codes are the desktop program's: the page decides by the
// code (USAGE_ERROR_CODES), the same way for either answer.

const fs = require('node:fs');
const path = require('node:path');
const { USAGE_USER_AGENT, usageEndpoints } = require('./endpoints');
const { httpsGet, statusText } = require('../https-request');
const { readUsageSettings } = require('../usage-settings');
const { homeDir, runtimeFile } = require('../paths');
const { USAGE_PROVIDERS } = require('../vendors');
const { USAGE_ERROR_CODES: CODES } = require('../protocol');

const OPT_IN_TEXT = 'opt-in: Live quota refresh is off. Quenkdesk does not read your CLI login token unless '
  + 'you turn it on in Settings > AI Usage.';
const CLAUDE_NOT_FOUND = 'Claude Code credentials not found at ~/.claude/.credentials.json';
// The header Claude's services want with a Claude Code OAuth token.
const CLAUDE_OAUTH_BETA = 'oauth-2025-04-20';
const CACHE_MS = 60 * 1000;

// A failed reading: its code and its text.
class UsageError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

// The code of a service's error status (the desktop program's rule).
function statusCode(status, body) {
  if (status === 429) return CODES.RATE_LIMITED;
  if (status === 403) return /rate/i.test(String(body).split('\n')[0]) ? CODES.RATE_LIMITED : CODES.AUTH_EXPIRED;
  if (status === 401) return CODES.AUTH_EXPIRED;
  return CODES.UPSTREAM;
}

function liveQuotaOn(ctx) {
  if (process.env.QUENK_USAGE_LIVE === '1') return true;
  const file = runtimeFile(ctx, 'usage-settings.json');
  return Boolean(file) && readUsageSettings(file).liveQuota;
}

// Where JSON.parse stopped, by line, column and byte only: its own message
// quotes the text, and a credentials file cut off mid-token would hand part
// of the token to the page. The same words as the desktop program's.
function jsonErrorText(text, err) {
  const message = String(err && err.message);
  const m = /at position (\d+)/.exec(message);
  if (!m && !/end of JSON input/.test(message)) return 'syntax error';
  const pos = m ? Math.min(Number(m[1]), text.length) : text.length;
  const lines = text.slice(0, pos).split('\n');
  const kind = pos < text.length ? 'syntax error' : 'unexpected end of input';
  const byte = Buffer.byteLength(text.slice(0, pos), 'utf8') + 1;
  return `${kind} at line ${lines.length}, column ${[...lines[lines.length - 1]].length + 1} (byte ${byte})`;
}

// { value } of a JSON text, or { where } it stopped (jsonErrorText).
function parseJson(text) {
  try {
    return { value: JSON.parse(text) };
  } catch (err) {
    return { where: jsonErrorText(text, err) };
  }
}

function readJson(file) {
  const text = new TextDecoder('utf-8', { fatal: true }).decode(fs.readFileSync(file));
  return JSON.parse(text);
}

// The Claude access token unless it is missing or expires within a minute.
function claudeToken(home) {
  let doc;
  try { doc = readJson(path.join(home, '.claude', '.credentials.json')); } catch { throw new UsageError(CODES.AUTH_MISSING, CLAUDE_NOT_FOUND); }
  const oauth = doc && typeof doc === 'object' ? doc.claudeAiOauth : undefined;
  const token = oauth && typeof oauth === 'object' ? oauth.accessToken : undefined;
  if (typeof token !== 'string') throw new UsageError(CODES.AUTH_MISSING, CLAUDE_NOT_FOUND);
  const exp = oauth.expiresAt;
  // Signed in, but the CLI has to renew the token first.
  if (Number.isSafeInteger(exp) && exp >= 0 && Date.now() + 60000 >= exp) throw new UsageError(CODES.AUTH_EXPIRED, CLAUDE_NOT_FOUND);
  return token;
}

// { token, accountId } of the Codex CLI's ChatGPT sign-in; accountId is
// null when the file names none.
function codexAuth(home) {
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(fs.readFileSync(path.join(home, '.codex', 'auth.json')));
  } catch {
    throw new UsageError(CODES.AUTH_MISSING, 'Codex not signed in \u2014 ~/.codex/auth.json missing');
  }
  const parsed = parseJson(text);
  if (parsed.where) throw new UsageError(CODES.INVALID_DATA, `parse auth.json: ${parsed.where}`);
  const doc = parsed.value;
  const tokens = doc && typeof doc === 'object' ? doc.tokens : undefined;
  const token = tokens && typeof tokens === 'object' ? tokens.access_token : undefined;
  if (typeof token !== 'string') throw new UsageError(CODES.AUTH_MISSING, 'access_token missing from auth.json');
  return { token, accountId: typeof tokens.account_id === 'string' ? tokens.account_id : null };
}

function codexToken(home) {
  return codexAuth(home).token;
}

// The service's JSON, or an error with the desktop program's code and text.
async function fetchRaw(url, headers, endpoints) {
  const answer = await httpsGet(url, headers, endpoints);
  const lost = answer.timedOut ? CODES.TIMEOUT : CODES.NETWORK;
  if (answer.kind === 'no-response') throw new UsageError(lost, `request failed: ${answer.error}`);
  if (answer.kind === 'cut-body') throw new UsageError(lost, answer.error);
  if (answer.status < 200 || answer.status > 299) {
    throw new UsageError(statusCode(answer.status, answer.body), `upstream ${statusText(answer.status)}: ${answer.body}`);
  }
  const parsed = parseJson(answer.body);
  if (parsed.where) throw new UsageError(CODES.INVALID_DATA, `parse json: ${parsed.where}`);
  return parsed.value;
}

// The fetches by the name a provider's registry record gives ("fetch").
const FETCHERS = {
  claude: (home, e) => fetchRaw(e.claudeUsageUrl, {
    Authorization: `Bearer ${claudeToken(home)}`, 'anthropic-beta': CLAUDE_OAUTH_BETA, 'User-Agent': USAGE_USER_AGENT,
  }, e),
  codex: (home, e) => fetchRaw(e.codexUsageUrl, {
    Authorization: `Bearer ${codexToken(home)}`, Accept: 'application/json', 'User-Agent': USAGE_USER_AGENT,
  }, e),
};

// The providers asked, in registry order: those with a fetch of their own.
const PROVIDERS = USAGE_PROVIDERS.filter((p) => p.fetch && Object.prototype.hasOwnProperty.call(FETCHERS, p.fetch));
const PROVIDER_IDS = PROVIDERS.map((p) => p.id);

// One cache per sidecar: successful readings are reused for a minute
// unless the page forces a fetch.
function createUsageSnapshots(ctx) {
  const cache = new Map(); // provider -> { at, raw }

  async function provider(id, fresh) {
    const hit = cache.get(id);
    if (!fresh && hit && Date.now() - hit.at < CACHE_MS) return { available: true, error: null, raw: hit.raw };
    const home = homeDir(ctx);
    try {
      if (!home) throw new UsageError(CODES.UNAVAILABLE, 'no home dir');
      const raw = await FETCHERS[PROVIDERS.find((p) => p.id === id).fetch](home, usageEndpoints(ctx));
      cache.set(id, { at: Date.now(), raw });
      return { available: true, error: null, raw };
    } catch (err) {
      return { available: false, error: err.message, code: err instanceof UsageError ? err.code : CODES.INTERNAL, raw: null };
    }
  }

  // { ok, error, code?, generatedAt, claude?, codex? }; a provider that is
  // not available carries its own code.
  async function snapshot({ only, fresh }) {
    if (only && !PROVIDER_IDS.includes(only)) {
      return { ok: false, code: CODES.INVALID_ARGUMENT, error: `unknown provider ${JSON.stringify(only)}` };
    }
    if (!liveQuotaOn(ctx)) return { ok: false, code: CODES.OPT_IN_REQUIRED, error: OPT_IN_TEXT };
    const ids = only ? [only] : PROVIDER_IDS;
    const out = { ok: true, error: null, generatedAt: new Date().toISOString() };
    const results = await Promise.all(ids.map((id) => provider(id, fresh)));
    ids.forEach((id, i) => { out[id] = results[i]; });
    return out;
  }

  return { snapshot };
}

module.exports = {
  createUsageSnapshots, OPT_IN_TEXT, PROVIDER_IDS,
  // The sign-in readers, shared with the AI drawer's subscription providers.
  claudeToken, codexAuth, UsageError, CLAUDE_OAUTH_BETA,
};
