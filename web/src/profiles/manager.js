// The workspace profile manager (#cc-modal): the list of profiles the
// sidecar keeps and a form to make, edit, delete a profile and import
// existing logins into it. Everything outside the DOM comes in through deps:
//   { doc, send(msg), toast(text, ms), t(key, english, vars), confirm(text) -> bool }
// Names, ids and commands of profiles are set as text.
import { el, replaceChildren } from '../core/dom.js';
import {
  BRANDS, TOOLS, GH_WARNING, IMPORT_SOURCES, EMOJI_SUGGESTIONS, DEFAULT_COLOR,
  slugFromName, clipEmoji, iconStateFor, iconValueOnSwitch, collectRecord, refusal,
  toolCountText, deleteConfirmText, importConfirmText, hasWholeRecords,
} from './logic.js';

// A text with one bold piece: `{b}` in the translated text marks its place.
function withBold(text, bold) {
  const [before, after = ''] = String(text).split('{b}');
  return [before, el('b', { text: bold }), after];
}

function field(labelText, control, extra) {
  return el('label', { class: 'cc-field' }, [el('span', { class: 'cc-label', text: labelText }), control, extra || null].filter(Boolean));
}

function buildForm(t) {
  const $ = {};
  $.idOriginal = el('input', { type: 'hidden', id: 'cc-f-id-original' });
  $.name = el('input', { id: 'cc-f-name', type: 'text', autocomplete: 'off', attrs: { maxlength: 120 } });
  $.id = el('input', { id: 'cc-f-id', type: 'text', autocomplete: 'off', attrs: { maxlength: 64, spellcheck: 'false' } });
  $.color = el('input', { id: 'cc-f-color', type: 'color', value: DEFAULT_COLOR });
  $.prod = el('input', { id: 'cc-f-prod', type: 'checkbox' });
  $.device = el('input', { id: 'cc-f-device', type: 'checkbox' });
  $.autoRun = el('input', { id: 'cc-f-autorun', type: 'text', autocomplete: 'off', attrs: { spellcheck: 'false' } });
  $.tabs = {};
  for (const [kind, label] of [['brand', t('profiles.icon_brand', 'Brand')], ['emoji', t('profiles.icon_emoji', 'Emoji')], ['none', t('profiles.icon_none', 'None')]]) {
    $.tabs[kind] = el('button', { type: 'button', class: 'cc-icon-tab', id: `cc-icon-tab-${kind}`, text: label, dataset: { kind } });
  }
  $.brandGrid = el('div', { class: 'cc-brand-grid', id: 'cc-brand-grid' });
  $.emoji = el('input', { id: 'cc-f-emoji', type: 'text', attrs: { maxlength: 8 }, placeholder: '🔴 ⚡ 🚀 ☁️' });
  $.suggestions = el('div', { class: 'cc-emoji-suggestions' });
  $.emojiPane = el('div', { class: 'cc-icon-pane', dataset: { pane: 'emoji' } }, [$.emoji, $.suggestions]);
  $.brandPane = el('div', { class: 'cc-icon-pane', dataset: { pane: 'brand' } }, [$.brandGrid]);
  $.nonePane = el('div', { class: 'cc-icon-pane', dataset: { pane: 'none' }, text: t('profiles.icon_none_text', 'No icon — the tab will show only the color stripe and name.') });
  $.previewIcon = el('span', { class: 'cc-preview-icon' });
  $.previewName = el('span', { class: 'cc-preview-name' });
  $.preview = el('span', { class: 'cc-preview', id: 'cc-preview' }, [$.previewIcon, $.previewName]);
  $.pills = el('div', { class: 'cc-pills', id: 'cc-pills' });
  $.ghWarning = el('p', { class: 'cc-warning', hidden: true, text: t('profiles.gh_warning', GH_WARNING) });
  $.importBoxes = el('div', { class: 'cc-import-boxes', id: 'cc-import-boxes' });
  $.importBtn = el('button', { type: 'button', id: 'cc-import-btn', class: 'btn', text: t('profiles.import_btn', 'Import existing logins') });
  $.importSection = el('div', { class: 'cc-import', id: 'cc-import' }, [
    el('div', { class: 'cc-label', text: t('profiles.import_title', 'Import existing logins') }),
    el('p', { class: 'cc-help', text: t('profiles.import_help', 'Copies the host folders into this profile; the originals stay where they are.') }),
    $.importBoxes, $.importBtn,
  ]);
  $.save = el('button', { type: 'submit', id: 'cc-save', class: 'btn btn-primary', text: t('profiles.save', 'Save profile') });
  $.cancel = el('button', { type: 'button', id: 'cc-cancel', class: 'btn', text: t('profiles.cancel', 'Cancel') });
  $.del = el('button', { type: 'button', id: 'cc-delete', class: 'btn btn-danger', text: t('profiles.delete', 'Delete profile') });
  $.form = el('form', { id: 'cc-form', class: 'cc-form', hidden: true, noValidate: true }, [
    $.idOriginal,
    field(t('profiles.name', 'Name'), $.name),
    field(t('profiles.id', 'ID'), $.id),
    field(t('profiles.color', 'Color'), $.color),
    el('div', { class: 'cc-field' }, [
      el('span', { class: 'cc-label', text: t('profiles.icon', 'Icon') }),
      el('div', { class: 'cc-icon-tabs' }, Object.values($.tabs)),
      $.brandPane, $.emojiPane, $.nonePane,
    ]),
    el('div', { class: 'cc-field' }, [el('span', { class: 'cc-label', text: t('profiles.preview', 'Preview') }), $.preview]),
    el('label', { class: 'cc-check' }, [$.prod, el('span', { text: t('profiles.prod_guard', 'Prod Guard') })]),
    el('label', { class: 'cc-check' }, [$.device, el('span', { text: t('profiles.device_code', 'Device-code SSO') })]),
    field(t('profiles.auto_run', 'Auto-run command'), $.autoRun),
    el('div', { class: 'cc-field' }, [el('span', { class: 'cc-label', text: t('profiles.isolate', 'Isolate') }), $.pills, $.ghWarning]),
    $.importSection,
    el('div', { class: 'cc-actions' }, [$.del, el('span', { class: 'cc-spacer' }), $.cancel, $.save]),
  ]);
  return $;
}

