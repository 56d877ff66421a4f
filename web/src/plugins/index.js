// The plug-in host's start: `__quenkPlugins`, its shortcuts (on the
// document in the capture phase, before the terminal takes the key), its
// settings section, and the first load of the list once the sidecar is up.
import { installStyleSheet } from '../core/dom.js';
import { publishGlobals, coreApi } from '../core/globals.js';
import pluginsCss from '../../styles/plugins.css';
import { createPluginHost } from './host.js';
import { createPluginSettings } from './settings.js';

const SIDECAR_WAIT_MS = 15000;

let host = null;
let publicHost = null;

// The plug-in host as the page's own features reach it, handed to them by
// boot: current() -> the host's public API (hasCommand, executeCommand,
// skins, ...), or null before startPlugins.
export const pluginHostService = Object.freeze({ current: () => publicHost });

// deps: win, fetch (the sidecar fetch), resourceUrl, waitForSidecarPort(ms),
// toast(text), t(key, english, vars).
export function startPlugins(deps) {
  if (host) return host;
  const { win } = deps;
  installStyleSheet('quenk-plugins-css', pluginsCss);
  host = createPluginHost({
    ...deps,
    core: () => coreApi(win),
    studio: () => win.__quenkStudio || null,
  });
  const { onKeyDown, ...publicApi } = host;
  publicHost = publicApi;
  publishGlobals({ __quenkPlugins: publicApi }, win);
  win.document.addEventListener('keydown', onKeyDown, true);
  const settings = createPluginSettings({ win, host, t: deps.t, toast: deps.toast, confirm: (text) => win.confirm(text) });
  const begin = async () => {
    settings.start();
    await deps.waitForSidecarPort(SIDECAR_WAIT_MS);
    await host.refresh();
  };
  if (win.document.readyState === 'loading') win.document.addEventListener('DOMContentLoaded', begin, { once: true });
  else begin();
  return host;
}
