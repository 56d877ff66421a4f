'use strict';
// The image arena: one prompt (or a picture to edit) to several image
// models, each request on the back end that serves the model with the
// user's saved key. Routes:
//   GET  /api/arena/image-models -> { ok, models: [{ id, label, input_per_M?, output_per_M?,
//                                   image_flat_usd?, using_backend?, available }] }
//   POST /api/arena/image-gen { model, prompt, aspect_ratio, image_size,
//                               reference_image_b64?, reference_mime? }
//     -> { ok: true, mime, image_b64, usage { input_tokens, output_tokens }, cost_usd,
//          latency_ms, backend, saved } | { ok: false, error, message, hint }
//   POST /api/arena/voice-setup { transcript } -> { ok, plan }
// Every picture is checked by its bytes and size before it is kept or
// answered, and kept under the data folder's image-arena/ by a generated
// name (references under image-arena/refs/, named by their content).

const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { imageArenaEndpoints } = require('./endpoints');
const { httpsPost } = require('./https-post');
const { BACKENDS, ASPECTS, SIZES } = require('./backends');
const { findModel, listModels, priceOf, BACKEND_SERVICE } = require('./models');
const { checkImage, IMAGE_EXT, MAX_REFERENCE_BYTES } = require('./image-bytes');
const { planFromTranscript } = require('./voice-plan');
const { dataSubdir } = require('../paths');
const { statusText } = require('../usage/https-get');

const MAX_PROMPT = 8000;
const MAX_TRANSCRIPT = 4000;
// Generations at once across all pages; more are refused, not queued.
const MAX_IN_FLIGHT = 8;
const SERVICE_NAMES = Object.freeze({ gemini: 'Google AI', openai: 'OpenAI', openrouter: 'OpenRouter' });

const fail = (error, message, hint = '') => ({ ok: false, error, message, ...(hint ? { hint } : {}) });

// A service's error text, short, with the key taken out should the
// service have echoed it.
function serviceMessage(raw, key) {
  let text = '';
  try {
    const parsed = JSON.parse(raw.toString('utf8'));
    const e = parsed && (Array.isArray(parsed) ? parsed[0] && parsed[0].error : parsed.error);
    text = typeof e === 'string' ? e : (e && typeof e.message === 'string' ? e.message : '');
  } catch { /* not JSON */ }
  if (key) text = text.split(key).join('…');
  return text.replace(/\s+/g, ' ').trim().slice(0, 300);
}

function hintFor(status, service) {
  if (status === 401 || status === 403) return `Check the ${SERVICE_NAMES[service]} key`;
  if (status === 429) return 'The service is rate limiting: try again in a moment';
  if (status === 402) return `The ${SERVICE_NAMES[service]} account needs credit`;
  return '';
}

function safeSlug(id) {
  const last = String(id).split('/').pop();
  return last.toLowerCase().replace(/[^a-z0-9.-]+/g, '-').replace(/^[.-]+/, '').slice(0, 60) || 'image';
}

function stamp(ms) {
  return new Date(ms).toISOString().replace(/[-:]/g, '').replace('T', '-').slice(0, 15);
}

async function keep(dir, name, bytes) {
  await fs.promises.mkdir(dir, { recursive: true, mode: 0o700 });
  await fs.promises.writeFile(path.join(dir, name), bytes, { flag: 'wx', mode: 0o600 });
  return name;
}

// A reference is kept once, named by its content (the slots of one run
// send the same picture).
async function keepReference(refDir, ref) {
  const name = `${crypto.createHash('sha256').update(ref.bytes).digest('hex').slice(0, 32)}.${IMAGE_EXT[ref.mime]}`;
  try {
    await keep(refDir, name, ref.bytes);
  } catch (err) {
    if (!err || err.code !== 'EEXIST') throw err;
  }
}

// The picture to edit: { mime, bytes } or { problem }.
function readReference(body) {
  const claimed = body.reference_mime;
  if (claimed !== undefined && !Object.hasOwn(IMAGE_EXT, claimed)) return { problem: 'the reference must be a PNG, JPEG or WebP picture' };
  const checked = checkImage(body.reference_image_b64, MAX_REFERENCE_BYTES);
  if (checked.problem) return { problem: `reference picture: ${checked.problem}` };
  return checked;
}

