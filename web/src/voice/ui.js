// The dictation's elements: the overlay, the first-use chooser, the picker
// popover and the Groq key dialog. Builders only: the controller
// (index.js) wires their events. Every text through t().
import { el, replaceChildren } from '../core/dom.js';
import {
  PROVIDERS, LANGUAGES, pickerLabel, chipLabel, chipClass, modelOptions, money, duration,
} from './logic.js';

export function buildOverlay(doc, t) {
  const overlay = doc.getElementById('voice-overlay');
  if (!overlay) return null;
  const wave = el('canvas', { id: 'voice-wave', class: 'voice-wave', attrs: { height: '40' } });
  const transcript = el('div', { id: 'voice-transcript', class: 'voice-transcript', attrs: { 'aria-live': 'polite' } });
  const timer = el('span', { id: 'voice-timer', class: 'voice-timer', text: '0:00' });
  const cost = el('span', { id: 'voice-cost', class: 'voice-cost' });
  const label = el('span', { id: 'voice-provider-label' });
  const chip = el('button', { id: 'voice-provider-chip', type: 'button', class: 'voice-provider-chip', title: t('voice.chip_title', 'Click to switch the voice provider') }, [label]);
  const stop = el('button', { id: 'voice-stop', type: 'button', class: 'btn btn-small voice-stop', text: t('voice.stop', 'Stop') });
  replaceChildren(overlay, [
    el('div', { class: 'voice-overlay-card' }, [
      wave,
      transcript,
      el('div', { class: 'voice-overlay-row' }, [timer, cost, chip, stop]),
    ]),
  ]);
  return { overlay, wave, transcript, timer, cost, chip, label, stop };
}

// The transcript: the final text with the newest words marked, the interim
// text and a caret; or one status line.
export function showTranscript(node, { final = '', before = '', interim = '', status = '' }) {
  if (status) {
    replaceChildren(node, [el('span', { class: 'vt-status', text: status })]);
    return;
  }
  const kept = final.startsWith(before) ? before : '';
  replaceChildren(node, [
    kept,
    final.length > kept.length ? el('span', { class: 'vt-word', text: final.slice(kept.length) }) : null,
    interim ? el('span', { class: 'vt-interim', text: `${final ? ' ' : ''}${interim}` }) : null,
    el('span', { class: 'vt-caret', attrs: { 'aria-hidden': 'true' } }),
  ]);
}

export function setChip(ui, id) {
  if (!ui) return;
  ui.label.textContent = chipLabel(id);
  ui.chip.classList.toggle('cloud', chipClass(id) === 'cloud');
  ui.chip.classList.toggle('live', chipClass(id) === 'live');
}

const TILES = [
  ['local', 'voice.tile_local_name', 'On this device', 'voice.tile_local_meta', 'Private · works offline'],
  ['groq', 'voice.tile_groq_name', 'Groq', 'voice.tile_groq_meta', 'Very fast · free tier'],
  ['mistral', 'voice.tile_mistral_name', 'Mistral', 'voice.tile_mistral_meta', 'Hosted in the EU'],
  ['openrouter', 'voice.tile_openrouter_name', 'OpenRouter', 'voice.tile_openrouter_meta', 'One key for many models'],
  ['voxtral', 'voice.tile_voxtral_name', 'Voxtral', 'voice.tile_voxtral_meta', "Mistral's speech model"],
];

export function buildChooser(doc, t) {
  const modal = doc.getElementById('voice-chooser');
  if (!modal) return null;
  const card = modal.querySelector('.voice-chooser-card') || modal;
  if (!card.querySelector('.voice-chooser-tiles')) {
    card.append(el('div', { class: 'voice-chooser-tiles' }, TILES.map(([id, nk, name, mk, meta]) => el('button', {
      type: 'button', class: 'voice-chooser-tile', dataset: { pick: id },
    }, [el('strong', { text: t(nk, name) }), el('span', { text: t(mk, meta) })]))));
  }
  return modal;
}

function option(value, label, selected) {
  const o = el('option', { text: label });
  o.value = value;
  if (selected) o.selected = true;
  return o;
}

