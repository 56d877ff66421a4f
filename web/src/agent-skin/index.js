// The page's side of the agent chat view: one view for the page, shown for
// the active tab when its agent and the user's choice say so
// (syncAgentSkin), the Mod+Shift+J toggle, the key redirect into the
// composer while the view is open, and the callbacks the view needs.
//
//   initAgentSkin(deps)   at start-up (boot step "app"); deps (each required):
//                         grid (the grid service: isOpen()), tabs (the tab
//                         list: getTabs(), getActiveTabId(), createTab(...),
//                         switchTab(id), closeTab(id), activityOf(id)), input
//                         (the terminal's menu and actions: showMenu(ev, items),
//                         setActions(record)), privacy (maskText(text),
//                         onChange(fn)), chatRenderer (the agent chat's
//                         renderer factory) and chatLinks({ cwdOf }) (what the
//                         chat's links and paths open)
//   syncAgentSkin()       run by every redraw of the tab strip
//   toggleAgentSkin()     Mod+Shift+J, the toolbar button, tab and terminal menus
//   agentViewService      what the tabs, the grid and the media ask of the view:
//                         sync(), isOpen() -> bool, toggle()
import { createAgentSkin } from './view.js';
import { coreApi } from '../core/globals.js';
import { agentViewKey, MENU_SHORTCUTS } from './keys.js';
import {
  decideSkin, syncAction, togglePref, loadPrefs, savePrefs, autoOn, isSkinVendor, lastSegment, NOT_AGENT_TAB_TEXT,
} from './logic.js';
import { isProbeTitle } from '../core/vendors.js';
import { apiFetch, apiResourceUrl } from '../transport/index.js';
import { translateOr as tr } from '../core/i18n.js';
import { toast } from '../core/toast.js';
import { terminal } from '../terminal/index.js';
import { requireServices } from '../core/services.js';

const BUSY_MS = 4000;

let view = null;
let holds = 0;
let grid = null;
// The services initAgentSkin was handed (see above).
let tabs = null;
let input = null;
const getTabs = () => (tabs ? tabs.getTabs() : []);
const getActiveTabId = () => (tabs ? tabs.getActiveTabId() : null);
const storage = (() => { try { return window.localStorage; } catch { return null; } })();

const activeTab = () => getTabs().find((t) => t.id === getActiveTabId()) || null;
const gridActive = () => Boolean(grid && grid.isOpen()) || document.body.classList.contains('grid-active');
const focusTerminal = () => { try { if (terminal) terminal.focus(); } catch { /* no terminal */ } };

export function syncAgentSkin() {
  if (!view) return;
  const tab = activeTab();
  const prefs = loadPrefs(storage);
  const show = decideSkin({ tab, pref: tab ? prefs[tab.id] : undefined, auto: autoOn(storage), gridActive: gridActive(), suspended: holds > 0 });
  const what = syncAction({ suspended: holds > 0, show, openOn: view.isOpen() ? view.tabId : null, tabId: tab && tab.id });
  if (what === 'open') view.open(tab.id);
  else if (what === 'close') view.close();
}

function setPref(id, pref) {
  const prefs = loadPrefs(storage);
  prefs[id] = pref;
  savePrefs(storage, prefs);
}

export function toggleAgentSkin() {
  if (!view) return;
  const tab = activeTab();
  if (!tab) return;
  const r = togglePref({ tab, openOnTab: view.isOpen() && view.tabId === tab.id });
  if (r.toast) {
    toast(tr('agentskin.not_agent_tab', NOT_AGENT_TAB_TEXT));
    return;
  }
  setPref(tab.id, r.pref);
  syncAgentSkin();
  if (r.pref === 'term') setTimeout(focusTerminal, 0);
}

function showTerminal(id) {
  const tabId = id || getActiveTabId();
  if (!tabId) return;
  setPref(tabId, 'term');
  syncAgentSkin();
  setTimeout(focusTerminal, 0);
}

function threads() {
  const now = Date.now();
  return getTabs().filter((t) => !isProbeTitle(String(t.title || ''))).map((t) => {
    const vendor = isSkinVendor(t.liveAgent) ? t.liveAgent : null;
    const a = tabs.activityOf(t.id);
    return {
      id: t.id,
      title: t.agentTitle || t.title || '',
      tabTitle: t.title || '',
      userTitled: t.titleSource === 'user' && String(t.title || '').trim() !== '',
      vendor,
      active: t.id === getActiveTabId(),
      where: lastSegment(t.cwd || '') || '~',
      status: vendor ? (a && now - (a.lastOutputAt || 0) < BUSY_MS ? 'busy' : 'ready') : '',
      shared: Array.isArray(t.sharedConversation) && t.sharedConversation.length > 0,
    };
  });
}

function onKeyDown(e) {
  if (!view) return;
  const inTerminal = Boolean(e.target && e.target.closest && e.target.closest('#terminal-container'));
  const hit = agentViewKey(e, { open: view.isOpen(), inTerminal });
  if (hit) {
    e.preventDefault();
    e.stopPropagation();
    if (hit === 'toggle') { view.markMorph(null); toggleAgentSkin(); }
    else if (hit === 'new-tab') tabs.createTab();
    else if (hit === 'close-tab') tabs.closeTab(getActiveTabId());
    else view.openFind();
    return;
  }
  if (!view.isOpen()) return;
  if (view.redirectKey(e)) {
    e.preventDefault();
    e.stopPropagation();
  }
}

