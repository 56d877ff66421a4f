// Step "app": the main application. Sub-steps run in this order; each
// feature adds its init call to its own function, handing it the services
// it needs from the one set appServices() makes (a feature throws at start,
// naming it, when one is missing).
import { createEmitter } from '../core/services.js';
import {
  privacyMasking, remaskMain, maskChatText, onPrivacyChange,
} from '../privacy/index.js';
import { terminalThemes, terminalThemeForSession } from '../settings/index.js';
import { remaskTiles, gridService, swarmService } from '../grid/index.js';
import * as tabsApi from '../tabs/index.js';
import { showTermCtxMenu, setInputActions } from '../input/index.js';
import { createChatRenderer } from '../agent-chat/index.js';
import { chatLinkCallbacks } from './chat-links.js';
import { agentViewService, agentViewSessionProvider } from '../agent-skin/index.js';
import { profileManager } from '../profiles/index.js';
import { moduleCommands } from '../forge/index.js';
import { readyGrid, nodeAgents } from '../launch/index.js';
import { roomApi } from '../rooms/index.js';
import { teamInvites } from './team.js';
import { inputService as inputPathService } from '../input/index.js';
import { linksService } from '../links/index.js';
import { mediaService } from '../media/index.js';
import { pluginHostService } from '../plugins/index.js';
import { usageFeedService } from '../usage/index.js';

// The events the terminal tells of its output (see terminal/index.js); one
// emitter for the page, as the analytics step (after this one) listens too.
export const TERMINAL_EVENTS = Object.freeze(['tab-output', 'tile-replace', 'active-output']);
export const terminalEvents = createEmitter('terminal', TERMINAL_EVENTS);
// The events the grid's buffers tell (see grid/buffers.js).
export const GRID_EVENTS = Object.freeze(['detection', 'exit', 'untiled-output']);
// The events the input path tells (see input/index.js); one emitter for the
// page, as the analytics step (after this one) listens to it too.
export const INPUT_EVENTS = Object.freeze(['turn-start']);
export const inputEvents = createEmitter('input', INPUT_EVENTS);

// The tab list as the grid, the launching and the chat view read and drive it.
export const tabsService = Object.freeze({
  getTabs: () => tabsApi.getTabs(),
  getActiveTabId: () => tabsApi.getActiveTabId(),
  setActiveTabId: (id) => tabsApi.setActiveTabId(id),
  renderTabs: () => tabsApi.renderTabs(),
  switchTab: (id) => tabsApi.switchTab(id),
  createTab: (...args) => tabsApi.createTab(...args),
  closeTab: (id) => tabsApi.closeTab(id),
  activityOf: (id) => tabsApi.tabActivity.get(id),
  tabDisplayLabel: (tab) => tabsApi.tabDisplayLabel(tab),
  tabProjectLabel: (tab) => tabsApi.tabProjectLabel(tab),
  wantAllOutput: () => tabsApi.wantAllOutput(),
});

// The input path (typed text held for its session, the all-tabs search),
// the terminal's context menu and the actions its items run.
export const inputService = Object.freeze({
  ...inputPathService,
  showMenu: (ev, items) => showTermCtxMenu(ev, items),
  setActions: (record) => setInputActions(record),
});

// The privacy masking of the chat view's texts (plain text, no escapes).
export const chatPrivacyService = Object.freeze({
  maskText: (text) => maskChatText(text),
  onChange: (fn) => onPrivacyChange(fn),
});

// The terminal themes of the settings, with the resolved theme of a session.
export const themesService = Object.freeze({ ...terminalThemes, forSession: (id) => terminalThemeForSession(id) });

export function appServices() {
  return {
    terminalEvents,
    gridEvents: createEmitter('grid', GRID_EVENTS),
    masking: privacyMasking,
    themes: themesService,
    tabs: tabsService,
    swarm: swarmService,
    input: inputService,
    chatPrivacy: chatPrivacyService,
    chatRenderer: createChatRenderer,
    chatLinks: chatLinkCallbacks,
    tiles: { remask: remaskTiles },
    remaskMain,
    grid: gridService,
    agentView: agentViewService,
    profiles: profileManager,
    moduleCommands,
    readyGrid,
    room: roomApi,
    agents: nodeAgents,
    invites: teamInvites,
    links: linksService,
    media: mediaService,
    plugins: pluginHostService,
    usage: usageFeedService,
    inputEvents,
  };
}

