// Step "panels": side panels that wire themselves early (the memory
// janitor and chip, the swarm room, the tasks panel, the projects views;
// later plug-in panels).
import { startRooms } from '../rooms/index.js';
import { startTasks } from '../tasks/index.js';
import { startProjects } from '../projects/index.js';
import { startCodeEditor } from '../code/index.js';
import { startBlenderPanel } from '../blender/index.js';
import { startDesktopPanel } from '../desktop/index.js';
import { installMemoryJanitor, installMemoryUI } from '../memory/index.js';
import { onServerMessage, sidecarFetch } from '../transport/index.js';
import { translateOr } from '../core/i18n.js';
import { powerInterval, getPower } from '../core/power.js';
import { openSettings } from '../settings/index.js';
import * as tabsApi from '../tabs/index.js';
import { snapshotCache, themeChangesSinceGpuBuild, rebuildGpuRenderer } from '../terminal/index.js';
import { swarmService } from '../grid/index.js';
import { startProfiles } from '../profiles/index.js';
import { transportSend } from '../transport/index.js';
import { toast } from '../core/toast.js';
import { startArenaFeature } from './arena.js';
import { startImageArenaFeature } from './image-arena.js';
import { startAiFeature } from './ai.js';
import { startTeamFeature } from './team.js';

// The memory janitor, before the features that make object URLs and
// canvases.
function startMemoryJanitor() {
  installMemoryJanitor({ win: window, onTabClosed: (fn) => onServerMessage('tab-closed', fn) });
}

// Step "memory-ui" (once the document has loaded and the settings dialog,
// the tabs and the toolbar exist): the memory chip, panel and settings.
export function startMemoryUI() {
  installMemoryUI({
    win: window, fetch: sidecarFetch, t: translateOr, interval: powerInterval, power: getPower, openSettings,
    tabs: tabsApi, snapshotCache, gridTiles: () => swarmService.state.tiles,
    glyphAtlas: { changes: themeChangesSinceGpuBuild, rebuild: rebuildGpuRenderer },
    options: { closeTab: (id) => tabsApi.closeTabNow(id), activeTab: () => tabsApi.getActiveTabId() },
  });
}

export function wirePanels() {
  startMemoryJanitor();
  startRooms({ openSettings });
  startTasks();
  startProjects();
  startProfiles({ win: window, send: transportSend, onServerMessage, toast, t: translateOr });
  startCodeEditor({ swarm: swarmService });
  startBlenderPanel();
  startDesktopPanel();
  startArenaFeature();
  startImageArenaFeature();
  startAiFeature();
  startTeamFeature();
}
