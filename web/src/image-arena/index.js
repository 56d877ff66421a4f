// The image arena ("Image Battle"): one prompt, or a picture to edit, sent
// to up to four image models side by side, with the key cards of the
// services that make the pictures. Started once by the boot step "panels"
// (startImageArena); its services come in through `deps`. Keys go straight
// to the sidecar's key store: the page never keeps one.
import { installStyleSheet, setText } from '../core/dom.js';
import css from '../../styles/image-arena.css';
import { buildDialog, renderPickers, renderKeysStatus, renderKeyCards, setStartLabel } from './dialog.js';
import { createRunner } from './run.js';
import { createVoice } from './voice.js';
import {
  clampSlotCount, tilesFor, startProblem, splitDataUrl, applyPlan, REFERENCE_TYPES,
} from './logic.js';

const MAX_REFERENCE_BYTES = 10 * 1024 * 1024;
let api = null;

// deps: { win, fetch (the sidecar's fetch), resourceUrl(path), t, toast, openLightbox(url, name),
//   transcribe?(blob), micDeviceId?(), micErrorText?(err) }
export function startImageArena(deps) {
  if (api) return api;
  const { win, t, toast } = deps;
  const doc = win.document;
  const modal = doc.getElementById('image-arena-modal');
  const button = doc.getElementById('btn-image-arena');
  if (!modal) return null;
  installStyleSheet('quenk-image-arena-css', css);

  const fetchJson = async (path, opts) => {
    const res = await deps.fetch(path, opts);
    if (!res) throw new Error(t('image_arena.offline', 'the sidecar is not reachable'));
    let body = null;
    try { body = await res.json(); } catch { body = null; }
    if (!res.ok && !(body && body.error)) throw new Error(`HTTP ${res.status}`);
    return body;
  };
  const postJson = (path, body, { text = false } = {}) => fetchJson(path, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: text ? body : JSON.stringify(body),
  });

  const state = { mode: 'text', reference: null, models: [], built: false, selects: [], c: null };
  const runner = createRunner({ t, postJson, openLightbox: (url, name) => deps.openLightbox(url, name), resourceUrl: deps.resourceUrl });

  const count = () => clampSlotCount(state.c.slotCount.value);
  function rebuildPickers() {
    const previous = state.selects.map((s) => s.value);
    state.selects = renderPickers({ node: state.c.pickers, models: state.models, count: count(), t, previous });
    setStartLabel(state.c.start, count(), t);
  }
  const openSettings = () => { const b = doc.getElementById('btn-settings'); if (b) b.click(); };

  async function loadModels() {
    let models = [];
    try {
      const r = await fetchJson('/api/arena/image-models');
      models = r && Array.isArray(r.models) ? r.models : [];
    } catch { models = []; }
    state.models = models;
    rebuildPickers();
    renderKeysStatus({ node: state.c.keysStatus, models, t, openSettings });
  }

  async function loadKeys() {
    let services = {};
    try {
      const r = await fetchJson('/api/secrets/status');
      services = (r && r.services) || {};
    } catch { services = {}; }
    renderKeyCards({ node: state.c.keys, status: services, t, actions: keyActions });
  }
  const reload = () => Promise.all([loadModels(), loadKeys()]);

  const keyActions = {
    async save(card, input) {
      const key = input.value.trim();
      if (!key) { toast(t('image_arena.key_empty', 'Paste a {service} key first', { service: card.service })); return; }
      let reply = null;
      try { reply = await postJson('/api/secrets/set', { service: card.service, api_key: key }); } catch { reply = null; }
      input.value = '';
      if (reply && reply.ok) {
        toast(t('image_arena.key_saved', '{service} key saved', { service: card.service }));
        await reload();
      } else {
        toast(t('image_arena.key_save_failed', 'Save failed'));
      }
    },
    async clear(card) {
      try { await postJson('/api/secrets/clear', { service: card.service }); } catch { /* the reload shows what holds */ }
      toast(t('image_arena.key_removed', '{service} key removed', { service: card.service }));
      await reload();
    },
    async openUrl(url) {
      let ok = false;
      try {
        const r = await postJson('/api/open', { url });
        ok = Boolean(r && r.ok !== false);
      } catch { ok = false; }
      if (!ok) win.open(url, '_blank', 'noopener');
    },
  };

  function setMode(mode) {
    state.mode = mode;
    state.c.modeText.classList.toggle('active', mode === 'text');
    state.c.modeEdit.classList.toggle('active', mode === 'edit');
    state.c.editRow.hidden = mode !== 'edit';
  }

  function readReference() {
    const file = state.c.refFile.files && state.c.refFile.files[0];
    state.reference = null;
    setText(state.c.refStatus, '');
    if (!file) return;
    if (!REFERENCE_TYPES.includes(file.type)) { toast(t('image_arena.reference_type', 'Pick a PNG, JPEG or WebP picture')); state.c.refFile.value = ''; return; }
    if (file.size > MAX_REFERENCE_BYTES) { toast(t('image_arena.reference_size', 'The picture is over 10 MB')); state.c.refFile.value = ''; return; }
    const reader = new win.FileReader();
    reader.addEventListener('load', () => {
      const parts = splitDataUrl(reader.result);
      if (!parts) return;
      state.reference = parts;
      setText(state.c.refStatus, t('image_arena.reference_status', '✓ {name} ({kb} KB)', { name: file.name, kb: Math.round(file.size / 1024) }));
    });
    reader.readAsDataURL(file);
  }

  function generate() {
    const c = state.c;
    const slotValues = state.selects.map((s) => s.value);
    const problem = startProblem({ prompt: c.prompt.value, mode: state.mode, reference: state.reference, slotValues }, t);
    if (problem) { toast(problem); return null; }
    return runner.start({
      grid: c.results, tiles: tilesFor(slotValues, state.models), prompt: c.prompt.value.trim(),
      aspect: c.aspect.value, size: c.size.value, mode: state.mode, reference: state.reference,
    });
  }

  function applyVoicePlan(plan) {
    if (plan.enhanced_prompt) state.c.prompt.value = plan.enhanced_prompt;
    const { count: n, picks } = applyPlan(plan, state.models.map((m) => m.id));
    state.c.slotCount.value = String(n);
    state.selects = [];
    rebuildPickers();
    picks.forEach((id, i) => { if (id && state.selects[i]) state.selects[i].value = id; });
    toast(t('image_arena.plan_applied', 'Slots filled from voice plan'));
  }

  function build() {
    const c = buildDialog({ modal, t });
    state.c = c;
    c.close.addEventListener('click', close);
    modal.addEventListener('click', (e) => { if (e.target === modal) close(); });
    c.modeText.addEventListener('click', () => setMode('text'));
    c.modeEdit.addEventListener('click', () => setMode('edit'));
    c.refFile.addEventListener('change', readReference);
    c.slotCount.addEventListener('change', rebuildPickers);
    c.start.addEventListener('click', () => { generate(); });
    createVoice({
      win, t, toast, postJson, transcribe: deps.transcribe, micDeviceId: deps.micDeviceId, micErrorText: deps.micErrorText,
      nodes: { button: c.voice, icon: c.voiceIcon, label: c.voiceLabel, result: c.voiceResult }, onApply: applyVoicePlan,
    });
    state.built = true;
  }

  function isOpen() { return modal.classList.contains('open'); }
  function close() { modal.classList.remove('open'); }
  function open() {
    if (!state.built) build();
    modal.classList.add('open');
    state.c.prompt.focus();
    return reload();
  }

  if (button) button.addEventListener('click', () => { open(); });
  // Bubbling: the lightbox over the dialog takes its Escape first.
  doc.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && !e.defaultPrevented && isOpen()) { e.preventDefault(); close(); }
  });

  api = { open, close, isOpen, generate };
  return api;
}
