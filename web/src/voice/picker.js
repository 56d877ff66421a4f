// The picker under the mic's chevron: provider, microphone (with a level
// meter while open), model, language, the key state, this month's usage
// and the budget. Every change is stored at once.
import { STORE, meterLevel, voiceLanguage } from './logic.js';
import { buildPicker, fillPicker, fillMics, fillUsage } from './ui.js';
import { stopStream } from './audio.js';

// ctx: win, doc, storage, t, provider(), setProvider(id), available(id),
// loadStatus(), refreshCost(), postJson(path, body), openSettings(), uiLang().
export function createPickerControl(ctx) {
  const { win, doc, storage, t, provider, setProvider, available, loadStatus, refreshCost, postJson } = ctx;
  const deps = ctx;
  const picker = buildPicker(doc, t);
  let meter = null;
  async function runMeter() {
    stopMeter();
    const media = win.navigator && win.navigator.mediaDevices;
    if (!media || !win.AudioContext) return;
    const id = storage.getItem(STORE.mic);
    try {
      const stream = await media.getUserMedia({ audio: id ? { deviceId: { exact: id } } : true });
      const ctx = new win.AudioContext();
      const an = ctx.createAnalyser();
      ctx.createMediaStreamSource(stream).connect(an);
      const buf = new Uint8Array(an.fftSize);
      const m = { stream, ctx, raf: 0 };
      const tick = () => {
        an.getByteTimeDomainData(buf);
        picker.meterBar.style.width = `${meterLevel(buf)}%`;
        m.raf = win.requestAnimationFrame(tick);
      };
      m.raf = win.requestAnimationFrame(tick);
      meter = m;
    } catch { /* no meter without a microphone */ }
  }
  function stopMeter() {
    if (!meter) return;
    win.cancelAnimationFrame(meter.raf);
    stopStream(meter.stream);
    try { meter.ctx.close(); } catch { /* closed */ }
    meter = null;
  }
  async function fillMicList(select) {
    const media = win.navigator && win.navigator.mediaDevices;
    if (!media || typeof media.enumerateDevices !== 'function') { fillMics(select, [], '', t); return; }
    try {
      let devices = await media.enumerateDevices();
      if (devices.some((d) => d.kind === 'audioinput' && !d.label)) {
        // Labels come with the permission: ask once, stop that stream at once.
        stopStream(await media.getUserMedia({ audio: true }));
        devices = await media.enumerateDevices();
      }
      fillMics(select, devices, storage.getItem(STORE.mic) || '', t);
    } catch {
      fillMics(select, [], '', t, t('voice.mic_denied', 'Permission denied — click mic button to grant'));
    }
  }
  function refillPicker() {
    const id = provider();
    fillPicker(picker, {
      current: id, model: storage.getItem(STORE.model(id)) || '', lang: voiceLanguage(storage, deps.uiLang()), available: available(id), t,
    });
  }
  async function openPicker(anchor) {
    const r = anchor.getBoundingClientRect();
    picker.pop.hidden = false;
    picker.pop.style.position = 'fixed';
    picker.pop.style.top = `${Math.round(r.bottom + 6)}px`;
    picker.pop.style.left = `${Math.max(8, Math.round(r.right - picker.pop.offsetWidth))}px`;
    await loadStatus();
    refillPicker();
    fillMicList(picker.mic);
    refreshCost();
    runMeter();
  }
  function closePicker() {
    if (!picker || picker.pop.hidden) return;
    picker.pop.hidden = true;
    stopMeter();
  }
  if (picker) {
    picker.provider.addEventListener('change', () => { setProvider(picker.provider.value, true); refillPicker(); });
    picker.mic.addEventListener('change', () => {
      if (picker.mic.value && picker.mic.value !== '-') storage.setItem(STORE.mic, picker.mic.value);
      else storage.removeItem(STORE.mic);
      runMeter();
    });
    picker.model.addEventListener('change', () => {
      const key = STORE.model(provider());
      if (picker.model.value) storage.setItem(key, picker.model.value); else storage.removeItem(key);
    });
    picker.lang.addEventListener('change', () => storage.setItem(STORE.lang, picker.lang.value));
    const postBudget = async () => {
      const v = picker.budgetUsd.value.trim();
      await postJson('/api/voice/budget', { monthlyUsd: v === '' ? null : Math.max(0, Number(v) || 0), action: picker.budgetAction.value });
      refreshCost();
    };
    picker.budgetUsd.addEventListener('change', postBudget);
    picker.budgetAction.addEventListener('change', postBudget);
    picker.openSettings.addEventListener('click', () => { closePicker(); deps.openSettings(); });
    doc.addEventListener('mousedown', (e) => {
      const chevron = doc.getElementById('btn-voice-chevron');
      if (!picker.pop.contains(e.target) && !(chevron && chevron.contains(e.target))) closePicker();
    });
    doc.addEventListener('keydown', (e) => { if (e.key === 'Escape') closePicker(); });
  }
  return {
    picker,
    open: openPicker,
    close: closePicker,
    isOpen: () => Boolean(picker && !picker.pop.hidden),
    fillMicList,
    showUsage: (usage) => { if (picker && !picker.pop.hidden) fillUsage(picker, usage, t); },
  };
}
