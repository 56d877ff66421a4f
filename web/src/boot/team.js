// Teams of agents, started from the step "panels" with the services they
// use: the launching, the room, the grid and the arena's model picker.
import { startTeam } from '../team/index.js';
import { coreApi, publishGlobals } from '../core/globals.js';
import {
  apiFetch, transportSend, onServerMessage, onConnectionOpen, isTransportConnected,
} from '../transport/index.js';
import { translateOr } from '../core/i18n.js';
import { toast } from '../core/toast.js';
import { launchAgent, startAgentInTab, closeDuplicateAgentTabs } from '../launch/index.js';
import { identityOf, agentRunning, modelOfTab } from '../core/launch-rules.js';
import { roomApi } from '../rooms/index.js';
import { arenaApi, arenaHydrateModels, arenaWireModelPicker } from '../arena/index.js';
import { getTabs } from '../tabs/index.js';
import { swarmService as swarm } from '../grid/index.js';
import { isProbe } from '../core/agent-tabs.js';

const liveTabs = () => getTabs().filter((t) => t.alive !== false && !t.hidden && !isProbe(t));

function openGrid(view) {
  swarm.open({ layout: 'auto', view: view === 'tiles' ? 'tiles' : null });
}

function storage() {
  try { if (window.localStorage) return window.localStorage; } catch { /* storage off */ }
  const m = new Map();
  return { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)) };
}

// The team once started (startTeamFeature), null when it did not start.
let team = null;

// The team's invitation dialog, as the grid's Nodes view asks for it:
// available() once the team has started, open(text) with the prompt.
export const teamInvites = Object.freeze({
  available: () => !!team,
  open: (text) => (team ? team.openInviteDialog('team', text, translateOr('team.you', 'You')) : undefined),
});

export function startTeamFeature() {
  const api = startTeam({
    win: window, t: translateOr, toast, send: transportSend, storage: storage(),
    postJson: async (path, body) => {
      const r = await apiFetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
      if (!r || !r.ok) throw new Error(r ? `HTTP ${r.status}` : 'offline');
      return r;
    },
    launch: { launchAgent, startAgentInTab, closeDuplicateAgentTabs },
    agentTabs: () => liveTabs().filter((t) => swarm.isAgent(t)).map((tab) => ({
      tab, identity: identityOf(swarm.vendorOf(tab), modelOfTab(tab)), running: agentRunning(swarm.rawOf(tab.id), swarm.vendorOf(tab)),
    })),
    aliveIds: () => new Set(liveTabs().map((t) => t.id)),
    room: {
      show: roomApi.showRoom, roomId: () => roomApi.roomId() || 'main', live: roomApi.live, toggle: roomApi.toggle,
      loadSwarmMemory: roomApi.loadSwarmMemory, memoryText: roomApi.memoryText,
    },
    openGrid,
    arena: {
      hydrate: (opts) => arenaHydrateModels(opts),
      wire: (picker) => arenaWireModelPicker(picker),
      lists: () => { const a = arenaApi(); return a ? a.arenaModelLists() : {}; },
    },
    cliStatus: () => (window.__quenkCliStatus && typeof window.__quenkCliStatus === 'object' ? window.__quenkCliStatus : null),
    refreshCliStatus: () => (typeof window.quenkRefreshCliStatus === 'function' ? window.quenkRefreshCliStatus() : null),
    takePendingModel: () => {
      const p = window.__pendingArenaModel;
      if (!p || typeof p !== 'object' || !p.vendor || !p.model) return null;
      publishGlobals({ __pendingArenaModel: null });
      return { vendor: String(p.vendor), model: String(p.model) };
    },
  });
  if (!api) return;
  coreApi().team = api;
  team = api;
  roomApi.setInviteOpener((vendor, text, author) => api.openInviteDialog(vendor, text, author));
  // This window starts the workers a lead asks for (a detached room does
  // not); the sidecar keeps its Live mode for workers it starts itself.
  if (new URLSearchParams(window.location.search).get('detach') === '1') return;
  onServerMessage('swarm-spawn', (msg) => { api.spawnWorker(msg); });
  const claim = () => {
    const { liveMode, turnLimit } = roomApi.live();
    transportSend({ type: 'swarm-spawner', liveMode: !!liveMode, turnLimit });
  };
  onConnectionOpen(claim);
  roomApi.onLiveChange(() => { if (isTransportConnected()) claim(); });
  if (isTransportConnected()) claim();
}
