// The live preview's API keys dialog (#lp-keys-modal): the Gemini and
// OpenAI keys in the sidecar's key store. The page never keeps a key: the
// field is emptied once the sidecar took it, and the status shows only the
// sidecar's masked form. The saved toast names the store that holds the
// key (the Secret Service, or a local file).
//
// deps: { doc, getJson, t, toast }
import { el, replaceChildren, setText } from '../core/dom.js';

const SERVICES = [['gemini', 'Gemini'], ['openai', 'OpenAI']];

export function createKeysDialog(deps) {
  const { doc, t, toast } = deps;
  const modal = doc.getElementById('lp-keys-modal');
  if (!modal) return null;
  let wired = false;
  let storageName = '';
  const post = (path, body) => deps.getJson(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });

  async function loadStatus() {
    const reply = await deps.getJson('/api/secrets/status');
    const services = (reply && reply.services) || {};
    storageName = (reply && reply.storage && reply.storage.name) || '';
    for (const [id] of SERVICES) {
      const node = doc.getElementById(`lp-key-status-${id}`);
      const s = services[id];
      if (!node) continue;
      if (s && s.has_key) { node.className = 'lp-key-status set'; setText(node, t('lpkeys.saved', 'saved · {masked}', { masked: s.masked || '••••' })); } else { node.className = 'lp-key-status unset'; setText(node, t('lpkeys.not_set', 'not set')); }
    }
  }

  async function save(id) {
    const input = doc.getElementById(`lp-key-input-${id}`);
    const key = input.value.trim();
    if (!key) { toast(t('lpkeys.paste_first', 'Paste a key first')); return; }
    const reply = await post('/api/secrets/set', { service: id, api_key: key });
    if (reply && reply.ok) {
      input.value = '';
      toast(t('lpkeys.saved_toast', '✅ {service} key saved to {store}', { service: id, store: storageName || t('lpkeys.key_store', 'the key store') }));
      loadStatus();
    } else {
      toast(reply && reply.error ? t('lpkeys.save_failed_msg', 'Save failed: {error}', { error: reply.error }) : t('lpkeys.save_failed', 'Save failed'));
    }
  }

  async function clear(id) {
    await post('/api/secrets/clear', { service: id });
    toast(t('lpkeys.removed', '{service} key removed', { service: id }));
    loadStatus();
  }

  function wire() {
    if (wired) return;
    wired = true;
    const rows = SERVICES.map(([id, name]) => {
      const input = el('input', { id: `lp-key-input-${id}`, type: 'password', autocomplete: 'off', placeholder: t('lpkeys.placeholder', 'Paste the {name} API key', { name }) });
      input.addEventListener('keydown', (e) => { if (e.key === 'Enter') save(id); });
      return el('div', { class: 'lp-key-row' }, [
        el('strong', { text: name }),
        el('span', { id: `lp-key-status-${id}`, class: 'lp-key-status unset' }),
        input,
        el('button', { type: 'button', class: 'btn btn-small', id: `lp-key-save-${id}`, text: t('lpkeys.save', 'Save'), on: { click: () => save(id) } }),
        el('button', { type: 'button', class: 'btn btn-small', id: `lp-key-clear-${id}`, text: t('lpkeys.clear', 'Remove'), on: { click: () => clear(id) } }),
      ]);
    });
    const close = el('button', { id: 'lp-keys-close', type: 'button', class: 'icon-btn', 'aria-label': t('forge.close', 'Close'), text: '×' });
    close.addEventListener('click', () => modal.classList.remove('open'));
    modal.addEventListener('click', (e) => { if (e.target === modal) modal.classList.remove('open'); });
    replaceChildren(modal, [el('div', { class: 'forge-dialog-card' }, [
      el('div', { class: 'forge-head' }, [el('h3', { text: t('lpkeys.title', 'Live preview API keys') }), close]),
      ...rows,
    ])]);
  }

  function open() {
    wire();
    modal.classList.add('open');
    loadStatus();
  }

  doc.addEventListener('click', (e) => {
    if (e.target && e.target.closest && e.target.closest('#lp-keys-btn')) open();
  });
  return { wire, open };
}
