// The page's plug-in host (`__quenkPlugins`): the sidecar's plug-in list,
// the plug-ins' toolbar buttons, shortcuts, commands, page modules, message
// listeners and panels. An "iframe" plug-in's panel is a frame sandboxed
// without same-origin rights (its own documents are served sandboxed too):
// it reaches the page only through window messages, answered by the bridge
// below for that frame's window alone and only within that plug-in's rights.
import {
  isUsable, keyMatches, commandBody, unusableText, contributor, wakeTable, missingProvider,
} from './logic.js';
import { createToolbar } from './toolbar.js';
import { createFramePanels } from './frames.js';
import { moduleApi } from './module-api.js';

const LOG = '[plugins]';
const REFRESH_DEBOUNCE_MS = 150;

// deps: win, fetch (the sidecar fetch: null without a sidecar), resourceUrl
// (absolute sidecar URL of a path), toast(text), t(key, english, vars),
// core() (the core hooks object), studio() (the agent-tab API),
// importModule(url).
export function createPluginHost(deps) {
  const { win, fetch, resourceUrl, toast, t } = deps;
  const importModule = deps.importModule || ((url) => import(/* webpackIgnore: true */ url));
  let reply = null;
  let byId = new Map();
  let refreshing = null;
  let refreshTimer = null;
  const handlers = new Map(); // key -> { plugin, fn }
  const loads = new Map(); // plugin id -> Promise
  const listeners = new Map(); // type -> Set of { plugin, fn }
  let wake = new Map();

  const list = () => (reply && Array.isArray(reply.plugins) ? reply.plugins : []);
  const plugin = (id) => byId.get(id) || null;
  const say = (text) => { try { toast(text); } catch { /* no toast */ } };
  // Bound below, once the functions they call exist.
  let toolbar = null;
  let frames = null;

  async function api(path, init = {}) {
    const headers = { ...(init.headers || {}), 'Content-Type': 'application/json' };
    const res = await fetch(path, { ...init, headers });
    if (!res) throw new Error(t('plugins.not_ready', 'Quenkdesk service is not ready yet'));
    let body = {};
    try { body = await res.json(); } catch { body = {}; }
    if (!body || typeof body !== 'object') body = {};
    if (!res.ok || body.ok === false) {
      const err = new Error(body.message || body.error || `HTTP ${res.status}`);
      err.code = body.error;
      err.body = body;
      throw err;
    }
    return body;
  }

  // ---- refresh ----

  function forgetUnusable() {
    for (const [key, h] of handlers) if (!isUsable(plugin(h.plugin))) handlers.delete(key);
    for (const id of [...loads.keys()]) if (!isUsable(plugin(id))) loads.delete(id);
    for (const set of listeners.values()) for (const l of [...set]) if (!isUsable(plugin(l.plugin))) set.delete(l);
    for (const id of frames.ids()) if (!isUsable(plugin(id))) frames.close(id);
  }

  async function doRefresh() {
    try {
      const body = await api('/api/plugin-host/plugins');
      reply = body;
      byId = new Map(list().map((p) => [p.id, p]));
      forgetUnusable();
      wake = wakeTable(list());
      toolbar.render(list());
      win.dispatchEvent(new win.CustomEvent('quenk:plugins-changed', { detail: reply }));
    } catch (err) {
      console.warn(`${LOG} list failed:`, err);
    }
    return reply;
  }

  function refresh() {
    if (!refreshing) refreshing = doRefresh().finally(() => { refreshing = null; });
    return refreshing;
  }

  // ---- page modules ----

  // Only a relative path inside the plug-in's own web folder.
  function ownUrl(p) {
    const url = p.ui && typeof p.ui.url === 'string' ? p.ui.url : '';
    const webBase = `/plugins/${encodeURIComponent(p.id)}/web/`;
    if (!url.startsWith(webBase) || url.includes('..') || url.includes('\\') || url.includes('//')) return null;
    return resourceUrl(url) || url;
  }

  function loadModule(p) {
    if (!p.ui || p.ui.kind !== 'module') return Promise.resolve(null);
    if (loads.has(p.id)) return loads.get(p.id);
    const url = ownUrl(p);
    const job = (async () => {
      if (!url) throw new Error('its page module is not in its web folder');
      const mod = await importModule(new URL(url, win.location.href).href);
      if (mod && typeof mod.activate === 'function') await mod.activate(moduleApi(p, { ...deps, api, say, handlers, executeCommand, listen }));
      return mod;
    })().catch((err) => {
      loads.delete(p.id);
      console.warn(`${LOG} ${p.id} UI failed to load`, err);
      return null;
    });
    loads.set(p.id, job);
    return job;
  }

  // ---- commands ----

  async function executeCommand(commandId, ...args) {
    if (!reply) await refresh();
    const p = contributor(list(), 'commands', commandId);
    if (!p || !isUsable(p)) {
      const missing = !p || p.state === 'disabled' ? missingProvider(commandId) : null;
      if (missing && missing.fail) throw new Error(t(missing.key, missing.text));
      say(missing ? t(missing.key, missing.text) : unusableText(p, t));
      return undefined;
    }
    await loadModule(p);
    const h = handlers.get(commandId);
    if (h && h.plugin === p.id) return h.fn(...args);
    const body = await api(`/api/plugin-host/plugins/${encodeURIComponent(p.id)}/commands/${encodeURIComponent(commandId)}`, {
      method: 'POST', body: JSON.stringify(commandBody(args)),
    });
    const result = body.result;
    if (result && typeof result === 'object') {
      if (typeof result.toast === 'string') say(result.toast);
      // A declared command may open one of its own plug-in's panels.
      if (typeof result.openPanel === 'string' && contributor([p], 'panels', result.openPanel)) await openPanel(result.openPanel);
    }
    return result;
  }

  const hasCommand = (commandId) => isUsable(contributor(list(), 'commands', commandId));

  // ---- panels ----

  async function openPanel(panelId) {
    if (!reply) await refresh();
    const p = contributor(list(), 'panels', panelId);
    if (!p || !isUsable(p)) { say(unusableText(p, t)); return false; }
    const panel = p.contributes.panels.find((x) => x && x.id === panelId);
    if (p.ui && p.ui.kind === 'iframe') { frames.open(p, panel); return true; }
    await loadModule(p);
    const h = handlers.get(`panel:${panelId}`);
    if (!h) return false;
    await h.fn();
    return true;
  }

  function closePanel(panelId) {
    const p = contributor(list(), 'panels', panelId);
    if (p && frames.isOpen(p.id)) frames.close(p.id);
  }

  // ---- messages ----

  function listen(pluginId, type, fn) {
    if (typeof fn !== 'function') return () => {};
    if (!listeners.has(type)) listeners.set(type, new Set());
    const entry = { plugin: pluginId, fn };
    listeners.get(type).add(entry);
    return () => { const s = listeners.get(type); if (s) s.delete(entry); };
  }

  function registerHandler(pluginId, key, fn) { handlers.set(key, { plugin: pluginId, fn }); }

  async function deliver(msg) {
    const waking = [...(wake.get(msg.type) || [])].map(plugin).filter((p) => isUsable(p) && p.ui && p.ui.kind === 'module' && !loads.has(p.id));
    await Promise.all(waking.map(loadModule));
    for (const l of [...(listeners.get(msg.type) || [])]) {
      if (!isUsable(plugin(l.plugin))) continue;
      try { await l.fn(msg); } catch (err) { console.warn(`${LOG} ${l.plugin} failed on ${msg.type}:`, err); }
    }
  }

  function onServerMessage(msg) {
    if (!msg || typeof msg.type !== 'string') return;
    if (msg.type === 'plugins-changed') {
      if (refreshTimer) win.clearTimeout(refreshTimer);
      refreshTimer = win.setTimeout(() => { refreshTimer = null; refresh(); }, REFRESH_DEBOUNCE_MS);
      return;
    }
    if (!reply) return;
    deliver(msg).catch(() => {});
  }

  // ---- shortcuts ----

  function onKeyDown(e) {
    if (!(e.ctrlKey || e.metaKey || e.altKey)) return;
    for (const p of list()) {
      if (!isUsable(p)) continue;
      for (const c of (p.contributes && p.contributes.commands) || []) {
        if (!c || !c.keybinding || !keyMatches(c.keybinding, e)) continue;
        e.preventDefault();
        e.stopPropagation();
        executeCommand(c.id).catch((err) => say(err.message));
        return;
      }
    }
  }

  const contributions = (kind) => list().filter(isUsable).flatMap((p) => ((p.contributes && p.contributes[kind]) || [])
    .map((c) => ({ ...c, plugin: p.id, pluginName: p.name })));

  toolbar = createToolbar({ win, t, executeCommand, say });
  frames = createFramePanels({ win, t, fetch, resourceUrl, api, executeCommand, plugin, say, ownUrl });

  return {
    api,
    refresh,
    plugin,
    list,
    reply: () => reply,
    executeCommand,
    hasCommand,
    openPanel,
    closePanel,
    listen,
    onServerMessage,
    registerHandler,
    tabMenuItems: () => contributions('tabMenu'),
    agents: () => contributions('agents'),
    skins: () => contributions('skins'),
    onKeyDown,
  };
}
