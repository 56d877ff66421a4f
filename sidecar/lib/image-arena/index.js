'use strict';
// The image arena: one prompt (or a picture to edit) to several image
// models, each request on the back end that serves the model with the
// user's saved key. Routes:
//   GET  /api/arena/image-models -> { ok, models: [{ id, label, input_per_M?, output_per_M?,
//                                   image_flat_usd?, using_backend?, available }] }
//   POST /api/arena/image-gen { model, prompt, aspect_ratio, image_size,
//                               reference_image_b64?, reference_mime? }
//     -> { ok: true, mime, image_url, usage { input_tokens, output_tokens }, cost_usd,
//          latency_ms, backend, saved } | { ok: false, error, message, hint }
//   GET  /api/arena/image-file/<saved> -> the kept picture
//   POST /api/arena/voice-setup { transcript } -> { ok, plan }
// Every picture is checked by its bytes and size before it is kept or
// served, and kept under the data folder's image-arena/ by a generated
// name (references under image-arena/refs/, named by their content). The
// picture goes back to the page as the address of the kept file, not as
// base64 in the reply: the megabytes of a picture are handled in a worker
// thread (./work.js) and by streams only.

const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { imageArenaEndpoints } = require('./endpoints');
const { httpsRequest, statusText } = require('../https-request');
const { findModel, listModels, priceOf, BACKEND_SERVICE } = require('./models');
const { BACKENDS } = require('./backends');
const { IMAGE_EXT } = require('./image-bytes');
const { planFromTranscript } = require('./voice-plan');
const { createWorkPool } = require('./work');
const { dataSubdir } = require('../paths');
const { readBody, HttpError } = require('../router');
const { plainFile, sendFileBytes } = require('../file-response');
const { HTTP_ERROR_CODES } = require('../protocol');

const MAX_TRANSCRIPT = 4000;
// A 10 MB reference picture as base64 with the rest of the request.
const MAX_REQUEST_BYTES = 15 * 1024 * 1024;
// Generations at once across all pages; more are refused, not queued.
const MAX_IN_FLIGHT = 8;
const SERVICE_NAMES = Object.freeze({ gemini: 'Google AI', openai: 'OpenAI', openrouter: 'OpenRouter' });
const KEPT_NAME_RE = /^\d{8}-\d{6}-[a-z0-9][a-z0-9.-]{0,59}-[0-9a-f]{8}\.(png|jpg|webp)$/;
const TYPE_OF_EXT = Object.freeze({ png: 'image/png', jpg: 'image/jpeg', webp: 'image/webp' });

const fail = (error, message, hint = '') => ({ ok: false, error, message, ...(hint ? { hint } : {}) });

