// The settings dialog's "Low power" and "Memory" sections: the lite mode
// choice and the memory thresholds and idle policy, both owned by the
// sidecar (GET/POST /api/lite and /api/memory/settings).
import { el, append } from '../core/dom.js';

const MIB_PER_GB = 1024;

function numberRow(id, label, { min, max, step }) {
  return el('label', { class: 'settings-row', for: id }, [
    el('span', { text: label }),
    el('input', { id, type: 'number', attrs: { min, max, step } }),
  ]);
}
function checkRow(id, label) {
  return el('label', { class: 'settings-row', for: id }, [el('input', { id, type: 'checkbox' }), el('span', { text: label })]);
}

// The dialog's own (empty) section, or a new one before its last section.
function sectionFor(doc, body, id, name, heading) {
  const found = doc.getElementById(id);
  if (found) return found;
  const node = el('section', { class: 'settings-section', id, dataset: { section: name } }, [
    el('h3', { class: 'settings-section-title', text: heading }),
  ]);
  const sections = body.querySelectorAll(':scope > .settings-section');
  body.insertBefore(node, sections.length ? sections[sections.length - 1] : null);
  return node;
}

// deps: doc, win, t, getJson(path), postJson(path, body), refresh(),
// setLite(lite).
export function installMemorySettings(deps) {
  const { doc, win, t } = deps;
  const body = doc.getElementById('settings-body');
  if (!body || doc.getElementById('mem-set-warn')) return null;
  const memory = sectionFor(doc, body, 'mem-settings-section', 'memory', t('mem.settings_heading', 'Memory'));
  const lite = sectionFor(doc, body, 'lite-settings-section', 'lite', t('mem.lite_heading', 'Low power'));
  if (lite.nextElementSibling !== memory) body.insertBefore(lite, memory);
  append(memory, [
    numberRow('mem-set-warn', t('mem.set_warn', 'Warn above (GB)'), { min: 0.5, max: 256, step: 0.5 }),
    numberRow('mem-set-crit', t('mem.set_crit', 'Critical above (GB)'), { min: 1, max: 512, step: 0.5 }),
    checkRow('mem-set-idle', t('mem.set_idle', 'Stop engines nobody watches')),
    numberRow('mem-set-idle-min', t('mem.set_idle_min', 'after (minutes)'), { min: 1, max: 1440, step: 1 }),
    numberRow('mem-set-hidden', t('mem.set_hidden', 'Release background tab screens after (minutes, 0 = never)'), { min: 0, max: 1440, step: 5 }),
    checkRow('mem-set-toasts', t('mem.set_toasts', 'Warn when a threshold is crossed')),
  ]);
  const mode = el('select', { id: 'lite-set-mode' }, [
    el('option', { value: 'auto', text: t('mem.lite_auto', 'Automatic (on with 8 GB or less)') }),
    el('option', { value: 'on', text: t('mem.lite_on', 'On') }),
    el('option', { value: 'off', text: t('mem.lite_off', 'Off') }),
  ]);
  const status = el('p', { id: 'lite-set-status', class: 'settings-hint' });
  append(lite, [
    el('label', { class: 'settings-row', for: 'lite-set-mode' }, [el('span', { text: t('mem.lite_mode', 'Low power mode') }), mode]),
    status,
  ]);
  memory.hidden = false;
  lite.hidden = false;

  const $ = (id) => doc.getElementById(id);
  function fill(s) {
    if (!s) return;
    $('mem-set-warn').value = (s.warnMB / MIB_PER_GB).toFixed(1);
    $('mem-set-crit').value = (s.critMB / MIB_PER_GB).toFixed(1);
    $('mem-set-idle').checked = !!s.idleEngines;
    $('mem-set-idle-min').value = String(s.idleEngineMin);
    $('mem-set-hidden').value = String(s.hiddenTabReleaseMin);
    $('mem-set-toasts').checked = s.toasts !== false;
  }
  async function load() {
    const r = await deps.getJson('/api/memory/settings');
    if (r && r.ok) fill(r.settings);
  }
  async function save() {
    const r = await deps.postJson('/api/memory/settings', {
      warnMB: Math.round(Number($('mem-set-warn').value) * MIB_PER_GB),
      critMB: Math.round(Number($('mem-set-crit').value) * MIB_PER_GB),
      idleEngines: $('mem-set-idle').checked,
      idleEngineMin: Number($('mem-set-idle-min').value),
      hiddenTabReleaseMin: Number($('mem-set-hidden').value),
      toasts: $('mem-set-toasts').checked,
    });
    if (r && r.ok) fill(r.settings);
    deps.refresh();
  }
  function showLite(info) {
    if (!info) return;
    if (info.mode) mode.value = info.mode;
    const reason = info.reason || '';
    status.textContent = info.lite
      ? t('mem.lite_now_on', 'Now on — {reason}.', { reason }) + t('mem.lite_scrollback', ' Scrollback limits apply to tabs opened after the change.')
      : t('mem.lite_now_off', 'Now off — {reason}.', { reason });
  }
  async function loadLite() {
    const r = await deps.getJson('/api/lite');
    if (r && r.ok) showLite(r);
  }
  memory.addEventListener('change', () => { save(); });
  mode.addEventListener('change', async () => {
    const r = await deps.postJson('/api/lite', { mode: mode.value });
    if (r && r.ok) { deps.setLite(r.lite); showLite(r); }
  });
  win.addEventListener('quenk-lite', (e) => { const d = e && e.detail; if (d) showLite({ ...d, mode: mode.value }); });
  doc.addEventListener('quenk:settings-open', () => { load(); loadLite(); });
  load();
  loadLite();
  return { load, loadLite };
}
