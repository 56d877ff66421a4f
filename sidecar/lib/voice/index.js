'use strict';
// Dictation in the sidecar: which providers can be used (a key saved for
// their service; "local" always), transcription of a recorded clip by the
// chosen provider, this month's usage and budget, and Groq key checks.
// Audio goes only to the provider asked for, once its key is known.

const { runtimeFile } = require('../paths');
const { voiceEndpoints } = require('./endpoints');
const {
  PROVIDERS, PROVIDER_IDS, CLOUD_ORDER, LANGUAGES, isProvider, modelFor,
} = require('./providers');
const { decodeToPcm, wavOf, secondsOf, rmsOf, recogniseLocally } = require('./audio');
const { transcribe: cloudTranscribe, verifyGroqKey } = require('./cloud');
const { createVoiceUsage } = require('./usage');

const MIN_SECONDS = 0.6;
const SILENT_RMS = 0.005;
const MAX_PROMPT = 500;
const KEY_HINT = (label) => `No ${label} key saved — add one in Settings → Voice.`;

// Only whole words and single spaces: a transcript is text to type.
const clean = (text) => String(text || '').replace(/[\u0000-\u001f\u007f-\u009f]+/g, ' ').replace(/\s+/g, ' ').trim();

// opts: secrets (the key store), now() (the usage clock; tests inject one).
function createVoice(ctx, { secrets, now = Date.now } = {}) {
  const endpoints = voiceEndpoints(ctx);
  const usage = createVoiceUsage({ file: ctx.voiceUsageFile !== undefined ? ctx.voiceUsageFile : runtimeFile(ctx, 'voice-usage.json'), now });

  async function keyFor(id) {
    const service = PROVIDERS[id].service;
    if (!service || !secrets) return null;
    try { return await secrets.get(service); } catch { return null; }
  }

  // Each provider's availability (a key saved for its service) and the
  // key's masked form; the key store is read once.
  async function status() {
    let services = {};
    try { services = secrets ? (await secrets.status()).services || {} : {}; } catch { services = {}; }
    const providers = {};
    for (const id of PROVIDER_IDS) {
      const service = PROVIDERS[id].service;
      const row = service ? services[service] : null;
      providers[id] = id === 'local' ? { available: true } : { available: Boolean(row && row.has_key), masked: (row && row.masked) || '' };
    }
    return { ok: true, providers };
  }

  async function firstCloud() {
    for (const id of CLOUD_ORDER) if (await keyFor(id)) return id;
    return null;
  }

  // Reads the request's fields: { provider, model, language, prompt } or a
  // refusal text.
  function fieldsOf(query) {
    const provider = query.get('provider') || '';
    if (provider && !isProvider(provider)) return { error: 'unknown provider' };
    const language = query.get('language') || '';
    if (language && !LANGUAGES.includes(language)) return { error: 'unknown language' };
    const model = query.get('model') || '';
    if (provider && provider !== 'gemini-live' && model && !PROVIDERS[provider].models.includes(model)) return { error: 'unknown model for this provider' };
    return { provider, model, language, prompt: String(query.get('prompt') || '').slice(0, MAX_PROMPT) };
  }

  async function runLocal(pcm) {
    return clean(await recogniseLocally(pcm, endpoints));
  }

  // audio: the recorded bytes; query: URLSearchParams of the request.
  async function transcribe(audio, query) {
    const f = fieldsOf(query);
    if (f.error) return { ok: false, error: f.error };
    let pcm;
    try {
      pcm = await decodeToPcm(audio, endpoints);
    } catch {
      return { ok: false, error: 'undecodable audio', hint: 'The recording could not be read.' };
    }
    const seconds = secondsOf(pcm);
    if (seconds < MIN_SECONDS) return { ok: false, error: 'too short', hint: `Too short (${seconds.toFixed(1)}s) — hold the mic longer` };
    if (rmsOf(pcm) < SILENT_RMS) return { ok: false, error: 'silent', hint: 'No speech detected' };

    let provider = f.provider === 'gemini-live' ? 'gemini' : f.provider;
    if (!provider) provider = (await firstCloud()) || 'local';
    if (provider === 'local') {
      try {
        return { ok: true, text: await runLocal(pcm), provider: 'local' };
      } catch (err) {
        console.error(`voice: local recogniser failed: ${err.message}`);
        return { ok: false, error: 'local recogniser failed', hint: 'Local dictation is not installed (pocketsphinx).' };
      }
    }
    const key = await keyFor(provider);
    if (!key) return { ok: false, error: 'no key', hint: KEY_HINT(PROVIDERS[provider].label) };

    const state = usage.budgetState();
    const budget = usage.budget();
    if (state === 'over' && budget.action === 'fallback') {
      const text = await runLocal(pcm).catch(() => '');
      return { ok: true, text, provider: 'local', budgetNote: 'Monthly voice budget reached — transcribed locally for free.' };
    }
    const model = modelFor(provider, f.provider === 'gemini-live' ? '' : f.model);
    try {
      const text = clean(await cloudTranscribe(provider, key, { wav: wavOf(pcm), model, language: f.language, prompt: f.prompt }, endpoints));
      usage.record(provider, model, seconds);
      const out = { ok: true, text, provider };
      if (state === 'over') out.budgetNote = 'Monthly voice budget reached.';
      else if (usage.budgetState() !== '') out.budgetNote = 'Close to the monthly voice budget.';
      return out;
    } catch (err) {
      console.error(`voice: ${provider} transcription failed: ${err.message}`);
      return { ok: false, error: err.message, hint: `${PROVIDERS[provider].label} transcription failed — ${err.message}` };
    }
  }

  return {
    endpoints,
    usage,
    status,
    transcribe,
    keyFor,
    verifyKey: (key) => verifyGroqKey(key, endpoints),
  };
}

module.exports = { createVoice, clean };