function buildShell(t) {
  const $ = buildForm(t);
  $.close = el('button', { type: 'button', id: 'cc-close', class: 'icon-btn', title: t('common.close', 'Close'), 'aria-label': t('common.close', 'Close') }, [el('i', { class: 'icon-x', 'aria-hidden': 'true' })]);
  $.newBtn = el('button', { type: 'button', id: 'cc-new', class: 'btn btn-primary', text: t('profiles.new', 'New profile') });
  $.list = el('ul', { class: 'cc-list', id: 'cc-list' });
  $.empty = el('div', { class: 'cc-empty', id: 'cc-empty' }, [
    el('p', { class: 'cc-empty-title', text: t('profiles.empty_title', 'Pick a profile to edit') }),
    el('p', {}, withBold(t('profiles.empty_body', 'Or click {b} to create your first Cloud Container.'), '+ New profile')),
  ]);
  $.card = el('div', { class: 'cc-card settings-panel' }, [
    el('div', { class: 'panel-head' }, [
      el('div', {}, [
        el('h2', { text: t('profiles.title', 'Cloud Containers') }),
        el('p', { class: 'cc-sub', text: t('profiles.subtitle', 'One isolated shell per cloud account · no more wrong-tenant deploys') }),
      ]),
      $.close,
    ]),
    el('div', { class: 'cc-body' }, [
      el('div', { class: 'cc-list-pane' }, [
        $.newBtn, $.list,
        el('p', { class: 'cc-hint' }, withBold(t('profiles.hint', 'Tip — long-press the {b} tab button to spawn into one.'), '+')),
      ]),
      el('div', { class: 'cc-form-pane' }, [$.empty, $.form]),
    ]),
  ]);
  return $;
}

// The pills, import boxes, brand cells and emoji chips, made once.
function buildControls($, { setIcon, onToolChange }) {
  for (const tool of TOOLS) {
    const box = el('input', { type: 'checkbox', value: tool.key });
    const pill = el('label', { class: 'cc-pill', title: tool.vars, dataset: { tool: tool.key } }, [box, el('span', { text: tool.label })]);
    box.addEventListener('change', onToolChange);
    $.pills.appendChild(pill);
  }
  for (const src of IMPORT_SOURCES) {
    $.importBoxes.appendChild(el('label', { class: 'cc-check' }, [
      el('input', { type: 'checkbox', value: src.key }), el('span', { text: `${src.key} (${src.path})` }),
    ]));
  }
  for (const b of BRANDS) {
    const cell = el('button', { type: 'button', class: 'cc-brand-cell', dataset: { brand: b.id }, title: b.label }, [
      el('img', { src: `/icons/cloud/${b.file}`, alt: '' }), el('span', { text: b.label }),
    ]);
    cell.addEventListener('click', () => setIcon('brand', b.id));
    $.brandGrid.appendChild(cell);
  }
  for (const e of EMOJI_SUGGESTIONS) {
    const chip = el('button', { type: 'button', class: 'cc-emoji-chip', text: e });
    chip.addEventListener('click', () => setIcon('emoji', e));
    $.suggestions.appendChild(chip);
  }
}

