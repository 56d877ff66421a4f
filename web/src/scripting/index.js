// The page's scripting surfaces, published once the tabs, the terminal and
// the links exist: window.quenkdesk (automation), window.__quenkStudio (the
// terminal API plug-ins get) and the members of window.__quenkCore that
// forward to the features (toast, sidecar calls, terminals, tabs, power,
// paths). Features that come later add their own members to the core API.
import { createSurfaces } from './surfaces.js';
import {
  normalizePreviewUrl, normalizePreviewLocalPath, splitLocalWebPathSuffix, localPathExists,
} from './paths.js';
import { coreApi, publishGlobals } from '../core/globals.js';

let started = false;

// deps: transportSend, isConnected, apiFetch, apiResourceUrl, isSidecarReady,
// waitForSidecarPort, onServerMessage, terminal (getter), listTerminals,
// onTerminalRegistered, fitTerminal, tabs (the tabs API), getPower,
// showToast, showTermCtxMenu, win.
export function startScripting(deps) {
  if (started) return null;
  started = true;
  const win = deps.win || window;
  const doc = win.document;
  const surfaces = createSurfaces({
    send: deps.transportSend,
    isConnected: deps.isConnected,
    terminal: deps.terminal,
    tabs: deps.tabs,
    onMessage: deps.onServerMessage,
    doc,
    fit: deps.fitTerminal,
    toggleMediaPanel(on) {
      // The media panel's own toggle (it parks and restores its players)
      // once that feature has started; the bare element before.
      const media = coreApi(win).media;
      if (media && typeof media.toggleMediaPanel === 'function') return media.toggleMediaPanel(on);
      const panel = doc.getElementById('image-panel');
      if (!panel) return false;
      const open = typeof on === 'boolean' ? on : !panel.classList.contains('open');
      panel.classList.toggle('open', open);
      if (!open) win.dispatchEvent(new win.CustomEvent('quenk:panel-closed', { detail: { panel: 'media' } }));
      return open;
    },
    setOverlays: (on) => win.dispatchEvent(new win.CustomEvent('quenk:table-overlays', { detail: { on } })),
  });
  const core = coreApi(win);
  const links = core.paths && typeof core.paths === 'object' ? core.paths : {};
  const cwd = () => (typeof links.activeTabCwd === 'function' ? links.activeTabCwd() || '' : '');
  // The scripting members over the whole tabs API (createTab, findTab...),
  // which the page's own modules and tests keep reaching through it.
  const fullTabs = core.tabs && typeof core.tabs === 'object' ? core.tabs : null;
  const tabs = Object.assign(Object.create(fullTabs), surfaces.coreTabs);
  Object.assign(core, {
    toast: deps.showToast,
    fetch: deps.apiFetch,
    url: deps.apiResourceUrl,
    terminal: () => deps.terminal(),
    terminals: {
      list: () => deps.listTerminals().map((e) => [e.term, e.meta]),
      onAdd: (fn) => deps.onTerminalRegistered(fn),
    },
    tabs,
    sidecar: { ready: deps.isSidecarReady, wait: deps.waitForSidecarPort },
    power: { visible: () => { const p = deps.getPower(); return !p || p.state() !== 'hidden'; } },
    contextMenu: deps.showTermCtxMenu,
  });
  core.paths = {
    ...links,
    activeTabCwd: () => cwd(),
    normalizePreviewUrl,
    normalizePreviewLocalPath: (p, folder) => normalizePreviewLocalPath(p, folder === undefined ? cwd() : folder),
    splitLocalWebPathSuffix,
    localPathExists: (p) => localPathExists(p, { folder: cwd(), apiFetch: deps.apiFetch }),
  };
  publishGlobals({ quenkdesk: surfaces.quenkdesk, __quenkStudio: surfaces.studio }, win);
  return surfaces;
}
