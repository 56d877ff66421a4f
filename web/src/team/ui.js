// Pieces the team dialogs share: the arena's model picker for a vendor,
// vendor lists that mark what is not installed, effort lists, and an
// overlay card that closes on Esc, its close button or a click beside it.
import { el } from '../core/dom.js';
import { labelOf, vendorNote, firstModel } from './logic.js';

// A model picker element (the arena's markup), wired by `wire`.
export function modelPicker(vendor, model, { t, wire }) {
  const picker = el('div', { class: 'arena-model-picker', dataset: { vendor } }, [
    el('input', { type: 'hidden', class: 'arena-model', value: model || '' }),
    el('button', { type: 'button', class: 'arena-model-btn', title: model || '' }, [
      el('span', { class: 'arena-model-btn-value', text: model || t('arena.pick_model', 'pick a model…') }),
      el('span', { class: 'arena-model-chev', text: '▾' }),
    ]),
  ]);
  if (wire) wire(picker);
  return picker;
}

export const pickerValue = (picker) => picker.querySelector('.arena-model').value;

export function setPicker(picker, vendor, model, t) {
  picker.dataset.vendor = vendor;
  if (typeof picker.arenaSetValue === 'function') { picker.arenaSetValue(model || ''); }
  picker.querySelector('.arena-model').value = model || '';
  picker.querySelector('.arena-model-btn-value').textContent = model || t('arena.pick_model', 'pick a model…');
  picker.querySelector('.arena-model-btn').title = model || '';
}

// A vendor list; `status` is the CLI status map (or null).
export function vendorSelect(vendors, value, status, { t, attrs = {}, cls = '' } = {}) {
  return el('select', { class: cls, attrs }, vendors.map((v) => {
    const { note, disabled } = vendorNote(status, v);
    const s = status && status[v];
    let text = labelOf(v);
    if (note === 'not_installed') text += t('arena.not_installed', ' · not installed');
    else if (note === 'needs_auth') text += t('arena.sign_in_needed', ' · sign in needed');
    return el('option', { value: v, text, title: (s && s.auth_hint) || '', disabled, selected: v === value });
  }));
}

export function effortSelect(efforts, value, { t, noneText, cls = '' }) {
  return el('select', { class: cls }, efforts.map((e) => el('option', { value: e, text: e || noneText || t('team.effort_none', 'effort'), selected: e === value })));
}

// When the row's vendor changes, its picker takes the vendor's first model.
export function followVendor(select, picker, lists, t, then) {
  select.addEventListener('change', () => {
    if (picker.dataset.vendor === select.value) return;
    setPicker(picker, select.value, firstModel(select.value, lists()), t);
    if (then) then(select.value);
  });
}

// An overlay holding `card`; returns { node, close }.
export function overlay(cls, card, onClose) {
  const node = el('div', { class: ['team-overlay', cls] }, [card]);
  const close = () => {
    node.remove();
    document.removeEventListener('keydown', onKey, true);
    if (onClose) onClose();
  };
  const onKey = (e) => { if (e.key === 'Escape' && node.isConnected && !node.hidden) { e.preventDefault(); close(); } };
  node.addEventListener('click', (e) => { if (e.target === node) close(); });
  document.addEventListener('keydown', onKey, true);
  document.body.append(node);
  return { node, close };
}
