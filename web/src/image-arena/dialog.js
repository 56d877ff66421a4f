// The image arena dialog's frame: its controls, the key cards, the slot
// pickers and the key status line. The run (tiles) and the voice setup are
// their own modules and get what they need from here.
import { el, replaceChildren, setText } from '../core/dom.js';
import {
  ASPECT_OPTIONS, DEFAULT_ASPECT, SIZE_OPTIONS, KEY_CARDS, DEFAULT_SLOT_MODELS, SLOT_LETTERS,
  clampSlotCount, optionLabel, keyStatus,
} from './logic.js';

const GREY = '#7d8290';

// Builds the dialog's content into `modal`; returns the controls by name.
export function buildDialog({ modal, t }) {
  const btn = (id, text, extra = {}) => el('button', { id, type: 'button', class: 'btn btn-small', text, ...extra });
  const c = {
    close: el('button', { id: 'image-arena-close', type: 'button', class: 'icon-btn', text: '✕', title: t('image_arena.close_title', 'Close (Esc)') }),
    keys: el('div', { id: 'iarena-keys', class: 'iarena-keys' }),
    modeText: btn('iarena-mode-text', t('image_arena.mode_text', '📝 Text → Image'), { class: 'btn btn-small iarena-tab active' }),
    modeEdit: btn('iarena-mode-edit', t('image_arena.mode_edit', '✏️ Image edit'), { class: 'btn btn-small iarena-tab' }),
    aspect: el('select', { id: 'iarena-aspect', 'aria-label': t('image_arena.aspect_label', 'Aspect ratio') },
      ASPECT_OPTIONS.map((o) => el('option', { value: o.value, text: o.key ? t(o.key, o.label) : o.label, selected: o.value === DEFAULT_ASPECT }))),
    size: el('select', { id: 'iarena-size', 'aria-label': t('image_arena.size_label', 'Size') },
      SIZE_OPTIONS.map((s, i) => el('option', { value: s, text: s, selected: i === 0 }))),
    voiceIcon: el('span', { id: 'iarena-voice-icon', text: '🎤' }),
    voiceLabel: el('span', { id: 'iarena-voice-label', text: t('image_arena.voice_idle', 'Voice setup') }),
    voiceResult: el('div', { id: 'iarena-voice-result', class: 'iarena-voice-result', hidden: true }),
    prompt: el('textarea', { id: 'iarena-prompt', rows: 3, placeholder: t('image_arena.prompt_placeholder', 'Describe the picture…') }),
    refFile: el('input', { id: 'iarena-ref-file', type: 'file', accept: 'image/png,image/jpeg,image/webp' }),
    refStatus: el('span', { id: 'iarena-ref-status', class: 'iarena-ref-status' }),
    slotCount: el('input', { id: 'iarena-slot-count', type: 'number', min: 1, max: 4, value: '4' }),
    pickers: el('div', { id: 'iarena-pickers', class: 'iarena-pickers' }),
    keysStatus: el('div', { id: 'iarena-keys-status', class: 'iarena-keys-status' }),
    start: el('button', { id: 'iarena-start', type: 'button', class: 'btn btn-primary', text: t('image_arena.start', '⚔ Generate · {n}×', { n: 4 }) }),
    results: el('div', { id: 'iarena-results', class: 'iarena-results', hidden: true }),
  };
  c.voice = el('button', { id: 'iarena-voice-setup', type: 'button', class: 'btn btn-small iarena-voice' }, [c.voiceIcon, ' ', c.voiceLabel]);
  c.editRow = el('div', { id: 'iarena-edit-row', class: 'iarena-row', hidden: true }, [
    el('label', { text: t('image_arena.reference_label', 'Reference picture') }), c.refFile, c.refStatus,
  ]);
  replaceChildren(modal, el('div', { class: 'iarena-card' }, [
    el('div', { class: 'iarena-head' }, [
      el('div', {}, [
        el('h2', { text: t('image_arena.title', '🖼 Image Battle') }),
        el('div', { class: 'iarena-sub', text: t('image_arena.subtitle', 'Same prompt across 4 image models · live results · tokens · cost') }),
      ]),
      c.close,
    ]),
    c.keys,
    el('div', { class: 'iarena-row' }, [c.modeText, c.modeEdit, c.aspect, c.size, c.voice]),
    c.voiceResult,
    c.prompt,
    c.editRow,
    el('div', { class: 'iarena-row' }, [el('label', { for: 'iarena-slot-count', text: t('image_arena.how_many', 'How many?') }), c.slotCount]),
    c.pickers,
    c.keysStatus,
    el('div', { class: 'iarena-row' }, [c.start]),
    c.results,
  ]));
  return c;
}

