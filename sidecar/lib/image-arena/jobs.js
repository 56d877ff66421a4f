'use strict';
// The heavy steps of one generation, kept off the sidecar's event loop (they
// run in ./work.js's worker thread): reading the page's request (a
// reference picture in base64 may be megabytes), building the service's
// request body and reading the service's answer (a 4K picture in base64 is
// tens of megabytes). Pure functions of their arguments.

const crypto = require('node:crypto');
const { BACKENDS, ASPECTS, SIZES } = require('./backends');
const { findModel } = require('./models');
const { checkImage, IMAGE_EXT, MAX_REFERENCE_BYTES, MAX_IMAGE_BYTES } = require('./image-bytes');

const MAX_PROMPT = 8000;

const fail = (error, message, hint = '') => ({ ok: false, error, message, ...(hint ? { hint } : {}) });

// The picture to edit: { mime, bytes, name } or { problem }.
function readReference(body) {
  const claimed = body.reference_mime;
  if (claimed !== undefined && !Object.hasOwn(IMAGE_EXT, claimed)) return { problem: 'the reference must be a PNG, JPEG or WebP picture' };
  const checked = checkImage(body.reference_image_b64, MAX_REFERENCE_BYTES);
  if (checked.problem) return { problem: `reference picture: ${checked.problem}` };
  // Named by its content: the slots of one run send the same picture.
  const name = `${crypto.createHash('sha256').update(checked.bytes).digest('hex').slice(0, 32)}.${IMAGE_EXT[checked.mime]}`;
  return { mime: checked.mime, bytes: checked.bytes, name };
}

// The page's request body (bytes of JSON) -> { job: { modelId, prompt,
// aspect, size, reference } } | { problem: <failed reply> }.
function parseJob(raw) {
  let body;
  try {
    body = JSON.parse(Buffer.from(raw.buffer, raw.byteOffset, raw.length).toString('utf8'));
  } catch {
    return { problem: fail('bad request', 'The request is not JSON') };
  }
  if (!body || typeof body !== 'object' || Array.isArray(body)) return { problem: fail('bad request', 'The request is not a JSON object') };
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
  return { job: { modelId: model.id, prompt, aspect, size, reference } };
}

// { url, headers, body } of the service's request; the key is added by the
// caller (it never reaches this thread).
function buildRequest({ backend, endpoints, model, prompt, aspect, size, reference }) {
  const ref = reference ? { mime: reference.mime, bytes: Buffer.from(reference.bytes.buffer, reference.bytes.byteOffset, reference.bytes.length) } : null;
  return BACKENDS[backend].request({ endpoints, model, prompt, aspect, size, reference: ref });
}

// The service's answer (bytes of JSON) -> { mime, bytes, usage, cost? } |
// { problem: 'bad answer' | 'no image' | 'not an image', message }.
function readAnswer({ backend, raw, maxBytes = MAX_IMAGE_BYTES }) {
  let answer;
  try {
    answer = JSON.parse(Buffer.from(raw.buffer, raw.byteOffset, raw.length).toString('utf8'));
  } catch {
    return { problem: 'bad answer', message: 'did not answer JSON' };
  }
  const got = BACKENDS[backend].read(answer);
  if (got.problem) return { problem: 'no image', message: got.problem };
  const picture = checkImage(got.b64, maxBytes);
  if (picture.problem) return { problem: 'not an image', message: picture.problem };
  return { mime: picture.mime, bytes: picture.bytes, usage: got.usage, ...(got.cost !== undefined ? { cost: got.cost } : {}) };
}

module.exports = { parseJob, buildRequest, readAnswer, MAX_PROMPT };
