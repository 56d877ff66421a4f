// The voice rows of the settings dialog (#voice-settings): the provider,
// the microphone and the model of the current provider. Filled when the
// dialog opens and once shortly after start.
import { el, replaceChildren } from '../core/dom.js';
import { PROVIDERS, STORE, modelOptions } from './logic.js';

function option(value, label, selected) {
  const o = el('option', { text: label });
  o.value = value;
  if (selected) o.selected = true;
  return o;
}

// ctx: doc, storage, t, provider(), setProvider(id), loadStatus(),
// available(id), openGroqDialog(), fillMicList(select), schedule(fn, ms).
export function installVoiceSettings(ctx) {
  const { doc, storage, t } = ctx;
  const slot = doc.getElementById('voice-settings');
  if (!slot || doc.getElementById('set-voice-provider')) return null;
  const providerSel = el('select', { id: 'set-voice-provider' });
  const micSel = el('select', { id: 'set-voice-mic' });
  const modelSel = el('select', { id: 'set-voice-model' });
  const modelRow = el('div', { id: 'set-voice-model-row', class: 'setting-row' }, [
    el('label', { for: 'set-voice-model', text: t('voice.picker_model', 'Model') }), modelSel,
  ]);
  replaceChildren(slot, [
    el('div', { class: 'setting-row' }, [el('label', { for: 'set-voice-provider', text: t('voice.picker_provider', 'Provider') }), providerSel]),
    el('div', { class: 'setting-row' }, [el('label', { for: 'set-voice-mic', text: t('voice.picker_mic', 'Microphone') }), micSel]),
    modelRow,
  ]);

  function fillModels() {
    const id = ctx.provider();
    const models = modelOptions(id);
    modelRow.hidden = models.length === 0;
    const current = storage.getItem(STORE.model(id)) || '';
    replaceChildren(modelSel, [option('', t('voice.model_default', 'Provider default'), !current), ...models.map((m) => option(m.value, m.label, m.value === current))]);
  }
  function fill() {
    const id = ctx.provider();
    replaceChildren(providerSel, PROVIDERS.map((p) => option(p.id, t(`voice.provider_${p.id.replace('-', '_')}`, p.picker), p.id === id)));
    fillModels();
    ctx.fillMicList(micSel);
  }

  providerSel.addEventListener('change', async () => {
    const id = providerSel.value;
    if (id === 'groq') {
      await ctx.loadStatus();
      if (!ctx.available('groq')) {
        providerSel.value = ctx.provider();
        await ctx.openGroqDialog();
        fill();
        return;
      }
    }
    ctx.setProvider(id);
    fillModels();
  });
  micSel.addEventListener('change', () => {
    if (micSel.value && micSel.value !== '-') storage.setItem(STORE.mic, micSel.value);
    else storage.removeItem(STORE.mic);
  });
  modelSel.addEventListener('change', () => {
    const key = STORE.model(ctx.provider());
    if (modelSel.value) storage.setItem(key, modelSel.value); else storage.removeItem(key);
  });
  doc.addEventListener('quenk:settings-open', fill);
  ctx.schedule(fill, 1500);
  return { fill };
}
