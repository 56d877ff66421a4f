// The Plugins section of the settings dialog (#plugins-settings): an
// Installed tab (a card per plug-in: state, switch, settings, assets,
// panels, update, uninstall) and a Store tab (the registry address and a
// card per registry entry). Every text from a plug-in or the registry is
// set as text.
import { el, replaceChildren } from '../core/dom.js';
import { isUsable, formatSize, platformNames } from './logic.js';

// The sidecar's reasons and badges, by their codes (its English text when
// a code is not known here).
const REASON_TEXT = {
  'module-unverified': ['plugins.reason_module_unverified', 'A page module runs only from a verified package'],
  'not-linux': ['plugins.reason_not_linux', 'Not available on Linux'],
  incomplete: ['plugins.reason_incomplete', 'the registry entry is incomplete'],
  'needs-integrity': ['plugins.reason_needs_integrity', 'a page module needs an integrity hash'],
};
const BADGE_TEXT = {
  verified: ['plugins.badge_verified', 'verified'],
  'page module': ['plugins.badge_module', 'page module'],
};

function reasonText(t, p) {
  const reason = p.reason || '';
  if (p.reasonCode === 'bad-manifest') {
    return t('plugins.reason_bad_manifest', 'Invalid manifest: {details}', { details: reason.replace(/^Invalid manifest: /, '') });
  }
  const known = REASON_TEXT[p.reasonCode];
  return known ? t(known[0], known[1]) : reason;
}

function badgeText(t, badge) {
  const known = BADGE_TEXT[badge];
  return known ? t(known[0], known[1]) : String(badge);
}

const STATE_TEXT = {
  active: ['plugins.state_active', 'Running'], inactive: ['plugins.state_inactive', 'Ready'], disabled: ['plugins.state_disabled', 'Disabled'],
  incompatible: ['plugins.state_incompatible', 'Unavailable'], invalid: ['plugins.state_invalid', 'Invalid'],
};

