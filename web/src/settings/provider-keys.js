// The settings dialog's provider-key rows and the key store's banner. Keys
// go straight to the sidecar's key store (/api/secrets/*); the page never
// keeps one: the input is emptied once the sidecar took the key, and the
// rows show only whether a key is saved and the masked form the sidecar
// gives. The logic (createKeyActions, statusView, bannerView) takes its
// sidecar calls and toast as arguments, so Node tests run it against a
// fake sidecar; installProviderKeys builds the rows into the dialog.
import { el } from '../core/dom.js';

// In the dialog's order. status: where the row's status line comes from
// ('voice': the voice status, 'secrets': the key store, null: none);
// voice: the voice provider the row switches to after a save.
export const KEY_SERVICES = Object.freeze([
  {
    id: 'groq', status: 'voice', voice: 'groq',
    labelKey: 'settings.keys_groq_label', label: 'Groq API key',
    emptyKey: 'settings.keys_groq_empty', empty: 'Paste a Groq API key first',
    savedKey: 'settings.keys_groq_saved', saved: 'Groq key saved · ready for voice',
    removedKey: 'settings.keys_groq_removed', removed: 'Groq key removed',
    link: { kind: 'groq', url: 'https://console.groq.com/keys' },
  },
  {
    id: 'mistral', status: null, voice: 'mistral',
    labelKey: 'settings.keys_mistral_label', label: 'Mistral API key 🇫🇷',
    emptyKey: 'settings.keys_mistral_empty', empty: 'Paste a Mistral API key first',
    savedKey: 'settings.keys_mistral_saved', saved: 'Mistral 🇫🇷 key saved',
    removedKey: 'settings.keys_mistral_removed', removed: 'Mistral key removed',
    link: { kind: 'on', host: 'console.mistral.ai', url: 'https://console.mistral.ai/api-keys' },
  },
  {
    id: 'openrouter', status: 'secrets', voice: null,
    labelKey: 'settings.keys_openrouter_label', label: 'OpenRouter API key',
    emptyKey: 'settings.keys_openrouter_empty', empty: 'Paste an OpenRouter API key first',
    savedKey: 'settings.keys_openrouter_saved', saved: 'OpenRouter key saved',
    removedKey: 'settings.keys_openrouter_removed', removed: 'OpenRouter key removed',
    link: { kind: 'quick', url: 'https://openrouter.ai/keys' },
  },
  {
    id: 'openai', status: 'secrets', voice: null,
    labelKey: 'settings.keys_openai_label', label: 'OpenAI API key',
    emptyKey: 'settings.keys_openai_empty', empty: 'Paste an OpenAI API key first',
    savedKey: 'settings.keys_openai_saved', saved: 'OpenAI key saved',
    removedKey: 'settings.keys_openai_removed', removed: 'OpenAI key removed',
    link: { kind: 'at', host: 'platform.openai.com', url: 'https://platform.openai.com/api-keys' },
  },
  {
    id: 'gemini', status: 'secrets', voice: null,
    labelKey: 'settings.keys_gemini_label', label: 'Google AI API key',
    emptyKey: 'settings.keys_gemini_empty', empty: 'Paste a Google AI API key first',
    savedKey: 'settings.keys_gemini_saved', saved: 'Google AI key saved',
    removedKey: 'settings.keys_gemini_removed', removed: 'Google AI key removed',
    link: { kind: 'at', host: 'aistudio.google.com', url: 'https://aistudio.google.com/apikey' },
  },
].map((s) => Object.freeze(s)));

const byId = new Map(KEY_SERVICES.map((s) => [s.id, s]));
export const STATUS_REFRESH_AFTER_LOAD_MS = 1500;

// { saved, masked } from a status entry ({has_key, masked} of the key store
// or {available, masked} of the voice status); null when there is none.
export function statusView(entry) {
  if (!entry || typeof entry !== 'object') return null;
  const saved = entry.has_key === true || entry.available === true;
  const masked = typeof entry.masked === 'string' ? entry.masked : '';
  return { saved, masked: saved ? masked : '' };
}

// The banner over the key store's `storage`: { safe, text }.
export function bannerView(storage, t) {
  if (!storage || typeof storage !== 'object') return null;
  const name = String(storage.name || '');
  if (storage.encrypted_at_rest === true) {
    return { safe: true, text: t('secrets.banner_keychain', '🔐 {name} · encrypted at rest by your OS · only the local sidecar can read it', { name }) };
  }
  const note = String(storage.note || '') || t('secrets.banner_default_note', 'falling back to plaintext file');
  return { safe: false, text: t('secrets.banner_file', '⚠ {name} · {location} · {note}', { name, location: String(storage.location || ''), note }) };
}

