// The drawer's elements: built once inside #ai-panel, with the ids other
// code and the tests look for. Texts go through deps.t.

function el(doc, tag, attrs = {}, text) {
  const e = doc.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === 'class') e.className = v;
    else e.setAttribute(k, v);
  }
  if (text !== undefined) e.textContent = text;
  return e;
}

function button(doc, id, cls, text, title) {
  const b = el(doc, 'button', { id, class: cls, type: 'button' }, text);
  if (title) { b.title = title; b.setAttribute('aria-label', title); }
  return b;
}

function header(doc, t) {
  const head = el(doc, 'div', { class: 'ai-head' });
  head.appendChild(el(doc, 'span', { id: 'ai-provider-badge', class: 'ai-provider-badge' }, t('ai.badge_local', 'LOCAL')));
  const sw = el(doc, 'div', { id: 'ai-provider-switch', class: 'ai-provider-switch' });
  const local = button(doc, '', 'ai-provider-btn', t('ai.provider_local', 'Local'));
  local.removeAttribute('id');
  local.dataset.provider = 'ollama';
  const codex = button(doc, '', 'ai-provider-btn', 'Codex');
  codex.removeAttribute('id');
  codex.dataset.provider = 'codex';
  sw.append(local, codex);
  head.appendChild(sw);
  const chip = el(doc, 'div', { id: 'ai-provider-chip', class: 'ai-chip' });
  const chipBtn = el(doc, 'button', { class: 'ai-chip-btn', type: 'button' });
  chipBtn.append(el(doc, 'span', { id: 'apc-dot' }, '⚫'), el(doc, 'span', { id: 'apc-label' }, t('ai.pick_provider', 'Pick provider')));
  chip.append(chipBtn, el(doc, 'div', { id: 'apc-dropdown', class: 'ai-dropdown', hidden: '' }));
  head.appendChild(chip);
  const picker = el(doc, 'div', { id: 'ai-model-picker', class: 'ai-chip' });
  picker.append(button(doc, 'ai-model-current', 'ai-chip-btn', t('ai.no_model', 'No model')), el(doc, 'div', { id: 'ai-model-dropdown', class: 'ai-dropdown', hidden: '' }));
  head.appendChild(picker);
  const perm = el(doc, 'div', { class: 'ai-chip ai-codex-only' });
  const permBtn = button(doc, 'ai-permission-btn', 'ai-chip-btn');
  permBtn.appendChild(el(doc, 'span', { id: 'ai-permission-label' }));
  perm.append(permBtn, el(doc, 'div', { id: 'ai-permission-menu', class: 'ai-dropdown', hidden: '' }));
  const proj = el(doc, 'div', { class: 'ai-chip ai-codex-only' });
  const projBtn = button(doc, 'ai-project-btn', 'ai-chip-btn');
  projBtn.appendChild(el(doc, 'span', { id: 'ai-project-label' }));
  proj.append(projBtn, el(doc, 'div', { id: 'ai-project-menu', class: 'ai-dropdown', hidden: '' }));
  head.append(perm, proj);
  head.appendChild(button(doc, 'ai-think-toggle', 'ai-chip-btn', t('ai.fast', 'Fast')));
  head.appendChild(el(doc, 'span', { id: 'ai-ctx', class: 'ai-ctx' }));
  head.appendChild(button(doc, 'ai-clear', 'ai-chip-btn', t('ai.clear', 'Clear')));
  head.appendChild(button(doc, 'ai-close', 'icon-btn', '×', t('ai.close', 'Close')));
  return head;
}

function compose(doc, t) {
  const box = el(doc, 'div', { class: 'ai-compose' });
  const input = doc.getElementById('ai-input') || el(doc, 'textarea', { id: 'ai-input', rows: '2' });
  input.placeholder = t('ai.placeholder_ask', 'Ask anything...');
  const send = doc.getElementById('ai-send') || button(doc, 'ai-send', 'btn btn-primary');
  send.textContent = t('ai.btn_send', 'Send');
  const file = el(doc, 'input', { id: 'ai-image-input', type: 'file', accept: 'image/png,image/jpeg,image/gif,image/webp', multiple: '', hidden: '' });
  const attach = button(doc, 'ai-attach', 'icon-btn', undefined, t('ai.attach', 'Attach an image'));
  attach.appendChild(el(doc, 'i', { class: 'icon-image-up', 'aria-hidden': 'true' }));
  const mic = button(doc, 'ai-mic', 'icon-btn', undefined, t('ai.mic', 'Dictate'));
  mic.appendChild(el(doc, 'i', { class: 'icon-mic', 'aria-hidden': 'true' }));
  box.append(attach, file, input, mic, send);
  return box;
}

// Builds the drawer's contents; returns the elements by name.
export function buildDrawer(doc, t) {
  const panel = doc.getElementById('ai-panel');
  const oldHead = panel.querySelector('.panel-head');
  if (oldHead) oldHead.remove();
  const oldCompose = panel.querySelector('.ai-compose');
  const messages = doc.getElementById('ai-messages') || el(doc, 'div', { id: 'ai-messages', class: 'ai-messages' });
  panel.prepend(button(doc, 'ai-drawer-close-bar', 'ai-close-bar', '', t('ai.close', 'Close')), header(doc, t));
  panel.appendChild(messages);
  panel.appendChild(el(doc, 'div', { id: 'ai-setup', class: 'ai-setup', hidden: '' }));
  doc.getElementById('ai-setup').appendChild(el(doc, 'div', { id: 'ai-setup-steps' }));
  panel.appendChild(el(doc, 'div', { id: 'ai-attachments', class: 'ai-attachments' }));
  const c = compose(doc, t);
  if (oldCompose) oldCompose.remove();
  panel.appendChild(c);
  const $ = (id) => doc.getElementById(id);
  return {
    panel, messages, input: $('ai-input'), send: $('ai-send'), badge: $('ai-provider-badge'), switcher: $('ai-provider-switch'),
    chipDot: $('apc-dot'), chipLabel: $('apc-label'), chipDrop: $('apc-dropdown'), chip: $('ai-provider-chip'),
    picker: $('ai-model-picker'), modelCurrent: $('ai-model-current'), modelDrop: $('ai-model-dropdown'),
    think: $('ai-think-toggle'), ctx: $('ai-ctx'), clear: $('ai-clear'), close: $('ai-close'), closeBar: $('ai-drawer-close-bar'),
    setup: $('ai-setup'), setupSteps: $('ai-setup-steps'), attachments: $('ai-attachments'), attach: $('ai-attach'), file: $('ai-image-input'),
    mic: $('ai-mic'), permBtn: $('ai-permission-btn'), permMenu: $('ai-permission-menu'), permLabel: $('ai-permission-label'),
    projBtn: $('ai-project-btn'), projMenu: $('ai-project-menu'), projLabel: $('ai-project-label'),
  };
}

export { el };