// opts: endpoints, secrets (the key store), dir (where pictures are kept),
// now (clock, ms).
function createImageArena({ endpoints, secrets, dir, now = Date.now }) {
  let inFlight = 0;

  async function keyed() {
    const have = new Set();
    try {
      const { services } = await secrets.status();
      for (const s of Object.keys(SERVICE_NAMES)) if (services[s] && services[s].has_key) have.add(s);
    } catch { /* no store: no keys */ }
    return have;
  }

  // { backend, key } for `model`, or null.
  async function route(model) {
    if (model.direct) {
      const key = await secrets.get(BACKEND_SERVICE[model.direct.backend]);
      if (key) return { backend: model.direct.backend, key, name: model.direct.model };
    }
    const key = await secrets.get('openrouter');
    return key ? { backend: 'openrouter', key, name: model.id } : null;
  }

  function validate(body) {
    const model = findModel(body.model);
    if (!model) return { problem: fail('unknown model', 'This model is not offered') };
    const prompt = typeof body.prompt === 'string' ? body.prompt.trim() : '';
    if (!prompt) return { problem: fail('no prompt', 'Enter a prompt first') };
    if (prompt.length > MAX_PROMPT) return { problem: fail('prompt too long', `The prompt is over ${MAX_PROMPT} characters`) };
    const aspect = body.aspect_ratio === undefined ? '16:9' : body.aspect_ratio;
    const size = body.image_size === undefined ? '1K' : body.image_size;
    if (!ASPECTS.includes(aspect)) return { problem: fail('bad aspect ratio', `Aspect ratio is one of ${ASPECTS.join(', ')}`) };
    if (!SIZES.includes(size)) return { problem: fail('bad size', `Size is one of ${SIZES.join(', ')}`) };
    let reference = null;
    if (body.reference_image_b64 !== undefined && body.reference_image_b64 !== null) {
      reference = readReference(body);
      if (reference.problem) return { problem: fail('bad reference', reference.problem) };
    }
    return { model, prompt, aspect, size, reference };
  }

  async function callService(job, via) {
    const backend = BACKENDS[via.backend];
    const req = backend.request({ endpoints, key: via.key, model: via.name, prompt: job.prompt, aspect: job.aspect, size: job.size, reference: job.reference });
    const service = BACKEND_SERVICE[via.backend];
    const r = await httpsPost(req.url, req.headers, req.body, endpoints);
    if (r.kind === 'no-response') return { failed: fail('network error', `${SERVICE_NAMES[service]}: ${r.error}`) };
    if (r.kind === 'too-large') return { failed: fail('answer too large', `${SERVICE_NAMES[service]} sent more than the sidecar takes`) };
    if (r.status < 200 || r.status > 299) {
      return { failed: fail(statusText(r.status), serviceMessage(r.body, via.key) || `${SERVICE_NAMES[service]} answered ${statusText(r.status)}`, hintFor(r.status, service)) };
    }
    let answer;
    try { answer = JSON.parse(r.body.toString('utf8')); } catch { return { failed: fail('bad answer', `${SERVICE_NAMES[service]} did not answer JSON`) }; }
    const got = backend.read(answer);
    if (got.problem) return { failed: fail('no image', `${SERVICE_NAMES[service]}: ${got.problem}`) };
    return { got };
  }

  async function generate(body) {
    const job = validate(body || {});
    if (job.problem) return job.problem;
    let via;
    try {
      via = await route(job.model);
    } catch {
      return fail('key store', 'The key store did not answer', 'Is the keyring locked?');
    }
    if (!via) return fail('no key', `No key saved for ${job.model.label}`, 'Save a Google AI, OpenAI or OpenRouter key above');
    if (inFlight >= MAX_IN_FLIGHT) return fail('busy', `${MAX_IN_FLIGHT} pictures are already being made`, 'Try again when they are done');
    inFlight += 1;
    const started = now();
    try {
      if (job.reference) await keepReference(path.join(dir, 'refs'), job.reference);
      const { failed, got } = await callService(job, via);
      if (failed) return failed;
      const picture = checkImage(got.b64);
      if (picture.problem) return fail('not an image', picture.problem);
      const latency = now() - started;
      const name = `${stamp(now())}-${safeSlug(job.model.id)}-${crypto.randomBytes(4).toString('hex')}.${IMAGE_EXT[picture.mime]}`;
      await keep(dir, name, picture.bytes);
      return {
        ok: true,
        mime: picture.mime,
        image_b64: picture.b64,
        usage: got.usage,
        cost_usd: priceOf(job.model, got.usage, got.cost),
        latency_ms: latency,
        backend: via.backend,
        saved: name,
      };
    } finally {
      inFlight -= 1;
    }
  }

  return {
    models: async () => ({ ok: true, models: listModels(await keyed()) }),
    generate,
    voicePlan(body) {
      const transcript = body && typeof body.transcript === 'string' ? body.transcript.trim() : '';
      if (!transcript) return fail('no transcript', 'Nothing was said');
      if (transcript.length > MAX_TRANSCRIPT) return fail('transcript too long', `The transcript is over ${MAX_TRANSCRIPT} characters`);
      return { ok: true, plan: planFromTranscript(transcript) };
    },
  };
}

function register(router, ctx, services) {
  if (!services.secrets) return;
  const arena = createImageArena({
    endpoints: imageArenaEndpoints(ctx),
    secrets: services.secrets,
    dir: dataSubdir(ctx, 'image-arena'),
  });
  services.imageArena = arena;
  router.get('/api/arena/image-models', () => arena.models());
  // A 10 MB reference picture as base64 with the rest of the request.
  router.post('/api/arena/image-gen', (req, res, { body }) => arena.generate(body), { jsonOnly: true, maxBody: 15 * 1024 * 1024 });
  router.post('/api/arena/voice-setup', (req, res, { body }) => arena.voicePlan(body), { jsonOnly: true, maxBody: 64 * 1024 });
}

module.exports = { createImageArena, register };
