// The provider-key rows' logic against a fake sidecar: what a save or a
// clear sends and toasts, when the typed key leaves the input, what the
// status lines and the store's banner say.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createKeyActions, statusView, bannerView, KEY_SERVICES } from '../src/settings/provider-keys.js';

const t = (key, english, vars) => String(english).replace(/\{(\w+)\}/g, (_, k) => (vars && k in vars ? String(vars[k]) : `{${k}}`));

// A fake key store: answers as the sidecar does, or refuses when `refuse`.
function fakeSidecar({ refuse = false, voice = null, secretsDown = false } = {}) {
  const keys = new Map();
  const calls = [];
  const toasts = [];
  const voiceCalls = [];
  const mask = (k) => `…${k.slice(-4)}`;
  const actions = createKeyActions({
    t,
    toast: (s) => toasts.push(s),
    setVoiceProvider: (id) => voiceCalls.push(id),
    postJson: async (path, body) => {
      calls.push([path, body]);
      if (refuse) return null;
      if (path === '/api/secrets/set') { keys.set(body.service, body.api_key); return { ok: true, has_key: true, masked: mask(body.api_key) }; }
      if (path === '/api/secrets/clear') { keys.delete(body.service); return { ok: true }; }
      return null;
    },
    getJson: async (path) => {
      calls.push([path]);
      if (path === '/api/voice/status') return voice;
      if (secretsDown) return null;
      const services = {};
      for (const s of KEY_SERVICES) services[s.id] = { has_key: keys.has(s.id), masked: keys.has(s.id) ? mask(keys.get(s.id)) : '' };
      return { ok: true, storage: { encrypted_at_rest: false, name: 'Local file', location: '~/.quenk/secrets.json', note: '' }, services };
    },
  });
  return { actions, keys, calls, toasts, voiceCalls };
}

test('saving: an empty input asks for a key, a taken key leaves the input, a refused one stays', async () => {
  const cases = [
    ['openai', '', {}, { ok: false, keepInput: true }, ['Paste an OpenAI API key first'], [], false],
    ['gemini', '   ', {}, { ok: false, keepInput: true }, ['Paste a Google AI API key first'], [], false],
    ['groq', '', {}, { ok: false, keepInput: true }, ['Paste a Groq API key first'], [], false],
    ['mistral', '', {}, { ok: false, keepInput: true }, ['Paste a Mistral API key first'], [], false],
    ['openai', ' sk-abcdefghijklmnop ', {}, { ok: true, keepInput: false }, ['OpenAI key saved'], [], true],
    ['gemini', 'AIza-0123456789abcd', {}, { ok: true, keepInput: false }, ['Google AI key saved'], [], true],
    ['groq', 'gsk_0123456789abcd', {}, { ok: true, keepInput: false }, ['Groq key saved · ready for voice'], ['groq'], true],
    ['mistral', 'mst0123456789abcd', {}, { ok: true, keepInput: false }, ['Mistral 🇫🇷 key saved'], ['mistral'], true],
    ['openrouter', 'sk-or-0123456789abcd', {}, { ok: true, keepInput: false }, ['OpenRouter key saved'], [], true],
    ['openai', 'sk-abcdefghijklmnop', { refuse: true }, { ok: false, keepInput: true }, ['Save failed'], [], false],
  ];
  for (const [id, typed, opts, want, toasts, voice, stored] of cases) {
    const f = fakeSidecar(opts);
    assert.deepEqual(await f.actions.save(id, typed), want, `${id} ${JSON.stringify(typed)}`);
    assert.deepEqual(f.toasts, toasts, id);
    assert.deepEqual(f.voiceCalls, voice, id);
    assert.equal(f.keys.get(id), stored ? typed.trim() : undefined, id);
    // Nothing is sent for an empty input.
    if (!typed.trim()) assert.deepEqual(f.calls, [], id);
    else assert.deepEqual(f.calls[0], ['/api/secrets/set', { service: id, api_key: typed.trim() }], id);
  }
});

test('clearing removes the key, toasts and puts voice back on the device', async () => {
  const cases = [
    ['openai', 'OpenAI key removed', []],
    ['gemini', 'Google AI key removed', []],
    ['groq', 'Groq key removed', ['local']],
    ['mistral', 'Mistral key removed', ['local']],
  ];
  for (const [id, toast, voice] of cases) {
    const f = fakeSidecar();
    await f.actions.save(id, 'k-0123456789abcdef');
    f.toasts.length = 0;
    f.voiceCalls.length = 0;
    await f.actions.clear(id);
    assert.equal(f.keys.has(id), false);
    assert.deepEqual(f.toasts, [toast]);
    assert.deepEqual(f.voiceCalls, voice);
  }
});

test('after a save the status shows the masked key, never the typed one', async () => {
  const f = fakeSidecar();
  const key = 'sk-proj-abcdefghijklmnopWXYZ';
  await f.actions.save('openai', key);
  const st = await f.actions.status();
  assert.deepEqual(st.lines.openai, { saved: true, masked: '…WXYZ' });
  assert.deepEqual(st.lines.gemini, { saved: false, masked: '' });
  assert.equal(st.lines.mistral, undefined);
  assert.ok(!JSON.stringify(st).includes(key));
});

test('the Groq line follows the voice status, the key store while voice does not answer; a failed request changes nothing', async () => {
  let f = fakeSidecar({ voice: { providers: { groq: { available: true, masked: 'gsk_…beef' } } } });
  assert.deepEqual((await f.actions.status()).lines.groq, { saved: true, masked: 'gsk_…beef' });
  f = fakeSidecar();
  await f.actions.save('groq', 'gsk_0123456789cafe');
  assert.deepEqual((await f.actions.status()).lines.groq, { saved: true, masked: '…cafe' });
  f = fakeSidecar({ secretsDown: true });
  assert.deepEqual(await f.actions.status(), { storage: null, lines: {} });
});

test('status lines and the banner read the sidecar\'s answers', () => {
  const views = [
    [{ has_key: true, masked: 'sk-…1234' }, { saved: true, masked: 'sk-…1234' }],
    [{ has_key: false, masked: 'junk' }, { saved: false, masked: '' }],
    [{ available: true, masked: 'gsk_…a1b2' }, { saved: true, masked: 'gsk_…a1b2' }],
    [{ available: false }, { saved: false, masked: '' }],
    [null, null],
    ['yes', null],
  ];
  for (const [entry, want] of views) assert.deepEqual(statusView(entry), want, JSON.stringify(entry));
  const banners = [
    [{ encrypted_at_rest: true, name: 'Secret Service', location: 'login keyring', note: '' },
      { safe: true, text: '🔐 Secret Service · encrypted at rest by your OS · only the local sidecar can read it' }],
    [{ encrypted_at_rest: false, name: 'Local file', location: '~/.quenk/secrets.json', note: '' },
      { safe: false, text: '⚠ Local file · ~/.quenk/secrets.json · falling back to plaintext file' }],
    [{ encrypted_at_rest: false, name: 'Local file', location: '~/.quenk/secrets.json', note: 'no keyring' },
      { safe: false, text: '⚠ Local file · ~/.quenk/secrets.json · no keyring' }],
    [{ encrypted_at_rest: 'yes', name: 'X', location: 'y' }, { safe: false, text: '⚠ X · y · falling back to plaintext file' }],
    [null, null],
  ];
  for (const [storage, want] of banners) assert.deepEqual(bannerView(storage, t), want, JSON.stringify(storage));
});