// A service's error text, short, with the key taken out should the
// service have echoed it.
function serviceMessage(raw, key) {
  let text = '';
  try {
    const parsed = JSON.parse(raw.subarray(0, 64 * 1024).toString('utf8'));
    const e = parsed && (Array.isArray(parsed) ? parsed[0] && parsed[0].error : parsed.error);
    text = typeof e === 'string' ? e : (e && typeof e.message === 'string' ? e.message : '');
  } catch { /* not JSON, or longer than an error text */ }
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

// A reference is kept once, under the name its content gives it.
async function keepReference(refDir, ref) {
  try {
    await keep(refDir, ref.name, ref.bytes);
  } catch (err) {
    if (!err || err.code !== 'EEXIST') throw err;
  }
}

// opts: endpoints, secrets (the key store), dir (where pictures are kept),
// now (clock, ms).
function createImageArena({ endpoints, secrets, dir, now = Date.now }) {
  let inFlight = 0;
  const pool = createWorkPool();

  async function keyed() {
    const have = new Set();
    try {
      const { services } = await secrets.status();
      for (const s of Object.keys(SERVICE_NAMES)) if (services[s] && services[s].has_key) have.add(s);
    } catch { /* no store: no keys */ }
    return have;
  }

  // { backend, key, name } for `model`, or null.
  async function route(model) {
    if (model.direct) {
      const key = await secrets.get(BACKEND_SERVICE[model.direct.backend]);
      if (key) return { backend: model.direct.backend, key, name: model.direct.model };
    }
    const key = await secrets.get('openrouter');
    return key ? { backend: 'openrouter', key, name: model.id } : null;
  }

  async function callService(job, via) {
    const service = BACKEND_SERVICE[via.backend];
    const req = await pool.run('buildRequest', {
      backend: via.backend, endpoints, model: via.name, prompt: job.prompt, aspect: job.aspect, size: job.size, reference: job.reference,
    });
    const r = await httpsRequest('POST', req.url, { ...req.headers, ...BACKENDS[via.backend].auth(via.key) }, req.body, {
      timeoutMs: endpoints.timeoutMs, ca: endpoints.ca, maxBytes: endpoints.maxBytes, raw: true,
    });
    if (r.kind === 'no-response' || r.kind === 'cut-body') {
      const why = r.timedOut ? `no answer within ${(endpoints.timeoutMs / 1000).toFixed(1)} s` : r.error;
      return { failed: fail('network error', `${SERVICE_NAMES[service]}: ${why}`) };
    }
    if (r.kind === 'too-large') return { failed: fail('answer too large', `${SERVICE_NAMES[service]} sent more than the sidecar takes`) };
    if (r.status < 200 || r.status > 299) {
      return { failed: fail(statusText(r.status), serviceMessage(r.body, via.key) || `${SERVICE_NAMES[service]} answered ${statusText(r.status)}`, hintFor(r.status, service)) };
    }
    const got = await pool.run('readAnswer', { backend: via.backend, raw: r.body }, r.body);
    if (got.problem === 'not an image') return { failed: fail('not an image', got.message) };
    if (got.problem) return { failed: fail(got.problem, `${SERVICE_NAMES[service]}: ${got.message}`) };
    return { got };
  }

  // `raw`: the request's JSON body, unread.
  async function generate(raw) {
    const { job, problem } = await pool.run('parseJob', raw, raw);
    if (problem) return problem;
    const model = findModel(job.modelId);
    let via;
    try {
      via = await route(model);
    } catch {
      return fail('key store', 'The key store did not answer', 'Is the keyring locked?');
    }
    if (!via) return fail('no key', `No key saved for ${model.label}`, 'Save a Google AI, OpenAI or OpenRouter key above');
    if (inFlight >= MAX_IN_FLIGHT) return fail('busy', `${MAX_IN_FLIGHT} pictures are already being made`, 'Try again when they are done');
    inFlight += 1;
    const started = now();
    try {
      if (job.reference) await keepReference(path.join(dir, 'refs'), job.reference);
      const { failed, got } = await callService(job, via);
      if (failed) return failed;
      const latency = now() - started;
      const name = `${stamp(now())}-${safeSlug(model.id)}-${crypto.randomBytes(4).toString('hex')}.${IMAGE_EXT[got.mime]}`;
      await keep(dir, name, got.bytes);
      return {
        ok: true,
        mime: got.mime,
        image_url: `/api/arena/image-file/${name}`,
        usage: got.usage,
        cost_usd: priceOf(model, got.usage, got.cost),
        latency_ms: latency,
        backend: via.backend,
        saved: name,
      };
    } finally {
      inFlight -= 1;
    }
  }

  // Sends a kept picture; false when there is none by that name.
  async function sendKept(req, res, name) {
    if (!KEPT_NAME_RE.test(name)) return false;
    const file = path.join(dir, name);
    const st = await plainFile(file);
    if (!st) return false;
    await sendFileBytes(req, res, {
      file, size: st.size,
      headers: {
        'Content-Type': TYPE_OF_EXT[name.slice(name.lastIndexOf('.') + 1)],
        'X-Content-Type-Options': 'nosniff',
        'Cache-Control': 'private, max-age=86400, immutable',
        'Content-Security-Policy': "default-src 'none'",
      },
    });
    return true;
  }

  return {
    models: async () => ({ ok: true, models: listModels(await keyed()) }),
    generate,
    sendKept,
    voicePlan(body) {
      const transcript = body && typeof body.transcript === 'string' ? body.transcript.trim() : '';
      if (!transcript) return fail('no transcript', 'Nothing was said');
      if (transcript.length > MAX_TRANSCRIPT) return fail('transcript too long', `The transcript is over ${MAX_TRANSCRIPT} characters`);
      return { ok: true, plan: planFromTranscript(transcript) };
    },
    close: () => pool.close(),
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
  if (typeof services.atClose === 'function') services.atClose(() => arena.close());
  router.get('/api/arena/image-models', () => arena.models());
  router.post('/api/arena/image-gen', async (req) => arena.generate(await readBody(req, MAX_REQUEST_BYTES)), { jsonOnly: true, rawBody: true });
  router.get('/api/arena/image-file/:name', async (req, res, { params }) => {
    if (!(await arena.sendKept(req, res, params.name))) throw new HttpError(404, 'no such picture', HTTP_ERROR_CODES.NOT_FOUND);
  });
  router.post('/api/arena/voice-setup', (req, res, { body }) => arena.voicePlan(body), { jsonOnly: true, maxBody: 64 * 1024 });
}

module.exports = { createImageArena, register };
