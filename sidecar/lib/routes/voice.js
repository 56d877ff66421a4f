'use strict';
// Dictation routes (the service is lib/voice):
//   GET  /api/voice/status      { ok, providers { <id>: {available} } }
//   GET  /api/voice/usage       { ok, totalUsd, budget {monthlyUsd, action}, nearBudget, providers [...] }
//   POST /api/voice/budget      {monthlyUsd|null, action} -> { ok, budget }
//   POST /api/voice/transcribe  ?provider&model&language&prompt&seconds, body: the recorded audio
//                               -> { ok, text, budgetNote } | { ok: false, error, hint }
//   POST /api/voice/verify-key  {api_key} -> { ok, error }  (a Groq key)
// Audio and keys change nothing without the page's own origin; no reply or
// log line holds a key or a transcript.
const { isOwnOrigin } = require('../guard');
const { HttpError, readBody } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');
const { keyProblem } = require('../secrets');

const MAX_AUDIO = 25 * 1024 * 1024;

function requireOwnOrigin(req, ctx) {
  const origin = req.headers.origin;
  if (origin === undefined || !isOwnOrigin(String(origin), ctx)) {
    throw new HttpError(403, 'only the page itself may do this', HTTP_ERROR_CODES.FORBIDDEN_ORIGIN);
  }
}

function register(router, ctx, services) {
  const voice = services.voice;
  if (!voice) return;

  router.get('/api/voice/status', () => voice.status());
  router.get('/api/voice/usage', () => voice.usage.summary());

  router.post('/api/voice/budget', async (req, res, { body }) => {
    requireOwnOrigin(req, ctx);
    const m = body.monthlyUsd;
    if (m !== null && m !== undefined && !(typeof m === 'number' && Number.isFinite(m) && m >= 0)) {
      throw new HttpError(400, 'monthlyUsd must be a number of dollars or null', HTTP_ERROR_CODES.BAD_REQUEST);
    }
    if (body.action !== undefined && body.action !== 'fallback' && body.action !== 'warn') {
      throw new HttpError(400, 'action must be "fallback" or "warn"', HTTP_ERROR_CODES.BAD_REQUEST);
    }
    return { ok: true, budget: voice.usage.setBudget({ monthlyUsd: m ?? null, action: body.action }) };
  }, { jsonOnly: true, maxBody: 4096 });

  router.post('/api/voice/transcribe', async (req, res, { query }) => {
    requireOwnOrigin(req, ctx);
    const audio = await readBody(req, MAX_AUDIO);
    if (!audio.length) throw new HttpError(400, 'no audio', HTTP_ERROR_CODES.BAD_REQUEST);
    return voice.transcribe(audio, query);
  }, { rawBody: true });

  router.post('/api/voice/verify-key', async (req, res, { body }) => {
    requireOwnOrigin(req, ctx);
    const key = typeof body.api_key === 'string' ? body.api_key.trim() : body.api_key;
    const problem = keyProblem(key);
    if (problem) return { ok: false, error: problem };
    return voice.verifyKey(key);
  }, { jsonOnly: true, maxBody: 8192 });
}

module.exports = { register };
