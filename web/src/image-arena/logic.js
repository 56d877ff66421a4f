// The image arena's rules without the DOM: default models per slot, option
// labels, cost / token / latency texts, the key status line, the slots that
// become tiles and what a voice plan does to the slots. Texts go through
// `t(key, english, vars)` handed in by the caller.

export const SLOT_LETTERS = ['A', 'B', 'C', 'D'];
export const MAX_SLOTS = 4;

export const DEFAULT_SLOT_MODELS = Object.freeze([
  'google/gemini-3.1-flash-image-preview',
  'google/gemini-3-pro-image-preview',
  'openai/gpt-5.4-image-2',
  'openai/gpt-5-image-mini',
]);

export const ASPECT_OPTIONS = Object.freeze([
  { value: '1:1', key: 'image_arena.aspect_square', label: '1:1 Square' },
  { value: '16:9', key: 'image_arena.aspect_landscape', label: '16:9 Landscape' },
  { value: '9:16', key: 'image_arena.aspect_portrait', label: '9:16 Portrait' },
  { value: '4:3', label: '4:3' },
  { value: '3:2', label: '3:2' },
  { value: '21:9', key: 'image_arena.aspect_cinematic', label: '21:9 Cinematic' },
]);
export const DEFAULT_ASPECT = '16:9';
export const SIZE_OPTIONS = Object.freeze(['1K', '2K', '4K']);

// The key cards, in order. keyForm: the form of the vendor's keys;
// url: the vendor's page where keys are made.
export const KEY_CARDS = Object.freeze([
  { service: 'gemini', name: 'Google AI', usedForKey: 'image_arena.used_gemini', usedFor: 'Nano Banana 2 / Pro / 2.5 (direct)', keyForm: 'AIza…', url: 'https://aistudio.google.com/apikey' },
  { service: 'openai', name: 'OpenAI', usedForKey: 'image_arena.used_openai', usedFor: 'GPT-5.4 Image 2 / GPT-5 Image Mini (direct)', keyForm: 'sk-…', url: 'https://platform.openai.com/api-keys' },
  { service: 'openrouter', name: 'OpenRouter', usedForKey: 'image_arena.used_openrouter', usedFor: 'FLUX, Riverflow, all 166 OR image models', keyForm: 'sk-or-v1-…', url: 'https://openrouter.ai/keys' },
].map((c) => Object.freeze(c)));

const BACKENDS = ['gemini-direct', 'openai-direct', 'openrouter'];

// The slot count from the field's text: 1..4, 4 when it does not parse.
export function clampSlotCount(value) {
  const n = Number.parseInt(String(value ?? ''), 10);
  if (!Number.isFinite(n)) return MAX_SLOTS;
  return Math.min(MAX_SLOTS, Math.max(1, n));
}

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

// "<label> · <price><backend>" of one model entry.
export function optionLabel(m, t) {
  let price;
  if (isNum(m.input_per_M)) {
    price = t('image_arena.price_tokens', '${in}/M in · ${out}/M out', { in: m.input_per_M, out: isNum(m.output_per_M) ? m.output_per_M : '?' });
  } else if (isNum(m.image_flat_usd)) {
    price = t('image_arena.price_flat_each', '${usd}/img', { usd: m.image_flat_usd });
  } else {
    price = t('image_arena.price_flat', 'flat');
  }
  const backend = m.available && m.using_backend
    ? t('image_arena.via', ' · via {backend}', { backend: m.using_backend === 'openrouter' ? 'OR' : m.using_backend.replace(/-direct$/, '') })
    : t('image_arena.key_missing', ' · key missing');
  return `${m.label} · ${price}${backend}`;
}

// "$" with 5 decimals below 0.001, 4 below 0.01, 3 below 1, else 2; "—"
// when unknown.
export function formatCost(usd) {
  if (!isNum(usd)) return '—';
  let digits = 2;
  if (usd < 0.001) digits = 5;
  else if (usd < 0.01) digits = 4;
  else if (usd < 1) digits = 3;
  return `$${usd.toFixed(digits)}`;
}

export function formatTokens(n) {
  return (isNum(n) ? Math.round(n) : 0).toLocaleString('en-US');
}

export function formatLatency(ms) {
  return isNum(ms) ? `${(ms / 1000).toFixed(1)}s` : '—';
}

