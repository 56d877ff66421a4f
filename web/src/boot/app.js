// Step "app": the main application. Sub-steps run in this order; each
// feature adds its init call to its own function, handing it the services
// it needs from the one set appServices() makes (a feature throws at start,
// naming it, when one is missing).
import { createEmitter } from '../core/services.js';
import { privacyMasking, remaskMain } from '../privacy/index.js';
import { terminalThemes } from '../settings/index.js';
import { remaskTiles, gridService } from '../grid/index.js';
import { agentViewService } from '../agent-skin/index.js';
import { profileManager } from '../profiles/index.js';
import { moduleCommands } from '../forge/index.js';
import { readyGrid, nodeAgents } from '../launch/index.js';
import { roomApi } from '../rooms/index.js';
import { teamInvites } from './team.js';
import { inputService } from '../input/index.js';
import { linksService } from '../links/index.js';
import { tabsService } from '../tabs/index.js';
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

export function appServices() {
  return {
    terminalEvents,
    gridEvents: createEmitter('grid', GRID_EVENTS),
    masking: privacyMasking,
    themes: terminalThemes,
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
    input: inputService,
    links: linksService,
    tabs: tabsService,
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
import { initTabs } from '../tabs/index.js';
export function startTabs(s) {
  initTabs({
    terminalEvents: s.terminalEvents, themes: s.themes, grid: s.grid, agentView: s.agentView,
    profiles: s.profiles, moduleCommands: s.moduleCommands, input: s.input,
  });
}

// The agent chat view over the terminal (needs the tabs).
import { initAgentSkin } from '../agent-skin/index.js';
export function startAgentView(s) {
  initAgentSkin({ grid: s.grid });
}

// The swarm grid (needs the tabs and the chat view's preferences).
import { initGrid } from '../grid/index.js';
export function startGridView(s) {
  initGrid({
    terminalEvents: s.terminalEvents, themes: s.themes, remaskMain: s.remaskMain, agentView: s.agentView, readyGrid: s.readyGrid,
    room: s.room, agents: s.agents, invites: s.invites, gridEvents: s.gridEvents,
  });
}

// Agent launching and prompt delivery (the grid's Ready grid).
import { initLaunching } from '../launch/index.js';
export function startLaunching(s) {
  initLaunching({ grid: s.grid });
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
import * as tabsApi from '../tabs/index.js';
import * as termView from '../terminal/index.js';
import { showTermCtxMenu } from '../input/index.js';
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
  startMediaPanel(services);
  startAgentView(services);
  startGridView(services);
  startLaunching(services);
  startSettings(services);
  startPrivacy(services);
  startToolbar();
  startScriptingSurfaces();
}
