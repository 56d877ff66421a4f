'use strict';
// The cloud speech services, one adapter each behind transcribe(): every
// adapter takes a WAV clip (16 kHz mono) and answers the words. Keys go in
// request headers only, never in an address, a log line or an error text.

class VoiceServiceError extends Error {
  constructor(message, status = 0) {
    super(message);
    this.status = status;
  }
}

async function call(url, init, timeoutMs) {
  let res;
  try {
    res = await fetch(url, { ...init, signal: AbortSignal.timeout(timeoutMs) });
  } catch (err) {
    throw new VoiceServiceError(err && err.name === 'TimeoutError' ? 'the speech service did not answer in time' : 'the speech service could not be reached');
  }
  const text = await res.text();
  let body = null;
  try { body = text ? JSON.parse(text) : null; } catch { body = null; }
  if (!res.ok) {
    const said = body && body.error && (body.error.message || (typeof body.error === 'string' ? body.error : ''));
    throw new VoiceServiceError(`the speech service answered ${res.status}${said ? `: ${String(said).slice(0, 200)}` : ''}`, res.status);
  }
  if (!body) throw new VoiceServiceError('the speech service answered something other than JSON');
  return body;
}

// OpenAI-style multipart transcription (Groq, Mistral).
async function multipart(base, key, { wav, model, language, prompt }, timeoutMs) {
  const form = new FormData();
  form.append('file', new Blob([wav], { type: 'audio/wav' }), 'voice.wav');
  form.append('model', model);
  if (language) form.append('language', language);
  if (prompt) form.append('prompt', prompt);
  form.append('response_format', 'json');
  const body = await call(`${base}/audio/transcriptions`, {
    method: 'POST', headers: { Authorization: `Bearer ${key}` }, body: form,
  }, timeoutMs);
  return typeof body.text === 'string' ? body.text : '';
}

const instruction = (language, prompt) => [
  'Transcribe this audio exactly. Answer with the spoken words only.',
  language ? `The language is ${language}.` : '',
  prompt || '',
].filter(Boolean).join(' ');

// OpenRouter: a chat completion with the clip as input audio.
async function openrouter(base, key, { wav, model, language, prompt }, timeoutMs) {
  const body = await call(`${base}/chat/completions`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${key}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({
      model,
      messages: [{
        role: 'user',
        content: [
          { type: 'text', text: instruction(language, prompt) },
          { type: 'input_audio', input_audio: { data: wav.toString('base64'), format: 'wav' } },
        ],
      }],
    }),
  }, timeoutMs);
  const msg = body.choices && body.choices[0] && body.choices[0].message;
  return msg && typeof msg.content === 'string' ? msg.content : '';
}

// Gemini: generateContent with the clip inline; the key in its header.
async function gemini(base, key, { wav, model, language, prompt }, timeoutMs) {
  const body = await call(`${base}/models/${encodeURIComponent(model)}:generateContent`, {
    method: 'POST',
    headers: { 'x-goog-api-key': key, 'Content-Type': 'application/json' },
    body: JSON.stringify({
      contents: [{ role: 'user', parts: [{ text: instruction(language, prompt) }, { inline_data: { mime_type: 'audio/wav', data: wav.toString('base64') } }] }],
    }),
  }, timeoutMs);
  const parts = body.candidates && body.candidates[0] && body.candidates[0].content && body.candidates[0].content.parts;
  return Array.isArray(parts) ? parts.map((p) => (p && typeof p.text === 'string' ? p.text : '')).join('') : '';
}

// clip: { wav, model, language, prompt }; endpoints: lib/voice/endpoints.js.
async function transcribe(provider, key, clip, endpoints) {
  const t = endpoints.timeoutMs;
  switch (provider) {
    case 'groq': return multipart(endpoints.groq, key, clip, t);
    case 'mistral': return multipart(endpoints.mistral, key, clip, t);
    case 'openrouter':
    case 'voxtral': return openrouter(endpoints.openrouter, key, clip, t);
    case 'gemini':
    case 'gemini-live': return gemini(endpoints.gemini, key, clip, t);
    default: throw new VoiceServiceError(`no cloud adapter for ${provider}`);
  }
}

// Whether Groq takes the key: its model list answers 200 with it.
async function verifyGroqKey(key, endpoints) {
  try {
    await call(`${endpoints.groq}/models`, { headers: { Authorization: `Bearer ${key}` } }, Math.min(endpoints.timeoutMs, 15000));
    return { ok: true };
  } catch (err) {
    if (err.status === 401 || err.status === 403) return { ok: false, error: 'Groq refused this key' };
    return { ok: false, error: err.message };
  }
}

module.exports = { transcribe, verifyGroqKey, VoiceServiceError };