// deps: getJson(path) -> parsed body or null; postJson(path, body) -> parsed
// body or null; toast(text); t(key, english, vars); setVoiceProvider(id)
// (optional). save() and clear() give { ok, keepInput }.
export function createKeyActions({ getJson, postJson, toast, t, setVoiceProvider = null }) {
  const say = (s, part) => t(s[`${part}Key`], s[part]);

  async function save(id, value) {
    const s = byId.get(id);
    if (!s) return { ok: false, keepInput: true };
    const key = String(value ?? '').trim();
    if (!key) {
      toast(say(s, 'empty'));
      return { ok: false, keepInput: true };
    }
    const r = await postJson('/api/secrets/set', { service: id, api_key: key });
    if (!r || r.ok !== true) {
      toast(t('settings.keys_save_failed', 'Save failed'));
      return { ok: false, keepInput: true };
    }
    toast(say(s, 'saved'));
    if (s.voice && setVoiceProvider) setVoiceProvider(s.voice);
    return { ok: true, keepInput: false };
  }

  async function clear(id) {
    const s = byId.get(id);
    if (!s) return { ok: false, keepInput: true };
    const r = await postJson('/api/secrets/clear', { service: id });
    toast(say(s, 'removed'));
    if (s.voice && setVoiceProvider) setVoiceProvider('local');
    return { ok: !!(r && r.ok), keepInput: true };
  }

  // { storage, lines: { <id>: {saved, masked} } } for the rows that show a
  // status; a failed request leaves its lines out (they stay as they were).
  async function status() {
    const secrets = await getJson('/api/secrets/status');
    const out = { storage: secrets && secrets.ok ? secrets.storage : null, lines: {} };
    const needVoice = KEY_SERVICES.some((s) => s.status === 'voice');
    const voice = needVoice ? await getJson('/api/voice/status') : null;
    for (const s of KEY_SERVICES) {
      let view = null;
      if (s.status === 'secrets' && secrets && secrets.ok) view = statusView(secrets.services && secrets.services[s.id]);
      if (s.status === 'voice') {
        const fromVoice = voice && voice.providers ? statusView(voice.providers[s.id]) : null;
        // Until the voice service answers, the key store tells the same.
        view = fromVoice || (secrets && secrets.ok ? statusView(secrets.services && secrets.services[s.id]) : null);
      }
      if (view) out.lines[s.id] = view;
    }
    return out;
  }

  return { save, clear, status };
}

function linkText(s, t) {
  if (s.link.kind === 'groq' || s.link.kind === 'quick') return t('settings.keys_link_quick', 'Get one in 60 seconds →');
  if (s.link.kind === 'on') return t('settings.keys_link_on', 'Get a key on {host} →', { host: s.link.host });
  return t('settings.keys_link_at', 'Get a key at {host} →', { host: s.link.host });
}

function showStatus(node, view, t) {
  if (!node || !view) return;
  const parts = [
    el('span', { class: ['pk-dot', view.saved ? 'pk-dot-on' : 'pk-dot-off'], 'aria-hidden': 'true' }),
    el('span', { class: 'pk-status-text', text: view.saved ? t('settings.keys_status_saved', 'saved') : t('settings.keys_status_none', 'no key saved') }),
  ];
  if (view.saved && view.masked) parts.push(el('code', { class: 'pk-masked', text: view.masked }));
  node.replaceChildren(...parts);
  node.dataset.saved = view.saved ? '1' : '0';
}

// deps: doc, win, t, getJson, postJson, toast, openUrl(url), setVoiceProvider
// (optional), openGroqDialog (optional: gives a promise settled once it
// closes). Gives { refresh } or null without the settings dialog.
export function installProviderKeys(deps) {
  const { doc, win, t } = deps;
  const section = doc.getElementById('settings-section-voice');
  if (!section || doc.getElementById('provider-keys-settings')) return null;
  const actions = createKeyActions(deps);
  const banner = el('div', { id: 'secrets-storage-banner', class: 'pk-banner', hidden: true, role: 'status' });
  const rows = KEY_SERVICES.map((s) => {
    const input = el('input', {
      id: `set-${s.id}-key`, type: 'password', class: 'pk-input',
      attrs: { autocomplete: 'off', spellcheck: 'false', autocapitalize: 'off', 'data-lpignore': 'true' },
    });
    const status = el('div', { id: `${s.id}-key-status`, class: 'pk-status', hidden: s.status === null });
    const save = el('button', { type: 'button', id: `btn-${s.id}-save`, class: 'btn', text: t('settings.keys_save', 'Save') });
    const clear = el('button', { type: 'button', id: `btn-${s.id}-clear`, class: 'btn btn-ghost', text: t('settings.keys_clear', 'Clear') });
    const link = el('a', { class: 'pk-link', href: '#', text: linkText(s, t) });
    save.addEventListener('click', async () => {
      save.disabled = true;
      try {
        const r = await actions.save(s.id, input.value);
        if (!r.keepInput) input.value = '';
        if (r.ok) await refresh();
      } finally { save.disabled = false; }
    });
    input.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); save.click(); } });
    clear.addEventListener('click', async () => { await actions.clear(s.id); await refresh(); });
    link.addEventListener('click', async (e) => {
      e.preventDefault();
      if (s.link.kind === 'groq' && deps.openGroqDialog) {
        await deps.openGroqDialog();
        await refresh();
        return;
      }
      deps.openUrl(s.link.url);
    });
    return el('div', { class: 'pk-row', dataset: { service: s.id } }, [
      el('label', { class: 'pk-label', for: input.id, text: t(s.labelKey, s.label) }),
      el('div', { class: 'pk-controls' }, [input, save, clear]),
      status,
      link,
    ]);
  });
  section.append(el('div', { id: 'provider-keys-settings', class: 'pk-block' }, [
    el('h4', { class: 'pk-heading', text: t('settings.keys_heading', 'Provider keys') }),
    banner,
    ...rows,
  ]));
  section.hidden = false;

  async function refresh() {
    let st;
    try { st = await actions.status(); } catch { return; }
    const view = bannerView(st.storage, t);
    if (view) {
      banner.hidden = false;
      banner.classList.toggle('pk-banner-safe', view.safe);
      banner.classList.toggle('pk-banner-plain', !view.safe);
      banner.textContent = view.text;
    }
    for (const [id, line] of Object.entries(st.lines)) showStatus(doc.getElementById(`${id}-key-status`), line, t);
  }
  doc.addEventListener('quenk:settings-open', () => { refresh(); });
  win.setTimeout(() => { refresh(); }, STATUS_REFRESH_AFTER_LOAD_MS);
  return { refresh };
}
