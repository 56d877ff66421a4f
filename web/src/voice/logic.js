// Dictation logic without the DOM: the provider table and its cycle, the
// stored choices, money and duration texts, the live audio path (resampling
// to 16 kHz, 16-bit samples, 100 ms frames) and the text kept in a terminal
// while words arrive. Runs under Node for the tests.

export const STORE = Object.freeze({
  provider: 'zq-voice-provider',
  chosen: 'zq-voice-provider-chosen',
  lang: 'zq-voice-lang',
  mic: 'zq-voice-mic-id',
  model: (id) => `zq-voice-model-${id}`,
});

export const PROVIDERS = Object.freeze([
  { id: 'local', chip: 'Local', picker: 'Local (on this machine, free)', models: [] },
  { id: 'gemini-live', chip: 'Live · Gemini', picker: 'Gemini Live · types as you speak', models: [] },
  { id: 'gemini', chip: 'Cloud · Gemini', picker: 'Gemini 3.5 Transcribe · most accurate', models: [] },
  {
    id: 'groq', chip: 'Cloud · Groq', picker: 'Groq Whisper · fastest',
    models: [['whisper-large-v3-turbo', '· fastest, default'], ['whisper-large-v3', '· slightly higher accuracy'], ['distil-whisper-large-v3-en', '· English-only, fastest']],
  },
  { id: 'openrouter', chip: 'Cloud · OpenRouter', picker: 'OpenRouter Whisper', models: [['openai/whisper-large-v3-turbo', ''], ['openai/whisper-large-v3', '']], router: true },
  { id: 'mistral', chip: 'Cloud · Mistral 🇫🇷', picker: 'Mistral 🇫🇷 (EU-hosted)', models: [['voxtral-mini-transcribe-2507', '· default, lowest cost'], ['voxtral-small-2507', '· larger, higher accuracy']] },
  { id: 'voxtral', chip: '', picker: 'Voxtral via OpenRouter', models: [['mistralai/voxtral-small-24b-2507', '· default'], ['mistralai/voxtral-mini-3b-2507', '· faster, smaller']] },
]);

export const LANGUAGES = Object.freeze([
  ['auto', 'Auto-detect'], ['en', 'English'], ['fr', 'Français 🇫🇷'], ['es', 'Español'], ['de', 'Deutsch'], ['it', 'Italiano'],
  ['pt', 'Português'], ['nl', 'Nederlands'], ['ar', 'العربية'], ['zh', '中文'], ['ja', '日本語'], ['ko', '한국어'], ['ru', 'Русский'],
  ['hi', 'हिन्दी'], ['tr', 'Türkçe'], ['pl', 'Polski'],
]);

const CYCLE_ORDER = ['local', 'gemini-live', 'gemini', 'groq', 'mistral', 'openrouter'];
const AUTO_PICK = ['gemini-live', 'mistral', 'groq', 'openrouter'];
export const CLOUD_FALLBACK = ['gemini', 'mistral', 'groq', 'openrouter', 'voxtral'];
export const FRENCH_PROMPT = 'Voici une transcription en français.';

export const providerById = (id) => PROVIDERS.find((p) => p.id === id) || null;
export const chipLabel = (id) => (providerById(id) && providerById(id).chip) || `Cloud · ${id}`;
export const chipClass = (id) => (id === 'local' ? '' : id === 'gemini-live' ? 'live' : 'cloud');
export const pickerLabel = (id) => (providerById(id) ? providerById(id).picker : id);
// "Transcribing with <this>": the picker label up to " · ".
export const shortLabel = (id) => pickerLabel(id).split(' · ')[0];

// The option texts of a provider's model list, after "Provider default".
export function modelOptions(id) {
  const p = providerById(id);
  if (!p) return [];
  return p.models.map(([m, note]) => ({ value: m, label: p.router ? `${m.split('/').pop()} (OR)` : `${m} ${note}`.trim() }));
}

// The providers to cycle through: the available ones, in cycle order;
// "local" is always first (it needs nothing).
export function cycleList(status) {
  const providers = status && status.providers;
  if (!providers || typeof providers !== 'object') return ['local'];
  return CYCLE_ORDER.filter((id) => id === 'local' || (providers[id] && providers[id].available));
}

// What a chip click does: { open: 'groq-dialog' } with only local, else
// { select: next id } (wrapping, from the current one).
export function cycleStep(list, current) {
  if (list.length <= 1) return { open: 'groq-dialog' };
  const i = list.indexOf(current);
  return { select: list[(i + 1) % list.length] };
}

// The provider chosen for the user after start: the first available of the
// auto list, unless the user chose one (local included: audio goes to no
// service the user did not pick); null keeps the current one.
export function autoPick(status, storage) {
  if (storage.getItem(STORE.chosen) === '1') return null;
  const providers = (status && status.providers) || {};
  return AUTO_PICK.find((id) => providers[id] && providers[id].available) || null;
}

// Whether the mic's first press shows the chooser.
export const needsChooser = (storage) => storage.getItem(STORE.provider) === null && storage.getItem(STORE.chosen) === null;

// The language to send: stored, else the page's language when the picker
// knows it, else "auto".
export function voiceLanguage(storage, uiLang) {
  const stored = storage.getItem(STORE.lang);
  if (stored) return stored;
  const ui = String(uiLang || '').slice(0, 2);
  return LANGUAGES.some(([v]) => v === ui) ? ui : 'auto';
}

// The query of a transcription request.
// The clip's file name as the services see it.
const CLIP_NAME = ['voice', 'webm'].join('.');