// The slot pickers: `count` selects offering "— skip —" and every model;
// a slot keeps its earlier choice when it is still offered, else takes its
// default model when that is offered.
export function renderPickers({ node, models, count, t, previous = [] }) {
  const selects = [];
  const ids = new Set(models.map((m) => m.id));
  const rows = [];
  for (let i = 0; i < count; i += 1) {
    const select = el('select', { class: 'iarena-slot', dataset: { letter: SLOT_LETTERS[i] }, 'aria-label': t('image_arena.slot', 'Slot {letter}', { letter: SLOT_LETTERS[i] }) }, [
      el('option', { value: '', text: t('image_arena.skip', '— skip —') }),
      ...models.map((m) => el('option', { value: m.id, text: optionLabel(m, t), style: m.available ? '' : `color: ${GREY}` })),
    ]);
    const before = previous[i];
    if (before !== undefined && (before === '' || ids.has(before))) select.value = before;
    else select.value = ids.has(DEFAULT_SLOT_MODELS[i]) ? DEFAULT_SLOT_MODELS[i] : '';
    selects.push(select);
    rows.push(el('label', { class: 'iarena-slot-row' }, [el('span', { text: t('image_arena.slot', 'Slot {letter}', { letter: SLOT_LETTERS[i] }) }), select]));
  }
  replaceChildren(node, rows);
  return selects;
}

// The key status line; `openSettings` for its button.
export function renderKeysStatus({ node, models, t, openSettings }) {
  const s = keyStatus(models, t);
  if (!s.ok) {
    replaceChildren(node, [
      el('span', { class: 'iarena-status-bad', text: s.text, style: 'color: #ef4444' }), ' ',
      el('span', { text: s.explain }), ' ',
      el('button', { type: 'button', class: 'btn btn-small', text: t('image_arena.open_settings', 'Open Settings →'), on: { click: openSettings } }),
    ]);
  } else {
    replaceChildren(node, [el('span', { class: 'iarena-dot', text: '●', style: 'color: #22c55e' }), ' ', el('span', { text: s.text })]);
  }
  node.dataset.ok = String(s.ok);
}

// The key cards. actions: { save(card, input), clear(card), openUrl(url) }.
export function renderKeyCards({ node, status, t, actions }) {
  const cards = KEY_CARDS.map((card) => {
    const saved = Boolean(status[card.service] && status[card.service].has_key);
    const input = el('input', { type: 'password', class: 'iarena-key-input', placeholder: card.keyForm, autocomplete: 'off', 'aria-label': t('image_arena.key_input', '{name} key', { name: card.name }) });
    const save = el('button', { type: 'button', class: 'btn btn-small iarena-key-save', text: t('image_arena.key_save', 'Save') });
    save.addEventListener('click', () => actions.save(card, input));
    input.addEventListener('keydown', (e) => { if (e.key === 'Enter') actions.save(card, input); });
    const remove = saved
      ? el('button', { type: 'button', class: 'icon-btn iarena-key-clear', text: '✕', title: t('image_arena.key_remove_title', 'Remove saved key'), on: { click: () => actions.clear(card) } })
      : null;
    const link = el('a', { href: card.url, class: 'iarena-key-link', text: t('image_arena.get_key', 'Get a key →') });
    link.addEventListener('click', (e) => { e.preventDefault(); actions.openUrl(card.url); });
    return el('div', { class: saved ? 'iarena-key-card has-key' : 'iarena-key-card', dataset: { service: card.service } }, [
      el('div', { class: 'iarena-key-top' }, [
        el('span', { class: 'iarena-key-state', text: saved ? t('image_arena.key_saved_label', 'Saved') : t('image_arena.key_missing_label', 'Missing') }),
        el('strong', { text: card.name }),
      ]),
      el('div', { class: 'iarena-key-row' }, [input, save, remove]),
      el('div', { class: 'iarena-key-help' }, [`${t(card.usedForKey, card.usedFor)} · `, link]),
    ]);
  });
  replaceChildren(node, cards);
}

export function setStartLabel(button, count, t) {
  setText(button, t('image_arena.start', '⚔ Generate · {n}×', { n: clampSlotCount(count) }));
}
