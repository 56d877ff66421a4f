'use strict';
// The dictation providers the sidecar knows: which stored key each needs,
// its models (first = default) and what a minute costs where the vendor
// publishes a price. "local" runs on this machine and needs nothing.

const PROVIDERS = Object.freeze({
  local: { label: 'Local', service: null, models: [], perMinute: {} },
  'gemini-live': { label: 'Gemini Live', service: 'gemini', models: ['gemini-live-2.5-flash-preview'], perMinute: {} },
  gemini: { label: 'Gemini', service: 'gemini', models: ['gemini-2.5-flash'], perMinute: {} },
  groq: {
    label: 'Groq',
    service: 'groq',
    models: ['whisper-large-v3-turbo', 'whisper-large-v3', 'distil-whisper-large-v3-en'],
    // USD per audio hour, per minute here.
    perMinute: { 'whisper-large-v3-turbo': 0.04 / 60, 'whisper-large-v3': 0.111 / 60, 'distil-whisper-large-v3-en': 0.02 / 60 },
  },
  openrouter: { label: 'OpenRouter', service: 'openrouter', models: ['openai/whisper-large-v3-turbo', 'openai/whisper-large-v3'], perMinute: {} },
  mistral: {
    label: 'Mistral',
    service: 'mistral',
    models: ['voxtral-mini-transcribe-2507', 'voxtral-small-2507'],
    perMinute: { 'voxtral-mini-transcribe-2507': 0.001, 'voxtral-small-2507': 0.004 },
  },
  voxtral: {
    label: 'Voxtral (OpenRouter)',
    service: 'openrouter',
    models: ['mistralai/voxtral-small-24b-2507', 'mistralai/voxtral-mini-3b-2507'],
    perMinute: {},
  },
});

const PROVIDER_IDS = Object.freeze(Object.keys(PROVIDERS));
// A transcription without a named provider goes to the first of these that has a key.
const CLOUD_ORDER = Object.freeze(['groq', 'mistral', 'gemini', 'openrouter', 'voxtral']);
const LANGUAGES = Object.freeze(['en', 'fr', 'es', 'de', 'it', 'pt', 'nl', 'ar', 'zh', 'ja', 'ko', 'ru', 'hi', 'tr', 'pl']);

const isProvider = (id) => typeof id === 'string' && Object.prototype.hasOwnProperty.call(PROVIDERS, id);

// The model to use: the asked one when the provider has it, else its default.
function modelFor(id, asked) {
  const p = PROVIDERS[id];
  if (!p || !p.models.length) return null;
  return asked && p.models.includes(asked) ? asked : p.models[0];
}

// USD for `seconds` of audio, or null when the vendor publishes no price.
function priceOf(id, model, seconds) {
  const p = PROVIDERS[id];
  const rate = p && model ? p.perMinute[model] : undefined;
  return typeof rate === 'number' ? (rate * seconds) / 60 : null;
}

module.exports = { PROVIDERS, PROVIDER_IDS, CLOUD_ORDER, LANGUAGES, isProvider, modelFor, priceOf };