// The picker's fixed parts; fill() puts the current choices in.
export function buildPicker(doc, t) {
  const pop = doc.getElementById('voice-picker-popover');
  if (!pop) return null;
  const provider = el('select', { id: 'vpp-provider', attrs: { 'aria-label': t('voice.picker_provider', 'Provider') } });
  const mic = el('select', { id: 'vpp-mic', attrs: { 'aria-label': t('voice.picker_mic', 'Microphone') } });
  const meterBar = el('div', { id: 'vpp-meter-bar', class: 'vpp-meter-bar' });
  const model = el('select', { id: 'vpp-model', attrs: { 'aria-label': t('voice.picker_model', 'Model') } });
  const modelSection = el('div', { id: 'vpp-model-section', class: 'vpp-section' }, [el('label', { for: 'vpp-model', text: t('voice.picker_model', 'Model') }), model]);
  const lang = el('select', { id: 'vpp-lang', attrs: { 'aria-label': t('voice.picker_lang', 'Language') } });
  const keyStatus = el('span', { id: 'vpp-key-status' });
  const openSettings = el('button', { id: 'vpp-open-settings', type: 'button', class: 'btn btn-small btn-ghost', text: t('voice.open_settings', 'Open Settings →') });
  const keyRow = el('div', { id: 'vpp-key-row', class: 'vpp-key-row' }, [keyStatus, openSettings]);
  const usageRows = el('div', { id: 'vpp-usage-rows', class: 'vpp-usage-rows' });
  const budgetBar = el('div', { id: 'vpp-budget-bar', class: 'vpp-budget-bar' }, [el('span')]);
  const budgetUsd = el('input', { id: 'vpp-budget-usd', type: 'number', attrs: { min: '0', step: '0.5', 'aria-label': t('voice.budget_label', 'Monthly budget (USD)') } });
  const budgetAction = el('select', { id: 'vpp-budget-action', attrs: { 'aria-label': t('voice.budget_action', 'When the budget is reached') } }, [
    option('fallback', t('voice.budget_fallback', 'then use free local'), true),
    option('warn', t('voice.budget_warn', 'then just warn'), false),
  ]);
  replaceChildren(pop, [
    el('div', { class: 'vpp-section' }, [el('label', { for: 'vpp-provider', text: t('voice.picker_provider', 'Provider') }), provider]),
    el('div', { class: 'vpp-section' }, [el('label', { for: 'vpp-mic', text: t('voice.picker_mic', 'Microphone') }), mic, meterBar]),
    modelSection,
    el('div', { class: 'vpp-section' }, [el('label', { for: 'vpp-lang', text: t('voice.picker_lang', 'Language') }), lang]),
    keyRow,
    el('div', { class: 'vpp-section' }, [el('strong', { text: t('voice.usage_heading', 'This month') }), usageRows, budgetBar,
      el('div', { class: 'vpp-budget' }, [el('span', { text: '$' }), budgetUsd, budgetAction])]),
  ]);
  return { pop, provider, mic, meterBar, model, modelSection, lang, keyRow, keyStatus, openSettings, usageRows, budgetBar, budgetUsd, budgetAction };
}

// Puts the providers, models, language and key state into the picker.
export function fillPicker(p, { current, model, lang, available, t }) {
  replaceChildren(p.provider, PROVIDERS.map((x) => option(x.id, t(`voice.provider_${x.id.replace('-', '_')}`, x.picker), x.id === current)));
  const models = modelOptions(current);
  p.modelSection.hidden = models.length === 0;
  replaceChildren(p.model, [option('', t('voice.model_default', 'Provider default'), !model), ...models.map((m) => option(m.value, m.label, m.value === model))]);
  replaceChildren(p.lang, LANGUAGES.map(([v, label]) => option(v, v === 'auto' ? t('voice.lang_auto', 'Auto-detect') : label, v === lang)));
  p.keyRow.hidden = current === 'local';
  p.keyStatus.textContent = available
    ? t('voice.key_ready', '● Key saved · ready')
    : t('voice.key_missing', '● No API key — add one to use {label}', { label: pickerLabel(current) });
  p.keyStatus.className = available ? 'ok' : 'missing';
}

