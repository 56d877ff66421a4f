'use strict';
// The three image services behind one shape:
//   auth(key) -> the headers that carry the key (never the address)
//   request({ endpoints, model, prompt, aspect, size, reference })
//     -> { url, headers (without the key), body (Buffer) }
//   read(json) -> { b64, mime, usage: { input_tokens, output_tokens }, cost? } | { problem }
// `model` is the service's own model name; `reference` is { mime, bytes }
// of a picture to edit, or null.

const crypto = require('node:crypto');

const ASPECTS = Object.freeze(['1:1', '16:9', '9:16', '4:3', '3:2', '21:9']);
const SIZES = Object.freeze(['1K', '2K', '4K']);

const json = (value) => Buffer.from(JSON.stringify(value));
const count = (n) => (Number.isFinite(n) && n >= 0 ? Math.round(n) : 0);

// OpenAI's picture API takes three sizes: square, landscape and portrait.
function openaiSize(aspect) {
  if (aspect === '1:1') return '1024x1024';
  return aspect === '9:16' ? '1024x1536' : '1536x1024';
}
const OPENAI_QUALITY = Object.freeze({ '1K': 'medium', '2K': 'high', '4K': 'high' });

// A multipart/form-data body of text fields and one file.
function multipart(fields, file) {
  const boundary = `----quenk${crypto.randomBytes(12).toString('hex')}`;
  const parts = [];
  for (const [name, value] of Object.entries(fields)) {
    parts.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`));
  }
  parts.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${file.name}"; filename="${file.filename}"\r\nContent-Type: ${file.mime}\r\n\r\n`));
  parts.push(file.bytes, Buffer.from(`\r\n--${boundary}--\r\n`));
  return { body: Buffer.concat(parts), type: `multipart/form-data; boundary=${boundary}` };
}

const bearer = (key) => ({ Authorization: `Bearer ${key}` });

const gemini = {
  auth: (key) => ({ 'x-goog-api-key': key }),
  request({ endpoints, model, prompt, aspect, size, reference }) {
    const parts = [{ text: prompt }];
    if (reference) parts.push({ inline_data: { mime_type: reference.mime, data: reference.bytes.toString('base64') } });
    return {
      url: endpoints.geminiUrl.replace('{model}', encodeURIComponent(model)),
      headers: { 'Content-Type': 'application/json' },
      body: json({
        contents: [{ role: 'user', parts }],
        generationConfig: { responseModalities: ['TEXT', 'IMAGE'], imageConfig: { aspectRatio: aspect, imageSize: size } },
      }),
    };
  },
  read(answer) {
    const cand = answer && Array.isArray(answer.candidates) ? answer.candidates[0] : null;
    const parts = cand && cand.content && Array.isArray(cand.content.parts) ? cand.content.parts : [];
    const found = parts.map((p) => p && (p.inlineData || p.inline_data)).find((d) => d && typeof d.data === 'string');
    if (!found) {
      const reason = cand && cand.finishReason ? ` (${String(cand.finishReason).slice(0, 60)})` : '';
      return { problem: `the service gave no picture${reason}` };
    }
    const meta = (answer && answer.usageMetadata) || {};
    return {
      b64: found.data,
      mime: found.mimeType || found.mime_type,
      usage: { input_tokens: count(meta.promptTokenCount), output_tokens: count(meta.candidatesTokenCount) },
    };
  },
};

const openai = {
  auth: bearer,
  request({ endpoints, model, prompt, aspect, size, reference }) {
    const fields = { model, prompt, n: 1, size: openaiSize(aspect), quality: OPENAI_QUALITY[size] };
    if (!reference) {
      return { url: endpoints.openaiGenerateUrl, headers: { 'Content-Type': 'application/json' }, body: json(fields) };
    }
    const ext = reference.mime.split('/')[1];
    const form = multipart(fields, { name: 'image', filename: `reference.${ext}`, mime: reference.mime, bytes: reference.bytes });
    return { url: endpoints.openaiEditUrl, headers: { 'Content-Type': form.type }, body: form.body };
  },
  read(answer) {
    const item = answer && Array.isArray(answer.data) ? answer.data[0] : null;
    if (!item || typeof item.b64_json !== 'string') return { problem: 'the service gave no picture' };
    const u = (answer && answer.usage) || {};
    return { b64: item.b64_json, usage: { input_tokens: count(u.input_tokens), output_tokens: count(u.output_tokens) } };
  },
};

const DATA_URL_RE = /^data:(image\/[a-z0-9.+-]+);base64,/i;

const openrouter = {
  auth: bearer,
  request({ endpoints, model, prompt, aspect, size, reference }) {
    const content = [{ type: 'text', text: prompt }];
    if (reference) content.push({ type: 'image_url', image_url: { url: `data:${reference.mime};base64,${reference.bytes.toString('base64')}` } });
    return {
      url: endpoints.openrouterUrl,
      headers: { 'Content-Type': 'application/json', 'X-Title': 'Quenkdesk' },
      body: json({
        model,
        messages: [{ role: 'user', content }],
        modalities: ['image', 'text'],
        image_config: { aspect_ratio: aspect, image_size: size },
      }),
    };
  },
  read(answer) {
    const choice = answer && Array.isArray(answer.choices) ? answer.choices[0] : null;
    const images = choice && choice.message && Array.isArray(choice.message.images) ? choice.message.images : [];
    const url = images.map((i) => i && i.image_url && i.image_url.url).find((u) => typeof u === 'string');
    // Only inline pictures: an address in the answer is not fetched.
    const m = url ? DATA_URL_RE.exec(url) : null;
    if (!m) return { problem: 'the service gave no picture' };
    const u = (answer && answer.usage) || {};
    const cost = Number(u.cost);
    return {
      b64: url.slice(m[0].length),
      mime: m[1].toLowerCase(),
      usage: { input_tokens: count(u.prompt_tokens), output_tokens: count(u.completion_tokens) },
      ...(u.cost !== undefined && Number.isFinite(cost) ? { cost } : {}),
    };
  },
};

const BACKENDS = Object.freeze({ 'gemini-direct': gemini, 'openai-direct': openai, openrouter });

module.exports = { BACKENDS, ASPECTS, SIZES, openaiSize };
