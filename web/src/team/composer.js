// The team composer (#swarm-team-modal): a lead, worker rows with roles,
// ready-made goals, saved teams, and "Launch team".
import { el } from '../core/dom.js';
import {
  TEAM_EXAMPLES, LEAD_VENDORS, LEAD_EFFORTS, WORKER_EFFORTS, INVITE_VENDORS, DEFAULTS, PRESETS_KEY,
  parsePresets, savePreset, removePreset, presetLabel, defaultWorkerVendors, rowVendor, firstModel, correctedModel, launchRole,
} from './logic.js';
import { modelPicker, pickerValue, setPicker, vendorSelect, effortSelect, followVendor } from './ui.js';

// deps: { root, t, toast, storage, models: { hydrate(opts), lists() }, wire(picker), cliStatus(),
//   refreshCliStatus(), pending() -> {vendor, model} | null (taken once), launchTeam(values), openCapabilities() }
export function createComposer(deps) {
  const { root, t, toast, storage } = deps;
  let ui = null;
  const lists = () => deps.models.lists() || {};

  const readPresets = () => { try { return parsePresets(storage.getItem(PRESETS_KEY)); } catch { return []; } };
  const writePresets = (list) => { try { storage.setItem(PRESETS_KEY, JSON.stringify(list)); } catch { /* storage full or off */ } };

  function workerRow({ vendor, model, effort = DEFAULTS.workerEffort, role } = {}) {
    const v = rowVendor(vendor || DEFAULTS.workerVendor, deps.cliStatus());
    const m = model || firstModel(v, lists());
    const select = vendorSelect(INVITE_VENDORS, v, deps.cliStatus(), { t, cls: 'team-worker-vendor', attrs: { 'data-invite-vendor': '' } });
    const picker = modelPicker(v, m, { t, wire: deps.wire });
    const roleInput = el('input', { type: 'text', class: 'team-worker-role', value: role !== undefined ? role : launchRole(v), placeholder: t('team.role_placeholder', 'role') });
    const node = el('div', { class: 'team-worker-row', attrs: { 'data-invite-row': '' } }, [
      select, picker, effortSelect(WORKER_EFFORTS, effort, { t, cls: 'team-worker-effort' }), roleInput,
      el('button', { type: 'button', class: 'icon-btn team-worker-remove', text: '×', title: t('team.remove_worker', 'Remove worker'), on: { click: () => node.remove() } }),
    ]);
    followVendor(select, picker, lists, t, (nv) => { roleInput.value = launchRole(nv); });
    return node;
  }

  const workerNodes = () => [...ui.workers.querySelectorAll('.team-worker-row')];
  const readWorkers = () => workerNodes().map((n) => ({
    vendor: n.querySelector('.team-worker-vendor').value,
    model: pickerValue(n.querySelector('.arena-model-picker')).trim(),
    effort: n.querySelector('.team-worker-effort').value,
    role: n.querySelector('.team-worker-role').value.trim(),
  }));
  const setWorkers = (rows) => ui.workers.replaceChildren(...rows.map((r) => workerRow(r)));

  function drawSaved(picked = '') {
    const list = readPresets();
    ui.saved.replaceChildren(
      el('option', { value: '', text: t('team.pick_saved', '— pick a saved team —') }),
      ...list.map((p) => el('option', { value: p.name, text: presetLabel(p), selected: p.name === picked })),
    );
  }

  function loadSaved(name) {
    const p = readPresets().find((x) => x.name === name);
    if (!p) return;
    ui.name.value = p.name;
    ui.goal.value = p.goal;
    ui.leadVendor.value = p.lead.vendor;
    setPicker(ui.leadPicker, p.lead.vendor, p.lead.model, t);
    ui.leadEffort.value = p.lead.effort;
    setWorkers(p.workers);
  }

  const values = () => ({
    goal: ui.goal.value,
    lead: { vendor: ui.leadVendor.value, model: pickerValue(ui.leadPicker).trim(), effort: ui.leadEffort.value },
    workers: readWorkers(),
    browser: ui.browser.checked,
  });

  function save() {
    const name = ui.name.value.trim();
    if (!name) { toast(t('team.name_first', 'Name your team first')); return; }
    const v = values();
    writePresets(savePreset(readPresets(), { name, goal: v.goal, lead: v.lead, workers: v.workers, savedAt: Date.now() }));
    drawSaved(name);
    toast(t('team.saved', 'Saved team “{name}”', { name }));
  }

  function remove() {
    const name = ui.saved.value;
    if (!name) return;
    writePresets(removePreset(readPresets(), name));
    drawSaved();
    toast(t('team.removed', 'Removed team “{name}”', { name }));
  }

  function exampleButton(ex) {
    return el('button', {
      type: 'button', class: 'team-example', title: ex.goal,
      on: {
        click: (e) => {
          ui.goal.value = ex.goal;
          ui.goal.focus();
          ui.browser.checked = ex.browser;
          for (const b of ui.examples.children) b.classList.toggle('selected', b === e.currentTarget);
          toast(t('team.example_loaded', 'Loaded “{title}” — fill the [BRACKETS], then Launch', { title: ex.title }));
        },
      },
    }, [
      el('span', { class: 'team-example-icon', text: ex.icon }), el('span', { class: 'team-example-title', text: ex.title }),
      el('span', { class: 'team-example-meta', text: `${ex.workers}·${ex.browser ? '🌐' : '◇'}` }),
    ]);
  }

  function build() {
    const leadVendor = vendorSelect(LEAD_VENDORS, DEFAULTS.leadVendor, deps.cliStatus(), { t, cls: 'team-lead-vendor', attrs: { id: 'team-lead-vendor', 'data-invite-vendor': '' } });
    const leadPicker = modelPicker(DEFAULTS.leadVendor, DEFAULTS.leadModel, { t, wire: deps.wire });
    leadPicker.id = 'team-lead-model';
    const leadEffort = effortSelect(LEAD_EFFORTS, DEFAULTS.leadEffort, { t, cls: 'team-lead-effort' });
    followVendor(leadVendor, leadPicker, lists, t);
    ui = {
      leadVendor, leadPicker, leadEffort,
      goal: el('textarea', { id: 'team-goal', rows: 5, placeholder: t('team.goal_placeholder', 'The goal: what should the team achieve?') }),
      browser: el('input', { type: 'checkbox', id: 'team-browser' }),
      examples: el('div', { id: 'team-examples', class: 'team-examples' }, TEAM_EXAMPLES.map(exampleButton)),
      workers: el('div', { id: 'team-workers', class: 'team-workers' }),
      saved: el('select', { id: 'team-saved', on: { change: (e) => loadSaved(e.target.value) } }),
      name: el('input', { type: 'text', id: 'team-name', placeholder: t('team.name_placeholder', 'team name') }),
    };
    const btn = (id, text, onClick, cls = 'btn btn-small') => el('button', { type: 'button', id, class: cls, text, on: { click: onClick } });
    root.replaceChildren(el('div', { class: 'team-card' }, [
      el('div', { class: 'team-head' }, [
        el('h2', { text: t('team.title', 'Compose a swarm team') }),
        btn('btn-team-capabilities', t('team.capabilities', 'Capabilities'), () => deps.openCapabilities()),
        btn('btn-team-close', '×', () => close(), 'icon-btn'),
      ]),
      ui.examples,
      el('div', { class: 'team-saved-row' }, [ui.saved, ui.name, btn('btn-team-save', t('team.save', 'Save'), save), btn('btn-team-remove', '×', remove)]),
      ui.goal,
      el('label', { class: 'team-browser' }, [ui.browser, el('span', { text: t('team.browser', 'Browser research') })]),
      el('div', { class: 'team-lead-row', attrs: { 'data-invite-row': '' } }, [el('strong', { text: t('team.lead', 'Lead') }), leadVendor, leadPicker, leadEffort]),
      el('div', { class: 'team-workers-head' }, [el('strong', { text: t('team.workers', 'Workers') }), btn('btn-team-add-worker', t('team.add_worker', '+ add worker'), () => ui.workers.append(workerRow({ vendor: 'codex' })))]),
      ui.workers,
      el('div', { class: 'team-actions' }, [btn('btn-team-launch', t('team.launch', 'Launch team'), () => launch(), 'btn btn-primary')]),
    ]));
    root.addEventListener('click', (e) => { if (e.target === root) close(); });
  }

  async function launch() {
    const r = await deps.launchTeam(values());
    if (r) close();
  }

  function close() { root.classList.remove('open'); root.hidden = true; }

  async function open() {
    if (!ui) build();
    root.hidden = false;
    root.classList.add('open');
    drawSaved();
    const pending = deps.pending();
    const missing = pending && !(lists()[pending.vendor] || []).includes(pending.model);
    await deps.models.hydrate(missing ? { refresh: true } : {});
    const v = ui.leadVendor.value;
    setPicker(ui.leadPicker, v, correctedModel(v, pickerValue(ui.leadPicker), lists()), t);
    await Promise.resolve(deps.refreshCliStatus()).catch(() => {});
    const [a, b] = defaultWorkerVendors(deps.cliStatus());
    setWorkers([{ vendor: a }, { vendor: b }]);
    if (pending) {
      const first = workerNodes()[0];
      first.querySelector('.team-worker-vendor').value = pending.vendor;
      setPicker(first.querySelector('.arena-model-picker'), pending.vendor, pending.model, t);
    }
  }

  return {
    open, close, values, isOpen: () => root.classList.contains('open'),
    setLead: (lead) => { if (!ui) build(); ui.leadVendor.value = lead.vendor; setPicker(ui.leadPicker, lead.vendor, lead.model, t); ui.leadEffort.value = lead.effort; },
    setGoal: (g) => { if (!ui) build(); ui.goal.value = g; },
    clearWorkers: () => { if (!ui) build(); setWorkers([]); },
  };
}
