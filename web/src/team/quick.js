// The quick swarm bar: one goal and a lead that plans and assembles its
// own team.
import { el } from '../core/dom.js';
import { LEAD_VENDORS, QUICK_EFFORTS, QUICK_WORKER_COUNTS, DEFAULTS, firstModel, correctedModel } from './logic.js';
import { modelPicker, pickerValue, setPicker, vendorSelect, effortSelect, followVendor, overlay } from './ui.js';

// deps: { t, models: { hydrate(), lists() }, wire(picker), cliStatus(), openRoom(),
//   launch({ goal, lead, workerCount }) }
export function createQuickSwarm(deps) {
  const { t } = deps;
  let current = null;

  async function open() {
    if (current) { current.goal.focus(); return; }
    deps.openRoom();
    await deps.models.hydrate();
    const lists = deps.models.lists;
    const vendor = vendorSelect(LEAD_VENDORS, DEFAULTS.leadVendor, deps.cliStatus(), { t, cls: 'team-quick-vendor', attrs: { 'data-invite-vendor': '' } });
    const picker = modelPicker(DEFAULTS.leadVendor, correctedModel(DEFAULTS.leadVendor, DEFAULTS.leadModel, lists()), { t, wire: deps.wire });
    followVendor(vendor, picker, lists, t);
    const effort = effortSelect(QUICK_EFFORTS, DEFAULTS.quickEffort, { t, cls: 'team-quick-effort' });
    const count = el('select', { class: 'team-quick-workers' }, QUICK_WORKER_COUNTS.map((n) => el('option', { value: String(n), text: String(n), selected: n === DEFAULTS.quickWorkers })));
    const goal = el('textarea', { class: 'team-quick-goal', rows: 3, placeholder: t('team.goal_placeholder', 'The goal: what should the team achieve?') });
    const go = async () => {
      const text = goal.value.trim();
      if (!text) { goal.focus(); return; }
      const v = vendor.value;
      const model = pickerValue(picker).trim() || firstModel(v, lists());
      setPicker(picker, v, model, t);
      const workerCount = Number(count.value);
      goal.value = '';
      dlg.close();
      await deps.launch({ goal: text, lead: { vendor: v, model, effort: effort.value }, workerCount });
    };
    goal.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && (e.metaKey || e.ctrlKey)) { e.preventDefault(); go(); }
    });
    const field = (label, node) => el('label', { class: 'team-field' }, [el('span', { text: label }), node]);
    const card = el('div', { class: 'team-card team-quick-card' }, [
      el('h2', { text: t('team.quick_title', '⚡ Activate swarm') }),
      el('p', { class: 'team-hint', text: t('team.quick_hint', 'Pick your lead. It will plan + assemble the team itself.') }),
      el('div', { class: 'team-quick-row', attrs: { 'data-invite-row': '' } }, [
        field(t('team.lead', 'Lead'), vendor), field(t('team.model', 'Model'), picker), field(t('team.effort', 'Effort'), effort), field(t('team.workers', 'Workers'), count),
      ]),
      goal,
      el('div', { class: 'team-actions' }, [
        el('button', { type: 'button', class: 'btn', text: t('common.cancel', 'Cancel'), on: { click: () => dlg.close() } }),
        el('button', { type: 'button', class: 'btn btn-primary team-quick-launch', text: t('team.quick_launch', 'Launch swarm'), on: { click: go } }),
      ]),
    ]);
    const dlg = overlay('team-quick-overlay', card, () => { current = null; });
    current = { goal, close: dlg.close };
    goal.focus();
  }

  return { open };
}
