'use strict';
// The image models on offer and which back end serves each one. A model a
// service sells directly goes there when its key is saved, else through
// OpenRouter when that key is; `direct` names the model as the vendor's own
// service knows it. Prices: US dollars per million tokens, or per picture.

const BACKEND_SERVICE = Object.freeze({
  'gemini-direct': 'gemini',
  'openai-direct': 'openai',
  openrouter: 'openrouter',
});

const IMAGE_MODELS = Object.freeze([
  { id: 'google/gemini-3.1-flash-image-preview', label: 'Nano Banana 2', input_per_M: 0.5, output_per_M: 60, direct: { backend: 'gemini-direct', model: 'gemini-3.1-flash-image-preview' } },
  { id: 'google/gemini-3-pro-image-preview', label: 'Nano Banana Pro', input_per_M: 2, output_per_M: 120, direct: { backend: 'gemini-direct', model: 'gemini-3-pro-image-preview' } },
  { id: 'google/gemini-2.5-flash-image', label: 'Nano Banana 2.5', input_per_M: 0.3, output_per_M: 30, direct: { backend: 'gemini-direct', model: 'gemini-2.5-flash-image' } },
  { id: 'openai/gpt-5.4-image-2', label: 'GPT-5.4 Image 2', input_per_M: 10, output_per_M: 40, direct: { backend: 'openai-direct', model: 'gpt-image-2' } },
  { id: 'openai/gpt-5-image-mini', label: 'GPT-5 Image Mini', input_per_M: 2.5, output_per_M: 8, direct: { backend: 'openai-direct', model: 'gpt-image-1-mini' } },
  { id: 'black-forest-labs/flux.2-pro', label: 'FLUX.2 Pro', image_flat_usd: 0.03 },
  { id: 'black-forest-labs/flux.2-flex', label: 'FLUX.2 Flex', image_flat_usd: 0.06 },
  { id: 'sourceful/riverflow-v2-fast-preview', label: 'Riverflow V2 Fast', image_flat_usd: 0.03 },
].map((m) => Object.freeze(m)));

const byId = new Map(IMAGE_MODELS.map((m) => [m.id, m]));

function findModel(id) {
  return typeof id === 'string' ? byId.get(id) || null : null;
}

// The back end that serves `model` given the services with a saved key
// (a Set), or null.
function backendFor(model, keyed) {
  if (model.direct && keyed.has(BACKEND_SERVICE[model.direct.backend])) return model.direct.backend;
  if (keyed.has('openrouter')) return 'openrouter';
  return null;
}

// The entries the page lists.
function listModels(keyed) {
  return IMAGE_MODELS.map((m) => {
    const backend = backendFor(m, keyed);
    const entry = { id: m.id, label: m.label, available: !!backend };
    if (m.input_per_M !== undefined) Object.assign(entry, { input_per_M: m.input_per_M, output_per_M: m.output_per_M });
    if (m.image_flat_usd !== undefined) entry.image_flat_usd = m.image_flat_usd;
    if (backend) entry.using_backend = backend;
    return entry;
  });
}

// The price of one picture: the service's own figure when it gave one,
// else tokens times the table's prices, else the flat price; null unknown.
function priceOf(model, usage, reported) {
  if (Number.isFinite(reported) && reported >= 0) return reported;
  if (model.input_per_M !== undefined) {
    return (usage.input_tokens * model.input_per_M + usage.output_tokens * model.output_per_M) / 1e6;
  }
  return model.image_flat_usd !== undefined ? model.image_flat_usd : null;
}

module.exports = { IMAGE_MODELS, BACKEND_SERVICE, findModel, backendFor, listModels, priceOf };