// The chat view for dictation (null before it exists).
export function agentChatView() {
  return view;
}

export const agentViewService = Object.freeze({
  sync: () => syncAgentSkin(),
  isOpen: () => Boolean(view && view.isOpen()),
  toggle: () => toggleAgentSkin(),
  // Whether the view serves a tab running this vendor's agent, and what
  // the page says when asked to open it for another tab.
  servesVendor: (vendor) => isSkinVendor(vendor),
  notAgentTabText: NOT_AGENT_TAB_TEXT,
  // The tab's choice becomes the view (the grid's "desktop view" button).
  preferFor: (id) => setPref(id, 'skin'),
});

// What the view gives the session host (its "agentView" provider; see
// transport/host.js): holdAgentView() keeps the view from switching on its
// own until the returned release runs (once).
export const agentViewSessionProvider = Object.freeze({
  holdAgentView: () => {
    holds += 1;
    let done = false;
    return () => {
      if (done) return;
      done = true;
      holds = Math.max(0, holds - 1);
      syncAgentSkin();
    };
  },
});

export function initAgentSkin(deps) {
  if (view) return view;
  const { privacy, chatRenderer, chatLinks } = requireServices('agent view', deps,
    ['grid', 'tabs', 'input', 'privacy', 'chatRenderer', 'chatLinks']);
  ({ grid, tabs, input } = deps);
  const container = document.getElementById('terminal-container');
  if (!container) return null;
  const links = chatLinks({ cwdOf: () => (activeTab() && activeTab().cwd) || '' });
  const tabOf = () => encodeURIComponent(getActiveTabId() || '');
  view = createAgentSkin({
    container,
    createChatRenderer: chatRenderer,
    storage,
    apiFetch,
    imageUrl: (p) => apiResourceUrl(`/api/image-preview?path=${encodeURIComponent(p)}`),
    fileUrl: (p) => apiResourceUrl(`/api/localfile?path=${encodeURIComponent(p)}`),
    agentImageUrl: (n) => apiResourceUrl(`/api/sessions/${tabOf()}/agent-image/${encodeURIComponent(n)}`),
    toolImageUrl: (id, i) => apiResourceUrl(`/api/skin/${tabOf()}/tool-image/${encodeURIComponent(id)}/${encodeURIComponent(i)}`),
    onOpenLink: (url, ev) => links.onOpenLink(url, ev),
    openPath: (p, ev, folder, shown) => links.openPath(p, ev, folder, shown),
    onShowTerminal: showTerminal,
    onContextMenu: (ev, id) => input.showMenu(ev, [
      { label: tr('agentskin.menu_show_terminal', 'Show the terminal'), shortcut: MENU_SHORTCUTS.showTerminal, action: () => showTerminal(id) },
      'sep',
      { label: tr('agentskin.menu_new_tab', 'New Tab'), shortcut: MENU_SHORTCUTS.newTab, action: () => tabs.createTab() },
      { label: tr('agentskin.menu_close_tab', 'Close Tab'), shortcut: MENU_SHORTCUTS.closeTab, action: () => tabs.closeTab(getActiveTabId()) },
    ]),
    onPreview: () => toast(tr('agentskin.no_preview', 'Live Preview is not available (Settings → Plugins)')),
    onOpenImage: (url) => { if (url) window.open(url, '_blank', 'noopener'); },
    onOpenVideo: (url) => { if (url) window.open(url, '_blank', 'noopener'); },
    openUrl: (url) => { if (/^https?:\/\//i.test(String(url || ''))) window.open(url, '_blank', 'noopener'); },
    getThreads: threads,
    onSwitchThread: (id) => { if (id !== getActiveTabId()) tabs.switchTab(id); },
    onNewChat: (vendor) => tabs.createTab(undefined, { cwd: activeTab() && activeTab().cwd, vendor, command: vendor, focus: true }),
    toast: (text) => toast(text),
    // The composer's mic: dictation into the message (the voice feature).
    onVoice: () => { const d = coreApi(window).dictation; if (d) d.toggle('skin'); },
    // Secrets always, identifiers while privacy mode is on: the terminal's
    // masking (and its aliases) as plain text.
    maskText: (text) => privacy.maskText(text),
  });
  privacy.onChange(() => view.remask());

  input.setActions({
    toggleAgentView: toggleAgentSkin,
    isAgentViewOpen: () => view.isOpen(),
    agentViewAttach: ({ paths, files } = {}) => {
      if (paths && paths.length) view.attachPaths(paths);
      if (files && files.length) view.attachFiles(files);
    },
    agentViewSetDragging: (on) => view.element.classList.toggle('dragging', Boolean(on)),
  });
  document.addEventListener('keydown', onKeyDown, true);
  // A press on a terminal menu item records where the morph starts.
  document.addEventListener('pointerdown', (e) => {
    const item = e.target && e.target.closest ? e.target.closest('.term-ctx-item') : null;
    if (item) view.markMorph({ x: e.clientX, y: e.clientY });
  }, true);
  const btn = document.getElementById('btn-agent-skin');
  if (btn) {
    btn.addEventListener('pointerdown', (e) => view.markMorph({ x: e.clientX, y: e.clientY }));
    btn.addEventListener('click', () => toggleAgentSkin());
  }
  syncAgentSkin();
  return view;
}