// deps: win, host (the plug-in host), t(key, english, vars), toast(text),
// confirm(text) -> boolean.
export function createPluginSettings({ win, host, t, toast, confirm }) {
  const doc = win.document;
  let tab = 'installed';
  let store = null; // the store reply, cached until an action
  let storeLoading = null;

  const enc = encodeURIComponent;
  // The section's container, made inside the dialog's Plugins section once
  // the dialog has built it.
  function root() {
    const section = doc.getElementById('plugins-settings-section');
    if (section) section.hidden = false;
    const existing = doc.getElementById('plugins-settings');
    if (existing) return existing;
    if (!section) return null;
    const node = el('div', { id: 'plugins-settings' });
    section.appendChild(node);
    return node;
  }
  const dialogOpen = () => Boolean(doc.getElementById('settings-modal') && doc.getElementById('settings-modal').classList.contains('open'));

  // Runs an action, shows its success toast or its error, then drops the
  // store cache and refreshes the list.
  async function act(fn, okText, button, busyText) {
    const label = button ? button.textContent : '';
    if (button) { button.disabled = true; if (busyText) button.textContent = busyText; }
    try {
      const out = await fn();
      const text = typeof okText === 'function' ? okText(out) : okText;
      if (text) toast(text);
    } catch (err) {
      toast(err && err.message ? err.message : String(err));
    } finally {
      if (button) { button.disabled = false; button.textContent = label; }
      store = null;
      await host.refresh();
      render();
    }
  }

  const post = (path, body = {}) => host.api(path, { method: 'POST', body: JSON.stringify(body) });
  const P = (p) => `/api/plugin-host/plugins/${enc(p.id)}`;

  function settingControl(p, s) {
    const value = (p.settings || {})[s.key];
    const save = (v) => act(() => post(`${P(p)}/settings`, { key: s.key, value: v }), t('plugins.saved', 'Saved'));
    let input;
    if (s.type === 'boolean') {
      input = el('input', { type: 'checkbox', checked: value === true, on: { change: (e) => save(e.target.checked) } });
    } else if (s.type === 'enum') {
      input = el('select', { on: { change: (e) => save(e.target.value) } }, (s.enum || []).map((o) => el('option', { value: String(o), text: String(o), selected: o === value })));
    } else {
      input = el('input', { type: s.type === 'number' ? 'number' : 'text', value: value === undefined || value === null ? '' : String(value), placeholder: s.default === undefined ? '' : String(s.default), on: { change: (e) => save(e.target.value) } });
    }
    const detect = s.detect ? el('button', {
      type: 'button', class: 'plugin-btn', text: t('plugins.detect', 'Detect'),
      on: { click: (e) => act(async () => (await post(`${P(p)}/settings/${enc(s.key)}/detect`)).value, (v) => (v ? t('plugins.found', 'Found: {value}', { value: v }) : t('plugins.not_found', 'Not found on this machine')), e.currentTarget) },
    }) : null;
    return el('label', { class: 'plugin-setting', title: s.description || '' }, [el('span', { text: s.title || s.key }), input, detect]);
  }

  function assetRow(p, a) {
    const button = a.installed
      ? el('button', { type: 'button', class: 'plugin-btn', text: t('plugins.remove', 'Remove'), on: { click: (e) => act(() => host.api(`${P(p)}/assets/${enc(a.id)}`, { method: 'DELETE' }), t('plugins.removed', 'Removed'), e.currentTarget) } })
      : el('button', { type: 'button', class: 'plugin-btn', text: t('plugins.download', 'Download'), on: { click: (e) => act(() => post(`${P(p)}/assets/${enc(a.id)}/download`), t('plugins.downloaded', 'Downloaded'), e.currentTarget, t('plugins.downloading', 'Downloading…')) } });
    return el('div', { class: 'plugin-asset' }, [el('span', { text: `${a.title} · ${formatSize(a.size)}` }), a.description ? el('span', { class: 'plugin-muted', text: a.description }) : null, button]);
  }

  function storeEntryOf(id) { return store && Array.isArray(store.plugins) ? store.plugins.find((e) => e.id === id) : null; }

  function installedCard(p) {
    const [key, english] = STATE_TEXT[p.state] || [null, p.state];
    const usable = isUsable(p);
    const update = storeEntryOf(p.id);
    const enabled = p.state !== 'invalid' ? el('label', { class: 'plugin-enable', title: p.enabled ? t('plugins.disable_tip', 'Disable {name}', { name: p.name }) : t('plugins.enable_tip', 'Enable {name}', { name: p.name }) }, [
      el('input', { type: 'checkbox', checked: Boolean(p.enabled), on: { change: (e) => act(() => post(`${P(p)}/${e.target.checked ? 'enable' : 'disable'}`), '') } }),
      el('span', { text: t('plugins.enabled', 'Enabled') }),
    ]) : null;
    return el('div', { class: 'plugin-card', 'data-plugin': p.id }, [
      el('div', { class: 'plugin-card-head' }, [
        el('strong', { text: p.name }), el('span', { class: 'plugin-muted', text: p.version }),
        p.builtin ? el('span', { class: 'plugin-badge', text: t('plugins.builtin', 'Built-in') }) : null,
        el('span', { class: `plugin-badge plugin-state-${p.state}`, text: key ? t(key, english) : english }),
        enabled,
      ]),
      el('div', { class: 'plugin-muted', text: `${p.description || ''}${p.publisher ? ` ${t('plugins.by', 'by {publisher}', { publisher: p.publisher })}` : ''}` }),
      (p.state === 'incompatible' || p.state === 'invalid') && p.reason ? el('div', { class: 'plugin-reason', text: reasonText(t, p) }) : null,
      p.platforms && p.platforms.length && p.platforms.length < 3 ? el('div', { class: 'plugin-muted', text: t('plugins.available_on', 'Available on {platforms}.', { platforms: platformNames(p.platforms) }) }) : null,
      p.permissions && p.permissions.length ? el('div', { class: 'plugin-muted', text: `${t('plugins.permissions', 'Permissions:')} ${p.permissions.join(', ')}` }) : null,
      usable ? el('div', { class: 'plugin-settings' }, ((p.contributes && p.contributes.settings) || []).map((s) => settingControl(p, s))) : null,
      usable && p.assets && p.assets.length ? el('div', { class: 'plugin-assets' }, p.assets.map((a) => assetRow(p, a))) : null,
      el('div', { class: 'plugin-actions' }, [
        ...(usable ? ((p.contributes && p.contributes.panels) || []).map((panel) => el('button', { type: 'button', class: 'plugin-btn', text: t('plugins.open_panel', 'Open {title}', { title: panel.title || panel.id }), on: { click: () => host.openPanel(panel.id) } })) : []),
        update && update.updateAvailable ? el('button', { type: 'button', class: 'plugin-btn', text: t('plugins.update_to', 'Update to {version}', { version: update.version }), on: { click: (e) => act(() => post(`${P(p)}/update`), t('plugins.updated', 'Updated'), e.currentTarget) } }) : null,
        p.builtin ? null : el('button', {
          type: 'button', class: 'plugin-btn plugin-danger', text: t('plugins.uninstall', 'Uninstall'),
          on: { click: (e) => { if (confirm(t('plugins.uninstall_confirm', 'Uninstall {id}? Its data folder is kept.', { id: p.id }))) act(() => post(`${P(p)}/uninstall`), t('plugins.uninstalled', '{id} uninstalled', { id: p.id }), e.currentTarget); } },
        }),
      ]),
    ]);
  }

  function storeAction(e) {
    if (!e.valid) return el('span', { class: 'plugin-reason', text: t('plugins.not_installable', 'Not installable: {reason}', { reason: reasonText(t, e) }) });
    if (e.builtin) return el('span', { class: 'plugin-muted', text: t('plugins.included', 'Included with Quenkdesk') });
    if (e.installedVersion && e.updateAvailable) {
      return el('button', { type: 'button', class: 'plugin-btn', text: t('plugins.store_update', 'Update {from} → {to}', { from: e.installedVersion, to: e.version }), on: { click: (ev) => act(() => post(`/api/plugin-host/plugins/${enc(e.id)}/update`), t('plugins.updated', 'Updated'), ev.currentTarget) } });
    }
    if (e.installedVersion) return el('span', { class: 'plugin-muted', text: t('plugins.installed_version', 'Installed {version}', { version: e.installedVersion }) });
    if (!e.compatible) return el('span', { class: 'plugin-reason', text: reasonText(t, e) });
    return el('button', {
      type: 'button', class: 'plugin-btn plugin-install', 'data-plugin': e.id, text: `${t('plugins.install', 'Install')}${e.size ? ` · ${formatSize(e.size)}` : ''}`,
      on: { click: (ev) => act(() => post('/api/plugin-host/install', { id: e.id }), (out) => t('plugins.installed_toast', '{name} installed', { name: (out && out.plugin && out.plugin.name) || e.name }), ev.currentTarget, t('plugins.installing', 'Installing…')) },
    });
  }

  function storeCard(e) {
    return el('div', { class: 'plugin-card', 'data-store-plugin': e.id }, [
      el('div', { class: 'plugin-card-head' }, [
        el('strong', { text: e.name }), el('span', { class: 'plugin-muted', text: e.version }),
        ...(e.badges || []).map((b) => el('span', { class: 'plugin-badge', text: badgeText(t, b) })),
      ]),
      el('div', { class: 'plugin-muted', text: e.description || '' }),
      e.permissions && e.permissions.length ? el('div', { class: 'plugin-muted', text: `${t('plugins.permissions', 'Permissions:')} ${e.permissions.join(', ')}` }) : null,
      el('div', { class: 'plugin-actions' }, [storeAction(e)]),
    ]);
  }

  async function loadStore() {
    if (store || storeLoading) return;
    storeLoading = host.api('/api/plugin-host/store').catch((err) => ({ error: err.message, plugins: [] }));
    store = await storeLoading;
    storeLoading = null;
    render();
  }

  function storeTab() {
    if (!store) { loadStore(); return [el('div', { class: 'plugin-muted', text: '…' })]; }
    const field = el('input', { type: 'url', id: 'plugins-registry-url', placeholder: t('plugins.registry_placeholder', 'https://…/registry.json'), value: store.registryUrl || '' });
    return [
      el('div', { class: 'plugin-registry' }, [field, el('button', {
        type: 'button', id: 'plugins-registry-save', class: 'plugin-btn', text: t('plugins.use_registry', 'Use registry'),
        on: { click: (e) => act(() => post('/api/plugin-host/registry', { url: field.value.trim() }), t('plugins.registry_saved', 'Registry saved'), e.currentTarget) },
      })]),
      store.error ? el('div', { class: 'plugin-reason', text: store.error }) : null,
      ...(store.plugins && store.plugins.length ? store.plugins.map(storeCard) : [el('div', { class: 'plugin-muted', text: t('plugins.store_empty', 'The registry lists no plugins.') })]),
    ];
  }

  function render() {
    const node = root();
    if (!node) return;
    const reply = host.reply();
    node.classList.add('plugins-settings');
    if (!reply) { replaceChildren(node, [el('div', { class: 'plugin-muted', text: t('plugins.waiting', 'Plugins load once the Quenkdesk service is up.') })]); return; }
    const tabButton = (id, key, english) => el('button', { type: 'button', class: ['plugin-tab', tab === id ? 'active' : ''], 'data-tab': id, 'aria-pressed': String(tab === id), text: t(key, english), on: { click: () => { tab = id; render(); } } });
    const list = host.list();
    const body = tab === 'store' ? storeTab() : (list.length ? list.map(installedCard) : [el('div', { class: 'plugin-muted', text: t('plugins.none', 'No plugins.') })]);
    replaceChildren(node, [el('div', { class: 'plugin-tabs' }, [tabButton('installed', 'plugins.tab_installed', 'Installed'), tabButton('store', 'plugins.tab_store', 'Store')]), ...body]);
  }

  function start() {
    const modal = doc.getElementById('settings-modal');
    if (modal && win.MutationObserver) {
      let wasOpen = dialogOpen();
      new win.MutationObserver(() => {
        const open = dialogOpen();
        if (open && !wasOpen) { store = null; render(); host.refresh().then(render); }
        wasOpen = open;
      }).observe(modal, { attributes: true, attributeFilter: ['class'] });
    }
    win.addEventListener('quenk:plugins-changed', () => { if (dialogOpen()) render(); });
    render();
  }

  return { start, render };
}
