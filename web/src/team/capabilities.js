// The capability editor: one text per vendor telling the lead what each
// agent is best at; only the texts that differ from the defaults are kept.
import { el } from '../core/dom.js';
import { vendorEntry } from '../core/vendors.js';
import {
  AGENT_CAPABILITIES, CAPABILITIES_KEY, parseCapabilityChanges, capabilityTexts, capabilityChanges, labelOf,
} from './logic.js';
import { overlay } from './ui.js';

// deps: { t, toast, storage }
export function createCapabilityEditor({ t, toast, storage }) {
  const changes = () => { try { return parseCapabilityChanges(storage.getItem(CAPABILITIES_KEY)); } catch { return {}; } };

  function open() {
    const texts = capabilityTexts(changes());
    const boxes = new Map();
    const rows = AGENT_CAPABILITIES.map(({ vendor }) => {
      const entry = vendorEntry(vendor);
      const box = el('input', { type: 'text', class: 'team-cap-text', value: texts[vendor], dataset: { vendor } });
      boxes.set(vendor, box);
      return el('label', { class: 'team-cap-row' }, [
        el('span', { class: 'team-cap-mark', text: (labelOf(vendor) || vendor).slice(0, 1), style: { background: (entry && entry.markColor) || '#6b7280' } }),
        el('span', { class: 'team-cap-vendor', text: vendor }), box,
      ]);
    });
    const card = el('div', { class: 'team-card team-caps-card' }, [
      el('h2', { text: t('team.caps_title', 'Agent capabilities') }),
      el('p', { class: 'team-hint', text: t('team.caps_hint', "One line per vendor describing what it's best at. The lead reads this when picking workers for each subtask. Stored locally in your browser.") }),
      ...rows,
      el('div', { class: 'team-actions' }, [
        el('button', { type: 'button', class: 'btn team-caps-reset', text: t('team.caps_reset', 'Reset to defaults'), on: { click: () => { for (const c of AGENT_CAPABILITIES) boxes.get(c.vendor).value = c.text; } } }),
        el('button', { type: 'button', class: 'btn', text: t('common.cancel', 'Cancel'), on: { click: () => dlg.close() } }),
        el('button', { type: 'button', class: 'btn btn-primary team-caps-save', text: t('team.caps_save', 'Save'), on: { click: save } }),
      ]),
    ]);
    const dlg = overlay('team-caps-overlay', card);
    function save() {
      const next = capabilityChanges(Object.fromEntries([...boxes].map(([v, b]) => [v, b.value])));
      try { storage.setItem(CAPABILITIES_KEY, JSON.stringify(next)); } catch { /* storage off */ }
      dlg.close();
      toast(t('team.caps_saved', 'Capabilities saved'));
    }
    return dlg;
  }

  return { open, changes };
}