export function fillMics(select, devices, current, t, problem = '') {
  if (problem) {
    replaceChildren(select, [option('', problem, true)]);
    return;
  }
  const inputs = devices.filter((d) => d.kind === 'audioinput');
  const items = [option('', t('voice.mic_default', 'System default'), !current)];
  inputs.forEach((d, i) => items.push(option(d.deviceId, d.label || t('voice.mic_n', 'Microphone {n}', { n: i + 1 }), d.deviceId === current)));
  if (!inputs.length) items.push(option('-', t('voice.no_mics', 'No microphones detected'), false));
  replaceChildren(select, items);
}

export function fillUsage(p, usage, t) {
  const rows = (usage && usage.providers) || [];
  if (!rows.length) {
    replaceChildren(p.usageRows, [el('div', { class: 'vpp-usage-empty', text: t('voice.usage_none', 'No cloud dictation yet') })]);
  } else {
    replaceChildren(p.usageRows, [
      ...rows.map((r) => el('div', { class: 'vpp-usage-row' }, [
        el('span', { text: `${r.label} · ${duration(r.seconds)}` }),
        el('span', { text: r.priced ? `$${money(r.usd)}` : t('voice.no_price', 'no published price') }),
      ])),
      el('div', { class: 'vpp-usage-row total' }, [el('span', { text: t('voice.usage_total', 'Total') }), el('span', { text: `$${money(usage.totalUsd)}` })]),
    ]);
  }
  const cap = usage && usage.budget ? usage.budget.monthlyUsd : null;
  p.budgetUsd.value = typeof cap === 'number' ? String(cap) : '';
  p.budgetAction.value = usage && usage.budget && usage.budget.action === 'warn' ? 'warn' : 'fallback';
  const share = typeof cap === 'number' && cap > 0 ? Math.min(1, usage.totalUsd / cap) : 0;
  p.budgetBar.firstChild.style.width = `${Math.round(share * 100)}%`;
  p.budgetBar.classList.toggle('warn', Boolean(usage && usage.nearBudget));
}

export function buildGroqDialog(doc, t) {
  const modal = doc.getElementById('groq-onboarding-modal');
  if (!modal) return null;
  const panel = modal.querySelector('.settings-panel') || modal;
  const key = el('input', { id: 'groq-onb-key', type: 'password', class: 'pk-input', attrs: { autocomplete: 'off', spellcheck: 'false' } });
  const verify = el('button', { id: 'groq-onb-verify', type: 'button', class: 'btn btn-primary', text: t('onb.btn_verify_save', 'Verify & save') });
  const status = el('div', { id: 'groq-onb-status', class: 'groq-onb-status', attrs: { role: 'status' } });
  const consoleBtn = el('button', { id: 'btn-groq-open-console', type: 'button', class: 'btn', text: t('voice.groq_console', 'Open the Groq console') });
  const close = el('button', { id: 'groq-onb-close', type: 'button', class: 'btn btn-ghost', text: t('common.close', 'Close') });
  if (!panel.querySelector('#groq-onb-key')) {
    panel.append(
      el('ol', { class: 'groq-onb-steps' }, [
        el('li', { text: t('onb.step1_signup', 'Sign up or log in.') }),
        el('li', { text: t('onb.step2_create', 'Click {section} → Create → copy the key.', { section: 'API Keys' }) }),
        el('li', { text: t('onb.step3_paste', 'Paste the key here.') }),
      ]),
      el('div', { class: 'groq-onb-row' }, [key, verify]),
      status,
      el('p', { class: 'groq-onb-note', text: t('onb.privacy_note', 'Your key is kept by the local sidecar, never in the page.') }),
      el('div', { class: 'groq-onb-row' }, [consoleBtn, close]),
    );
  }
  return {
    modal,
    key: panel.querySelector('#groq-onb-key'),
    verify: panel.querySelector('#groq-onb-verify'),
    status: panel.querySelector('#groq-onb-status'),
    consoleBtn: panel.querySelector('#btn-groq-open-console'),
    close: panel.querySelector('#groq-onb-close'),
  };
}
