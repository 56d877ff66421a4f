// The session host: what the connection lifecycle, the screenshot flow and
// the image flow need from the tab list and the main terminal. The boot
// step builds it once from its named providers (composeSessionHost) and
// installs it (installSessionHost in index.js); a provider that lacks one
// of its members fails there, at start.
//
//   tabs:      loadTabState()          re-read the saved tabs and active id (browser storage)
//              getTabs() -> tabRecord[]         setTabs(list)
//              getActiveTabId() -> id|null      setActiveTabId(id)
//              saveTabState()          renderTabs()
//              switchTab(id)           (a promise or nothing)
//   terminal:  followOutput(ms)        fitTerminal()       resetTerminal()
//              terminalSize() -> {cols, rows}
//              writeToTerminal(text)   terminalBackground() -> CSS colour
//   agentView: holdAgentView() -> release function (the agent chat view's auto switching)
//
// Until the host is installed, a small built-in host keeps the tab list
// from the sidecar's tab messages and saves it under the same storage keys
// ("zq-tabs", "zq-active"), so a reload re-attaches the session.
import { isProbeTitle } from './native.js';

// The members each provider gives, by provider name.
export const SESSION_HOST_PROVIDERS = Object.freeze({
  tabs: Object.freeze(['loadTabState', 'getTabs', 'setTabs', 'getActiveTabId', 'setActiveTabId', 'saveTabState', 'renderTabs', 'switchTab']),
  terminal: Object.freeze(['followOutput', 'fitTerminal', 'resetTerminal', 'terminalSize', 'writeToTerminal', 'terminalBackground']),
  agentView: Object.freeze(['holdAgentView']),
});

// The host made of its providers ({ tabs, terminal, agentView }): each
// member is taken from the provider that owns it, and nothing else. Throws
// for a provider or member that is missing, and for a provider it does not
// know.
export function composeSessionHost(providers) {
  if (!providers || typeof providers !== 'object') throw new Error('session host: no providers given');
  for (const name of Object.keys(providers)) {
    if (!SESSION_HOST_PROVIDERS[name]) throw new Error(`session host: unknown provider "${name}"`);
  }
  const host = {};
  for (const [name, members] of Object.entries(SESSION_HOST_PROVIDERS)) {
    const provider = providers[name];
    if (!provider || typeof provider !== 'object') throw new Error(`session host: missing provider "${name}"`);
    for (const member of members) {
      if (typeof provider[member] !== 'function') throw new Error(`session host: provider "${name}" lacks "${member}"`);
      host[member] = provider[member];
    }
  }
  return Object.freeze(host);
}

const TABS_KEY = 'zq-tabs';
const ACTIVE_KEY = 'zq-active';

export function createDefaultSessionHost(storage = globalThis.localStorage, { onNoTabsLeft = () => {} } = {}) {
  let tabs = [];
  let active = null;
  const read = () => {
    try {
      const list = JSON.parse(storage.getItem(TABS_KEY) || '[]');
      tabs = Array.isArray(list) ? list.filter((t) => t && typeof t.id === 'string') : [];
    } catch {
      tabs = [];
    }
    const a = storage.getItem(ACTIVE_KEY);
    active = a && a !== 'null' ? a : null;
  };
  const host = {
    builtIn: true,
    loadTabState: read,
    getTabs: () => tabs,
    setTabs: (list) => { tabs = Array.isArray(list) ? list.slice() : []; },
    getActiveTabId: () => active,
    setActiveTabId: (id) => { active = id || null; },
    saveTabState: () => {
      try {
        storage.setItem(TABS_KEY, JSON.stringify(tabs));
        storage.setItem(ACTIVE_KEY, String(active));
      } catch { /* storage full or refused */ }
    },
    // Follows the sidecar's tab messages (installed as a server-message
    // listener while this host is in use).
    onServerMessage(msg) {
      switch (msg.type) {
        case 'tab-list':
          if (Array.isArray(msg.tabs)) {
            tabs = msg.tabs.filter((t) => t && !isProbeTitle(t.title)).map((t) => ({ id: t.id, title: t.title, alive: t.alive }));
            if (active && !tabs.some((t) => t.id === active)) active = tabs.length ? tabs[0].id : null;
            host.saveTabState();
          }
          break;
        case 'tab-created':
        case 'attached':
          if (msg.hidden || isProbeTitle(msg.title) || !msg.sessionId) break;
          if (!tabs.some((t) => t.id === msg.sessionId)) tabs.push({ id: msg.sessionId, title: msg.title, alive: true });
          active = msg.sessionId;
          host.saveTabState();
          break;
        case 'tab-closed':
        case 'session-gone':
        case 'attach-failed': {
          const known = tabs.some((t) => t.id === msg.sessionId) || active === msg.sessionId;
          tabs = tabs.filter((t) => t.id !== msg.sessionId);
          if (active === msg.sessionId) active = tabs.length ? tabs[0].id : null;
          host.saveTabState();
          // The page is never left without a shell: a session that vanished
          // (a restarted sidecar) is replaced by a new one.
          if (known && msg.type !== 'tab-closed' && !tabs.length) onNoTabsLeft();
          else if (known && msg.type !== 'tab-closed' && active && host.attachTab) host.attachTab(active);
          break;
        }
        default:
      }
    },
  };
  read();
  return host;
}