// The terminal view (xterm creation, fit, renderer, theme).
import { initTerminalView } from '../terminal/index.js';
export function startTerminalView(s) {
  initTerminalView({
    events: s.terminalEvents, masking: s.masking, themes: s.themes, media: s.media, usage: s.usage,
  });
}

// Terminal input (keys, paste, capture, search).
import { initTerminalInput } from '../input/index.js';
export function startTerminalInput(s) {
  initTerminalInput({ media: s.media, events: s.inputEvents });
}

// Terminal links (file paths, web addresses, OSC 8 hyperlinks).
import { initTerminalLinks } from '../links/index.js';
export function startTerminalLinks(s) {
  initTerminalLinks({ media: s.media, plugins: s.plugins });
}

// Tabs and sessions.
import { initTabs, tabsSessionProvider } from '../tabs/index.js';
export function startTabs(s) {
  initTabs({
    terminalEvents: s.terminalEvents, themes: s.themes, grid: s.grid, agentView: s.agentView,
    profiles: s.profiles, moduleCommands: s.moduleCommands, input: s.input,
  });
}

// The session host, built once from its providers once the terminal and the
// tabs exist (the chat view's hold works before the view is made).
import { composeSessionHost } from '../transport/host.js';
import { installSessionHost } from '../transport/index.js';
import { terminalSessionProvider } from '../terminal/index.js';
export function startSessionHost() {
  installSessionHost(composeSessionHost({
    tabs: tabsSessionProvider, terminal: terminalSessionProvider(), agentView: agentViewSessionProvider,
  }));
}

// The agent chat view over the terminal (needs the tabs).
import { initAgentSkin } from '../agent-skin/index.js';
export function startAgentView(s) {
  initAgentSkin({
    grid: s.grid, tabs: s.tabs, input: s.input, privacy: s.chatPrivacy, chatRenderer: s.chatRenderer, chatLinks: s.chatLinks,
  });
}

// The swarm grid (needs the tabs and the chat view's preferences).
import { initGrid } from '../grid/index.js';
export function startGridView(s) {
  initGrid({
    terminalEvents: s.terminalEvents, themes: s.themes, remaskMain: s.remaskMain, agentView: s.agentView, readyGrid: s.readyGrid,
    room: s.room, agents: s.agents, invites: s.invites, gridEvents: s.gridEvents, tabs: s.tabs,
  });
}

// Agent launching and prompt delivery (the grid's Ready grid).
import { initLaunching } from '../launch/index.js';
export function startLaunching(s) {
  initLaunching({ grid: s.grid, swarm: s.swarm, tabs: s.tabs });
}

// Settings and themes (page theme, terminal colours and font, the dialog).
import { initSettings } from '../settings/index.js';
export function startSettings(s) {
  initSettings({ grid: s.grid, tabs: s.tabs, links: s.links, plugins: s.plugins });
}

// Privacy mode and the redactor (needs the terminal and its input; fills
// its settings section).
import { initPrivacy } from '../privacy/index.js';
export function startPrivacy(s) {
  initPrivacy({ tiles: s.tiles, input: s.input });
}

// Toolbar and the rest of the application (theme, menus, ...).
import { installToolbarMenu } from '../toolbar/menu.js';
export function startToolbar() {
  installToolbarMenu();
}

// The scripting surfaces (window.quenkdesk, __quenkStudio, the core API's
// members); after the tabs, the terminal and the links.
import { startScripting } from '../scripting/index.js';
import * as termView from '../terminal/index.js';
import {
  transportSend, isTransportConnected, apiFetch, apiResourceUrl, isSidecarReady, waitForSidecarPort, onServerMessage,
} from '../transport/index.js';
import { getPower } from '../core/power.js';
import { showToast } from '../core/toast.js';
export function startScriptingSurfaces() {
  startScripting({
    transportSend, isConnected: isTransportConnected, apiFetch, apiResourceUrl, isSidecarReady, waitForSidecarPort,
    onServerMessage, terminal: () => termView.terminal, listTerminals: termView.listTerminals,
    onTerminalRegistered: termView.onTerminalRegistered, fitTerminal: termView.fitMainTerminal,
    tabs: () => tabsApi, getPower, showToast, showTermCtxMenu, win: window,
  });
}

import { startMediaPanel } from './media.js';

export function startApp(services = appServices()) {
  startTerminalView(services);
  startTerminalInput(services);
  startTerminalLinks(services);
  startTabs(services);
  startSessionHost();
  startMediaPanel(services);
  startAgentView(services);
  startGridView(services);
  startLaunching(services);
  startSettings(services);
  startPrivacy(services);
  startToolbar();
  startScriptingSurfaces();
}
