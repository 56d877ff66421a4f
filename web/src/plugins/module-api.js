// What a plug-in's page module gets: its own identity and rights, the
// sidecar fetch and URLs, toasts, registration of its own commands and
// panels only, server messages, the core hooks, its settings, and the
// agent-tab API as far as its permissions go.

function settingsApi(api, id) {
  const all = async () => (await api(`/api/plugin-host/plugins/${encodeURIComponent(id)}/settings`)).settings || {};
  return { all, get: async (key) => (await all())[key] };
}

function terminalFor(p, deps) {
  const perms = p.permissions || [];
  const studio = deps.studio ? deps.studio() : null;
  if (!studio) return null;
  if (perms.includes('terminal-write')) return studio;
  if (perms.includes('terminal-read')) return { listAgentTabs: studio.listAgentTabs, activeTab: studio.activeTab };
  return null;
}

export function moduleApi(p, deps) {
  const { api, fetch, resourceUrl, say, handlers, executeCommand, listen } = deps;
  const own = (kind, id) => ((p.contributes && p.contributes[kind]) || []).some((c) => c && c.id === id);
  const register = (kind, key, id, fn) => {
    if (!own(kind, id)) throw new Error(`${id} is not contributed by ${p.id}`);
    handlers.set(key, { plugin: p.id, fn });
  };
  return {
    id: p.id,
    version: p.version,
    hostApi: 1,
    permissions: [...(p.permissions || [])],
    can: (perm) => (p.permissions || []).includes(perm),
    fetch: (path, init) => fetch(path, init),
    url: (path) => resourceUrl(path),
    apiUrl: (path = '/') => `/api/plugins/${p.id}${String(path).startsWith('/') ? '' : '/'}${path}`,
    webUrl: (path = '') => resourceUrl(`${p.web || `/plugins/${p.id}/web/`}${String(path).replace(/^\/+/, '')}`),
    toast: (text) => say(String(text)),
    commands: {
      register: (id, fn) => register('commands', id, id, fn),
      registerPanel: (id, fn) => register('panels', `panel:${id}`, id, fn),
      execute: (id, ...args) => executeCommand(id, ...args),
    },
    messages: { on: (type, fn) => listen(p.id, type, fn) },
    core: deps.core ? deps.core() : null,
    settings: settingsApi(api, p.id),
    terminal: terminalFor(p, deps),
  };
}

