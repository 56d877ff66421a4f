// Forge, modules and CLI updates, started from the boot step "forge".
//
// deps: { win, apiFetch, whenReady(fn) (once the sidecar is reachable), t,
//         toast, tabs (createTab, getTabs, getActiveTabId),
//         notify(title, body), publish(record) (page globals),
//         interval(name, fn) (the power scheduler's repeating job),
//         profiles { ids(), current() } (the onboarding's profiles),
//         runCommand(id, ...args) (a plug-in command),
//         profileManager (open(), ready()) (the workspace profiles' manager),
//         core (the shared core object plug-ins reach) }
import { installStyleSheet } from '../core/dom.js';
import forgeCss from './forge.css';
import { createForge } from './forge.js';
import { createModules } from './modules.js';
import { createUpdates } from './updates.js';
import { createPersonas } from './personas.js';
import { createKeysDialog } from './keys.js';

const FIRST_CHECK_MS = 2000;

// moduleCommands: the service the tabs get, commandFor(title) -> the command
// a module's new tab runs, or null (always null until startForge).
let takeCommand = null;
export const moduleCommands = Object.freeze({ commandFor: (title) => (takeCommand ? takeCommand(title) : null) });

// A sidecar reply as JSON (a refused request's body too); null when the
// sidecar does not answer.
export function jsonFetcher(apiFetch) {
  return async (path, opts) => {
    let res;
    try { res = await apiFetch(path, opts); } catch { return null; }
    if (!res) return null;
    try { return await res.json(); } catch { return null; }
  };
}

export function startForge(deps) {
  const { win } = deps;
  const doc = win.document;
  installStyleSheet('quenk-forge-css', forgeCss);
  const getJson = jsonFetcher(deps.apiFetch);
  const projectDir = () => {
    const id = deps.tabs.getActiveTabId();
    const list = deps.tabs.getTabs();
    const tabs = Array.isArray(list) ? list : (list && typeof list.values === 'function' ? [...list.values()] : []);
    const tab = tabs.find((x) => x && x.id === id);
    return tab && typeof tab.cwd === 'string' && tab.cwd.startsWith('/') ? tab.cwd : null;
  };
  const forge = createForge({ doc, win, getJson, t: deps.t, toast: deps.toast, projectDir });
  const updates = createUpdates({
    doc, win, getJson, t: deps.t, toast: deps.toast,
    notify: (title, lines) => { Promise.resolve(deps.notify(title, lines.join('\n'))).catch(() => {}); },
  });
  let storage = null;
  try { storage = win.localStorage; } catch { storage = null; }
  const personas = createPersonas({
    doc, win, t: deps.t, toast: deps.toast, storage,
    profileIds: () => deps.profiles.ids(), currentProfile: () => deps.profiles.current(), runCommand: deps.runCommand,
  });
  const modules = createModules({
    doc, win, getJson, t: deps.t, toast: deps.toast,
    confirm: (text) => win.confirm(text),
    createTab: (title, opts) => deps.tabs.createTab(title, opts),
    revealOptionalTools: () => personas.reveal(),
    profileManager: deps.profileManager,
  });
  const keys = createKeysDialog({ doc, getJson, t: deps.t, toast: deps.toast });
  if (keys) deps.core.apiKeys = { wire: keys.wire, open: keys.open };
  takeCommand = (title) => modules.takeCommand(title);

  const open = () => { if (forge) forge.open(); };
  doc.getElementById('btn-forge')?.addEventListener('click', open);
  doc.getElementById('btn-cli-updates')?.addEventListener('click', () => { if (updates) updates.toggle(); });
  deps.publish({ forgeOpen: open, forgeRefreshCatalog: (refresh) => (forge ? forge.refreshCatalog(refresh) : null) });

  // At start, and again once the sidecar is reachable (its port known).
  modules.load();
  let readyLoads = 0;
  deps.whenReady(() => { readyLoads += 1; if (readyLoads === 1) modules.load(); });
  if (updates) {
    win.setTimeout(() => updates.check({ refresh: false, notify: true }), FIRST_CHECK_MS);
    deps.interval('cli-versions', () => updates.check({ refresh: true, notify: true }));
  }
  return { forge, modules, updates, personas };
}
