// Plug-in panels of "iframe" plug-ins and their message bridge. The frame
// is sandboxed without same-origin rights; the page answers only messages
// whose source is that frame's window, with what the plug-in may do:
// requests inside its own namespace, its own commands, a toast, its settings.
import { el } from '../core/dom.js';
import { bridgeRequestUrl } from './logic.js';

const TOAST_MAX = 300;

// deps: win, t, fetch, resourceUrl, api, executeCommand, plugin(id), say, ownUrl(p).
export function createFramePanels(deps) {
  const { win, t, fetch, resourceUrl, api, executeCommand, plugin, say, ownUrl } = deps;
  const doc = win.document;
  const panels = new Map(); // plugin id -> { node, frame, onMessage, panelId }

  function closeFrame(id) {
    const open = panels.get(id);
    if (!open) return;
    panels.delete(id);
    win.removeEventListener('message', open.onMessage);
    try { open.frame.src = 'about:blank'; } catch { /* gone */ }
    open.node.remove();
    win.dispatchEvent(new win.Event('resize'));
    win.dispatchEvent(new win.CustomEvent('quenk:panel-closed', { detail: { panel: `plugin:${id}` } }));
  }

  async function bridgeCall(p, method, params) {
    switch (method) {
      case 'request': {
        const url = bridgeRequestUrl(p.id, params.path, new URL(resourceUrl('/') || '/', win.location.href).href);
        const verb = String(params.method || 'GET').toUpperCase();
        const init = { method: verb, headers: {} };
        if (params.body !== undefined && verb !== 'GET' && verb !== 'HEAD') {
          init.headers['Content-Type'] = 'application/json';
          init.body = JSON.stringify(params.body);
        }
        const res = await fetch(url.pathname + url.search, init);
        if (!res) throw new Error('Quenkdesk service is not ready');
        const text = await res.text();
        let body = text;
        try { body = JSON.parse(text); } catch { body = text; }
        return { status: res.status, body };
      }
      case 'executeCommand': {
        const cmd = String(params.command || '');
        if (!((p.contributes && p.contributes.commands) || []).some((c) => c && c.id === cmd)) throw new Error(`${cmd} is not a command of ${p.id}`);
        const args = params.args === undefined ? [] : (Array.isArray(params.args) ? params.args : [params.args]);
        return executeCommand(cmd, ...args);
      }
      case 'toast':
        say(`${p.name}: ${String(params.text ?? '').slice(0, TOAST_MAX)}`);
        return true;
      case 'getSettings':
        return (await api(`/api/plugin-host/plugins/${encodeURIComponent(p.id)}/settings`)).settings || {};
      default:
        throw new Error(`unknown method ${method}`);
    }
  }

  function openFrame(p, panel) {
    if (panels.has(p.id)) return panels.get(p.id).node;
    const url = ownUrl(p);
    if (!url) throw new Error(`${p.name}: its panel is not in its web folder`);
    const title = String(panel.title || p.name);
    const frame = el('iframe', { title, attrs: { sandbox: 'allow-scripts', referrerpolicy: 'no-referrer' } });
    frame.setAttribute('src', url);
    const closeTitle = t('plugins.close_panel', 'Close {title}', { title });
    const node = el('div', { class: 'office-panel plugin-panel panel open', id: `plugin-panel-${p.id}`, 'data-plugin': p.id }, [
      el('div', { class: 'plugin-panel-head' }, [
        el('span', { class: 'plugin-panel-title title', text: title }),
        el('span', {
          class: 'plugin-sandbox-badge', text: t('plugins.sandboxed', 'sandboxed plugin'),
          title: t('plugins.sandboxed_tip', '{name} {version} by {publisher} — runs isolated from Quenkdesk', { name: p.name, version: p.version, publisher: p.publisher || '' }),
        }),
        el('button', { type: 'button', class: 'icon-btn plugin-panel-close', id: `plugin-panel-${p.id}-close`, title: closeTitle, 'aria-label': closeTitle, on: { click: () => closeFrame(p.id) } }, [el('i', { class: 'icon-x', 'aria-hidden': 'true' })]),
      ]),
      el('div', { class: 'plugin-panel-body' }, [frame]),
    ]);
    const onMessage = (e) => {
      const data = e.data;
      if (e.source !== frame.contentWindow || !data || data.quenk !== 1 || typeof data.method !== 'string') return;
      const current = plugin(p.id) || p;
      Promise.resolve().then(() => bridgeCall(current, data.method, data.params && typeof data.params === 'object' ? data.params : {}))
        .then((result) => ({ quenk: 1, id: data.id, result }), (err) => ({ quenk: 1, id: data.id, error: String(err && err.message ? err.message : err) }))
        .then((out) => { try { e.source.postMessage(out, '*'); } catch { /* the frame went away */ } });
    };
    win.addEventListener('message', onMessage);
    const before = doc.getElementById('draw-panel') || doc.getElementById('office-panel');
    // Beside the terminal: before the live-document panel, else at the end
    // of the main area, else of the body.
    if (before && before.parentNode) before.parentNode.insertBefore(node, before);
    else (doc.querySelector('main.main') || doc.body).appendChild(node);
    panels.set(p.id, { node, frame, onMessage, panelId: panel.id });
    win.dispatchEvent(new win.Event('resize'));
    return node;
  }

  return {
    open: openFrame,
    close: closeFrame,
    isOpen: (id) => panels.has(id),
    ids: () => [...panels.keys()],
  };
}
