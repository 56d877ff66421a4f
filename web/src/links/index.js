// Terminal links: file paths (checked by the sidecar), web addresses and
// OSC 8 hyperlinks in the main terminal, with the hover tooltip and the
// chooser of actions. Other features (media links, panels, plug-ins) reuse
// the exports below, also published as window.__quenkLinks.
import { terminal } from '../terminal/index.js';
import { getSessionHost, subscribeServerMessages } from '../transport/index.js';
import { publishGlobals, coreApi } from '../core/globals.js';
import linksCss from '../../styles/links.css';
import { installStyleSheet } from '../core/dom.js';
import { readTerminalLogicalLine, terminalLinkRange, readTerminalRow } from './buffer.js';
import { resolveTerminalPath, findTerminalFileLinks, findWebLinks, isLocalhostWebUrl, mediaKindOf } from './find.js';
import {
  linkChooser, copyText, openPath, revealPath, openExternal, urlOptions, showHoverTooltip, hideHoverTooltip,
  showMediaHover, setTerminalFocuser, tipContent, setPluginHost,
} from './ui.js';
import {
  createFileLinkProvider, createWebLinkProvider, createHyperlinkHandler, fileLinkActions, resolveKeys, fileLinksForLine,
  setMediaViews,
} from './providers.js';
import { requireServices } from '../core/services.js';

export {
  readTerminalLogicalLine, terminalLinkRange, readTerminalRow, resolveTerminalPath, findTerminalFileLinks, findWebLinks,
  isLocalhostWebUrl, mediaKindOf, linkChooser, copyText, openPath, revealPath, openExternal, urlOptions,
  showHoverTooltip, hideHoverTooltip, showMediaHover, tipContent, fileLinkActions, resolveKeys, fileLinksForLine,
};


// Working folders of the tabs, as the sidecar last reported them; the tab
// records of the session host win when they carry a folder.
const reportedCwd = new Map();

function hostTabs() {
  const host = getSessionHost();
  try {
    const list = host && typeof host.getTabs === 'function' ? host.getTabs() : [];
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

function activeId() {
  const host = getSessionHost();
  try { return host && typeof host.getActiveTabId === 'function' ? host.getActiveTabId() : null; } catch { return null; }
}

export function tabCwdForSession(id) {
  const tab = id ? hostTabs().find((t) => t && t.id === id) : null;
  if (tab && typeof tab.cwd === 'string' && tab.cwd) return tab.cwd;
  if (id && reportedCwd.has(id)) return reportedCwd.get(id);
  return id === activeId() ? '' : activeTabCwd();
}

export function activeTabCwd() {
  const id = activeId();
  if (!id) return '';
  const tab = hostTabs().find((t) => t && t.id === id);
  if (tab && typeof tab.cwd === 'string' && tab.cwd) return tab.cwd;
  return reportedCwd.get(id) || '';
}

// Every tab's folder (the roots the path resolver also looks in).
export function allTabCwds() {
  const out = new Set(reportedCwd.values());
  for (const t of hostTabs()) if (t && typeof t.cwd === 'string' && t.cwd) out.add(t.cwd);
  return [...out];
}

// Another feature's own links for some files (media files): the file
// links leave those to it.
let fileClaim = null;
export function claimFileLinks(fn) {
  fileClaim = typeof fn === 'function' ? fn : null;
}

export function normalizeTerminalLocalPath(text, folder) {
  return resolveTerminalPath(text, folder === undefined ? activeTabCwd() : folder);
}

function noteTabMessage(msg) {
  if (!msg || typeof msg !== 'object') return;
  if (msg.type === 'tab-list' && Array.isArray(msg.tabs)) {
    const seen = new Set();
    for (const t of msg.tabs) {
      if (!t || typeof t.id !== 'string') continue;
      seen.add(t.id);
      if (typeof t.cwd === 'string' && t.cwd) reportedCwd.set(t.id, t.cwd);
    }
    for (const id of [...reportedCwd.keys()]) if (!seen.has(id)) reportedCwd.delete(id);
  } else if ((msg.type === 'tab-created' || msg.type === 'tab-cwd') && typeof msg.sessionId === 'string' && typeof msg.cwd === 'string' && msg.cwd) {
    reportedCwd.set(msg.sessionId, msg.cwd);
  } else if (msg.type === 'tab-closed' && typeof msg.sessionId === 'string') {
    reportedCwd.delete(msg.sessionId);
  }
}

function installStyles() {
  installStyleSheet('quenk-links-css', linksCss);
}

function publish() {
  const api = {
    readTerminalLogicalLine, terminalLinkRange, resolveTerminalPath, findTerminalFileLinks, findWebLinks,
    linkChooser, copyText, openPath, revealPath, urlOptions, showHoverTooltip, hideHoverTooltip, showMediaHover,
    fileLinkActions, resolveKeys, fileLinksForLine, activeTabCwd, tabCwdForSession, normalizeTerminalLocalPath,
    isLocalhostWebUrl, openExternal, allTabCwds,
  };
  publishGlobals({ __quenkLinks: api });
  const core = coreApi();
  for (const name of ['linkChooser', 'copyText', 'openPath', 'revealPath', 'openExternal']) {
    if (typeof core[name] !== 'function') core[name] = api[name];
  }
  core.paths = {
    activeTabCwd, tabCwdForSession, normalizeTerminalLocalPath, isLocalhostWebUrl,
    ...(core.paths && typeof core.paths === 'object' ? core.paths : {}),
  };
}

let installed = false;

// deps (each required): media, the media views (openLightbox, openViewer);
// plugins, current() -> the plug-in host (its commands).
export function initTerminalLinks(deps) {
  if (installed) return;
  const { media, plugins } = requireServices('links', deps, ['media', 'plugins']);
  installed = true;
  setMediaViews(media);
  setPluginHost(plugins);
  installStyles();
  subscribeServerMessages(noteTabMessage);
  const env = { cwd: activeTabCwd, roots: allTabCwds, claimed: (link) => Boolean(fileClaim && fileClaim(link)) };
  const handler = createHyperlinkHandler(env);
  publish();
  const term = terminal;
  if (!term) return;
  setTerminalFocuser(() => { try { term.focus(); } catch { /* not open */ } });
  term.options.linkHandler = handler;
  term.registerLinkProvider(createFileLinkProvider(term, env));
  term.registerLinkProvider(createWebLinkProvider(term));
  const container = document.getElementById('terminal-container');
  if (container) container.addEventListener('mouseleave', () => hideHoverTooltip());
  term.onScroll(() => hideHoverTooltip());
}

// What other features ask of the links, handed to them by the boot step.
export const linksService = Object.freeze({ openExternal });