export function transcribeQuery({ provider, model, language, seconds }) {
  const q = new URLSearchParams({ filename: CLIP_NAME });
  const live = provider === 'gemini-live';
  if (model && !live) q.set('model', model);
  // "local" goes to the sidecar's own recogniser.
  if (provider) q.set('provider', live ? 'gemini' : provider);
  if (language && language !== 'auto') q.set('language', language);
  if (language === 'fr') q.set('prompt', FRENCH_PROMPT);
  if (Number.isFinite(seconds)) q.set('seconds', seconds.toFixed(1));
  return q.toString();
}

export function money(usd) {
  const x = Number(usd) || 0;
  if (x === 0) return '0';
  if (x < 0.01) return x.toFixed(4);
  if (x < 1) return x.toFixed(3);
  return x.toFixed(2);
}

export function duration(seconds) {
  const s = Number(seconds) || 0;
  return s < 60 ? `${Math.round(s)} s` : `${(s / 60).toFixed(1)} min`;
}

export function clock(ms) {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// The overlay's spend text.
export function costText(usage) {
  if (!usage || !usage.ok) return '';
  const cap = usage.budget && usage.budget.monthlyUsd;
  if (typeof cap === 'number') return `$${money(usage.totalUsd)} / $${money(cap)}`;
  return usage.totalUsd > 0 ? `$${money(usage.totalUsd)} this month` : '';
}

// The meter level: the largest deviation from the midpoint of byte samples,
// as a percentage of 96, at most 100.
export function meterLevel(bytes) {
  let max = 0;
  for (const b of bytes) max = Math.max(max, Math.abs(b - 128));
  return Math.min(100, Math.round((max / 96) * 100));
}

// Resampling to 16 kHz by averaging the input samples that fall in each
// output sample; the fractional remainder carries over to the next block.
export function createResampler(inputRate, outRate = 16000) {
  const ratio = inputRate / outRate;
  let pos = 0; // where the next output sample starts, in input samples of this block
  let carrySum = 0;
  let carryCount = 0;
  return function resample(block) {
    const out = [];
    let sum = carrySum;
    let count = carryCount;
    let i = 0;
    let end = pos + ratio;
    while (i < block.length) {
      sum += block[i];
      count += 1;
      i += 1;
      if (i >= end) {
        out.push(count ? sum / count : 0);
        sum = 0;
        count = 0;
        end += ratio;
      }
    }
    pos = end - ratio - block.length;
    carrySum = sum;
    carryCount = count;
    return Float32Array.from(out);
  };
}

export function toInt16(samples) {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) {
    const v = Math.max(-1, Math.min(1, samples[i]));
    out[i] = v < 0 ? Math.round(v * 32768) : Math.round(v * 32767);
  }
  return out;
}

export const FRAME_SAMPLES = 1600;
export const MAX_QUEUED_FRAMES = 60;

// Cuts 16-bit samples into 1,600-sample frames: send(buffer) while the socket
// is ready, else queued (at most 60; later ones are dropped until ready).
export function createFramer(send) {
  let pending = new Int16Array(0);
  const queue = [];
  let ready = false;
  return {
    push(int16) {
      const all = new Int16Array(pending.length + int16.length);
      all.set(pending);
      all.set(int16, pending.length);
      let at = 0;
      while (all.length - at >= FRAME_SAMPLES) {
        const frame = all.slice(at, at + FRAME_SAMPLES).buffer;
        at += FRAME_SAMPLES;
        if (ready) send(frame);
        else if (queue.length < MAX_QUEUED_FRAMES) queue.push(frame);
      }
      pending = all.slice(at);
    },
    ready() {
      ready = true;
      for (const f of queue.splice(0)) send(f);
    },
    queued: () => queue.length,
  };
}

// The interim's completed words: up to, not including, its last space.
export function completedWords(interim) {
  const s = String(interim || '');
  const i = s.lastIndexOf(' ');
  return i < 0 ? '' : s.slice(0, i);
}

// The text the terminal should hold: the finals, then the interim's
// completed words.
export function liveTarget(finals, interim) {
  const a = finals.join(' ').trim();
  const b = completedWords(interim).trim();
  return a && b ? `${a} ${b}` : a || b;
}

// The one input that turns `typed` into `target`: DEL (0x7F) for each code
// point after their common prefix, then the rest of the target.
export function diffInput(typed, target) {
  const a = Array.from(typed);
  const b = Array.from(target);
  let n = 0;
  while (n < a.length && n < b.length && a[n] === b[n]) n += 1;
  return '\x7f'.repeat(a.length - n) + b.slice(n).join('');
}

// Text from a recogniser or a service, fit to type into a shell: line
// breaks become spaces, other control characters go.
export function terminalText(text) {
  return String(text || '')
    .replace(/[\r\n\t]+/g, ' ')
    .replace(/[\u0000-\u001f\u007f-\u009f]/g, '');
}

// A whole transcript typed at once: inside bracketed paste marks when the
// program asked for them, so it is taken as pasted text and never run.
export const pasteWrap = (text, bracketed) => (bracketed ? `\x1b[200~${text}\x1b[201~` : text);

// The microphone error texts, by the error's name.
export function micErrorText(err, t) {
  const name = err && err.name ? String(err.name) : '';
  switch (name) {
    case 'NotAllowedError':
    case 'PermissionDeniedError':
      return t('voice.mic_blocked', 'Mic blocked — allow microphone access for Quenkdesk in your system and desktop settings');
    case 'NotFoundError':
    case 'DevicesNotFoundError':
      return t('voice.mic_not_found', 'No microphone found');
    case 'NotReadableError':
    case 'TrackStartError':
      return t('voice.mic_busy', 'Microphone is busy or unavailable');
    case 'OverconstrainedError':
      return t('voice.mic_overconstrained', 'Selected mic unavailable — choose another microphone');
    default:
      return name ? t('voice.mic_failed_named', 'Mic failed ({name})', { name }) : t('voice.mic_failed', 'Mic failed');
  }
}