// The list pane: one item per profile (its colour as accent, its emoji or
// a cloud, its name, the count of isolated tools and a "prod" badge).
function drawList(list, profiles, editingId, t, edit) {
  if (!profiles.length) {
    replaceChildren(list, [el('li', { class: 'cc-list-empty', text: t('profiles.none_yet', 'No profiles yet — create your first Cloud Container.') })]);
    return;
  }
  replaceChildren(list, profiles.map((p) => {
    const item = el('li', { class: 'cc-item', dataset: { profileId: p.id }, attrs: { tabindex: 0 } }, [
      el('span', { class: 'cc-item-icon', text: p.emoji || '☁️' }),
      el('span', { class: 'cc-item-text' }, [
        el('span', { class: 'cc-item-name', text: p.name || p.id }),
        el('span', { class: 'cc-item-meta', text: toolCountText((p.isolate || []).length, t) }),
      ]),
      p.prodGuard ? el('span', { class: 'cc-badge', text: t('profiles.prod_badge', 'prod') }) : null,
    ].filter(Boolean));
    item.style.setProperty('--cc-accent', String(p.color || DEFAULT_COLOR));
    item.classList.toggle('selected', p.id === editingId);
    item.addEventListener('click', () => edit(p.id));
    item.addEventListener('keydown', (e) => { if (e.key === 'Enter') edit(p.id); });
    return item;
  }));
}