// The key status line: { ok, text, backends } from the loaded models.
export function keyStatus(models, t) {
  const used = BACKENDS.filter((b) => (models || []).some((m) => m && m.using_backend === b));
  if (!used.length) {
    return {
      ok: false,
      text: t('image_arena.no_keys', 'No API keys saved.'),
      explain: t('image_arena.no_keys_explain', 'Image Battle needs at least one of: Gemini (for Nano Banana 2/Pro), OpenAI (direct GPT-5 image), or OpenRouter (for FLUX, Riverflow, all 166 OR image models).'),
      backends: [],
    };
  }
  const names = used.map((b) => b.replace(/-direct$/, ''));
  const head = used.length === 1
    ? t('image_arena.keys_saved_one', '{n} key saved ({names})', { n: 1, names: names.join(', ') })
    : t('image_arena.keys_saved_many', '{n} keys saved ({names})', { n: used.length, names: names.join(', ') });
  const tail = used.length < 3
    ? t('image_arena.keys_add_more', ' — add more in Settings for full coverage')
    : t('image_arena.keys_all_ready', ' · all backends ready');
  return { ok: true, text: `${head}${tail}`, backends: names };
}

// The tiles of a run: one per slot with a model, lettered by its slot.
export function tilesFor(slotValues, models) {
  const byId = new Map((models || []).map((m) => [m.id, m]));
  const out = [];
  slotValues.forEach((id, i) => {
    if (!id) return;
    const m = byId.get(id);
    out.push({ letter: SLOT_LETTERS[i], id, label: m ? m.label : id });
  });
  return out;
}

// The body of one generation request.
export function generationBody({ model, prompt, aspect, size, mode, reference }) {
  const body = { model, prompt, aspect_ratio: aspect, image_size: size };
  if (mode === 'edit' && reference) {
    body.reference_image_b64 = reference.b64;
    body.reference_mime = reference.mime;
  }
  return body;
}

// The same body as JSON text. The reference (megabytes of base64 from the
// file reader: letters, digits, "+", "/" and "=", none of which JSON
// escapes) is joined on, not run through the encoder once per tile.
export function generationJson(args) {
  const { reference_image_b64: b64, ...rest } = generationBody(args);
  const head = JSON.stringify(rest);
  if (b64 === undefined) return head;
  return `${head.slice(0, -1)},"reference_image_b64":"${b64}"}`;
}

// What to say before a run starts, or '' when it may start.
export function startProblem({ prompt, mode, reference, slotValues }, t) {
  if (!String(prompt || '').trim()) return t('image_arena.need_prompt', 'Enter a prompt first');
  if (mode === 'edit' && !reference) return t('image_arena.need_reference', 'Upload a reference image first');
  if (!slotValues.some(Boolean)) return t('image_arena.need_model', 'Pick at least one model');
  return '';
}

// A data URL split into { mime, b64 }, or null.
export function splitDataUrl(url) {
  const m = /^data:([^;,]+);base64,(.*)$/s.exec(String(url || ''));
  return m ? { mime: m[1], b64: m[2] } : null;
}

export const REFERENCE_TYPES = Object.freeze(['image/png', 'image/jpeg', 'image/webp']);

// "<last path segment of the model id>.png"
export function pictureName(id) {
  return `${String(id).split('/').pop()}.png`;
}

// The status of a finished request: { ok, status, detail } for the tile.
export function outcome(reply, t) {
  if (!reply || !reply.ok) {
    const r = reply || {};
    return {
      ok: false,
      status: t('image_arena.failed_status', '✕ {error}', { error: r.error || t('image_arena.failed', 'failed') }),
      detail: r.message || r.hint || t('image_arena.generation_failed', 'Generation failed'),
    };
  }
  return { ok: true, status: t('image_arena.done', '✓ done') };
}

// What "Apply to slots" does: { count, picks } where picks[i] is the model
// for slot i when the picker offers it (else null).
export function applyPlan(plan, offeredIds) {
  const matched = Array.isArray(plan && plan.matched) ? plan.matched : [];
  const count = matched.length ? Math.min(MAX_SLOTS, matched.length) : 1;
  const offered = new Set(offeredIds);
  const picks = [];
  for (let i = 0; i < count; i += 1) {
    const id = matched[i] && matched[i].id;
    picks.push(id && offered.has(id) ? id : null);
  }
  return { count, picks };
}

// "$" with 3 decimals, or "?".
export function planCost(usd) {
  return isNum(usd) ? `$${usd.toFixed(3)}` : '?';
}

// The recorder type: the first the browser supports, else its default ('').
export const RECORDER_TYPES = Object.freeze(['audio/webm;codecs=opus', 'audio/webm', 'audio/mp4', 'audio/ogg']);
export function recorderType(isSupported) {
  return RECORDER_TYPES.find((type) => { try { return isSupported(type); } catch { return false; } }) || '';
}
