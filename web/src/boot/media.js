// Step "media" (after the terminal, its links and the tabs): the media
// panel, viewers, tray and the terminal's media links.
import { startMedia } from '../media/index.js';
import * as termView from '../terminal/index.js';
import * as links from '../links/index.js';
import { readTerminalRow, readTerminalLogicalLine, terminalLinkRange } from '../links/buffer.js';
import { hasPluginCommand, runPluginCommand } from '../links/ui.js';
import { apiFetch, apiResourceUrl, onServerMessage, desktopMode } from '../transport/index.js';
import { invokeNative } from '../transport/desktop.js';
import { getActiveTabId } from '../tabs/index.js';
import { translateOr } from '../core/i18n.js';
import { showToast } from '../core/toast.js';
import { powerInterval } from '../core/power.js';
import { publishGlobals, coreApi } from '../core/globals.js';
import { requireServices } from '../core/services.js';
import { openLogViewer } from '../input/index.js';
import { memoryJanitor } from '../memory/index.js';

export function startMediaPanel(services) {
  const { agentView, swarm } = requireServices('media', services, ['agentView', 'swarm']);
  startMedia({
    win: window,
    tr: translateOr,
    toast: (text) => showToast(text),
    apiFetch,
    apiResourceUrl,
    isDesktop: () => Boolean(desktopMode),
    native: (cmd, args) => {
      const p = invokeNative(cmd, args);
      return p === undefined ? Promise.reject(new Error('no desktop')) : Promise.resolve(p);
    },
    terminal: () => termView.terminal,
    links,
    readRow: readTerminalRow,
    readLogicalLine: readTerminalLogicalLine,
    range: terminalLinkRange,
    activeTab: () => getActiveTabId(),
    cwdOf: (tab) => (tab ? links.tabCwdForSession(tab) : ''),
    onServerMessage,
    interval: powerInterval,
    refit: () => termView.requestFit(),
    janitor: memoryJanitor,
    agentViewOpen: () => agentView.isOpen(),
    swarmTile: (tab) => swarm.tileBody(tab),
    sendInput: (tab, text) => termView.sendSessionInput(tab, text),
    focusTerminal: () => { try { termView.terminal.focus(); } catch { /* not open */ } },
    pluginCommand: (id) => (hasPluginCommand(id) ? (...args) => runPluginCommand(id, id, ...args) : null),
    publish: (record) => publishGlobals(record),
    openLog: (item) => openLogViewer(item),
    core: coreApi(),
  });
}