export function createProfileManager(deps) {
  const { doc, send, toast, t, confirm } = deps;
  const modal = doc.getElementById('cc-modal');
  if (!modal) return null;
  const state = { profiles: [], editingId: null, idTyped: false, iconKind: 'none', iconValue: '', open: false, built: false };
  let $ = null;

  function setPreviewColor(color) {
    for (const node of [$.card, $.brandGrid, ...$.brandGrid.children, $.preview]) node.style.setProperty('--cc-preview-color', color);
  }

  function renderPreview() {
    setPreviewColor($.color.value || DEFAULT_COLOR);
    const icon = [];
    if (state.iconKind === 'brand' && state.iconValue) {
      const b = BRANDS.find((x) => x.id === state.iconValue);
      if (b) icon.push(el('img', { src: `/icons/cloud/${b.file}`, alt: b.label }));
    } else if (state.iconKind === 'emoji' && state.iconValue) {
      icon.push(el('span', { text: state.iconValue }));
    }
    replaceChildren($.previewIcon, icon);
    $.previewName.textContent = $.name.value.trim() || t('profiles.preview_name', 'My profile');
  }

  function renderIcon() {
    for (const [kind, tab] of Object.entries($.tabs)) {
      tab.classList.toggle('active', kind === state.iconKind);
      tab.setAttribute('aria-pressed', String(kind === state.iconKind));
    }
    $.brandPane.hidden = state.iconKind !== 'brand';
    $.emojiPane.hidden = state.iconKind !== 'emoji';
    $.nonePane.hidden = state.iconKind !== 'none';
    for (const cell of $.brandGrid.children) cell.classList.toggle('selected', state.iconKind === 'brand' && cell.dataset.brand === state.iconValue);
    if (state.iconKind === 'emoji' && $.emoji.value !== state.iconValue) $.emoji.value = state.iconValue;
    renderPreview();
  }

  function setIcon(kind, value) {
    state.iconKind = kind;
    state.iconValue = value;
    renderIcon();
  }

  function checkedTools() {
    return [...$.pills.querySelectorAll('input[type=checkbox]')].filter((b) => b.checked).map((b) => b.value);
  }

  function renderPills(selected) {
    for (const box of $.pills.querySelectorAll('input[type=checkbox]')) {
      box.checked = selected.includes(box.value);
      box.closest('.cc-pill').classList.toggle('checked', box.checked);
    }
    $.ghWarning.hidden = !selected.includes('gh');
  }

  function wire() {
    for (const [kind, tab] of Object.entries($.tabs)) tab.addEventListener('click', () => setIcon(kind, iconValueOnSwitch(kind, state.iconValue)));
    $.emoji.addEventListener('input', () => {
      const v = clipEmoji($.emoji.value);
      if (v !== $.emoji.value) $.emoji.value = v;
      state.iconValue = v;
      renderPreview();
    });
    $.name.addEventListener('input', () => {
      if (!$.id.readOnly && !state.idTyped) $.id.value = slugFromName($.name.value);
      renderPreview();
    });
    $.id.addEventListener('input', () => { state.idTyped = true; });
    $.color.addEventListener('input', renderPreview);
    $.form.addEventListener('submit', (e) => { e.preventDefault(); save(); });
    $.cancel.addEventListener('click', showEmpty);
    $.del.addEventListener('click', remove);
    $.importBtn.addEventListener('click', importLogins);
    $.newBtn.addEventListener('click', startNew);
    $.close.addEventListener('click', close);
    modal.addEventListener('mousedown', (e) => { if (e.target === modal) close(); });
    doc.addEventListener('keydown', (e) => {
      if (!state.open || e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      e.stopImmediatePropagation();
      close();
    }, true);
  }

  function build() {
    if (state.built) return;
    state.built = true;
    $ = buildShell(t);
    buildControls($, { setIcon, onToolChange: () => renderPills(checkedTools()) });
    wire();
    replaceChildren(modal, [$.card]);
  }

  function renderList() {
    if ($) drawList($.list, state.profiles, state.editingId, t, edit);
  }

  function showEmpty() {
    state.editingId = null;
    $.form.hidden = true;
    $.empty.hidden = false;
    renderList();
  }

  function fill(p) {
    $.form.hidden = false;
    $.empty.hidden = true;
    $.idOriginal.value = p ? p.id : '';
    $.id.value = p ? p.id : '';
    $.id.readOnly = Boolean(p);
    state.idTyped = false;
    $.name.value = p ? p.name || '' : '';
    $.color.value = (p && /^#[0-9a-f]{6}$/i.test(p.color || '')) ? p.color : DEFAULT_COLOR;
    $.prod.checked = p ? Boolean(p.prodGuard) : true;
    $.device.checked = Boolean(p && p.authMode === 'device-code');
    $.autoRun.value = p ? p.autoRun || '' : '';
    renderPills(p ? p.isolate || [] : []);
    for (const box of $.importBoxes.querySelectorAll('input')) box.checked = false;
    $.del.hidden = !p;
    $.importSection.hidden = !p;
    const icon = iconStateFor(p);
    $.emoji.value = icon.kind === 'emoji' ? icon.value : '';
    setIcon(icon.kind, icon.value);
    renderList();
  }

  function edit(id) {
    const p = state.profiles.find((x) => x.id === id);
    if (!p) { showEmpty(); return; }
    state.editingId = id;
    fill(p);
  }

  function startNew() {
    state.editingId = null;
    fill(null);
    $.name.focus();
  }

  function save() {
    const rec = collectRecord({
      id: $.id.value, name: $.name.value, iconKind: state.iconKind, iconValue: state.iconValue, color: $.color.value,
      isolate: checkedTools(), prodGuard: $.prod.checked, deviceCode: $.device.checked, autoRun: $.autoRun.value,
    });
    const wrong = refusal(rec, t, $.idOriginal.value ? [] : state.profiles.map((p) => p.id));
    if (wrong) { toast(wrong); return; }
    send({ type: 'save-profile', profile: rec });
  }

  function remove() {
    const p = state.profiles.find((x) => x.id === state.editingId);
    if (!p) return;
    if (!confirm(deleteConfirmText(p.name || p.id, t))) return;
    send({ type: 'delete-profile', profileId: p.id });
  }

  function importLogins() {
    const id = state.editingId;
    if (!id) { toast(t('profiles.save_first', 'Save the profile first')); return; }
    const sources = [...$.importBoxes.querySelectorAll('input')].filter((b) => b.checked).map((b) => b.value);
    if (!sources.length) { toast(t('profiles.pick_source', 'Pick at least one config dir to import')); return; }
    if (!confirm(importConfirmText(id, sources, t))) return;
    send({ type: 'migrate-into-profile', profileId: id, sources });
  }

  function open(profileId) {
    build();
    modal.classList.add('open');
    state.open = true;
    send({ type: 'list-profiles', full: true });
    if (typeof profileId === 'string' && profileId) {
      state.editingId = profileId;
      // A tab's short list lacks the sign-in mode and the command: the form
      // waits for the whole records the request above brings.
      const p = hasWholeRecords(state.profiles) && state.profiles.find((x) => x.id === profileId);
      if (p) fill(p); else { $.form.hidden = true; $.empty.hidden = false; renderList(); }
    } else {
      showEmpty();
    }
  }

  function close() {
    if (!state.open) return;
    state.open = false;
    modal.classList.remove('open');
  }

  // Messages of the sidecar.
  function onMessage(msg) {
    if (!msg) return;
    if (msg.type === 'profile-list') {
      state.profiles = (Array.isArray(msg.profiles) ? msg.profiles : []).filter((p) => p && typeof p.id === 'string');
      if (!state.open) return;
      // A tab's short list: the form needs whole records.
      if (!hasWholeRecords(state.profiles)) { send({ type: 'list-profiles', full: true }); return; }
      const editing = state.editingId && state.profiles.find((p) => p.id === state.editingId);
      if (editing && $.form.hidden) fill(editing);
      else renderList();
    } else if (msg.type === 'profile-saved') {
      if (state.open && msg.profile) close();
    } else if (msg.type === 'profile-deleted') {
      if (state.open && msg.profileId === state.editingId) showEmpty();
      toast(t('profiles.deleted', 'Profile deleted'));
    }
  }

  return { open, close, isOpen: () => state.open, onMessage, state: () => ({ ...state }) };
}
